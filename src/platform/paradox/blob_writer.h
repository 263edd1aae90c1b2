#pragma once
// Builds the .MB file of a table being written: one header chunk, suballocated blocks (type 3) for
// small values and blocks of their own (type 2) for large ones.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::paradox {

class BlobWriter {
public:
    BlobWriter();
    void reserve(size_t bytes) { mb_.reserve(bytes); }
    // Stores the bytes and returns the offset for the record's blob pointer.
    uint32_t add(std::string_view stored);
    const std::string& data() const { return mb_; }
    // Values up to this size share suballocated blocks.
    static constexpr size_t kSmallLimit = 2048;

private:
    std::string mb_;
    uint64_t smallBlock_ = 0;   // offset of the open suballocated block, 0: none
    int nextSlot_ = 0;
    int nextParagraph_ = 0;
};

} // namespace kv::paradox
