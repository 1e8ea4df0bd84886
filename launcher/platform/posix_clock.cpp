// Clock, sleep and local date on Linux.
#include <ctime>
#include <sys/time.h>

#include "launcher/platform.h"

double get_time_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<double>(static_cast<int64_t>(now.tv_sec) * 1000) + now.tv_nsec / 1e6;
}

void sleep_ms(int32_t milliseconds)
{
    timespec duration;
    duration.tv_sec = milliseconds / 1000;
    duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    nanosleep(&duration, nullptr);
}

void get_local_date(local_date *date)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    date->millisecond = static_cast<int32_t>((static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000) % 1000);
    time_t seconds = time(nullptr);
    tm local;
    localtime_r(&seconds, &local);
    date->second = local.tm_sec;
    date->minute = local.tm_min;
    date->hour = local.tm_hour;
    date->day = local.tm_mday;
    date->month = local.tm_mon + 1;
    date->year = local.tm_year + 1900;
}
