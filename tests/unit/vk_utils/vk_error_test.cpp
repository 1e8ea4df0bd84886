// Error records: recording, merging, the predicates, the result texts and
// the exact report text.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "vk_utils/vk_error.h"

namespace {

vk_error_record make_record(vk_error_type type, int32_t value, const char *file, uint32_t line)
{
    vk_error_record record = {};
    record.type = type;
    record.value = value;
    record.file = file;
    record.line = line;
    return record;
}

const vk_error_record empty_record = {};
const vk_error_record first_warning = make_record(ERROR_TYPE_VKRESULT_WARNING, VK_TIMEOUT, "first.cpp", 11);
const vk_error_record first_suboptimal = make_record(ERROR_TYPE_VKRESULT_WARNING, VK_SUBOPTIMAL_KHR, "first.cpp", 12);
const vk_error_record first_error = make_record(ERROR_TYPE_VKRESULT, VK_ERROR_DEVICE_LOST, "first.cpp", 13);
const vk_error_record first_errno = make_record(ERROR_TYPE_ERRNO, ENOENT, "first.cpp", 14);

void expect_record(const vk_error_record &actual, const vk_error_record &expected)
{
    EXPECT_EQ(actual.type, expected.type);
    if (expected.type != ERROR_TYPE_NONE) {
        EXPECT_EQ(actual.value, expected.value);
        EXPECT_STREQ(actual.file, expected.file);
        EXPECT_EQ(actual.line, expected.line);
    }
}

// What a stream received, as a string.
class captured_stream {
public:
    captured_stream() { stream_ = open_memstream(&buffer_, &size_); }
    ~captured_stream()
    {
        if (stream_ != nullptr)
            fclose(stream_);
        free(buffer_);
    }
    FILE *get() { return stream_; }
    std::string text()
    {
        fflush(stream_);
        return std::string(buffer_, size_);
    }

private:
    char *buffer_ = nullptr;
    size_t size_ = 0;
    FILE *stream_ = nullptr;
};

// Recording a VkResult -------------------------------------------------------

struct vkresult_case {
    const char *name;
    vk_error_record before;
    VkResult result;
    bool replaced;  // else the record keeps what it held
    vk_error_type new_type;
};

const vkresult_case vkresult_cases[] = {
    {"success into empty", empty_record, VK_SUCCESS, false, ERROR_TYPE_NONE},
    {"success into warning", first_warning, VK_SUCCESS, false, ERROR_TYPE_NONE},
    {"success into error", first_error, VK_SUCCESS, false, ERROR_TYPE_NONE},
    {"success into errno", first_errno, VK_SUCCESS, false, ERROR_TYPE_NONE},
    {"incomplete into empty is a warning", empty_record, VK_INCOMPLETE, true, ERROR_TYPE_VKRESULT_WARNING},
    {"error into empty", empty_record, VK_ERROR_OUT_OF_HOST_MEMORY, true, ERROR_TYPE_VKRESULT},
    {"warning after warning keeps the first", first_warning, VK_NOT_READY, false, ERROR_TYPE_NONE},
    {"out of date replaces suboptimal", first_suboptimal, VK_ERROR_OUT_OF_DATE_KHR, true, ERROR_TYPE_VKRESULT},
    {"error after error keeps the first", first_error, VK_ERROR_OUT_OF_HOST_MEMORY, false, ERROR_TYPE_NONE},
    {"warning after error keeps the error", first_error, VK_INCOMPLETE, false, ERROR_TYPE_NONE},
    {"error after errno keeps the errno", first_errno, VK_ERROR_INITIALIZATION_FAILED, false, ERROR_TYPE_NONE},
    {"warning after errno keeps the errno", first_errno, VK_SUBOPTIMAL_KHR, false, ERROR_TYPE_NONE},
};

TEST(ErrorRecord, SetVkResultFollowsThePriorityRules)
{
    for (const vkresult_case &c : vkresult_cases) {
        SCOPED_TRACE(c.name);
        vk_error_record record = c.before;
        vk_error_set_vkresult(&record, c.result, "second.cpp", 99);
        if (c.replaced)
            expect_record(record, make_record(c.new_type, c.result, "second.cpp", 99));
        else
            expect_record(record, c.before);
    }
}

// Recording an errno value ---------------------------------------------------

struct errno_case {
    const char *name;
    vk_error_record before;
    int value;
    bool replaced;
};

const errno_case errno_cases[] = {
    {"zero into empty", empty_record, 0, false},
    {"zero into warning", first_warning, 0, false},
    {"zero into error", first_error, 0, false},
    {"zero into errno", first_errno, 0, false},
    {"errno into empty", empty_record, ENOMEM, true},
    {"errno replaces a warning", first_warning, ENOMEM, true},
    {"errno after a VkResult error changes nothing", first_error, ENOMEM, false},
    {"errno after errno keeps the first", first_errno, ENOMEM, false},
};

TEST(ErrorRecord, SetErrnoFollowsThePriorityRules)
{
    for (const errno_case &c : errno_cases) {
        SCOPED_TRACE(c.name);
        vk_error_record record = c.before;
        vk_error_set_errno(&record, c.value, "second.cpp", 77);
        if (c.replaced)
            expect_record(record, make_record(ERROR_TYPE_ERRNO, c.value, "second.cpp", 77));
        else
            expect_record(record, c.before);
    }
}

// Merging ---------------------------------------------------------------------

const vk_error_record source_warning = make_record(ERROR_TYPE_VKRESULT_WARNING, VK_INCOMPLETE, "source.cpp", 21);
const vk_error_record source_error = make_record(ERROR_TYPE_VKRESULT, VK_ERROR_OUT_OF_DEVICE_MEMORY, "source.cpp", 22);
const vk_error_record source_errno = make_record(ERROR_TYPE_ERRNO, EACCES, "source.cpp", 23);

struct merge_case {
    const char *name;
    vk_error_record destination;
    vk_error_record source;
    bool copies;
};

const merge_case merge_cases[] = {
    {"empty into empty", empty_record, empty_record, false},
    {"empty into warning", first_warning, empty_record, false},
    {"empty into error", first_error, empty_record, false},
    {"empty into errno", first_errno, empty_record, false},
    {"warning into empty", empty_record, source_warning, true},
    {"warning into warning keeps the first", first_warning, source_warning, false},
    {"warning into error", first_error, source_warning, false},
    {"warning into errno", first_errno, source_warning, false},
    {"error into empty", empty_record, source_error, true},
    {"error into warning", first_warning, source_error, true},
    {"error into error keeps the first", first_error, source_error, false},
    {"error into errno", first_errno, source_error, false},
    {"errno into empty", empty_record, source_errno, true},
    {"errno into warning", first_warning, source_errno, true},
    {"errno into error", first_error, source_errno, false},
    {"errno into errno", first_errno, source_errno, false},
};

TEST(ErrorRecord, MergeCopiesOnlyWhatMayReplaceTheDestination)
{
    for (const merge_case &c : merge_cases) {
        SCOPED_TRACE(c.name);
        vk_error_record destination = c.destination;
        const vk_error_record source = c.source;
        EXPECT_EQ(vk_error_merge(&destination, &source), c.copies);
        expect_record(destination, c.copies ? c.source : c.destination);
        expect_record(source, c.source);
    }
}

// The data file a report is about: set once on the records present, carried
// by a merge, dropped when a later failure replaces the record.
TEST(ErrorRecord, SubjectNamesTheFileOfTheRecordsPresent)
{
    vk_error e = {};
    vk_error_set_subject(&e, "a.spv");
    EXPECT_EQ(e.error.subject, nullptr);  // nothing recorded: nothing named

    vk_error_set_errno(&e.error, 2, "x.cpp", 1);
    vk_error_set_subject(&e, "a.spv");
    vk_error_set_subject(&e, "b.spv");
    EXPECT_STREQ(e.error.subject, "a.spv");
    EXPECT_EQ(e.cause.subject, nullptr);

    vk_error outer = {};
    vk_error_merge(&outer.cause, &e.error);
    EXPECT_STREQ(outer.cause.subject, "a.spv");

    vk_error warned = {};
    vk_error_set_vkresult(&warned.error, VK_INCOMPLETE, "x.cpp", 2);
    vk_error_set_subject(&warned, "c.png");
    vk_error_set_vkresult(&warned.error, VK_ERROR_OUT_OF_HOST_MEMORY, "x.cpp", 3);
    EXPECT_EQ(warned.error.subject, nullptr);
}

// Predicates --------------------------------------------------------------------

// An error's two records, as the tables write them.
struct record_pair {
    vk_error_record error;
    vk_error_record cause;
};

vk_error as_error(const record_pair &pair)
{
    vk_error value = {};
    value.error = pair.error;
    value.cause = pair.cause;
    return value;
}

struct predicate_case {
    const char *name;
    record_pair value;
    bool success, warning, error;
};

const predicate_case predicate_cases[] = {
    {"all zero", {}, true, false, false},
    {"warning", {first_warning, {}}, false, true, false},
    {"VkResult error", {first_error, {}}, false, false, true},
    {"errno", {first_errno, {}}, false, false, true},
    {"only the cause set", {empty_record, first_error}, true, false, false},
    {"warning with an error as cause", {first_warning, first_error}, false, true, false},
};

TEST(ErrorRecord, PredicatesLookAtTheErrorMemberOnly)
{
    for (const predicate_case &c : predicate_cases) {
        SCOPED_TRACE(c.name);
        vk_error value = as_error(c.value);
        EXPECT_EQ(vk_error_is_success(&value), c.success);
        EXPECT_EQ(vk_error_is_warning(&value), c.warning);
        EXPECT_EQ(vk_error_is_error(&value), c.error);
    }
}

// The result a failure hands on as a VkResult: its own code, never an
// errno value or a problem number taken for one.
TEST(ErrorRecord, VkResultOfARecordIsItsOwnOrUnknown)
{
    struct {
        const char *name;
        vk_error_type type;
        int32_t value;
        VkResult expected;
    } cases[] = {
        {"none", ERROR_TYPE_NONE, 0, VK_SUCCESS},
        {"device lost", ERROR_TYPE_VKRESULT, VK_ERROR_DEVICE_LOST, VK_ERROR_DEVICE_LOST},
        {"warning", ERROR_TYPE_VKRESULT_WARNING, VK_INCOMPLETE, VK_INCOMPLETE},
        {"errno", ERROR_TYPE_ERRNO, 22, VK_ERROR_UNKNOWN},
        {"errno that looks like a VkResult", ERROR_TYPE_ERRNO, -4, VK_ERROR_UNKNOWN},
        {"problem", ERROR_TYPE_PROBLEM, VK_PROBLEM_NO_SURFACE_FORMAT, VK_ERROR_UNKNOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vk_error value = {};
        value.error.type = c.type;
        value.error.value = c.value;
        EXPECT_EQ(vk_error_vkresult(&value), c.expected);
    }
}

TEST(ErrorRecord, IncompleteRecordedIntoAnEmptyValueIsOnlyAWarning)
{
    vk_error value = {};
    vk_error_set_vkresult(&value.error, VK_INCOMPLETE, "a.cpp", 1);
    EXPECT_FALSE(vk_error_is_success(&value));
    EXPECT_TRUE(vk_error_is_warning(&value));
    EXPECT_FALSE(vk_error_is_error(&value));
}

TEST(ErrorRecord, CallSiteMacroRecordsThisFileRelativeToTheRepository)
{
    vk_error value = {};
    const unsigned int line = __LINE__ + 1;
    vk_error_set_vkresult_here(&value.error, VK_ERROR_DEVICE_LOST);
    EXPECT_STREQ(value.error.file, "tests/unit/vk_utils/vk_error_test.cpp");
    EXPECT_EQ(value.error.line, line);

    vk_error_set_errno_here(&value.cause, ENOENT);
    EXPECT_STREQ(value.cause.file, "tests/unit/vk_utils/vk_error_test.cpp");
}

// Result texts ---------------------------------------------------------------------

struct result_text_case {
    int32_t value;
    const char *text;
};

const result_text_case result_text_cases[] = {
    {0, "Success"},
    {1, "Not ready"},
    {2, "Timeout"},
    {3, "Event set"},
    {4, "Event reset"},
    {5, "Incomplete"},
    {-1, "Out of host memory"},
    {-2, "Out of device memory"},
    {-3, "Initialization failed"},
    {-4, "Device lost"},
    {-5, "Memory map failed"},
    {-6, "Layer not present"},
    {-7, "Extension not present"},
    {-8, "Feature not present"},
    {-9, "Incompatible driver"},
    {-10, "Too many objects"},
    {-11, "Format not supported"},
    {-1000000000, "Surface lost"},
    {-1000000001, "Native window is in use"},
    {1000001003, "Suboptimal"},
    {-1000001004, "Surface is out of date"},
    {-1000003001, "Incompatible display"},
    {-1000011001, "Validation failed"},
    // Not in the table.
    {6, "Unrecognized error"},
    {7, "Unrecognized error"},
    {-12, "Unrecognized error"},
    {-1000069000, "Unrecognized error"},
    {1000001004, "Unrecognized error"},
    {INT32_MAX, "Unrecognized error"},
    {INT32_MIN, "Unrecognized error"},
};

TEST(ErrorRecord, ResultStringCoversTheTableAndNothingElse)
{
    for (const result_text_case &c : result_text_cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(vk_result_string(static_cast<VkResult>(c.value)), c.text);
    }
}

// Report text ------------------------------------------------------------------------

std::string errno_text(int value)
{
    return std::string(strerror(value)) + " (errno " + std::to_string(value) + ")\n";
}

struct report_case {
    const char *name;
    record_pair value;
    std::string expected;
};

TEST(ErrorReport, PrintfWritesMessageRecordAndCause)
{
    const report_case cases[] = {
        {"device lost",
         {make_record(ERROR_TYPE_VKRESULT, VK_ERROR_DEVICE_LOST, "vk_utils/vk_device.cpp", 42), {}},
         "Failed to reset fence\nvk_utils/vk_device.cpp:42: Device lost (VkResult -4)\n"},
        {"warning",
         {make_record(ERROR_TYPE_VKRESULT_WARNING, VK_SUBOPTIMAL_KHR, "launcher/render_frame.cpp", 7), {}},
         "Failed to reset fence\nlauncher/render_frame.cpp:7: Suboptimal (VkResult 1000001003)\n"},
        {"value not in the table",
         {make_record(ERROR_TYPE_VKRESULT_WARNING, 7, "x.cpp", 1), {}},
         "Failed to reset fence\nx.cpp:1: Unrecognized error (VkResult 7)\n"},
        {"errno",
         {make_record(ERROR_TYPE_ERRNO, ENOENT, "vk_utils/vk_pipeline.cpp", 120), {}},
         "Failed to reset fence\nvk_utils/vk_pipeline.cpp:120: " + errno_text(ENOENT)},
        {"incomplete with an errno cause",
         {make_record(ERROR_TYPE_VKRESULT_WARNING, VK_INCOMPLETE, "vk_utils/vk_pipeline.cpp", 30),
          make_record(ERROR_TYPE_ERRNO, ENOENT, "vk_utils/vk_pipeline.cpp", 12)},
         "Failed to reset fence\nvk_utils/vk_pipeline.cpp:30: Incomplete (VkResult 5)\n"
         "vk_utils/vk_pipeline.cpp:12:     Resulting from this error: " +
             errno_text(ENOENT)},
        {"error with a VkResult cause",
         {make_record(ERROR_TYPE_VKRESULT, VK_ERROR_INCOMPATIBLE_DRIVER, "a.cpp", 3),
          make_record(ERROR_TYPE_VKRESULT, VK_ERROR_SURFACE_LOST_KHR, "b.cpp", 4)},
         "Failed to reset fence\na.cpp:3: Incompatible driver (VkResult -9)\n"
         "b.cpp:4:     Resulting from this error: Surface lost (VkResult -1000000000)\n"},
        {"a problem without a code prints its own text",
         {make_record(ERROR_TYPE_PROBLEM, VK_PROBLEM_NO_SURFACE_FORMAT, "vk_utils/vk_swapchain.cpp", 102), {}},
         "Failed to reset fence\nvk_utils/vk_swapchain.cpp:102: The surface offers no format\n"},
        {"unknown record type",
         {make_record(static_cast<vk_error_type>(9), 0, "c.cpp", 5), {}},
         "Failed to reset fence\nc.cpp:5: <internal error>\n"},
        {"empty error prints nothing", {}, ""},
        {"empty error with a cause still prints nothing", {empty_record, first_error}, ""},
    };
    for (const report_case &c : cases) {
        SCOPED_TRACE(c.name);
        captured_stream out;
        vk_error value = as_error(c.value);
        vk_error_printf(out.get(), &value, "Failed to reset fence\n");
        EXPECT_EQ(out.text(), c.expected);
    }
}

TEST(ErrorRecord, AProblemIsAnErrorRecordedLikeAnErrnoValue)
{
    vk_error value = as_error({first_warning, {}});
    vk_error_set_problem(&value.error, VK_PROBLEM_NO_LINEAR_BLIT, "p.cpp", 3);
    expect_record(value.error, make_record(ERROR_TYPE_PROBLEM, VK_PROBLEM_NO_LINEAR_BLIT, "p.cpp", 3));
    EXPECT_TRUE(vk_error_is_error(&value));
    vk_error_set_problem(&value.error, VK_PROBLEM_NO_SURFACE_FORMAT, "q.cpp", 4);
    vk_error_set_vkresult(&value.error, VK_ERROR_DEVICE_LOST, "r.cpp", 5);
    expect_record(value.error, make_record(ERROR_TYPE_PROBLEM, VK_PROBLEM_NO_LINEAR_BLIT, "p.cpp", 3));

    vk_error_record over_error = first_error;
    vk_error_set_problem(&over_error, VK_PROBLEM_NO_LINEAR_BLIT, "p.cpp", 3);
    expect_record(over_error, first_error);
    vk_error_record merged = first_suboptimal;
    EXPECT_TRUE(vk_error_merge(&merged, &value.error));
    expect_record(merged, value.error);
}

TEST(ErrorReport, PrintfFormatsTheMessageArguments)
{
    captured_stream out;
    vk_error value = as_error({make_record(ERROR_TYPE_VKRESULT, VK_TIMEOUT, "f.cpp", 9), {}});
    vk_error_printf(out.get(), &value, "Wrong GPU index %lu, max devices count %lu\n", 7ul, 1ul);
    EXPECT_EQ(out.text(), "Wrong GPU index 7, max devices count 1\nf.cpp:9: Timeout (VkResult 2)\n");
}

TEST(ErrorReport, PrintRecordPutsThePrefixAfterFileAndLine)
{
    captured_stream out;
    const vk_error_record record = make_record(ERROR_TYPE_VKRESULT, VK_ERROR_OUT_OF_HOST_MEMORY, "r.cpp", 123456);
    vk_error_print_record(out.get(), &record, "PREFIX ");
    EXPECT_EQ(out.text(), "r.cpp:123456: PREFIX Out of host memory (VkResult -1)\n");
}

// What a call prints on standard output, where the checked calls report.
template <typename Call> std::string standard_output_of(Call call)
{
    fflush(stdout);
    FILE *capture = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    call();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    rewind(capture);
    for (int c; (c = fgetc(capture)) != EOF;)
        text += static_cast<char>(c);
    fclose(capture);
    return text;
}

// The one-line check of a call whose caller returns a record: the record
// gets the result with the call site, nothing is printed, and the caller's
// report has the message with the cause too.
TEST(ErrorReport, CheckIntoRecordsTheCallAndItsReportHasTheCause)
{
    struct {
        const char *name;
        VkResult result;
        vk_error_record cause;
        bool ok;
        std::string expected;
    } cases[] = {
        {"success", VK_SUCCESS, {}, true, ""},
        {"device lost", VK_ERROR_DEVICE_LOST, {}, false, "Failed to reset fence 3\nc.cpp:77: Device lost (VkResult -4)\n"},
        {"with a cause", VK_ERROR_OUT_OF_DEVICE_MEMORY, make_record(ERROR_TYPE_ERRNO, ENOENT, "d.cpp", 5), false,
         "Failed to reset fence 3\nc.cpp:77: Out of device memory (VkResult -2)\n"
         "d.cpp:5:     Resulting from this error: " + errno_text(ENOENT)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vk_error value = {};
        value.cause = c.cause;
        bool ok = false;
        std::string out = standard_output_of(
            [&] { ok = vk_error_check_into(&value, c.result, "c.cpp", 77, "Failed to reset fence %d\n", 3); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(out, "");
        captured_stream report;
        vk_error_report(report.get(), &value);
        EXPECT_EQ(report.text(), c.expected);
        EXPECT_EQ(vk_error_vkresult(&value), c.result);
        if (!c.ok) {
            EXPECT_STREQ(value.error.file, "c.cpp");
            EXPECT_EQ(value.error.line, 77u);
        }
    }
}

// The lines a utility writes come out in order at the first report, each
// with the records as they were when it was written, and only once.
TEST(ErrorReport, HeldLinesPrintInOrderOnceWithTheirRecords)
{
    vk_error value = {};
    vk_error_say(&value, "Cannot open shader file %s\n", "a.spv");
    vk_error_say_failure(&value, "not written: nothing failed yet\n");
    vk_error_set_errno(&value.error, ENOENT, "a.cpp", 1);
    vk_error_say_failure(&value, "Couldn't submit a command buffer to %s\n", "copy");
    vk_error_set_vkresult(&value.cause, VK_ERROR_DEVICE_LOST, "b.cpp", 2);

    captured_stream first;
    vk_error_printf(first.get(), &value, "Could not load the shaders\n");
    EXPECT_EQ(first.text(), "Cannot open shader file a.spv\n"
                            "Couldn't submit a command buffer to copy\n"
                            "a.cpp:1: " + errno_text(ENOENT) +
                            "Could not load the shaders\n"
                            "a.cpp:1: " + errno_text(ENOENT) +
                            "b.cpp:2:     Resulting from this error: Device lost (VkResult -4)\n");
    captured_stream again;
    vk_error_printf(again.get(), &value, "Could not set up\n");
    EXPECT_EQ(again.text(), "Could not set up\na.cpp:1: " + errno_text(ENOENT) +
                                "b.cpp:2:     Resulting from this error: Device lost (VkResult -4)\n");
}

TEST(ErrorReport, TakenLinesFollowTheOnesHeldAndLeaveTheSourceEmpty)
{
    vk_error outer = {};
    vk_error inner = {};
    vk_error_say(&outer, "first\n");
    vk_error_say(&inner, "second\n");
    vk_error_say(&inner, "third\n");
    vk_error_take_lines(&outer, &inner);
    captured_stream out;
    vk_error_report(out.get(), &outer);
    EXPECT_EQ(out.text(), "first\nsecond\nthird\n");
    captured_stream none;
    vk_error_report(none.get(), &inner);
    EXPECT_EQ(none.text(), "");
}

// Past the line count or the text buffer, lines are dropped or cut; what is
// kept is whole up to the cut and still ends the report.
TEST(ErrorReport, LinesPastTheRoomAreDroppedOrCut)
{
    struct {
        const char *name;
        uint32_t lines;
        size_t length;
        size_t expected_size;
    } cases[] = {
        {"more lines than held", vk_error_max_lines + 3, 10, vk_error_max_lines * 11},
        {"one line longer than the buffer", 1, 4000, sizeof(vk_error{}.text) - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vk_error value = {};
        std::string line(c.length, 'x');
        line += '\n';
        for (uint32_t i = 0; i < c.lines; ++i)
            vk_error_say(&value, "%s", line.c_str());
        captured_stream out;
        vk_error_report(out.get(), &value);
        EXPECT_EQ(out.text().size(), c.expected_size);
        EXPECT_EQ(out.text().find_first_not_of("x\n"), std::string::npos);
    }
}

}  // namespace
