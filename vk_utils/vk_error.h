// Error records: the value every fallible Vulkan-utility and render-helper
// operation returns, the rules for recording into it, and its printed report.
#pragma once

#include <cstdint>
#include <cstdio>

#include <vulkan/vulkan.h>

enum vk_error_type : uint32_t {
    ERROR_TYPE_NONE = 0,
    ERROR_TYPE_VKRESULT = 1,
    ERROR_TYPE_VKRESULT_WARNING = 2,
    ERROR_TYPE_ERRNO = 3,
    // A failure that has neither a VkResult nor an errno value; `value`
    // is a vk_problem, printed as its text.
    ERROR_TYPE_PROBLEM = 4,
};

enum vk_problem : int32_t {
    VK_PROBLEM_NO_SURFACE_FORMAT = 1,
    VK_PROBLEM_NO_LINEAR_BLIT = 2,
    VK_PROBLEM_NO_PRESENTABLE_QUEUE = 3,
    VK_PROBLEM_OUT_OF_MEMORY = 4,
};

struct vk_error_record {
    vk_error_type type;
    int32_t value;      // VkResult for types 1 and 2, errno for type 3, vk_problem for type 4
    const char *file;   // call site, relative to the repository root
    uint32_t line;
    const char *subject;  // the data file the failure is about, or none; the Windows box names it
};

// A line the layer that found a failure wrote but does not print: the caller
// prints it, in order and before its own words, through the one report
// (vk_error_report / vk_error_printf). A line keeps the records as they were
// when it was written, as it would have shown them then.
struct vk_error_line {
    uint16_t text_start;  // in vk_error::text
    bool with_records;
    vk_error_record error;
    vk_error_record cause;
};

constexpr uint32_t vk_error_max_lines = 12;

// The result of every fallible utility: what failed (a VkResult, an errno
// value or a problem, with file and line), what it resulted from, and the
// lines that say so, unprinted. Lines past the twelfth, and text past the
// buffer, are dropped.
struct vk_error {
    vk_error_record error;
    vk_error_record cause;
    uint32_t line_count;
    vk_error_line lines[vk_error_max_lines];
    uint16_t text_used;
    char text[2048];
    // The line that says in words what is wrong with the file a record names
    // (vk_error_say_reason), or empty: that record's Windows box shows it in
    // place of the errno text, which says less. It stays when the lines are
    // reported, and goes along with them to a caller's error.
    char reason[256];
};

void vk_error_set_vkresult(vk_error_record *record, VkResult result, const char *file, unsigned int line);
void vk_error_set_errno(vk_error_record *record, int errno_value, const char *file, unsigned int line);
// Records a problem like an errno value: over nothing or a warning.
void vk_error_set_problem(vk_error_record *record, vk_problem problem, const char *file, unsigned int line);
bool vk_error_merge(vk_error_record *destination, const vk_error_record *source);
// The checked call of code that hands the result up without a line of its
// own: records `result` (the rules above) and is false when it is an error.
// A warning (VK_INCOMPLETE from an enumeration) is recorded and goes on.
bool vk_error_record_result(vk_error_record *record, VkResult result, const char *file, unsigned int line);
// Names the data file that the recorded failures are about (the string must
// outlive the report); records that already name one keep it.
void vk_error_set_subject(vk_error *error, const char *subject);

bool vk_error_is_success(const vk_error *error);
// The VkResult of a failure that holds one; VK_ERROR_UNKNOWN for one that
// holds an errno value or a problem, VK_SUCCESS for none.
VkResult vk_error_vkresult(const vk_error *error);
bool vk_error_is_warning(const vk_error *error);
bool vk_error_is_error(const vk_error *error);

const char *vk_result_string(VkResult result);
const char *vk_problem_string(vk_problem problem);

void vk_error_print_record(FILE *stream, const vk_error_record *record, const char *prefix);
// Windows: every printed record also shows in a message box, unless turned
// off (a run without a window: nobody may be there to answer it).
void vk_error_show_message_boxes(bool shown);
bool vk_error_message_boxes_shown();

// Writes a line into the error without printing it: with the records it
// holds now (vk_error_say_failure, only when it holds a failure) or alone
// (vk_error_say).
void vk_error_say(vk_error *error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void vk_error_say_failure(vk_error *error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A line like vk_error_say's that is also the failure's reason (the first
// one an error is given counts).
void vk_error_say_reason(vk_error *error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Moves the lines `from` holds to the end of `into`'s, for a failure that
// becomes the cause of another.
void vk_error_take_lines(vk_error *into, vk_error *from);

// The one report, and the only place that prints a failure: the lines the
// error holds (then cleared, so that a report up the chain does not repeat
// them), then, when the error holds a failure, the formatted message with
// its record and cause. vk_error_report prints only the held lines.
void vk_error_report(FILE *stream, vk_error *error);
// The lines reported to standard output; true when the error holds no
// failure (a warning included).
bool vk_error_report_lines(vk_error *error);
void vk_error_printf(FILE *stream, vk_error *error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// One checked call: true when `result` is VK_SUCCESS; otherwise records it
// with the call site's file and line and prints the report after the
// formatted message.
bool vk_error_check(VkResult result, const char *file, unsigned int line, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// The same check into a caller's record, for code that hands its failures
// up: the result is recorded in error->error (the recording rules above
// apply) and, when it is not VK_SUCCESS, the message is written into the
// error with the record and its cause, for the caller's report.
bool vk_error_check_into(vk_error *error, VkResult result, const char *file, unsigned int line, const char *format,
                         ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;

// Call sites record their own file and line. The build maps __FILE__ to the
// path relative to the repository root.
#define vk_error_set_vkresult_here(record, result) vk_error_set_vkresult((record), (result), __FILE__, __LINE__)
#define vk_error_record_result_here(record, result) vk_error_record_result((record), (result), __FILE__, __LINE__)
#define vk_error_set_errno_here(record, value) vk_error_set_errno((record), (value), __FILE__, __LINE__)
#define vk_error_set_problem_here(record, problem) vk_error_set_problem((record), (problem), __FILE__, __LINE__)
#define vk_error_check_here(result, ...) vk_error_check((result), __FILE__, __LINE__, __VA_ARGS__)
#define vk_error_check_into_here(error, result, ...) \
    vk_error_check_into((error), (result), __FILE__, __LINE__, __VA_ARGS__)
