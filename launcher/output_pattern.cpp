#include "launcher/output_pattern.h"

#include <cstdio>
#include <cstring>

namespace {

// One conversion, as found in the pattern.
struct conversion {
    const char *begin;  // at the '%'
    const char *end;    // one past the conversion letter
    char letter;
};

bool is_flag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '0';
}

// Up to two digits; false when there are more.
bool skip_digits(const char **p)
{
    int digits = 0;
    while (**p >= '0' && **p <= '9') {
        ++*p;
        if (++digits > 2)
            return false;
    }
    return true;
}

// Reads the conversion starting at the '%' at p; null problem on success.
const char *read_conversion(const char *p, conversion *found)
{
    found->begin = p++;
    for (int flags = 0; is_flag(*p); ++p)
        if (++flags > 4)
            return "has more than four flags";
    if (!skip_digits(&p))
        return "has a field width of more than two digits";
    if (*p == '.') {
        ++p;
        if (!skip_digits(&p))
            return "has a precision of more than two digits";
    }
    if (*p != 'd' && *p != 'i' && *p != 'u')
        return "may hold only an integer conversion (%d, %i or %u, e.g. %05d)";
    found->letter = *p;
    found->end = p + 1;
    return nullptr;
}

// Finds the single conversion; found->begin is null when there is none.
const char *scan(const char *pattern, conversion *found)
{
    *found = {};
    if (pattern == nullptr || *pattern == '\0')
        return "is empty";
    for (const char *p = pattern; *p != '\0';) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        if (found->begin != nullptr)
            return "holds more than one conversion";
        const char *problem = read_conversion(p, found);
        if (problem != nullptr)
            return problem;
        p = found->end;
    }
    return nullptr;
}

// Appends text with "%%" turned into "%"; false when it does not fit.
bool append_literal(char *out, size_t size, size_t *used, const char *begin, const char *end)
{
    for (const char *p = begin; p != end; ++p) {
        if (*p == '%')
            ++p;  // the second of a "%%" pair
        if (*used + 1 >= size)
            return false;
        out[(*used)++] = *p;
    }
    out[*used] = '\0';
    return true;
}

}  // namespace

const char *output_pattern_problem(const char *pattern)
{
    conversion found;
    return scan(pattern, &found);
}

const char *output_names_problem(const char *pattern, int32_t frame_limit, int32_t every)
{
    conversion found;
    const char *problem = scan(pattern, &found);
    if (problem != nullptr || found.begin != nullptr)
        return problem;
    // Frames 0, every, 2 every, ... below frame_limit are written: one only
    // when the first step already reaches the limit.
    if (frame_limit > 0 && every >= frame_limit)
        return nullptr;
    return "has no conversion such as %05d, so every frame would get this one name; it may name a single frame "
           "only (--frames 1, or --output-every at least --frames)";
}

bool format_output_name(char *out, size_t size, const char *pattern, int32_t frame)
{
    conversion found;
    if (size == 0 || scan(pattern, &found) != nullptr)
        return false;
    size_t used = 0;
    out[0] = '\0';
    if (found.begin == nullptr)
        return append_literal(out, size, &used, pattern, pattern + strlen(pattern));
    if (!append_literal(out, size, &used, pattern, found.begin))
        return false;

    // The checked conversion alone becomes the format: at most "%" + four
    // flags + two digits + "." + two digits + the letter.
    char format[16];
    size_t length = static_cast<size_t>(found.end - found.begin);
    if (length >= sizeof format)
        return false;
    memcpy(format, found.begin, length);
    format[length] = '\0';
    int written = found.letter == 'u' ? snprintf(out + used, size - used, format, static_cast<unsigned>(frame))
                                      : snprintf(out + used, size - used, format, frame);
    if (written < 0 || static_cast<size_t>(written) >= size - used)
        return false;
    used += static_cast<size_t>(written);
    return append_literal(out, size, &used, found.end, found.end + strlen(found.end));
}
