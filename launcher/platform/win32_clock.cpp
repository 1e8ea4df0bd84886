// Clock, sleep and local date on Windows.
#include <windows.h>

#include "launcher/platform.h"
#include "launcher/platform/win32_logic.h"

static clock_state time_source;
static bool frequency_read;
static int64_t counter_frequency;  // ticks per second; 0 when it could not be read

double get_time_ms()
{
    if (!frequency_read) {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
            counter_frequency = frequency.QuadPart;
        frequency_read = true;
    }
    LARGE_INTEGER count;
    bool counter_ok = counter_frequency > 0 && QueryPerformanceCounter(&count);
    double counter_ms = counter_ok ? counter_to_ms(count.QuadPart, counter_frequency) : 0.0;
    return next_clock_reading(&time_source, counter_ok, counter_ms, static_cast<double>(GetTickCount64()));
}

void sleep_ms(int32_t milliseconds)
{
    Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
}

void get_local_date(local_date *date)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    date->millisecond = now.wMilliseconds;
    date->second = now.wSecond;
    date->minute = now.wMinute;
    date->hour = now.wHour;
    date->day = now.wDay;
    date->month = now.wMonth;
    date->year = now.wYear;
}
