/*
 * Takes one reading of the system's local clock, so all fields share an instant.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace platform {

LocalTime local_time_now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  // January is 1, not 0.
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  return t;
}

}  // namespace platform
