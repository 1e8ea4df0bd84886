#include "launcher/include_path.h"

#include <cctype>
#include <vector>

namespace {

bool is_separator(char c, path_style style)
{
    return c == '/' || (style == PATH_WINDOWS && c == '\\');
}

char folded(char c, path_style style)
{
    if (style != PATH_WINDOWS)
        return c;
    if (c == '\\')
        return '/';
    return static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

bool same_text(const std::string &a, const std::string &b, path_style style)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (folded(a[i], style) != folded(b[i], style))
            return false;
    return true;
}

// A path as its root ("" when relative, else the leading separators and, on
// Windows, a drive) and its names, "." and ".." taken out where they can be.
struct named_path {
    std::string root;
    std::vector<std::string> names;
};

// Windows drops the trailing dots and blanks of a name: "..." and ". ."
// may mean ".." there, so they count as ".." (refusing rather more).
std::string windows_dots(const std::string &name)
{
    size_t dots = 0;
    for (char c : name) {
        if (c != '.' && c != ' ')
            return name;
        dots += c == '.';
    }
    if (dots == 0)
        return name;
    return dots == 1 ? "." : "..";
}

named_path by_names(const std::string &path, path_style style)
{
    named_path out;
    size_t i = 0;
    if (style == PATH_WINDOWS && path.size() >= 2 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        i = 2;
    while (i < path.size() && is_separator(path[i], style))
        ++i;
    out.root = path.substr(0, i);
    while (i < path.size()) {
        size_t end = i;
        while (end < path.size() && !is_separator(path[end], style))
            ++end;
        std::string name = path.substr(i, end - i);
        i = end + 1;
        if (style == PATH_WINDOWS)
            name = windows_dots(name);
        if (name.empty() || name == ".")
            continue;
        if (name == ".." && !out.names.empty() && out.names.back() != "..")
            out.names.pop_back();
        else if (name == ".." && !out.root.empty())
            continue;  // ".." of a root is the root
        else
            out.names.push_back(name);
    }
    return out;
}

// CON, NUL, COM1 and the like name a device in any folder, with any extension.
bool is_windows_device_name(const std::string &name)
{
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char &c : base)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string path_folder(const std::string &path, path_style style)
{
    for (size_t i = path.size(); i > 0; --i)
        if (is_separator(path[i - 1], style))
            return path.substr(0, i);
    return std::string();
}

const char *include_name_problem(const std::string &name, path_style style)
{
    if (!name.empty() && is_separator(name[0], style))
        return "outside the shader folder (an absolute path)";
    if (style != PATH_WINDOWS)
        return nullptr;
    // "C:x" is relative to drive C's own folder; "x:y" is a stream of x.
    if (name.find(':') != std::string::npos)
        return "outside the shader folder (a drive or a stream)";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end], style))
            ++end;
        if (is_windows_device_name(name.substr(start, end - start)))
            return "outside the shader folder (a device name)";
        start = end + 1;
    }
    return nullptr;
}

bool lies_below_by_name(const std::string &path, const std::string &folder, path_style style)
{
    named_path p = by_names(path, style), f = by_names(folder, style);
    if (!same_text(p.root, f.root, style) || p.names.size() <= f.names.size())
        return false;
    for (size_t i = 0; i < f.names.size(); ++i)
        if (!same_text(p.names[i], f.names[i], style))
            return false;
    // A ".." left over after the folder's names climbs out of it.
    return p.names[f.names.size()] != "..";
}

bool lies_below_resolved(const std::string &path, const std::string &folder, path_style style)
{
    std::string f = folder;
    while (f.size() > 1 && is_separator(f.back(), style))
        f.pop_back();
    if (f.empty())
        return false;
    bool ends_in_separator = is_separator(f.back(), style);  // the root "/" itself
    if (path.size() <= f.size() + (ends_in_separator ? 0 : 1))
        return false;
    if (!same_text(path.substr(0, f.size()), f, style))
        return false;
    return ends_in_separator || is_separator(path[f.size()], style);
}

include_decision decide_include(const include_facts &facts, path_style style)
{
    if (const char *problem = include_name_problem(facts.name, style))
        return {INCLUDE_REFUSED, problem};
    bool inside_by_name = lies_below_by_name(facts.path, facts.folder, style);
    if (facts.real_path.empty())
        return inside_by_name ? include_decision{INCLUDE_NOT_FOUND, nullptr}
                              : include_decision{INCLUDE_REFUSED, "outside the shader folder"};
    if (lies_below_resolved(facts.real_path, facts.real_folder, style))
        return {INCLUDE_READ, nullptr};
    // By its names it stays inside: a link on the way leads out.
    return {INCLUDE_REFUSED,
            inside_by_name ? "outside the shader folder (a symbolic link leads out of it)" : "outside the shader folder"};
}
