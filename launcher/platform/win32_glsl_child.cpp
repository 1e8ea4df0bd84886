// A bounded compile on Windows runs compile_glsl in a second process: the
// program started again with glsl_child_argument, the request on its standard
// input and the result on its standard output. A thread could not be
// stopped (glslang has no cancel, and ending a thread leaves its locks and
// heap behind) and would grow the program's own memory; a process can be
// ended at once and takes its memory with it.
//
// The bounds are kept three ways. A job object holds the child: per-process
// memory and CPU-time limits that Windows enforces, and the child dies with
// the job when the program ends. The child watches its own CPU time and
// memory too and ends itself past them, for systems that do not enforce job
// limits (Wine keeps none of them). The program counts the time in all,
// waits in short steps and runs the caller's hook between them, so that the
// window keeps answering Escape and the close button.
#include "launcher/platform/win32_glsl_child.h"

#include <cstdio>
#include <new>
#include <string>

#include <windows.h>
#include <psapi.h>

#include "launcher/glsl_child_wire.h"
#include "launcher/glsl_compiler.h"

namespace {

constexpr DWORD child_watch_ms = 10;     // how often the child looks at its own use
constexpr DWORD parent_poll_ms = 10;     // how often the program looks for the child's bytes
constexpr uint64_t windows_ticks_per_ms = 10000;  // FILETIME counts 100 ns

// ---- The child ----

uint64_t filetime_ms(const FILETIME &time)
{
    ULARGE_INTEGER value = {};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / windows_ticks_per_ms;
}

// CPU time of a process, user and kernel, in milliseconds.
uint64_t cpu_ms(HANDLE process)
{
    FILETIME created = {}, ended = {}, kernel = {}, user = {};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        return 0;
    return filetime_ms(kernel) + filetime_ms(user);
}

// Memory the process has committed for itself.
uint64_t private_bytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof counters))
        return 0;
    uint64_t committed = counters.PrivateUsage;
    // Wine counts allocations in the working set more faithfully.
    return committed > counters.WorkingSetSize ? committed : counters.WorkingSetSize;
}

struct child_watch {
    glsl_compile_bounds bounds;
    uint64_t start_bytes;
};

// Ends the child's process, which is what setrlimit's signals do on Linux:
// no cleanup of a compile that went past its bound.
DWORD WINAPI watch_child(void *context)
{
    const child_watch *watch = static_cast<const child_watch *>(context);
    HANDLE self = GetCurrentProcess();
    uint64_t cpu_limit = static_cast<uint64_t>(watch->bounds.cpu_seconds) * 1000;
    for (;;) {
        Sleep(child_watch_ms);
        if (cpu_ms(self) >= cpu_limit)
            TerminateProcess(self, glsl_child_out_of_time);
        uint64_t used = private_bytes(self);
        if (used > watch->start_bytes && used - watch->start_bytes > watch->bounds.memory_bytes)
            TerminateProcess(self, glsl_child_out_of_memory);
    }
}

[[noreturn]] void out_of_memory()
{
    TerminateProcess(GetCurrentProcess(), glsl_child_out_of_memory);
    for (;;) {
    }
}

bool read_all(HANDLE from, std::string *out)
{
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, chunk, sizeof chunk, &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE;
        if (got == 0)
            return true;
        out->append(chunk, got);
    }
}

