// Saving a file under a name the caller chose: through a hidden temporary
// file in the name's own folder, replacing what held the name, and leaving
// nothing behind when it cannot.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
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
    {"a folder of the name", held_by::folder_with_a_file, 0, EISDIR},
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
        EXPECT_EQ(save_replacing_file(path.c_str(), ".png", data.data(), data.size()), c.error);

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
        EXPECT_EQ(save_replacing_file(path.c_str(), c.kind, "x", 1), c.error);
        EXPECT_EQ(names_in(dir).size(), c.error == 0 ? 101u : 100u);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
}

}  // namespace
