// Saving a file under a name the caller chose: through a hidden temporary
// file in the name's own folder, replacing what held the name, and leaving
// nothing behind when it cannot.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/new_file.h"

namespace {

std::string temp_dir()
{
    char pattern[] = "/tmp/new-file-test-XXXXXX";
    return mkdtemp(pattern);
}

void write_text(const std::string &name, const std::string &text)
{
    std::ofstream out(name, std::ios::binary);
    out << text;
}

std::string read_text(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name in a folder, sorted.
std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (dirent *entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// This process's hidden temporary name number n for files of a kind.
std::string hidden_name(int n, const char *kind)
{
    return ".partial-" + std::to_string(getpid()) + "-" + std::to_string(n) + kind + ".tmp";
}

enum class held_by { nothing, file, link, folder_with_a_file };

struct replacing_case {
    const char *name;
    held_by before;
    int leftovers;  // hidden names of this process taken in the folder already (0 to 100)
    int error;      // what save_replacing_file returns
};

const replacing_case replacing_cases[] = {
    {"a free name", held_by::nothing, 0, 0},
    {"a file of the name", held_by::file, 0, 0},
    {"a link of the name, not its target", held_by::link, 0, 0},
    {"a leftover temporary file skipped", held_by::nothing, 1, 0},
    {"all but the last hidden name taken", held_by::nothing, 99, 0},
    {"every hidden name taken", held_by::file, 100, EEXIST},
    // Left alone before the renaming is tried (see the refusals below).
    {"a folder of the name", held_by::folder_with_a_file, 0, EEXIST},
};

TEST(SaveReplacingFile, TakesTheNameThroughAHiddenFileInItsFolder)
{
    for (const replacing_case &c : replacing_cases) {
        SCOPED_TRACE(c.name);
        std::string dir = temp_dir();
        std::string sub = dir + "/sub";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        std::string path = sub + "/f.png";
        write_text(dir + "/target", "the link's target");
        switch (c.before) {
        case held_by::nothing:
            break;
        case held_by::file:
            write_text(path, "older");
            break;
        case held_by::link:
            ASSERT_EQ(symlink((dir + "/target").c_str(), path.c_str()), 0);
            break;
        case held_by::folder_with_a_file:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            write_text(path + "/inside", "kept");
            break;
        }
        for (int n = 0; n < c.leftovers; ++n)
            write_text(sub + "/" + hidden_name(n, ".png"), "half a file");
        std::vector<std::string> names_before = names_in(sub);

        const std::string data = "new contents";
        EXPECT_EQ(save_replacing_file(path.c_str(), ".png", data.data(), data.size()).error, c.error);

        // The temporary file went to the name's folder, never beside the
        // parent folder or the working directory.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"sub", "target"}));
        EXPECT_EQ(read_text(dir + "/target"), "the link's target");
        std::vector<std::string> names_after = names_before;
        if (c.error == 0 && c.before == held_by::nothing) {
            names_after.push_back("f.png");
            std::sort(names_after.begin(), names_after.end());
        }
        EXPECT_EQ(names_in(sub), names_after);
        for (int n = 0; n < c.leftovers; ++n)
            EXPECT_EQ(read_text(sub + "/" + hidden_name(n, ".png")), "half a file");

        struct stat info = {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        if (c.error == 0) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(read_text(path), data);
        } else if (c.before == held_by::file) {
            EXPECT_EQ(read_text(path), "older");
        } else {
            EXPECT_EQ(read_text(path + "/inside"), "kept");
        }
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
}

// The kind goes into the hidden name: a leftover of another kind is no
// obstacle, and one of the same kind is.
TEST(SaveReplacingFile, TheKindGoesIntoTheHiddenName)
{
    const struct {
        const char *leftover_kind;
        const char *kind;
        int error;
    } cases[] = {{"", ".png", 0}, {".png", "", 0}, {".png", ".png", EEXIST}, {"", "", EEXIST}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("leftovers '") + c.leftover_kind + "', kind '" + c.kind + "'");
        std::string dir = temp_dir();
        for (int n = 0; n < 100; ++n)
            write_text(dir + "/" + hidden_name(n, c.leftover_kind), "half a file");
        std::string path = dir + "/f";
        EXPECT_EQ(save_replacing_file(path.c_str(), c.kind, "x", 1).error, c.error);
        EXPECT_EQ(names_in(dir).size(), c.error == 0 ? 101u : 100u);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
}

// What the name held, as lstat and readlink see it.
struct holder_state {
    mode_t type;
    ino_t inode;
    std::string link_target;
};

holder_state state_of(const std::string &path)
{
    holder_state state = {};
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return state;
    state.type = info.st_mode & S_IFMT;
    state.inode = info.st_ino;
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length > 0)
        state.link_target.assign(target, static_cast<size_t>(length));
    return state;
}

bool make_socket(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool made = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);  // the socket file stays
    return made;
}

struct holder_case {
    const char *name;
    // Puts something at `path` in `dir` (which holds "regular", a file, "folder/" and "fifo").
    bool (*make)(const std::string &dir, const std::string &path);
    const char *refusal;  // null: the name takes the new file
};

bool link_to(const std::string &target, const std::string &path)
{
    return symlink(target.c_str(), path.c_str()) == 0;
}

const holder_case holder_cases[] = {
    {"a free name", [](const std::string &, const std::string &) { return true; }, nullptr},
    {"a regular file", [](const std::string &, const std::string &p) { return write_text(p, "old"), true; }, nullptr},
    {"a link to a regular file", [](const std::string &d, const std::string &p) { return link_to(d + "/regular", p); },
     nullptr},
    {"a link to a link to a regular file",
     [](const std::string &d, const std::string &p) {
         return link_to(d + "/regular", d + "/middle") && link_to(d + "/middle", p);
     },
     nullptr},
    {"a FIFO", [](const std::string &, const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; },
     "it is a FIFO"},
    {"a socket", [](const std::string &, const std::string &p) { return make_socket(p); }, "it is a socket"},
    {"a folder", [](const std::string &, const std::string &p) { return mkdir(p.c_str(), 0755) == 0; },
     "it is a folder"},
    {"a link to /dev/null", [](const std::string &, const std::string &p) { return link_to("/dev/null", p); },
     "it is a symbolic link to a device"},
    {"a link to a folder", [](const std::string &d, const std::string &p) { return link_to(d + "/folder", p); },
     "it is a symbolic link to a folder"},
    {"a link to a FIFO", [](const std::string &d, const std::string &p) { return link_to(d + "/fifo", p); },
     "it is a symbolic link to a FIFO"},
    {"a link that points at nothing",
     [](const std::string &d, const std::string &p) { return link_to(d + "/missing", p); },
     "it is a symbolic link that points at nothing"},
    {"a link to itself", [](const std::string &, const std::string &p) { return link_to(p, p); },
     "it is a symbolic link that cannot be followed"},
};

// Only a free name, a regular file or a link to one takes the new file;
// everything else stays exactly as it was, and no temporary file is left.
TEST(SaveReplacingFile, LeavesAnythingButARegularFileAlone)
{
    for (const holder_case &c : holder_cases) {
        SCOPED_TRACE(c.name);
        std::string dir = temp_dir();
        write_text(dir + "/regular", "the link's target");
        ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
        write_text(dir + "/folder/inside", "kept");
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
        std::string path = dir + "/f.png";
        ASSERT_TRUE(c.make(dir, path));
        holder_state before = state_of(path);
        std::vector<std::string> names_before = names_in(dir);

        const std::string data = "new contents";
        save_outcome saved = save_replacing_file(path.c_str(), ".png", data.data(), data.size());

        EXPECT_EQ(read_text(dir + "/regular"), "the link's target");
        EXPECT_EQ(read_text(dir + "/folder/inside"), "kept");
        EXPECT_EQ(names_in(dir + "/folder"), std::vector<std::string>{"inside"});
        if (c.refusal == nullptr) {
            EXPECT_EQ(saved.error, 0);
            EXPECT_EQ(saved.refusal, nullptr);
            EXPECT_EQ(state_of(path).type, S_IFREG);
            EXPECT_EQ(read_text(path), data);
        } else {
            EXPECT_EQ(saved.error, EEXIST);
            EXPECT_STREQ(saved.refusal != nullptr ? saved.refusal : "(no refusal)", c.refusal);
            holder_state after = state_of(path);
            EXPECT_EQ(after.type, before.type);
            EXPECT_EQ(after.inode, before.inode);
            EXPECT_EQ(after.link_target, before.link_target);
            EXPECT_EQ(names_in(dir), names_before);
        }
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
}

TEST(SaveReplacingFile, ReasonsForEveryKindOfHolder)
{
    const struct {
        name_kind kind;
        const char *plain;    // the name itself is of this kind
        const char *through;  // a symbolic link points at it
    } cases[] = {
        {name_kind::none, nullptr, "it is a symbolic link that points at nothing"},
        {name_kind::regular_file, nullptr, nullptr},
        {name_kind::folder, "it is a folder", "it is a symbolic link to a folder"},
        {name_kind::fifo, "it is a FIFO", "it is a symbolic link to a FIFO"},
        {name_kind::device, "it is a device", "it is a symbolic link to a device"},
        {name_kind::socket, "it is a socket", "it is a symbolic link to a socket"},
        {name_kind::other, "it is not a regular file", "it is a symbolic link to something other than a regular file"},
        {name_kind::unreachable, "it is not a regular file", "it is a symbolic link that cannot be followed"},
        {name_kind::device_name, "it is the name of a Windows device", "it is a symbolic link to a device"},
        {name_kind::reparse_point, "it is a reparse point (a symbolic link or junction)",
         "it is a symbolic link to something other than a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const char *plain = replace_refusal({c.kind, false, 0});
        const char *through = replace_refusal({c.kind, true, 0});
        EXPECT_STREQ(plain != nullptr ? plain : "(replaced)", c.plain != nullptr ? c.plain : "(replaced)");
        EXPECT_STREQ(through != nullptr ? through : "(replaced)", c.through != nullptr ? c.through : "(replaced)");
    }
}

TEST(SaveReplacingFile, WindowsDeviceNames)
{
    const struct {
        const char *path;
        bool device;
    } cases[] = {
        {"NUL", true},          {"nul.png", true},        {"frames/CON.png", true}, {"Aux.tar.gz", true},
        {"PRN", true},          {"COM1", true},           {"com9.png", true},       {"LPT0.png", true},
        {"CONIN$", true},       {"conout$.txt", true},    {"NUL .png", true},       {"C:NUL", true},
        {"nul:", true},         {"COM10.png", false},     {"COMA.png", false},      {"NULL.png", false},
        {"CONSOLE", false},     {"nu", false},            {"", false},              {".nul", false},
        {"NUL/0.png", false},   {"frames/0.png", false},  {"a_nul.png", false},     {"LPT", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_windows_device_name(c.path), c.device);
    }
}

}  // namespace
