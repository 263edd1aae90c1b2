#include "platform/paradox/table_header.h"

#include "platform/paradox/byte_order.h"
#include "platform/paradox/paradox_error.h"

#include <cstring>

namespace kv::paradox {

int tableLevel(int v) {
    if (v <= 3) return 30;
    if (v == 4) return 35;
    if (v <= 9) return 40;
    if (v <= 11) return 50;
    return 70;
}

bool isValidBlockSizeKb(int kb) { return kb == 1 || kb == 2 || kb == 3 || kb == 4 || kb == 8 || kb == 16 || kb == 32; }

namespace {

// Whether a field of this type may have this size in the record.
bool sizeFits(FieldType t, int size) {
    if (auto fixed = fixedFieldSize(t)) return size == *fixed;
    if (isBlobType(t)) return size >= kBlobPointerSize && size <= 240 + kBlobPointerSize;
    return size >= 1 && size <= 255;  // alpha, bytes
}

} // namespace

TableHeader parseTableHeader(const std::string& file, const unsigned char* d, size_t size) {
    auto fail = [&](const std::string& what) -> void { throw ParadoxError(file, what); };
    if (size < size_t(hdr::FieldInfoOld)) fail("file is too short for a Paradox header");

    TableHeader h;
    h.recordSize = getLe16(d + hdr::RecordSize);
    h.headerSize = getLe16(d + hdr::HeaderSize);
    h.fileType = d[hdr::FileType];
    int kb = d[hdr::BlockSizeKb];
    h.recordCount = getLe32(d + hdr::RecordCount);
    h.fileBlocks = getLe16(d + hdr::FileBlocks);
    h.firstBlock = getLe16(d + hdr::FirstBlock);
    int fieldCount = int16_t(getLe16(d + hdr::FieldCount));
    h.keyFieldCount = int16_t(getLe16(d + hdr::KeyFieldCount));
    h.versionByte = d[hdr::Version];

    if (h.fileType != kFileTypeKeyed && h.fileType != kFileTypeUnkeyed)
        fail("not a Paradox table (file type " + std::to_string(h.fileType) + ")");
    if (h.versionByte < 3 || h.versionByte > 12)
        fail("unknown Paradox version byte " + std::to_string(h.versionByte));
    if (!isValidBlockSizeKb(kb)) fail("invalid block size " + std::to_string(kb) + " KB");
    h.blockSize = kb * 1024;
    if (h.headerSize > 0 && size_t(h.headerSize) > size) fail("header size is larger than the file");
    if (h.recordSize <= 0 || h.recordSize > h.blockSize - kBlockHeaderSize)
        fail("record size " + std::to_string(h.recordSize) + " does not fit a block");
    if (fieldCount <= 0 || fieldCount > 255) fail("invalid field count " + std::to_string(fieldCount));
    if (h.keyFieldCount < 0 || h.keyFieldCount > fieldCount)
        fail("invalid key field count " + std::to_string(h.keyFieldCount));
    if (h.fileType == kFileTypeKeyed && h.keyFieldCount == 0) fail("keyed table without key fields");

    bool extended = h.versionByte >= 5;
    int pos = extended ? hdr::FieldInfoNew : hdr::FieldInfoOld;
    if (size < size_t(pos)) fail("file is too short for a Paradox header");
    if (extended) {
        h.codePage = getLe16(d + hdr::CodePage);
        h.encryption = getLe32(d + hdr::Encryption2);
    } else {
        h.encryption = getLe32(d + hdr::Encryption1);
    }

    // Field list: type code and size, one pair a field.
    auto need = [&](int end) {
        if (end > h.headerSize) fail("header is too short for its field list");
    };
    need(pos + 2 * fieldCount);
    int offset = 0;
    for (int i = 0; i < fieldCount; ++i) {
        int code = d[pos + 2 * i], fsize = d[pos + 2 * i + 1];
        auto type = fieldTypeFromCode(code);
        if (!type) fail("field " + std::to_string(i + 1) + " has unknown type code " + std::to_string(code));
        FieldDef f;
        f.type = *type;
        f.size = fsize;
        if (f.type == FieldType::Bcd) {  // the header keeps the decimal count in the size byte
            f.decimals = fsize;
            f.size = kBcdRecordSize;
            if (f.decimals > 32) fail("BCD field " + std::to_string(i + 1) + " has more than 32 decimals");
        }
        if (!sizeFits(f.type, f.size))
            fail("field " + std::to_string(i + 1) + " has invalid size " + std::to_string(f.size));
        h.offsets.push_back(offset);
        offset += f.size;
        h.fields.push_back(f);
    }
    if (offset != h.recordSize)
        fail("field sizes add up to " + std::to_string(offset) + " bytes, the record has " +
             std::to_string(h.recordSize));
    pos += 2 * fieldCount;

    // Pointers the writing program left (its memory addresses), then the table name and field names.
    pos += 4 + 4 * fieldCount;
    int nameLen = h.versionByte >= 12 ? 261 : 79;
    need(pos + nameLen);
    const char* nameStart = reinterpret_cast<const char*>(d + pos);
    h.tableName.assign(nameStart, strnlen(nameStart, size_t(nameLen)));
    pos += nameLen;
    for (auto& f : h.fields) {
        const char* s = reinterpret_cast<const char*>(d + pos);
        size_t room = size_t(h.headerSize - pos);
        size_t n = strnlen(s, room);
        if (n == room) fail("field names run past the header");
        f.name.assign(s, n);
        pos += int(n) + 1;
    }
    return h;
}

} // namespace kv::paradox