bool write_all(HANDLE to, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = bytes.size() - done > 0x100000 ? 0x100000 : static_cast<DWORD>(bytes.size() - done);
        DWORD wrote = 0;
        if (!WriteFile(to, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

}  // namespace

int run_glsl_compile_child()
{
    // No box for a crash or a missing disk: the program reports the status.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::string bytes;
    glsl_compile_request request = {};
    if (!read_all(GetStdHandle(STD_INPUT_HANDLE), &bytes) || !decode_glsl_request(bytes, &request))
        return glsl_child_bad_request;
    std::set_new_handler(out_of_memory);
    child_watch watch = {request.bounds, private_bytes(GetCurrentProcess())};
    HANDLE watcher = CreateThread(nullptr, 0, watch_child, &watch, 0, nullptr);
    if (watcher == nullptr)
        return glsl_child_bad_request;
    glsl_compile_result result =
        request.source ? compile_glsl_source(request.text, glsl_source_request_of(request))
                       : compile_glsl(request.text, request.file_name.c_str(), request.stage);
    bool sent = write_all(GetStdHandle(STD_OUTPUT_HANDLE), encode_glsl_result(result));
    // Nothing of the compiler needs tearing down: the process ends here.
    TerminateProcess(GetCurrentProcess(), sent ? 0 : glsl_child_write_failed);
    return 0;
}

// ---- The program ----

namespace {

// One started child: its process, the job that holds it and the two pipes.
struct child_process {
    HANDLE process;
    HANDLE job;
    HANDLE to_child;    // its standard input
    HANDLE from_child;  // its standard output
};

void close_handle(HANDLE *handle)
{
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE)
        CloseHandle(*handle);
    *handle = nullptr;
}

void close_child(child_process *child)
{
    close_handle(&child->process);
    close_handle(&child->to_child);
    close_handle(&child->from_child);
    // Ends the child too, should it still run (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE).
    close_handle(&child->job);
}

HANDLE limited_job(const glsl_compile_bounds *bounds)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
                                              JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
        static_cast<LONGLONG>(bounds->cpu_seconds + 1) * 1000 * windows_ticks_per_ms;
    // On top of what the child holds before it compiles (the program's image,
    // the C++ run time, the Vulkan loader it links).
    constexpr uint64_t start_allowance = 64ull << 20;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(bounds->memory_bytes + start_allowance);
    // Job limits are what Windows keeps; a system that refuses them still has
    // the child's own watch.
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

std::wstring own_path()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string last_error_text()
{
    return "Windows error " + std::to_string(GetLastError());
}

// Starts the child suspended, puts it into its job and lets it run; on
// failure, why.
std::string start_child(const glsl_compile_bounds *bounds, child_process *child)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &child->to_child, &inherited, 0))
        return last_error_text();
    if (!CreatePipe(&child->from_child, &child_out, &inherited, 0)) {
        std::string why = last_error_text();
        CloseHandle(child_in);
        return why;
    }
    // Only the child's ends go to the child.
    SetHandleInformation(child->to_child, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child->from_child, HANDLE_FLAG_INHERIT, 0);

    std::wstring path = own_path();
    std::wstring command = L"\"" + path + L"\" " + glsl_child_argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION started = {};
    BOOL ok = !path.empty() && CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, TRUE,
                                              CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                              &started);
    std::string why = ok ? std::string() : last_error_text();
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (!ok)
        return why;
    child->process = started.hProcess;
    child->job = limited_job(bounds);
    if (child->job != nullptr && !AssignProcessToJobObject(child->job, child->process))
        close_handle(&child->job);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return std::string();
}

uint64_t now_ms()
{
    return GetTickCount64();
}

enum wait_end { CHILD_DONE, CHILD_STOPPED, CHILD_TIMED_OUT, CHILD_UNREADABLE };

// Takes whatever the child has written so far; false when the pipe failed.
bool drain(HANDLE from, std::string *received, bool *ended)
{
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &ready, nullptr)) {
            *ended = GetLastError() == ERROR_BROKEN_PIPE;
            return *ended;
        }
        if (ready == 0)
            return true;
        char chunk[65536];
        DWORD got = 0;
        if (!ReadFile(from, chunk, ready < sizeof chunk ? ready : sizeof chunk, &got, nullptr)) {
            *ended = GetLastError() == ERROR_BROKEN_PIPE;
            return *ended;
        }
        received->append(chunk, got);
    }
}

// Reads the child's result until it has ended and its pipe is empty, running
// the hook every step.
wait_end wait_for_child(const child_process *child, const glsl_compile_bounds *bounds, const glsl_wait_hook *hook,
                        std::string *received)
{
    glsl_wait_clock clock = {0, now_ms()};
    for (;;) {
        bool ended = false;
        if (!drain(child->from_child, received, &ended))
            return CHILD_UNREADABLE;
        if (ended || WaitForSingleObject(child->process, parent_poll_ms) == WAIT_OBJECT_0) {
            // What it wrote before it ended is still in the pipe.
            if (!ended && !drain(child->from_child, received, &ended))
                return CHILD_UNREADABLE;
            return CHILD_DONE;
        }
        glsl_wait_turn turn = glsl_wait_tick(&clock, now_ms(), bounds, hook);
        if (turn == GLSL_WAIT_STOPPED)
            return CHILD_STOPPED;
        if (turn == GLSL_WAIT_TIMED_OUT)
            return CHILD_TIMED_OUT;
    }
}

