// A clock for tests: time moves only when a test sets it or when the code
// under test sleeps, and every sleep is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "launcher/platform.h"

namespace fake_clock {

// The value get_time_ms() returns.
extern double now_ms;
// Every sleep_ms() argument, in call order.
extern std::vector<int32_t> sleeps;
// What get_local_date() hands out.
extern local_date date;

// Sets the time, forgets the sleeps and clears the date.
void reset(double start_ms);

}  // namespace fake_clock
