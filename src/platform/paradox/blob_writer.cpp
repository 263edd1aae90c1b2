#include "platform/paradox/blob_writer.h"

#include "platform/paradox/blob_file.h"
#include "platform/paradox/byte_order.h"

#include <stdexcept>

namespace kv::paradox {

namespace {
// The header chunk as Paradox and its database engine leave it in a new memo file.
constexpr unsigned char kMbHeader[] = {
    0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00,
    0x10, 0x40, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa1, 0x02, 0x00};
constexpr int kParagraphsPerChunk = kMbChunk / 16;
} // namespace

BlobWriter::BlobWriter() : mb_(kMbChunk, '\0') {
    for (size_t i = 0; i < sizeof kMbHeader; ++i) mb_[i] = char(kMbHeader[i]);
}

uint32_t BlobWriter::add(std::string_view stored) {
    if (stored.size() <= kSmallLimit) {
        int paragraphs = int((stored.size() + 15) / 16);
        if (smallBlock_ == 0 || smallBlock_ < base_ || nextSlot_ >= kMbSmallSlots || nextParagraph_ + paragraphs > kParagraphsPerChunk) {
            smallBlock_ = size();
            mb_.append(kMbChunk, '\0');
            mb_[smallBlock_ - base_] = 3;
            putLe16(reinterpret_cast<unsigned char*>(&mb_[smallBlock_ - base_ + 1]), 1);
            nextSlot_ = 0;
            nextParagraph_ = kMbSmallDataStart / 16;
        }
        const size_t at = size_t(smallBlock_ - base_);
        auto* e = reinterpret_cast<unsigned char*>(&mb_[at + kMbSmallHeader + nextSlot_ * kMbSlotSize]);
        e[0] = uint8_t(nextParagraph_);
        e[1] = uint8_t(paragraphs);
        putLe16(e + 2, 1);
        // Bytes used of the last paragraph: 1 to 16, so that (paragraphs - 1) * 16 + this is the length.
        e[4] = uint8_t(stored.size() - size_t(paragraphs - 1) * 16);
        mb_.replace(at + size_t(nextParagraph_) * 16, stored.size(), stored.data(), stored.size());
        nextParagraph_ += paragraphs;
        if (smallBlock_ > 0xffffff00u) throw std::length_error("memo file grows past 4 GB");
        return uint32_t(smallBlock_) | uint32_t(nextSlot_++);
    }
    uint64_t chunks = (kMbLargeHeader + stored.size() + kMbChunk - 1) / kMbChunk;
    if (chunks > 0xffff) throw std::length_error("blob is too large for one block");
    uint64_t block = size();
    if (block > 0xffffff00u) throw std::length_error("memo file grows past 4 GB");
    const size_t at = mb_.size();
    mb_.append(size_t(chunks) * kMbChunk, '\0');
    auto* h = reinterpret_cast<unsigned char*>(&mb_[at]);
    h[0] = 2;
    putLe16(h + 1, uint32_t(chunks));
    putLe32(h + 3, uint32_t(stored.size()));
    putLe16(h + 7, 1);
    mb_.replace(at + kMbLargeHeader, stored.size(), stored.data(), stored.size());
    return uint32_t(block) | kMbLargeSlot;
}

void BlobWriter::flushTo(std::FILE* out) {
    if (mb_.empty()) return;
    if (std::fwrite(mb_.data(), 1, mb_.size(), out) != mb_.size()) throw std::runtime_error("cannot write the memo file");
    base_ += mb_.size();
    mb_.clear();
}

} // namespace kv::paradox