// Why a child that sent no whole result ended.
std::string child_failure(DWORD status, uint64_t cpu_used_ms, const glsl_compile_bounds *bounds)
{
    if (status == glsl_child_out_of_memory)
        return glsl_memory_bound_text(bounds);
    if (status == glsl_child_out_of_time || cpu_used_ms >= static_cast<uint64_t>(bounds->cpu_seconds) * 1000)
        return glsl_time_bound_text(bounds);
    return "the GLSL compiler failed (its process ended with status " + std::to_string(status) + ")";
}

glsl_compile_result compile_in_child(const glsl_compile_request &request, const glsl_wait_hook *hook)
{
    glsl_compile_result out = {};
    const std::string &name = request.file_name;
    const glsl_compile_bounds *bounds = &request.bounds;
    // Once quit is asked, the files after the one stopped start no compile.
    if (hook != nullptr && !hook->step(hook->context)) {
        out.errors.push_back(name + ": " + glsl_stopped_text);
        return out;
    }
    child_process child = {};
    std::string problem = start_child(bounds, &child);
    if (!problem.empty()) {
        close_child(&child);
        out.errors.push_back(name + ": the GLSL compiler could not be started (" + problem + ")");
        return out;
    }
    // The child reads the whole request before it writes anything.
    bool sent = write_all(child.to_child, encode_glsl_request(request));
    close_handle(&child.to_child);

    std::string received;
    wait_end end = sent ? wait_for_child(&child, bounds, hook, &received) : CHILD_UNREADABLE;
    std::string wait_problem = end == CHILD_UNREADABLE ? last_error_text() : std::string();
    if (end != CHILD_DONE) {
        TerminateProcess(child.process, 1);
        WaitForSingleObject(child.process, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(child.process, &status);
    uint64_t cpu_used = cpu_ms(child.process);
    close_child(&child);

    if (end == CHILD_STOPPED) {
        out.errors.push_back(name + ": " + glsl_stopped_text);
    } else if (end == CHILD_TIMED_OUT) {
        out.errors.push_back(name + ": " + glsl_time_bound_text(bounds));
    } else if (end == CHILD_UNREADABLE) {
        out.errors.push_back(name + ": the GLSL compiler's result could not be read (" + wait_problem + ")");
    } else if (status == 0) {
        if (!decode_glsl_result(received, &out)) {
            out = {};
            out.errors.push_back(name + ": the GLSL compiler's result could not be read");
        }
    } else {
        out.errors.push_back(name + ": " + child_failure(status, cpu_used, bounds));
    }
    return out;
}

}  // namespace

glsl_compile_result compile_glsl_bounded(const std::string &text, const char *file_name, VkShaderStageFlagBits stage,
                                         const glsl_compile_bounds *bounds, const glsl_wait_hook *hook)
{
    glsl_compile_request request = {};
    request.stage = stage;
    request.bounds = *bounds;
    request.file_name = file_name;
    request.text = text;
    return compile_in_child(request, hook);
}

// The whole source request goes to the child, which runs compile_glsl_source
// as the Linux child does: preprocessing, the wrap and Common are as
// unbounded as the compile, and the child's includer keeps the include rule.
glsl_compile_result compile_glsl_source_bounded(const std::string &text, const glsl_source_request &request,
                                                const glsl_compile_bounds *bounds, const glsl_wait_hook *hook)
{
    glsl_compile_request sent = {};
    sent.stage = request.stage;
    sent.bounds = *bounds;
    sent.file_name = request.file_name;
    sent.text = text;
    sent.source = true;
    sent.maybe_shadertoy = request.maybe_shadertoy;
    sent.image_pass = request.image_pass;
    sent.common = request.common;
    sent.has_directives = request.directives != nullptr;
    if (request.directives != nullptr)
        sent.directives = *request.directives;
    return compile_in_child(sent, hook);
}
