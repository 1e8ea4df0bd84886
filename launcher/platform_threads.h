// Threads for the frame encoders, and the one lock-and-wake pair they share
// with the frame thread: POSIX threads on Linux, Win32 threads on Windows
// (Debian's mingw compiler is the win32-threads variant, which has no
// std::thread).
#pragma once

#include <cstdint>

struct platform_thread;
struct platform_lock;

// Null when the thread cannot be started.
platform_thread *platform_thread_start(void (*run)(void *), void *context);
// Waits for the thread to return, then frees it.
void platform_thread_join(platform_thread *thread);

// A mutex with one condition: wait releases the lock while it waits and
// holds it again on return; wake_all wakes every waiter. Null without memory.
platform_lock *platform_lock_create();
void platform_lock_free(platform_lock *lock);
void platform_lock_hold(platform_lock *lock);
void platform_lock_release(platform_lock *lock);
void platform_lock_wait(platform_lock *lock);
void platform_lock_wake_all(platform_lock *lock);

// The processors this process may run on, at least 1.
uint32_t platform_core_count();
