#include "platform/paradox/blob_file.h"

#include "platform/paradox/byte_order.h"
#include "platform/paradox/paradox_error.h"

namespace kv::paradox {

Value decodeBlobField(const std::string& dbFile, const std::string& mbFile, std::string_view mb,
                      const FieldDef& f, const unsigned char* p) {
    const int leader = f.size - kBlobPointerSize;
    const unsigned char* ptr = p + leader;
    uint32_t offset = getLe32(ptr);
    uint32_t length = getLe32(ptr + 4);
    if (length == 0) {
        if (offset != 0)
            throw ParadoxError(dbFile, "field " + f.name + " points into the memo file with a length of 0");
        return Value::null();
    }

    if (offset == 0) {
        // The whole value sits in the leader.
        if (length > uint32_t(leader))
            throw ParadoxError(dbFile, "field " + f.name + " claims " + std::to_string(length) +
                                           " bytes in a leader of " + std::to_string(leader));
        return Value::bytes(std::string(reinterpret_cast<const char*>(p), length));
    }

    if (mb.empty()) throw ParadoxError(dbFile, "field " + f.name + " needs the memo file, which is missing");
    auto fail = [&](const std::string& what) -> void { throw ParadoxError(mbFile, what); };
    const auto* m = reinterpret_cast<const unsigned char*>(mb.data());
    const uint64_t mbSize = mb.size();
    uint64_t block = offset & ~uint32_t(0xff);
    int slot = int(offset & 0xff);
    if (block == 0 || block + kMbChunk > mbSize) fail("blob offset " + std::to_string(offset) + " is past the end");
    int type = m[block];
    uint64_t chunks = getLe16(m + block + 1);
    if (chunks == 0 || block + chunks * kMbChunk > mbSize)
        fail("block at " + std::to_string(block) + " runs past the end");

    uint64_t start;
    if (slot == kMbLargeSlot) {
        if (type != 2) fail("blob offset " + std::to_string(offset) + " does not name a large-blob block");
        uint32_t stored = getLe32(m + block + 3);
        if (stored != length) fail("blob length in the block differs from the record");
        if (kMbLargeHeader + uint64_t(length) > chunks * kMbChunk) fail("large blob is longer than its block");
        start = block + kMbLargeHeader;
    } else {
        if (type != 3) fail("blob offset " + std::to_string(offset) + " does not name a small-blob block");
        if (slot >= kMbSmallSlots) fail("small-blob slot " + std::to_string(slot) + " does not exist");
        const unsigned char* e = m + block + kMbSmallHeader + slot * kMbSlotSize;
        uint64_t dataOffset = uint64_t(e[0]) * 16;
        uint64_t paragraphs = e[1];
        if (dataOffset < kMbSmallDataStart || uint64_t(length) > paragraphs * 16 ||
            dataOffset + length > chunks * kMbChunk)
            fail("small blob in slot " + std::to_string(slot) + " lies outside its block");
        // The slot knows its value's exact length: bytes used of the last paragraph, 1 to 16.
        const uint64_t lastUsed = e[4];
        if (lastUsed == 0 || lastUsed > 16 || (paragraphs - 1) * 16 + lastUsed != length)
            fail("blob length in the record differs from slot " + std::to_string(slot));
        start = block + dataOffset;
    }

    std::string_view data = mb.substr(size_t(start), length);
    if (f.type == FieldType::Graphic) {
        if (data.size() < size_t(kGraphicPrefix)) fail("graphic value is shorter than its header");
        data.remove_prefix(kGraphicPrefix);
        if (data.empty()) return Value::null();
    }
    return Value::bytes(std::string(data));
}

} // namespace kv::paradox
