#pragma once
// The .MB file of a table: memo and blob values that do not fit the leader in the record.
// It is made of 4 KB chunks; a block is one or more chunks and starts with its type:
// 0 header, 2 one large value, 3 up to 64 small values (suballocated), 4 free.

#include "platform/paradox/field.h"
#include "platform/paradox/value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::paradox {

constexpr int kMbChunk = 4096;
constexpr int kMbLargeHeader = 9;        // type, chunk count, value length, modification number
constexpr int kMbSmallHeader = 12;       // type, chunk count, then bytes the format leaves unused
constexpr int kMbSmallSlots = 64;
constexpr int kMbSlotSize = 5;           // paragraph offset, paragraphs, modification number, length mod 16
constexpr int kMbSmallDataStart = 0x150; // first paragraph after the slot table
constexpr int kMbLargeSlot = 0xff;       // low byte of a blob offset that names a large block
// A graphic value in the .MB starts with this much of its own header before the image.
constexpr int kGraphicPrefix = 8;

// Decodes a blob field of a record: the leader, then offset (low byte: slot), length and
// modification number. `mb` is empty when the table has no .MB beside it.
Value decodeBlobField(const std::string& dbFile, const std::string& mbFile, std::string_view mb,
                      const FieldDef& f, const unsigned char* p);

} // namespace kv::paradox
