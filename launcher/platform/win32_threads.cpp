#include <windows.h>

#include <cstdlib>

#include "launcher/platform_threads.h"

struct platform_thread {
    HANDLE handle;
    void (*run)(void *);
    void *context;
};

struct platform_lock {
    SRWLOCK mutex;
    CONDITION_VARIABLE wake;
};

namespace {

DWORD WINAPI thread_entry(LPVOID arg)
{
    platform_thread *thread = static_cast<platform_thread *>(arg);
    thread->run(thread->context);
    return 0;
}

}  // namespace

platform_thread *platform_thread_start(void (*run)(void *), void *context)
{
    platform_thread *thread = static_cast<platform_thread *>(calloc(1, sizeof(platform_thread)));
    if (thread == nullptr)
        return nullptr;
    thread->run = run;
    thread->context = context;
    thread->handle = CreateThread(nullptr, 0, thread_entry, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        free(thread);
        return nullptr;
    }
    return thread;
}

void platform_thread_join(platform_thread *thread)
{
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    free(thread);
}

platform_lock *platform_lock_create()
{
    platform_lock *lock = static_cast<platform_lock *>(calloc(1, sizeof(platform_lock)));
    if (lock == nullptr)
        return nullptr;
    InitializeSRWLock(&lock->mutex);
    InitializeConditionVariable(&lock->wake);
    return lock;
}

void platform_lock_free(platform_lock *lock)
{
    free(lock);  // SRW locks and condition variables hold no resources
}

void platform_lock_hold(platform_lock *lock)
{
    AcquireSRWLockExclusive(&lock->mutex);
}

void platform_lock_release(platform_lock *lock)
{
    ReleaseSRWLockExclusive(&lock->mutex);
}

void platform_lock_wait(platform_lock *lock)
{
    SleepConditionVariableSRW(&lock->wake, &lock->mutex, INFINITE, 0);
}

void platform_lock_wake_all(platform_lock *lock)
{
    WakeAllConditionVariable(&lock->wake);
}

uint32_t platform_core_count()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        uint32_t count = 0;
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
