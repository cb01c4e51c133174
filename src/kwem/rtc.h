#pragma once
// The time of day from the CMOS real-time clock.
#include "kwem/xtypes.h"

namespace kwem::rtc {

// "hh:mm:ss" from the clock's BCD registers, read without waiting for the end
// of an update cycle.
xtypes::String getRTCTime();

}  // namespace kwem::rtc
