// The one hash of the program for bytes: 64-bit FNV-1a, for shader texts
// (the cache key of a compiled module) and for watched files' contents.
// No file, no device, no other module: anything may use it.
#pragma once

#include <cstddef>
#include <cstdint>

// FNV-1a over the bytes, seeded with a salt (the stage, say); salt 0 is
// plain FNV-1a.
uint64_t content_hash(const void *data, size_t size, uint64_t salt = 0);

// Goes on from an earlier hash over the next bytes, so that a file read in
// pieces hashes as its whole contents would.
uint64_t content_hash_continue(uint64_t hash, const void *data, size_t size);
