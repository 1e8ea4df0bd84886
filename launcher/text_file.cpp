#include "launcher/text_file.h"

#include "launcher/content_hash.h"
#include "vk_utils/vk_file.h"

bool is_regular_file(const char *path)
{
    vk_input_file file = vk_open_input_file(path);
    bool regular = file.regular;
    vk_close_input_file(&file);
    return regular;
}

const char *read_text_file(const char *path, std::string *text)
{
    text->clear();
    vk_input_file file = vk_open_input_file(path);
    const char *problem = nullptr;
    if (file.fd < 0)
        problem = "does not exist";
    else if (!file.regular)
        problem = "is not a regular file";  // a FIFO, a directory: nothing to read
    else if (file.size > static_cast<uint64_t>(max_text_file_bytes))
        problem = "is too large";
    if (problem == nullptr) {
        text->resize(static_cast<size_t>(file.size));
        if (!vk_read_exactly(&file, text->data(), text->size())) {
            text->clear();
            problem = "cannot be read";
        }
    }
    vk_close_input_file(&file);
    return problem;
}

namespace {

// The size, too: a file cut short reads differently. Never 0, which stands
// for a missing file.
uint64_t finish_fingerprint(uint64_t hash, uint64_t size)
{
    hash ^= size * 0x9e3779b97f4a7c15ull;
    return hash == 0 ? 1 : hash;
}

}  // namespace

uint64_t file_fingerprint(const char *path)
{
    vk_input_file file = vk_open_input_file(path);
    if (!file.regular) {
        vk_close_input_file(&file);
        return 0;
    }
    uint64_t hash = content_hash(nullptr, 0);
    unsigned char chunk[65536];
    for (uint64_t left = file.size; left > 0;) {
        size_t want = left < sizeof chunk ? static_cast<size_t>(left) : sizeof chunk;
        if (!vk_read_exactly(&file, chunk, want))
            break;  // changed while read: the next notice reads it again
        hash = content_hash_continue(hash, chunk, want);
        left -= want;
    }
    vk_close_input_file(&file);
    return finish_fingerprint(hash, file.size);
}

uint64_t text_fingerprint(const std::string &text)
{
    return finish_fingerprint(content_hash(text.data(), text.size()), text.size());
}
