// The rule for what a shader's #include may read, by the names alone and
// over resolved paths, for both path styles. No files are touched here; the
// compiler's use of it is tested in shader_sources_test.cpp.
#include <gtest/gtest.h>

#include "launcher/include_path.h"

namespace {

const char *style_name(path_style style)
{
    return style == PATH_WINDOWS ? "windows" : "posix";
}

TEST(IncludePath, FolderOfAPath)
{
    struct {
        const char *path;
        path_style style;
        const char *folder;
    } cases[] = {
        {"shaders/main.frag", PATH_POSIX, "shaders/"},
        {"shaders/sub/a.glsl", PATH_POSIX, "shaders/sub/"},
        {"main.frag", PATH_POSIX, ""},
        {"/x.frag", PATH_POSIX, "/"},
        {"shaders\\main.frag", PATH_POSIX, ""},
        {"shaders\\main.frag", PATH_WINDOWS, "shaders\\"},
        {"C:\\w/shaders\\main.frag", PATH_WINDOWS, "C:\\w/shaders\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(path_folder(c.path, c.style), c.folder) << c.path << " " << style_name(c.style);
}

TEST(IncludePath, NamesThatCannotLieBesideTheIncluder)
{
    struct {
        const char *name;
        path_style style;
        const char *problem;  // nullptr: relative, judged by where it leads
    } cases[] = {
        {"common.glsl", PATH_POSIX, nullptr},
        {"sub/common.glsl", PATH_POSIX, nullptr},
        {"../../etc/passwd", PATH_POSIX, nullptr},  // relative: the folder check decides
        {"/etc/passwd", PATH_POSIX, "outside the shader folder (an absolute path)"},
        {"//etc/passwd", PATH_POSIX, "outside the shader folder (an absolute path)"},
        // Backslashes and colons are plain characters of a POSIX name.
        {"\\etc\\passwd", PATH_POSIX, nullptr},
        {"C:x.glsl", PATH_POSIX, nullptr},
        {"NUL", PATH_POSIX, nullptr},
        {"common.glsl", PATH_WINDOWS, nullptr},
        {"sub\\common.glsl", PATH_WINDOWS, nullptr},
        {"\\Windows\\win.ini", PATH_WINDOWS, "outside the shader folder (an absolute path)"},
        {"/Windows/win.ini", PATH_WINDOWS, "outside the shader folder (an absolute path)"},
        {"\\\\server\\share\\x.glsl", PATH_WINDOWS, "outside the shader folder (an absolute path)"},
        {"\\\\?\\C:\\x.glsl", PATH_WINDOWS, "outside the shader folder (an absolute path)"},
        {"C:\\x.glsl", PATH_WINDOWS, "outside the shader folder (a drive or a stream)"},
        {"C:x.glsl", PATH_WINDOWS, "outside the shader folder (a drive or a stream)"},
        {"common.glsl:hidden", PATH_WINDOWS, "outside the shader folder (a drive or a stream)"},
        {"NUL", PATH_WINDOWS, "outside the shader folder (a device name)"},
        {"con.glsl", PATH_WINDOWS, "outside the shader folder (a device name)"},
        {"sub/Aux", PATH_WINDOWS, "outside the shader folder (a device name)"},
        {"COM1", PATH_WINDOWS, "outside the shader folder (a device name)"},
        {"lpt9 .glsl", PATH_WINDOWS, "outside the shader folder (a device name)"},
        {"CONOUT$", PATH_WINDOWS, "outside the shader folder (a device name)"},
        {"COM10.glsl", PATH_WINDOWS, nullptr},
        {"console.glsl", PATH_WINDOWS, nullptr},
        {"nullable.glsl", PATH_WINDOWS, nullptr},
    };
    for (const auto &c : cases) {
        const char *problem = include_name_problem(c.name, c.style);
        if (c.problem == nullptr)
            EXPECT_EQ(problem, nullptr) << c.name << " " << style_name(c.style) << ": " << problem;
        else
            EXPECT_STREQ(problem, c.problem) << c.name << " " << style_name(c.style);
    }
}

struct below_case {
    const char *path;
    const char *folder;
    path_style style;
    bool below;
};

TEST(IncludePath, BelowTheFolderByName)
{
    const below_case cases[] = {
        {"shaders/common.glsl", "shaders", PATH_POSIX, true},
        {"shaders/./sub//common.glsl", "shaders", PATH_POSIX, true},
        {"shaders/sub/../common.glsl", "shaders", PATH_POSIX, true},
        // Out and back in again by name.
        {"shaders/../shaders/common.glsl", "shaders", PATH_POSIX, true},
        {"shaders/../common.glsl", "shaders", PATH_POSIX, false},
        {"shaders/sub/../../../../../etc/passwd", "shaders", PATH_POSIX, false},
        {"shaders/../shaders2/common.glsl", "shaders", PATH_POSIX, false},
        {"shaders2/common.glsl", "shaders", PATH_POSIX, false},
        // The folder itself is no file below it.
        {"shaders", "shaders", PATH_POSIX, false},
        {"shaders/sub/..", "shaders", PATH_POSIX, false},
        {"common.glsl", ".", PATH_POSIX, true},
        {"./common.glsl", "", PATH_POSIX, true},
        {"../common.glsl", ".", PATH_POSIX, false},
        {"../run/shaders/a.glsl", "../run/shaders", PATH_POSIX, true},
        {"../run/shaders/../../a.glsl", "../run/shaders", PATH_POSIX, false},
        {"/w/shaders/common.glsl", "/w/shaders", PATH_POSIX, true},
        // ".." of the root is the root.
        {"/w/shaders/../../../../w/shaders/a.glsl", "/w/shaders", PATH_POSIX, true},
        {"/w/shaders/../../../../etc/passwd", "/w/shaders", PATH_POSIX, false},
        {"/w/shaders/a.glsl", "w/shaders", PATH_POSIX, false},
        {"SHADERS/common.glsl", "shaders", PATH_POSIX, false},
        // On POSIX "\" and "..." are parts of a name.
        {"shaders/..\\..\\x.glsl", "shaders", PATH_POSIX, true},
        {"shaders/.../x.glsl", "shaders", PATH_POSIX, true},
        {"SHADERS\\common.glsl", "shaders", PATH_WINDOWS, true},
        {"shaders\\..\\..\\x.glsl", "shaders", PATH_WINDOWS, false},
        {"shaders/sub\\..\\common.glsl", "shaders", PATH_WINDOWS, true},
        // Windows drops trailing dots and blanks: "..." and ".. " may climb.
        {"shaders\\...\\x.glsl", "shaders", PATH_WINDOWS, false},
        {"shaders\\.. \\x.glsl", "shaders", PATH_WINDOWS, false},
        {"C:\\w\\shaders\\a.glsl", "c:/W/Shaders", PATH_WINDOWS, true},
        {"D:\\w\\shaders\\a.glsl", "C:\\w\\shaders", PATH_WINDOWS, false},
    };
    for (const below_case &c : cases)
        EXPECT_EQ(lies_below_by_name(c.path, c.folder, c.style), c.below)
            << c.path << " in " << c.folder << " " << style_name(c.style);
}

TEST(IncludePath, BelowTheResolvedFolder)
{
    const below_case cases[] = {
        {"/w/shaders/common.glsl", "/w/shaders", PATH_POSIX, true},
        {"/w/shaders/sub/common.glsl", "/w/shaders/", PATH_POSIX, true},
        {"/w/shaders", "/w/shaders", PATH_POSIX, false},
        {"/w/shaders/", "/w/shaders", PATH_POSIX, false},
        {"/w/shaders2/common.glsl", "/w/shaders", PATH_POSIX, false},
        {"/w/common.glsl", "/w/shaders", PATH_POSIX, false},
        {"/etc/passwd", "/w/shaders", PATH_POSIX, false},
        {"/dev/zero", "/w/shaders", PATH_POSIX, false},
        {"/W/Shaders/common.glsl", "/w/shaders", PATH_POSIX, false},
        {"/x.glsl", "/", PATH_POSIX, true},
        // A folder that did not resolve holds nothing.
        {"/w/shaders/common.glsl", "", PATH_POSIX, false},
        {"\\\\?\\C:\\W\\Shaders\\common.glsl", "\\\\?\\c:\\w\\shaders", PATH_WINDOWS, true},
        {"C:\\w\\shaders\\sub\\a.glsl", "C:/w/shaders/", PATH_WINDOWS, true},
        {"C:\\w\\shaders2\\a.glsl", "C:\\w\\shaders", PATH_WINDOWS, false},
        {"C:\\w\\shaders", "C:\\w\\shaders", PATH_WINDOWS, false},
        {"\\\\.\\NUL", "C:\\w\\shaders", PATH_WINDOWS, false},
        {"C:\\a.glsl", "C:\\", PATH_WINDOWS, true},
    };
    for (const below_case &c : cases)
        EXPECT_EQ(lies_below_resolved(c.path, c.folder, c.style), c.below)
            << c.path << " in " << c.folder << " " << style_name(c.style);
}

struct decide_case {
    include_facts facts;
    path_style style;
    include_verdict verdict;
    const char *problem;
};

TEST(IncludePath, DecidesByNameAndByWhereLinksLead)
{
    const char *outside = "outside the shader folder";
    const char *absolute = "outside the shader folder (an absolute path)";
    const char *link = "outside the shader folder (a symbolic link leads out of it)";
    const decide_case cases[] = {
        {{"common.glsl", "shaders/common.glsl", "/w/shaders/common.glsl", "shaders", "/w/shaders"}, PATH_POSIX,
         INCLUDE_READ, nullptr},
        {{"sub/common.glsl", "shaders/sub/common.glsl", "/w/shaders/sub/common.glsl", "shaders", "/w/shaders"},
         PATH_POSIX, INCLUDE_READ, nullptr},
        {{"../shaders/common.glsl", "shaders/../shaders/common.glsl", "/w/shaders/common.glsl", "shaders",
          "/w/shaders"},
         PATH_POSIX, INCLUDE_READ, nullptr},
        // Missing inside the folder: the compiler's own "could not process".
        {{"missing.glsl", "shaders/missing.glsl", "", "shaders", "/w/shaders"}, PATH_POSIX, INCLUDE_NOT_FOUND,
         nullptr},
        // Out by "..", whether the file exists or not.
        {{"../../../../etc/passwd", "shaders/../../../../etc/passwd", "/etc/passwd", "shaders", "/w/shaders"},
         PATH_POSIX, INCLUDE_REFUSED, outside},
        {{"../../../../no/such/file", "shaders/../../../../no/such/file", "", "shaders", "/w/shaders"}, PATH_POSIX,
         INCLUDE_REFUSED, outside},
        {{"sub/../../x.glsl", "shaders/sub/../../x.glsl", "/w/x.glsl", "shaders", "/w/shaders"}, PATH_POSIX,
         INCLUDE_REFUSED, outside},
        // Absolute: refused even where it would lead inside.
        {{"/etc/passwd", "shaders//etc/passwd", "", "shaders", "/w/shaders"}, PATH_POSIX, INCLUDE_REFUSED, absolute},
        {{"/w/shaders/common.glsl", "shaders//w/shaders/common.glsl", "/w/shaders/common.glsl", "shaders",
          "/w/shaders"},
         PATH_POSIX, INCLUDE_REFUSED, absolute},
        // A link on the way: the file or a folder of it leads out.
        {{"secret.glsl", "shaders/secret.glsl", "/home/u/secret.glsl", "shaders", "/w/shaders"}, PATH_POSIX,
         INCLUDE_REFUSED, link},
        {{"zero.glsl", "shaders/zero.glsl", "/dev/zero", "shaders", "/w/shaders"}, PATH_POSIX, INCLUDE_REFUSED, link},
        {{"lib/common.glsl", "shaders/lib/common.glsl", "/opt/lib/common.glsl", "shaders", "/w/shaders"},
         PATH_POSIX, INCLUDE_REFUSED, link},
        // A link that stays inside, and a ".." after a link that the
        // resolved path shows to come back inside, are read as before.
        {{"alias.glsl", "shaders/alias.glsl", "/w/shaders/common.glsl", "shaders", "/w/shaders"}, PATH_POSIX,
         INCLUDE_READ, nullptr},
        {{"deep/../../x.glsl", "shaders/deep/../../x.glsl", "/w/shaders/x.glsl", "shaders", "/w/shaders"},
         PATH_POSIX, INCLUDE_READ, nullptr},
        // A shader folder that is a link holds what lies below its target.
        {{"common.glsl", "shaders/common.glsl", "/data/mine/common.glsl", "shaders", "/data/mine"}, PATH_POSIX,
         INCLUDE_READ, nullptr},
        // Nested: beside the header that includes it.
        {{"../common.glsl", "shaders/sub/../common.glsl", "/w/shaders/common.glsl", "shaders", "/w/shaders"},
         PATH_POSIX, INCLUDE_READ, nullptr},
        {{"../../x.glsl", "shaders/sub/../../x.glsl", "", "shaders", "/w/shaders"}, PATH_POSIX, INCLUDE_REFUSED,
         outside},
        // Windows, with its own names.
        {{"sub\\common.glsl", "shaders\\sub\\common.glsl", "\\\\?\\C:\\W\\Shaders\\sub\\common.glsl", "shaders",
          "\\\\?\\C:\\w\\shaders"},
         PATH_WINDOWS, INCLUDE_READ, nullptr},
        {{"..\\..\\Windows\\win.ini", "shaders\\..\\..\\Windows\\win.ini", "", "shaders", "\\\\?\\C:\\w\\shaders"},
         PATH_WINDOWS, INCLUDE_REFUSED, outside},
        {{"C:\\Windows\\win.ini", "shaders\\C:\\Windows\\win.ini", "", "shaders", "\\\\?\\C:\\w\\shaders"},
         PATH_WINDOWS, INCLUDE_REFUSED, "outside the shader folder (a drive or a stream)"},
        {{"NUL", "shaders\\NUL", "\\\\.\\NUL", "shaders", "\\\\?\\C:\\w\\shaders"}, PATH_WINDOWS, INCLUDE_REFUSED,
         "outside the shader folder (a device name)"},
        {{"lib\\common.glsl", "shaders\\lib\\common.glsl", "\\\\?\\D:\\lib\\common.glsl", "shaders",
          "\\\\?\\C:\\w\\shaders"},
         PATH_WINDOWS, INCLUDE_REFUSED, link},
    };
    for (const decide_case &c : cases) {
        include_decision d = decide_include(c.facts, c.style);
        EXPECT_EQ(d.verdict, c.verdict) << c.facts.name << " " << style_name(c.style);
        if (c.problem == nullptr)
            EXPECT_EQ(d.problem, nullptr) << c.facts.name << ": " << d.problem;
        else
            EXPECT_STREQ(d.problem, c.problem) << c.facts.name << " " << style_name(c.style);
    }
}

}  // namespace
