/*
 * Splits a single clock reading into local calendar fields, so the milliseconds belong to the same
 * instant as the seconds.
 */
#include "platform/local_time.h"

#include <sys/time.h>
#include <time.h>

namespace platform {

LocalTime local_time_now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm parts{};
  const time_t secs = tv.tv_sec;
  localtime_r(&secs, &parts);
  LocalTime t;
  // tm counts years from 1900: 124 becomes 2024.
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return t;
}

}  // namespace platform
