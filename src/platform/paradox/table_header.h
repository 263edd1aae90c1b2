#pragma once
// The header block of a .DB file: table geometry, field list, names, code page.

#include "platform/paradox/field.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::paradox {

// Offsets in the header that reader and writer share.
namespace hdr {
constexpr int RecordSize = 0x00, HeaderSize = 0x02, FileType = 0x04, BlockSizeKb = 0x05,
              RecordCount = 0x06, UsedBlocks = 0x0a, FileBlocks = 0x0c, FirstBlock = 0x0e,
              LastBlock = 0x10, IndexRoot = 0x1e, IndexLevels = 0x20, FieldCount = 0x21,
              KeyFieldCount = 0x23, Encryption1 = 0x25, SortOrder = 0x29, Version = 0x39,
              AutoInc = 0x49;
// Present from level 4 on (version byte 5 and later) in .DB files.
constexpr int Encryption2 = 0x5c, CodePage = 0x6a;
constexpr int FieldInfoOld = 0x58, FieldInfoNew = 0x78;
} // namespace hdr

constexpr int kFileTypeKeyed = 0, kFileTypePrimaryIndex = 1, kFileTypeUnkeyed = 2;
constexpr int kBlockHeaderSize = 6;  // next block, previous block, offset of the last record

struct TableHeader {
    int recordSize = 0;
    int headerSize = 0;
    int fileType = 0;
    int blockSize = 0;
    uint32_t recordCount = 0;
    int fileBlocks = 0;
    int firstBlock = 0;
    int keyFieldCount = 0;
    int versionByte = 0;
    int codePage = 0;          // 0 when the header has none (levels 3 and 3.5)
    uint32_t encryption = 0;   // 0: not password-protected
    std::string tableName;
    std::vector<FieldDef> fields;
    std::vector<int> offsets;  // of each field in the record
};

// Checks every size and count against the file; throws ParadoxError naming `file`.
TableHeader parseTableHeader(const std::string& file, const unsigned char* data, size_t size);

// Level of the table as 30, 35, 40, 50 or 70 from the version byte.
int tableLevel(int versionByte);

// The block sizes the format has (in KB).
bool isValidBlockSizeKb(int kb);

} // namespace kv::paradox
