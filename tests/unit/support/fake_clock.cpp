// Stands in for the platform layer's clock, sleep and local date.
#include "support/fake_clock.h"

namespace fake_clock {

double now_ms;
std::vector<int32_t> sleeps;
local_date date;

void reset(double start_ms)
{
    now_ms = start_ms;
    sleeps.clear();
    date = {};
}

}  // namespace fake_clock

double get_time_ms()
{
    return fake_clock::now_ms;
}

void sleep_ms(int32_t milliseconds)
{
    fake_clock::sleeps.push_back(milliseconds);
    fake_clock::now_ms += milliseconds;
}

void get_local_date(local_date *date)
{
    *date = fake_clock::date;
}
