#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "launcher/platform_threads.h"

struct platform_thread {
    pthread_t thread;
    void (*run)(void *);
    void *context;
};

struct platform_lock {
    pthread_mutex_t mutex;
    pthread_cond_t wake;
};

namespace {

void *thread_entry(void *arg)
{
    platform_thread *thread = static_cast<platform_thread *>(arg);
    thread->run(thread->context);
    return nullptr;
}

}  // namespace

platform_thread *platform_thread_start(void (*run)(void *), void *context)
{
    platform_thread *thread = static_cast<platform_thread *>(calloc(1, sizeof(platform_thread)));
    if (thread == nullptr)
        return nullptr;
    thread->run = run;
    thread->context = context;
    if (pthread_create(&thread->thread, nullptr, thread_entry, thread) != 0) {
        free(thread);
        return nullptr;
    }
    return thread;
}

void platform_thread_join(platform_thread *thread)
{
    pthread_join(thread->thread, nullptr);
    free(thread);
}

platform_lock *platform_lock_create()
{
    platform_lock *lock = static_cast<platform_lock *>(calloc(1, sizeof(platform_lock)));
    if (lock == nullptr)
        return nullptr;
    pthread_mutex_init(&lock->mutex, nullptr);
    pthread_cond_init(&lock->wake, nullptr);
    return lock;
}

void platform_lock_free(platform_lock *lock)
{
    if (lock == nullptr)
        return;
    pthread_cond_destroy(&lock->wake);
    pthread_mutex_destroy(&lock->mutex);
    free(lock);
}

void platform_lock_hold(platform_lock *lock)
{
    pthread_mutex_lock(&lock->mutex);
}

void platform_lock_release(platform_lock *lock)
{
    pthread_mutex_unlock(&lock->mutex);
}

void platform_lock_wait(platform_lock *lock)
{
    pthread_cond_wait(&lock->wake, &lock->mutex);
}

void platform_lock_wake_all(platform_lock *lock)
{
    pthread_cond_broadcast(&lock->wake);
}

uint32_t platform_core_count()
{
    // The affinity mask, so that a run pinned with taskset sizes its pool to the pinned cores.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<uint32_t>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
}
