#pragma once
// Builds the .MB file of a table being written: one header chunk, suballocated blocks (type 3) for
// small values and blocks of their own (type 2) for large ones.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kv::paradox {

class BlobWriter {
public:
    BlobWriter();
    void reserve(size_t bytes) { mb_.reserve(bytes); }
    // Stores the bytes and returns the offset for the record's blob pointer.
    uint32_t add(std::string_view stored);
    // The bytes not yet moved out by flushTo (all of them when it is never called).
    const std::string& data() const { return mb_; }
    // Appends the bytes held so far to `out` and forgets them, so that a large memo file is never
    // all in memory; the open suballocated block is closed first, as it could not change later.
    // Throws std::runtime_error when the file cannot be written.
    void flushTo(std::FILE* out);
    uint64_t size() const { return base_ + mb_.size(); }
    // Values up to this size share suballocated blocks.
    static constexpr size_t kSmallLimit = 2048;

private:
    std::string mb_;
    uint64_t base_ = 0;         // offset in the file of mb_'s first byte
    uint64_t smallBlock_ = 0;   // offset of the open suballocated block, 0: none
    int nextSlot_ = 0;
    int nextParagraph_ = 0;
};

} // namespace kv::paradox
