// Which file a shader's #include may read: a file inside the shader folder,
// or none. Pure string logic over paths that the caller resolves itself
// (realpath on Linux, GetFinalPathNameByHandleW on Windows), so that both
// programs can share the rule and a test can check it case by case.
#pragma once

#include <cstdint>
#include <string>

enum path_style : uint32_t {
    PATH_POSIX,    // '/' only; names are case-sensitive
    PATH_WINDOWS,  // '/' and '\\'; drives, streams and devices; case folded
};

// The folder of a path: up to and including its last separator, "" without one.
std::string path_folder(const std::string &path, path_style style);

// Why an include name cannot lie beside the file that includes it (absolute
// or rooted; on Windows also a drive, a stream or a device such as NUL), or
// nullptr when it is relative.
const char *include_name_problem(const std::string &name, path_style style);

// True when path, with "." and ".." taken out by the names alone, lies
// strictly below folder. Both relative to the same place, or both absolute.
bool lies_below_by_name(const std::string &path, const std::string &folder, path_style style);

// True when a resolved path (absolute, no links, no "." or "..") lies
// strictly below a resolved folder.
bool lies_below_resolved(const std::string &path, const std::string &folder, path_style style);

enum include_verdict : uint32_t {
    INCLUDE_READ,       // read real_path
    INCLUDE_NOT_FOUND,  // nothing there: the compiler's usual "could not process" error
    INCLUDE_REFUSED,    // outside the folder; problem says how
};

struct include_decision {
    include_verdict verdict;
    const char *problem;  // INCLUDE_REFUSED: "outside the shader folder", with how in brackets
};

struct include_facts {
    std::string name;         // as written between the quotes
    std::string path;         // path_folder(the including file) + name
    std::string real_path;    // path resolved; "" when it does not resolve
    std::string folder;       // the shader folder as named ("shaders")
    std::string real_folder;  // the folder resolved; "" when it does not resolve
};

// The name is judged first: an absolute one is refused before anything is
// resolved. A path that does not resolve is "not found" only when its names
// stay inside the folder, so that a missing file outside reads the same as
// an existing one.
include_decision decide_include(const include_facts &facts, path_style style);
