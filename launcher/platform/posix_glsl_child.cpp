// A bounded compile runs compile_glsl in a child process made with fork().
// glslang's preprocessor has no bound: a small source of nested macros grows
// its memory without end. In a process of its own the kernel enforces the
// CPU and memory limits (setrlimit), the program can end it at once
// (SIGKILL), and whatever glslang takes never lands in the program's own
// heap. The parent needs no glslang state: it waits on the result pipe in
// short steps and runs the caller's hook between them, so that the window
// keeps answering Escape and the close button.
#include "launcher/glsl_child_wire.h"
#include "launcher/glsl_compiler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// AddressSanitizer reserves terabytes of address space at start-up, and its
// allocator maps more as it goes; an address-space limit (RLIMIT_AS) would
// fail it at once, so that build bounds the data segment (RLIMIT_DATA).
#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAUNCHER_ASAN 1
#endif
#endif

namespace {

[[noreturn]] void out_of_memory()
{
    _exit(glsl_child_out_of_memory);
}

// Pages of the child's address space (or of its data, under ASan) right
// after the fork: the program's own mappings, which the bound comes on top of.
uint64_t mapped_bytes()
{
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    int got = fscanf(statm, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared, &text, &lib, &data);
    fclose(statm);
    if (got != 6)
        return 0;
#ifdef LAUNCHER_ASAN
    unsigned long pages = data;
#else
    unsigned long pages = size;
#endif
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Lowers a limit, never above the hard limit the program was given.
void lower_limit(int resource, uint64_t soft, uint64_t hard)
{
    rlimit now = {};
    if (getrlimit(resource, &now) != 0)
        return;
    rlimit wanted = {static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    if (now.rlim_max != RLIM_INFINITY) {
        if (wanted.rlim_max > now.rlim_max)
            wanted.rlim_max = now.rlim_max;
        if (wanted.rlim_cur > now.rlim_max)
            wanted.rlim_cur = now.rlim_max;
    }
    setrlimit(resource, &wanted);
}

void limit_child(const glsl_compile_bounds *bounds)
{
    // SIGXCPU ends the child at the soft CPU limit; the hard one, a second
    // later, kills it should that signal be blocked or ignored.
    signal(SIGXCPU, SIG_DFL);
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    sigprocmask(SIG_UNBLOCK, &xcpu, nullptr);
    lower_limit(RLIMIT_CORE, 0, 0);
    lower_limit(RLIMIT_CPU, bounds->cpu_seconds, bounds->cpu_seconds + 1);
    // The child shares the program's mappings (lavapipe, the loader, the
    // window), so the bound is on what it adds to them.
    uint64_t limit = mapped_bytes() + bounds->memory_bytes;
#ifdef LAUNCHER_ASAN
    lower_limit(RLIMIT_DATA, limit, limit);
#else
    lower_limit(RLIMIT_AS, limit, limit);
#endif
    std::set_new_handler(out_of_memory);
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// What the child compiles: a plain text, or a folder's source (request set).
struct compile_job {
    const std::string *text;
    const char *file_name;
    VkShaderStageFlagBits stage;
    const glsl_source_request *request;
};

[[noreturn]] void run_child(const compile_job &job, const glsl_compile_bounds *bounds, int fd)
{
    limit_child(bounds);
    glsl_compile_result result = job.request != nullptr ? compile_glsl_source(*job.text, *job.request)
                                                        : compile_glsl(*job.text, job.file_name, job.stage);
    // _exit: nothing of the program's (its stdio buffers, atexit handlers,
    // the window's connection) may run in the child.
    _exit(write_all(fd, encode_glsl_result(result)) ? 0 : glsl_child_write_failed);
}

uint64_t now_ms()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

enum wait_end : uint8_t { WAIT_DONE, WAIT_STOPPED, WAIT_TIMED_OUT, WAIT_FAILED };

// Reads the child's result until it closes the pipe, running the hook every
// step.
wait_end wait_for_child(int fd, const glsl_compile_bounds *bounds, const glsl_wait_hook *hook, std::string *received)
{
    glsl_wait_clock clock = {0, now_ms()};
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        int n = poll(&ready, 1, glsl_wait_step_ms);
        if (n < 0 && errno != EINTR)
            return WAIT_FAILED;
        if (n > 0) {
            char chunk[65536];
            ssize_t got = read(fd, chunk, sizeof chunk);
            if (got == 0)
                return WAIT_DONE;
            if (got > 0)
                received->append(chunk, static_cast<size_t>(got));
            else if (errno != EINTR && errno != EAGAIN)
                return WAIT_FAILED;
        }
        glsl_wait_turn turn = glsl_wait_tick(&clock, now_ms(), bounds, hook);
        if (turn == GLSL_WAIT_STOPPED)
            return WAIT_STOPPED;
        if (turn == GLSL_WAIT_TIMED_OUT)
            return WAIT_TIMED_OUT;
    }
}

// Why a child that sent no whole result ended.
std::string child_failure(int status, const glsl_compile_bounds *bounds)
{
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        return glsl_time_bound_text(bounds);
    if (WIFEXITED(status) && WEXITSTATUS(status) == glsl_child_out_of_memory)
        return glsl_memory_bound_text(bounds);
#ifdef LAUNCHER_ASAN
    // ASan reports an allocation the limit refused and exits with status 1.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
        return glsl_memory_bound_text(bounds);
#endif
    if (WIFSIGNALED(status))
        return "the GLSL compiler failed (its process ended on signal " + std::to_string(WTERMSIG(status)) + ")";
    return "the GLSL compiler failed (its process ended with status " + std::to_string(WEXITSTATUS(status)) + ")";
}

glsl_compile_result compile_in_child(const compile_job &job, const glsl_compile_bounds *bounds,
                                     const glsl_wait_hook *hook)
{
    glsl_compile_result out = {};
    const char *file_name = job.file_name;
    VkShaderStageFlagBits stage = job.stage;
    std::string name = file_name;
    // Once quit is asked, the files after the one stopped start no compile.
    if (hook != nullptr && !hook->step(hook->context)) {
        out.errors.push_back(name + ": " + glsl_stopped_text);
        return out;
    }
    // glslang builds its tables of built-in names on the first compile of a
    // stage and keeps them for the process. Built here once, on a fixed
    // text that cannot run away, they go to every child with the fork
    // instead of being built again in each (about 120 ms a source).
    compile_glsl(stage == VK_SHADER_STAGE_VERTEX_BIT ? "#version 450\nvoid main() {}\n"
                                                     : "#version 450\nlayout(location = 0) out vec4 c;\n"
                                                       "void main() { c = vec4(0.0); }\n",
                 "built-in tables", stage);
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out.errors.push_back(name + ": the GLSL compiler could not be started (" + strerror(errno) + ")");
        return out;
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        run_child(job, bounds, fds[1]);
    }
    int fork_errno = errno;
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        out.errors.push_back(name + ": the GLSL compiler could not be started (" + strerror(fork_errno) + ")");
        return out;
    }

    std::string received;
    wait_end end = wait_for_child(fds[0], bounds, hook, &received);
    int wait_errno = errno;
    close(fds[0]);
    if (end != WAIT_DONE)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (end == WAIT_STOPPED) {
        out.errors.push_back(name + ": " + glsl_stopped_text);
    } else if (end == WAIT_TIMED_OUT) {
        out.errors.push_back(name + ": " + glsl_time_bound_text(bounds));
    } else if (end == WAIT_FAILED) {
        out.errors.push_back(name + ": the GLSL compiler's result could not be read (" + strerror(wait_errno) + ")");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!decode_glsl_result(received, &out)) {
            out = {};
            out.errors.push_back(name + ": the GLSL compiler's result could not be read");
        }
    } else {
        out.errors.push_back(name + ": " + child_failure(status, bounds));
    }
    return out;
}

}  // namespace

glsl_compile_result compile_glsl_bounded(const std::string &text, const char *file_name, VkShaderStageFlagBits stage,
                                         const glsl_compile_bounds *bounds, const glsl_wait_hook *hook)
{
    return compile_in_child({&text, file_name, stage, nullptr}, bounds, hook);
}

glsl_compile_result compile_glsl_source_bounded(const std::string &text, const glsl_source_request &request,
                                                const glsl_compile_bounds *bounds, const glsl_wait_hook *hook)
{
    return compile_in_child({&text, request.file_name, request.stage, &request}, bounds, hook);
}
