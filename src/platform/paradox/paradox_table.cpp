#include "platform/paradox/paradox_table.h"

#include "platform/paradox/blob_file.h"
#include "platform/paradox/byte_order.h"
#include "platform/paradox/file_io.h"
#include "platform/paradox/file_lookup.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/record_codec.h"
#include "platform/paradox/table_header.h"

namespace kv::paradox {

ParadoxTable ParadoxTable::open(const std::string& dbPath, std::optional<int> codePageOverride) {
    std::string db = readWholeFile(dbPath);
    std::optional<std::string> mbPath;
    std::optional<MappedFile> mb;
    // The .MB is read only for tables that have blob fields.
    const auto* d = reinterpret_cast<const unsigned char*>(db.data());
    TableHeader h = parseTableHeader(dbPath, d, db.size());
    bool hasBlobs = false;
    for (const auto& f : h.fields) hasBlobs = hasBlobs || isBlobType(f.type);
    if (hasBlobs) {
        mbPath = findCompanion(dbPath, ".MB");
        if (mbPath) mb.emplace(*mbPath);
    }
    return parseFiles(dbPath, db, mbPath ? *mbPath : dbPath.substr(0, dbPath.size() - 3) + ".MB",
                      mb ? std::optional<std::string_view>(mb->view()) : std::nullopt, codePageOverride);
}

ParadoxTable ParadoxTable::openLayout(const std::string& dbPath, std::optional<int> codePageOverride) {
    const std::string db = readWholeFile(dbPath);
    const TableHeader h = parseTableHeader(dbPath, reinterpret_cast<const unsigned char*>(db.data()), db.size());
    return fromHeader(dbPath, h, codePageOverride);
}

ParadoxTable ParadoxTable::fromHeader(const std::string& fileName, const TableHeader& h, std::optional<int> codePageOverride) {
    ParadoxTable t;
    t.path_ = fileName;
    t.fields_ = h.fields;
    t.headerCodePage_ = h.codePage;
    t.codePage_ = codePageOverride ? *codePageOverride : h.codePage;
    t.tableName_ = h.tableName;
    t.keyFieldCount_ = h.keyFieldCount;
    t.versionByte_ = h.versionByte;
    t.version_ = tableLevel(h.versionByte);
    return t;
}

ParadoxTable ParadoxTable::parse(const std::string& fileName, std::string_view db,
                                 std::optional<std::string_view> mb, std::optional<int> codePageOverride) {
    std::string mbName = fileName.size() > 3 ? fileName.substr(0, fileName.size() - 3) + ".MB" : fileName + ".MB";
    return parseFiles(fileName, db, mbName, mb, codePageOverride);
}

ParadoxTable ParadoxTable::parseFiles(const std::string& fileName, std::string_view db, const std::string& mbName,
                                      std::optional<std::string_view> mb, std::optional<int> codePageOverride) {
    const auto* d = reinterpret_cast<const unsigned char*>(db.data());
    TableHeader h = parseTableHeader(fileName, d, db.size());
    auto fail = [&](const std::string& what) -> void { throw ParadoxError(fileName, what); };
    if (h.encryption != 0)
        fail("table is protected with a Paradox password; encrypted tables are not supported");

    std::string_view mbData = mb ? *mb : std::string_view();

    ParadoxTable t = fromHeader(fileName, h, codePageOverride);

    // The last block may be cut short in the file: only its record area has to be there.
    const size_t blocksInFile = (db.size() - size_t(h.headerSize) + size_t(h.blockSize) - 1) / size_t(h.blockSize);
    // No more records than the blocks in the file can hold: a huge count cannot make us allocate.
    const uint64_t perBlock = uint64_t(h.blockSize - kBlockHeaderSize) / uint64_t(h.recordSize);
    if (uint64_t(h.recordCount) > perBlock * blocksInFile)
        fail("record count " + std::to_string(h.recordCount) + " is more than the file can hold");
    if (h.recordCount > 0 && h.firstBlock == 0) fail("records but no first data block");
    t.rows_.reserve(h.recordCount);

    const size_t nf = h.fields.size();
    std::vector<bool> seen(blocksInFile + 1, false);
    uint64_t total = 0;
    for (size_t b = size_t(h.firstBlock); b != 0;) {
        if (b > blocksInFile) fail("data block " + std::to_string(b) + " is past the end of the file");
        if (seen[b]) fail("data blocks form a loop at block " + std::to_string(b));
        seen[b] = true;
        const size_t blockStart = size_t(h.headerSize) + (b - 1) * size_t(h.blockSize);
        if (blockStart + kBlockHeaderSize > db.size()) fail("data block " + std::to_string(b) + " is cut short");
        const unsigned char* blk = d + blockStart;
        size_t next = getLe16(blk);
        int lastOffset = int16_t(getLe16(blk + 4));
        uint64_t n = 0;
        if (lastOffset >= 0) {
            if (lastOffset % h.recordSize != 0 || lastOffset + h.recordSize > h.blockSize - kBlockHeaderSize)
                fail("data block " + std::to_string(b) + " has an invalid record area");
            n = uint64_t(lastOffset / h.recordSize) + 1;
            if (blockStart + kBlockHeaderSize + size_t(lastOffset) + size_t(h.recordSize) > db.size())
                fail("data block " + std::to_string(b) + " is cut short");
        }
        if (total + n > h.recordCount) fail("data blocks hold more records than the header counts");
        const unsigned char* rec = blk + kBlockHeaderSize;
        for (uint64_t r = 0; r < n; ++r, rec += h.recordSize) {
            Row row;
            row.reserve(nf);
            for (size_t i = 0; i < nf; ++i) {
                const FieldDef& f = h.fields[i];
                const unsigned char* p = rec + h.offsets[i];
                if (isBlobType(f.type)) row.push_back(decodeBlobField(fileName, mbName, mbData, f, p));
                else row.push_back(decodeField(f, p));
            }
            t.rows_.push_back(std::move(row));
        }
        total += n;
        b = next;
    }
    if (total != h.recordCount)
        fail("header counts " + std::to_string(h.recordCount) + " records, the data blocks hold " +
             std::to_string(total));
    return t;
}

} // namespace kv::paradox
