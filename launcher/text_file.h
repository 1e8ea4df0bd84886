// Reading a small text file whole through the untrusted-file reader, refusing
// what is no regular file or too big.
#pragma once

#include <cstdint>
#include <string>

constexpr long max_text_file_bytes = 4L * 1024 * 1024;

// nullptr on success, else why the file cannot be read ("does not exist", ...).
const char *read_text_file(const char *path, std::string *text);
// True when the path names a regular file.
bool is_regular_file(const char *path);

// A hash of the file's bytes, never 0; 0 when it is no regular file.
uint64_t file_fingerprint(const char *path);
// What file_fingerprint gives for a file that holds exactly these bytes.
uint64_t text_fingerprint(const std::string &text);
