// The program's one byte hash, 64-bit FNV-1a: its values (shader cache keys
// and watched files' fingerprints are compared against earlier ones), and
// the same value whether the bytes come whole or in pieces.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/content_hash.h"
#include "launcher/text_file.h"

namespace {

std::vector<unsigned char> pattern_bytes(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

TEST(ContentHash, KnownValues)
{
    const struct {
        std::string bytes;
        uint64_t salt;
        uint64_t hash;
    } cases[] = {
        // Plain FNV-1a.
        {"", 0, 0xcbf29ce484222325ull},
        {"a", 0, 0xaf63dc4c8601ec8cull},
        {"foobar", 0, 0x85944171f73967e8ull},
        // Salted, as a stage salts a shader's text.
        {"abc", 1, 0xaf296de3c3b6ffb0ull},
        {"void main() {}\n", 16, 0x0d54f7b17221f501ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(content_hash(c.bytes.data(), c.bytes.size(), c.salt), c.hash);
    }
}

TEST(ContentHash, PiecesHashAsTheWhole)
{
    std::vector<unsigned char> bytes = pattern_bytes(1000);
    const size_t splits[] = {0, 1, 499, 999, 1000};
    for (uint64_t salt : {0u, 16u}) {
        uint64_t whole = content_hash(bytes.data(), bytes.size(), salt);
        for (size_t split : splits) {
            SCOPED_TRACE(testing::Message() << "salt " << salt << ", split at " << split);
            uint64_t first = content_hash(bytes.data(), split, salt);
            EXPECT_EQ(content_hash_continue(first, bytes.data() + split, bytes.size() - split), whole);
        }
    }
}

// A fingerprint is FNV-1a of the contents with the size mixed in; a file
// longer than one read (64 KiB) included.
TEST(FileFingerprint, KnownValues)
{
    char pattern[] = "/tmp/content-hash-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const struct {
        const char *name;
        std::vector<unsigned char> bytes;
        uint64_t fingerprint;
    } cases[] = {
        {"empty", {}, 0xcbf29ce484222325ull},
        {"abc", {'a', 'b', 'c'}, 0x3db9cf35789e2374ull},
        {"long", pattern_bytes(70000), 0x9ee614d891927f20ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // fwrite takes no null pointer, even for no bytes.
        size_t written = c.bytes.empty() ? 0 : fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        EXPECT_EQ(written, c.bytes.size());
        fclose(file);
        EXPECT_EQ(file_fingerprint(path.c_str()), c.fingerprint);
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

}  // namespace
