#include "vk_utils/vk_error.h"

#include <cstdarg>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

static bool holds_error(vk_error_type type)
{
    return type == ERROR_TYPE_VKRESULT || type == ERROR_TYPE_ERRNO || type == ERROR_TYPE_PROBLEM;
}

void vk_error_set_vkresult(vk_error_record *record, VkResult result, const char *file, unsigned int line)
{
    if (result == VK_SUCCESS)
        return;
    bool take = record->type == ERROR_TYPE_NONE ||
                (record->type == ERROR_TYPE_VKRESULT_WARNING && result < 0);
    if (!take)
        return;
    record->type = result < 0 ? ERROR_TYPE_VKRESULT : ERROR_TYPE_VKRESULT_WARNING;
    record->value = result;
    record->file = file;
    record->line = line;
    record->subject = nullptr;
}

bool vk_error_record_result(vk_error_record *record, VkResult result, const char *file, unsigned int line)
{
    vk_error_set_vkresult(record, result, file, line);
    return result >= 0;
}

void vk_error_set_errno(vk_error_record *record, int errno_value, const char *file, unsigned int line)
{
    if (errno_value == 0)
        return;
    if (record->type != ERROR_TYPE_NONE && record->type != ERROR_TYPE_VKRESULT_WARNING)
        return;
    record->type = ERROR_TYPE_ERRNO;
    record->value = errno_value;
    record->file = file;
    record->line = line;
    record->subject = nullptr;
}

void vk_error_set_subject(vk_error *error, const char *subject)
{
    vk_error_record *records[] = {&error->error, &error->cause};
    for (vk_error_record *record : records)
        if (record->type != ERROR_TYPE_NONE && record->subject == nullptr)
            record->subject = subject;
}

void vk_error_set_problem(vk_error_record *record, vk_problem problem, const char *file, unsigned int line)
{
    if (record->type != ERROR_TYPE_NONE && record->type != ERROR_TYPE_VKRESULT_WARNING)
        return;
    record->type = ERROR_TYPE_PROBLEM;
    record->value = problem;
    record->file = file;
    record->line = line;
}

bool vk_error_merge(vk_error_record *destination, const vk_error_record *source)
{
    if (source->type == ERROR_TYPE_NONE)
        return false;
    bool take = destination->type == ERROR_TYPE_NONE ||
                (destination->type == ERROR_TYPE_VKRESULT_WARNING && holds_error(source->type));
    if (!take)
        return false;
    *destination = *source;
    return true;
}

bool vk_error_is_success(const vk_error *error)
{
    return error->error.type == ERROR_TYPE_NONE;
}

VkResult vk_error_vkresult(const vk_error *error)
{
    if (vk_error_is_success(error))
        return VK_SUCCESS;
    if (error->error.type == ERROR_TYPE_VKRESULT || error->error.type == ERROR_TYPE_VKRESULT_WARNING)
        return static_cast<VkResult>(error->error.value);
    return VK_ERROR_UNKNOWN;
}

bool vk_error_is_warning(const vk_error *error)
{
    return error->error.type == ERROR_TYPE_VKRESULT_WARNING;
}

bool vk_error_is_error(const vk_error *error)
{
    return (error->error.type & ~static_cast<uint32_t>(ERROR_TYPE_VKRESULT_WARNING)) != 0;
}

const char *vk_result_string(VkResult result)
{
    switch (static_cast<int64_t>(result)) {
    case 0: return "Success";
    case 1: return "Not ready";
    case 2: return "Timeout";
    case 3: return "Event set";
    case 4: return "Event reset";
    case 5: return "Incomplete";
    case -1: return "Out of host memory";
    case -2: return "Out of device memory";
    case -3: return "Initialization failed";
    case -4: return "Device lost";
    case -5: return "Memory map failed";
    case -6: return "Layer not present";
    case -7: return "Extension not present";
    case -8: return "Feature not present";
    case -9: return "Incompatible driver";
    case -10: return "Too many objects";
    case -11: return "Format not supported";
    case -1000000000: return "Surface lost";
    case -1000000001: return "Native window is in use";
    case 1000001003: return "Suboptimal";
    case -1000001004: return "Surface is out of date";
    case -1000003001: return "Incompatible display";
    case -1000011001: return "Validation failed";
    default: return "Unrecognized error";
    }
}

const char *vk_problem_string(vk_problem problem)
{
    switch (problem) {
    case VK_PROBLEM_NO_SURFACE_FORMAT: return "The surface offers no format";
    case VK_PROBLEM_NO_LINEAR_BLIT: return "The format does not support linear blitting";
    case VK_PROBLEM_NO_PRESENTABLE_QUEUE: return "No queue presents to the surface";
    case VK_PROBLEM_OUT_OF_MEMORY: return "Out of memory";
    default: return "Unrecognized problem";
    }
}

// The text after "file:line: prefix", line break included.
static void format_record_text(char *out, size_t size, const vk_error_record *record)
{
    switch (record->type) {
    case ERROR_TYPE_VKRESULT:
    case ERROR_TYPE_VKRESULT_WARNING:
        snprintf(out, size, "%s (VkResult %d)\n", vk_result_string(static_cast<VkResult>(record->value)), record->value);
        break;
    case ERROR_TYPE_ERRNO:
        snprintf(out, size, "%s (errno %d)\n", strerror(record->value), record->value);
        break;
    case ERROR_TYPE_PROBLEM:
        snprintf(out, size, "%s\n", vk_problem_string(static_cast<vk_problem>(record->value)));
        break;
    default:
        snprintf(out, size, "<internal error>\n");
        break;
    }
}

