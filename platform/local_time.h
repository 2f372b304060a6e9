// The wall clock in the host's time zone, to the millisecond.
#pragma once

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime local_time_now();

}  // namespace platform