#ifdef _WIN32
static bool message_boxes_shown = true;
#endif

void vk_error_show_message_boxes(bool shown)
{
#ifdef _WIN32
    message_boxes_shown = shown;
#else
    (void)shown;
#endif
}

bool vk_error_message_boxes_shown()
{
#ifdef _WIN32
    return message_boxes_shown;
#else
    return false;
#endif
}

// The record's line; on Windows also its box, which for a record naming a
// file gives `reason` (a line ending in a line break, or null) where there
// is one instead of the errno text.
static void print_record(FILE *stream, const vk_error_record *record, const char *prefix, const char *reason)
{
    const char *file = record->file ? record->file : "";
    char text[512];
    format_record_text(text, sizeof text, record);
    fprintf(stream, "%s:%u: %s", file, record->line, prefix);
    fputs(text, stream);
#ifdef _WIN32
    // Without a console the box is all the user sees: it names the file it is about.
    if (!message_boxes_shown)
        return;
    char caption[512], box[1024];
    snprintf(caption, sizeof caption, "%s:%u: %s", file, record->line, prefix);
    if (record->subject != nullptr)
        snprintf(box, sizeof box, "%sFile: %s\n", reason != nullptr && reason[0] != '\0' ? reason : text,
                 record->subject);
    else
        snprintf(box, sizeof box, "%s", text);
    MessageBoxA(nullptr, box, caption, MB_ICONERROR);
#else
    (void)reason;
#endif
}

void vk_error_print_record(FILE *stream, const vk_error_record *record, const char *prefix)
{
    print_record(stream, record, prefix, nullptr);
}

static void print_records(FILE *stream, const vk_error_record *error, const vk_error_record *cause,
                          const char *reason = nullptr)
{
    print_record(stream, error, "", reason);
    if (cause->type != ERROR_TYPE_NONE)
        print_record(stream, cause, "    Resulting from this error: ", reason);
}

// True when the line was added.
static bool add_line(vk_error *error, bool with_records, const char *format, va_list args)
{
    size_t room = sizeof error->text - error->text_used;
    if (error->line_count >= vk_error_max_lines || room < 2)
        return false;
    vk_error_line *line = &error->lines[error->line_count++];
    line->text_start = error->text_used;
    int written = vsnprintf(error->text + error->text_used, room, format, args);
    size_t used = written < 0 ? 0 : static_cast<size_t>(written) >= room ? room - 1 : static_cast<size_t>(written);
    error->text_used = static_cast<uint16_t>(error->text_used + used + 1);
    line->with_records = with_records;
    line->error = error->error;
    line->cause = error->cause;
    return true;
}

void vk_error_say_reason(vk_error *error, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (add_line(error, false, format, args) && error->reason[0] == '\0')
        snprintf(error->reason, sizeof error->reason, "%s", error->text + error->lines[error->line_count - 1].text_start);
    va_end(args);
}

void vk_error_say(vk_error *error, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    add_line(error, false, format, args);
    va_end(args);
}

void vk_error_say_failure(vk_error *error, const char *format, ...)
{
    if (error->error.type == ERROR_TYPE_NONE)
        return;
    va_list args;
    va_start(args, format);
    add_line(error, true, format, args);
    va_end(args);
}

void vk_error_take_lines(vk_error *into, vk_error *from)
{
    for (uint32_t i = 0; i < from->line_count; ++i) {
        const vk_error_line *line = &from->lines[i];
        size_t length = strlen(from->text + line->text_start) + 1;
        if (into->line_count >= vk_error_max_lines || length > sizeof into->text - into->text_used)
            break;
        vk_error_line *copy = &into->lines[into->line_count++];
        *copy = *line;
        copy->text_start = into->text_used;
        memcpy(into->text + into->text_used, from->text + line->text_start, length);
        into->text_used = static_cast<uint16_t>(into->text_used + length);
    }
    from->line_count = 0;
    from->text_used = 0;
    if (into->reason[0] == '\0')
        memcpy(into->reason, from->reason, sizeof into->reason);
}

void vk_error_report(FILE *stream, vk_error *error)
{
    for (uint32_t i = 0; i < error->line_count; ++i) {
        const vk_error_line *line = &error->lines[i];
        fputs(error->text + line->text_start, stream);
        if (line->with_records)
            print_records(stream, &line->error, &line->cause);
    }
    error->line_count = 0;
    error->text_used = 0;
}

bool vk_error_report_lines(vk_error *error)
{
    vk_error_report(stdout, error);
    return !vk_error_is_error(error);
}

void vk_error_printf(FILE *stream, vk_error *error, const char *format, ...)
{
    vk_error_report(stream, error);
    if (error->error.type == ERROR_TYPE_NONE)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    print_records(stream, &error->error, &error->cause, error->reason);
}

bool vk_error_check(VkResult result, const char *file, unsigned int line, const char *format, ...)
{
    if (result == VK_SUCCESS)
        return true;
    vk_error_record record = {};
    vk_error_record none = {};
    vk_error_set_vkresult(&record, result, file, line);
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    print_records(stdout, &record, &none);
    return false;
}

bool vk_error_check_into(vk_error *error, VkResult result, const char *file, unsigned int line, const char *format,
                         ...)
{
    vk_error_set_vkresult(&error->error, result, file, line);
    if (result == VK_SUCCESS)
        return true;
    va_list args;
    va_start(args, format);
    add_line(error, true, format, args);
    va_end(args);
    return false;
}
