#include "platform/paradox/table_writer.h"

#include "platform/paradox/blob_file.h"
#include "platform/paradox/blob_writer.h"
#include "platform/paradox/byte_order.h"
#include "platform/paradox/file_io.h"
#include "platform/paradox/file_lookup.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/record_codec.h"
#include "platform/paradox/table_header.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <numeric>

#include <unistd.h>

namespace kv::paradox {

namespace {

constexpr int kVersionByte = 0x0c;  // level 7
constexpr int kTableNameLen = 261;
constexpr int kMaxFieldNameLen = 25;
const char kSortOrderName[] = "ascii";

bool writable(FieldType t) {
    switch (t) {
    case FieldType::Alpha: case FieldType::Short: case FieldType::Long: case FieldType::Number:
    case FieldType::Logical: case FieldType::Date: case FieldType::Time: case FieldType::Timestamp:
    case FieldType::Memo: case FieldType::Blob: case FieldType::Graphic:
        return true;
    default:
        return false;
    }
}

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

struct Layout {
    std::vector<int> offsets;
    int recordSize = 0;
    int keySize = 0;
    int blockSize = 0;
    int codePage = 1251;
};

Layout checkLayout(const std::string& file, const std::vector<FieldDef>& fields, int keyFieldCount,
                   const WriteOptions& opt) {
    auto fail = [&](const std::string& what) -> void { throw ParadoxError(file, what); };
    if (fields.empty() || fields.size() > 255) fail("a table has 1 to 255 fields");
    if (keyFieldCount < 0 || keyFieldCount > int(fields.size())) fail("key field count is out of range");
    Layout l;
    l.codePage = opt.codePage;
    std::vector<std::string> seen;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        if (f.name.empty() || f.name.size() > kMaxFieldNameLen || f.name.find('\0') != std::string::npos)
            fail("field " + std::to_string(i + 1) + " needs a name of 1 to 25 bytes");
        std::string low = lowerAscii(f.name);
        if (std::find(seen.begin(), seen.end(), low) != seen.end()) fail("field name " + f.name + " is used twice");
        seen.push_back(low);
        if (!writable(f.type)) fail(std::string("field type ") + fieldTypeName(f.type) + " is not written");
        bool ok;
        if (auto fixed = fixedFieldSize(f.type)) ok = f.size == *fixed;
        else if (isBlobType(f.type))
            ok = f.size >= kBlobPointerSize + (f.type == FieldType::Memo ? 1 : 0) && f.size <= 240 + kBlobPointerSize;
        else ok = f.size >= 1 && f.size <= 255;
        if (!ok) fail("field " + f.name + " has invalid size " + std::to_string(f.size));
        if (int(i) < keyFieldCount && isBlobType(f.type)) fail("memo or blob field " + f.name + " cannot be a key");
        l.offsets.push_back(l.recordSize);
        l.recordSize += f.size;
        if (int(i) < keyFieldCount) l.keySize = l.recordSize;
    }
    int kb = opt.blockSizeKb;
    if (kb == 0) {
        kb = 4;
        while (kb < 32 && l.recordSize > kb * 1024 - kBlockHeaderSize) kb *= 2;
    }
    if (kb != 2 && kb != 4 && kb != 8 && kb != 16 && kb != 32) fail("block size must be 2, 4, 8, 16 or 32 KB");
    l.blockSize = kb * 1024;
    if (l.recordSize > l.blockSize - kBlockHeaderSize)
        fail("record of " + std::to_string(l.recordSize) + " bytes does not fit a block");
    // The index record (key and three shorts) has to fit an index block too.
    if (l.keySize + 6 > l.blockSize - kBlockHeaderSize) fail("key is too long");
    return l;
}

// Blob field: the leader holds the first bytes; a longer value also goes whole to the .MB.
void encodeBlob(const std::string& file, const FieldDef& f, const Value& v, unsigned char* p, BlobWriter& mb) {
    std::memset(p, 0, size_t(f.size));
    if (v.isNull()) return;
    if (v.kind() != Value::Kind::Bytes)
        throw ParadoxError(file, std::string("field ") + f.name + " (" + fieldTypeName(f.type) + ") cannot hold a " +
                                     valueKindName(v.kind()) + " value");
    const std::string& b = v.asBytes();
    if (b.empty()) return;
    const size_t leader = size_t(f.size - kBlobPointerSize);
    unsigned char* ptr = p + leader;
    std::memcpy(p, b.data(), std::min(leader, b.size()));
    if (b.size() <= leader) {
        putLe32(ptr + 4, uint32_t(b.size()));
        return;
    }
    std::string graphic;
    std::string_view stored = b;
    if (f.type == FieldType::Graphic) {
        graphic.assign(kGraphicPrefix, '\0');
        auto* g = reinterpret_cast<unsigned char*>(graphic.data());
        g[0] = 1;
        g[3] = 1;
        putLe32(g + 4, uint32_t(b.size()));
        graphic += b;
        stored = graphic;
    }
    if (stored.size() > 0x7fffffffu) throw ParadoxError(file, "value of field " + f.name + " is too large");
    uint32_t offset;
    try {
        offset = mb.add(stored);
    } catch (const std::length_error& e) {
        throw ParadoxError(file, e.what());
    }
    putLe32(ptr, offset);
    putLe32(ptr + 4, uint32_t(stored.size()));
    putLe16(ptr + 8, 1);
}

// The part of the header that .DB and .PX share.
void putCommonHeader(unsigned char* h, int recordSize, int headerSize, int fileType, int blockSize,
                     uint32_t recordCount, int blocks) {
    putLe16(h + hdr::RecordSize, uint32_t(recordSize));
    putLe16(h + hdr::HeaderSize, uint32_t(headerSize));
    h[hdr::FileType] = uint8_t(fileType);
    h[hdr::BlockSizeKb] = uint8_t(blockSize / 1024);
    putLe32(h + hdr::RecordCount, recordCount);
    putLe16(h + hdr::UsedBlocks, uint32_t(blocks));
    putLe16(h + hdr::FileBlocks, uint32_t(blocks));
    putLe16(h + hdr::FirstBlock, blocks ? 1 : 0);
    putLe16(h + hdr::LastBlock, uint32_t(blocks));
    h[hdr::SortOrder] = 0;  // "ascii": byte order, which is the order of the encoded keys
    h[hdr::Version] = kVersionByte;
    putLe16(h + 0x3a, uint32_t(blocks));
    h[0x3e] = 0x1f;
    h[0x3f] = 0x0f;
}

std::string buildDbHeader(const std::vector<FieldDef>& fields, int keyFieldCount, const Layout& l,
                          uint32_t recordCount, int blocks, const std::string& tableName) {
    const int n = int(fields.size());
    size_t names = 0;
    for (const auto& f : fields) names += f.name.size() + 1;
    size_t used = hdr::FieldInfoNew + 2 * n + 4 + 4 * n + kTableNameLen + names + 2 * n + sizeof kSortOrderName;
    int headerSize = int((used + 2047) / 2048 * 2048);
    std::string out(size_t(headerSize), '\0');
    auto* h = reinterpret_cast<unsigned char*>(out.data());
    putCommonHeader(h, l.recordSize, headerSize, keyFieldCount > 0 ? kFileTypeKeyed : kFileTypeUnkeyed,
                    l.blockSize, recordCount, blocks);
    putLe16(h + hdr::FieldCount, uint32_t(n));
    putLe16(h + hdr::KeyFieldCount, uint32_t(keyFieldCount));
    putLe32(h + hdr::Encryption1, 0xff00ff00u);  // from level 4 on the password checksum lives further down
    putLe16(h + 0x51, uint32_t(used));
    h[0x56] = 0x20;
    putLe16(h + 0x58, 0x0100 | kVersionByte);
    putLe16(h + 0x5a, 0x0100 | kVersionByte);
    putLe32(h + 0x60, uint32_t(std::time(nullptr)));
    putLe16(h + 0x64, uint32_t(n + 1));
    putLe16(h + hdr::CodePage, uint32_t(l.codePage));
    h[0x6c] = 1;
    h[0x6d] = 1;
    int pos = hdr::FieldInfoNew;
    for (const auto& f : fields) {
        h[pos++] = uint8_t(fieldTypeCode(f.type));
        h[pos++] = uint8_t(f.size);
    }
    pos += 4 + 4 * n;  // pointers of the writing program: meaningless in a file
    std::memcpy(h + pos, tableName.data(), std::min(tableName.size(), size_t(kTableNameLen - 1)));
    pos += kTableNameLen;
    for (const auto& f : fields) {
        std::memcpy(h + pos, f.name.data(), f.name.size());
        pos += int(f.name.size()) + 1;
    }
    for (int i = 1; i <= n; ++i, pos += 2) putLe16(h + pos, uint32_t(i));
    std::memcpy(h + pos, kSortOrderName, sizeof kSortOrderName);
    return out;
}

// The primary index: one entry a data block (its first key, block number, record count), and
// above them as many levels as it takes to end in one root block.
std::string buildPrimaryIndex(const std::vector<FieldDef>& fields, int keyFieldCount, const Layout& l,
                              const std::string& db, int dataBlocks, const std::string& tableName) {
    struct Entry { std::string key; int block; uint32_t count; };
    const int headerSize = 2048;
    const int recSize = l.keySize + 6;
    const int perBlock = (l.blockSize - kBlockHeaderSize) / recSize;
    const auto* d = reinterpret_cast<const unsigned char*>(db.data());
    const size_t dbHeader = getLe16(d + hdr::HeaderSize);

    std::vector<Entry> level;
    for (int b = 1; b <= dataBlocks; ++b) {
        const unsigned char* blk = d + dbHeader + size_t(b - 1) * l.blockSize;
        level.push_back({std::string(reinterpret_cast<const char*>(blk + kBlockHeaderSize), size_t(l.keySize)), b,
                         uint32_t(int16_t(getLe16(blk + 4)) / l.recordSize + 1)});
    }
    // Blocks a level needs, from the one over the data blocks up to the root.
    std::vector<size_t> sizes;
    for (size_t n = level.size();;) {
        n = (n + size_t(perBlock) - 1) / size_t(perBlock);
        sizes.push_back(n);
        if (n <= 1) break;
    }
    const int levels = int(sizes.size());
    // Numbered from the root down, and chained in that order: readers that take the first block of
    // the chain for the top level (pxlib) then agree with the header's root.
    std::vector<int> base(sizes.size());
    int next = 1;
    for (int k = levels - 1; k >= 0; --k) {
        base[size_t(k)] = next;
        next += int(sizes[size_t(k)]);
    }
    const int totalBlocks = next - 1;
    std::vector<std::string> blocks(size_t(totalBlocks), std::string(size_t(l.blockSize), '\0'));
    uint32_t entries = 0;
    for (int k = 0; k < levels; ++k) {
        std::vector<Entry> up;
        for (size_t i = 0; i < sizes[size_t(k)]; ++i) {
            const int number = base[size_t(k)] + int(i);
            auto* p = reinterpret_cast<unsigned char*>(blocks[size_t(number - 1)].data());
            size_t begin = i * size_t(perBlock), end = std::min(level.size(), begin + size_t(perBlock));
            putLe16(p, number < totalBlocks ? uint32_t(number + 1) : 0);
            putLe16(p + 2, uint32_t(number - 1));
            putLe16(p + 4, uint32_t(int((end - begin) - 1) * recSize));
            uint32_t total = 0;
            for (size_t e = begin; e < end; ++e) {
                unsigned char* r = p + kBlockHeaderSize + (e - begin) * size_t(recSize);
                std::memcpy(r, level[e].key.data(), size_t(l.keySize));
                putBe16(r + l.keySize, uint32_t(level[e].block) | 0x8000u);
                putBe16(r + l.keySize + 2, std::min<uint32_t>(level[e].count, 0x7fff) | 0x8000u);
                putBe16(r + l.keySize + 4, 0x8000u);
                total += level[e].count;
            }
            entries += uint32_t(end - begin);
            up.push_back({level[begin].key, number, total});
        }
        level = std::move(up);
    }

    std::string out(size_t(headerSize), '\0');
    auto* h = reinterpret_cast<unsigned char*>(out.data());
    putCommonHeader(h, recSize, headerSize, kFileTypePrimaryIndex, l.blockSize, entries, totalBlocks);
    putLe16(h + hdr::IndexRoot, uint32_t(base.back()));
    h[hdr::IndexLevels] = uint8_t(levels);
    putLe16(h + hdr::FieldCount, uint32_t(keyFieldCount));
    int pos = hdr::FieldInfoOld;
    for (int i = 0; i < keyFieldCount; ++i) {
        h[pos++] = uint8_t(fieldTypeCode(fields[size_t(i)].type));
        h[pos++] = uint8_t(fields[size_t(i)].size);
    }
    pos += 4;
    std::string name = tableName.substr(0, tableName.find_last_of('.')) + ".PX";
    std::memcpy(h + pos, name.data(), std::min(name.size(), size_t(kTableNameLen - 1)));
    for (const auto& b : blocks) out += b;
    return out;
}

// ".DB" -> ".MB"/".PX" in the case of the given extension.
std::string companionPath(const std::string& dbPath, const char* upperExt) {
    std::filesystem::path p(dbPath);
    std::string ext = p.extension().string();
    bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
    std::string e = upperExt;
    if (lower) e = lowerAscii(e);
    return (p.parent_path() / (p.stem().string() + e)).string();
}

// Companions of an earlier table under this name, in any spelling, would no longer match it.
void removeStaleCompanions(const std::string& dbPath, const std::vector<std::pair<std::string, const std::string*>>& kept) {
    namespace fs = std::filesystem;
    fs::path p(dbPath);
    const std::string stem = lowerAscii(p.stem().string());
    std::error_code ec;
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(dir, ec), e; !ec && it != e; it.increment(ec)) {
        std::string name = lowerAscii(it->path().filename().string());
        if (name != stem + ".mb" && name != stem + ".px") continue;
        bool mine = false;
        for (const auto& k : kept) mine = mine || fs::path(k.first).filename() == it->path().filename();
        if (!mine) stale.push_back(it->path());
    }
    for (const auto& s : stale) fs::remove(s, ec);
}

} // namespace

void writeTable(const std::string& dbPath, const std::vector<FieldDef>& fields, int keyFieldCount,
                const std::vector<std::vector<Value>>& rows, WriteOptions options) {
    const Layout l = checkLayout(dbPath, fields, keyFieldCount, options);
    const size_t n = rows.size();
    const size_t rs = size_t(l.recordSize);
    if (n > 0x7fffffffu) throw ParadoxError(dbPath, "too many rows");

    // Fixed fields first, so the rows can be put in key order before their blobs are placed.
    std::string records(n * rs, '\0');
    auto* rec = reinterpret_cast<unsigned char*>(records.data());
    bool hasBlobs = false;
    for (const auto& f : fields) hasBlobs = hasBlobs || isBlobType(f.type);
    for (size_t r = 0; r < n; ++r) {
        if (rows[r].size() != fields.size())
            throw ParadoxError(dbPath, "row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                                           " values for " + std::to_string(fields.size()) + " fields");
        for (size_t i = 0; i < fields.size(); ++i) {
            if (isBlobType(fields[i].type)) continue;
            std::string err = encodeField(fields[i], rows[r][i], rec + r * rs + size_t(l.offsets[i]));
            if (!err.empty()) throw ParadoxError(dbPath, "row " + std::to_string(r + 1) + ": " + err);
        }
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    if (keyFieldCount > 0) {
        const size_t ks = size_t(l.keySize);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return std::memcmp(rec + a * rs, rec + b * rs, ks) < 0; });
        for (size_t i = 1; i < n; ++i)
            if (std::memcmp(rec + order[i - 1] * rs, rec + order[i] * rs, ks) == 0)
                throw ParadoxError(dbPath, "key violation: rows " + std::to_string(order[i - 1] + 1) + " and " +
                                               std::to_string(order[i] + 1) + " have the same key");
    }

    const int perBlock = (l.blockSize - kBlockHeaderSize) / l.recordSize;
    const size_t blocks = (n + size_t(perBlock) - 1) / size_t(perBlock);
    if (blocks > 0xffff) throw ParadoxError(dbPath, "too many rows for one table");
    const std::string tableName = std::filesystem::path(dbPath).filename().string();
    std::string db = buildDbHeader(fields, keyFieldCount, l, uint32_t(n), int(blocks), tableName);
    const size_t headerSize = db.size();
    db.resize(headerSize + blocks * size_t(l.blockSize), '\0');
    auto* d = reinterpret_cast<unsigned char*>(db.data());
    BlobWriter mb;
    if (hasBlobs) {
        // One allocation for the whole memo file: large values fill their chunks, small ones share.
        size_t bytes = kMbChunk;
        for (const auto& row : rows)
            for (size_t f = 0; f < fields.size(); ++f)
                if (isBlobType(fields[f].type) && row[f].kind() == Value::Kind::Bytes)
                    bytes += (row[f].asBytes().size() + kGraphicPrefix + kMbLargeHeader + kMbChunk - 1) / kMbChunk * kMbChunk;
        mb.reserve(bytes);
    }
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char* blk = d + headerSize + b * size_t(l.blockSize);
        size_t begin = b * size_t(perBlock), end = std::min(n, begin + size_t(perBlock));
        putLe16(blk, b + 1 < blocks ? uint32_t(b + 2) : 0);
        putLe16(blk + 2, uint32_t(b));
        putLe16(blk + 4, uint32_t((end - begin - 1) * rs));
        for (size_t i = begin; i < end; ++i) {
            unsigned char* out = blk + kBlockHeaderSize + (i - begin) * rs;
            std::memcpy(out, rec + order[i] * rs, rs);
            if (!hasBlobs) continue;
            for (size_t f = 0; f < fields.size(); ++f)
                if (isBlobType(fields[f].type))
                    encodeBlob(dbPath, fields[f], rows[order[i]][f], out + l.offsets[f], mb);
        }
    }

    std::vector<std::pair<std::string, const std::string*>> files{{dbPath, &db}};
    const std::string mbPath = companionPath(dbPath, ".MB");
    const std::string pxPath = companionPath(dbPath, ".PX");
    if (hasBlobs) files.emplace_back(mbPath, &mb.data());
    std::string px;
    if (keyFieldCount > 0) {
        px = buildPrimaryIndex(fields, keyFieldCount, l, db, int(blocks), tableName);
        files.emplace_back(pxPath, &px);
    }
    writeFilesTogether(files);
    removeStaleCompanions(dbPath, files);
}

} // namespace kv::paradox

namespace kv::paradox {

struct TableAppender::Impl {
    std::string dbPath, mbPath, dbTmp, mbTmp, tableName;
    std::vector<FieldDef> fields;
    Layout l;
    bool hasBlobs = false;
    std::FILE* db = nullptr;
    std::FILE* mb = nullptr;
    BlobWriter blobs;
    std::string block;      // the block being filled
    int perBlock = 0;
    int inBlock = 0;
    uint32_t blocks = 0;    // blocks written to the file
    uint64_t rows = 0;
    size_t headerSize = 0;
    bool finished = false;

    void fail(const std::string& what) const { throw ParadoxError(dbPath, what); }
    void write(std::FILE* f, const void* p, size_t n) const {
        if (n && std::fwrite(p, 1, n, f) != n) fail("cannot write the table");
    }
    // The full block goes out; `more` tells whether another block follows it.
    void flushBlock(bool more) {
        auto* b = reinterpret_cast<unsigned char*>(block.data());
        putLe16(b, more ? blocks + 2 : 0);
        putLe16(b + 2, blocks);
        putLe16(b + 4, uint32_t((inBlock - 1) * l.recordSize));
        write(db, block.data(), block.size());
        ++blocks;
        if (blocks > 0xffff) fail("too many rows for one table");
        std::fill(block.begin(), block.end(), '\0');
        inBlock = 0;
    }
    void close() {
        if (db) std::fclose(db);
        if (mb) std::fclose(mb);
        db = mb = nullptr;
    }
};

TableAppender::TableAppender(const std::string& dbPath, const std::vector<FieldDef>& fields, WriteOptions options)
    : d_(std::make_unique<Impl>()) {
    Impl& d = *d_;
    d.dbPath = dbPath;
    d.fields = fields;
    d.l = checkLayout(dbPath, fields, 0, options);
    for (const auto& f : fields) d.hasBlobs = d.hasBlobs || isBlobType(f.type);
    d.tableName = std::filesystem::path(dbPath).filename().string();
    d.mbPath = companionPath(dbPath, ".MB");
    const std::string suffix = ".tmp-" + std::to_string(::getpid());
    d.dbTmp = dbPath + suffix;
    d.mbTmp = d.mbPath + suffix;
    d.db = std::fopen(d.dbTmp.c_str(), "wb");
    if (!d.db) d.fail("cannot create the table");
    if (d.hasBlobs) {
        d.mb = std::fopen(d.mbTmp.c_str(), "wb");
        if (!d.mb) d.fail("cannot create the memo file");
    }
    // The header's size depends on the fields only; its counts are written at the end.
    const std::string header = buildDbHeader(fields, 0, d.l, 0, 0, d.tableName);
    d.headerSize = header.size();
    d.write(d.db, header.data(), header.size());
    d.perBlock = (d.l.blockSize - kBlockHeaderSize) / d.l.recordSize;
    d.block.assign(size_t(d.l.blockSize), '\0');
}

TableAppender::~TableAppender() {
    d_->close();
    if (!d_->finished) {
        ::unlink(d_->dbTmp.c_str());
        ::unlink(d_->mbTmp.c_str());
    }
}

uint64_t TableAppender::rowCount() const { return d_->rows; }

void TableAppender::append(const std::vector<Value>& row) {
    Impl& d = *d_;
    if (d.finished) d.fail("the table is already written");
    if (row.size() != d.fields.size())
        d.fail("row " + std::to_string(d.rows + 1) + " has " + std::to_string(row.size()) + " values for " +
               std::to_string(d.fields.size()) + " fields");
    if (d.rows >= 0x7fffffffu) d.fail("too many rows");
    if (d.inBlock == d.perBlock) d.flushBlock(true);
    auto* out = reinterpret_cast<unsigned char*>(d.block.data()) + kBlockHeaderSize + size_t(d.inBlock) * size_t(d.l.recordSize);
    for (size_t i = 0; i < d.fields.size(); ++i) {
        if (isBlobType(d.fields[i].type)) continue;
        std::string err = encodeField(d.fields[i], row[i], out + size_t(d.l.offsets[i]));
        if (!err.empty()) d.fail("row " + std::to_string(d.rows + 1) + ": " + err);
    }
    if (d.hasBlobs) {
        for (size_t i = 0; i < d.fields.size(); ++i)
            if (isBlobType(d.fields[i].type)) encodeBlob(d.dbPath, d.fields[i], row[i], out + d.l.offsets[i], d.blobs);
        if (d.blobs.data().size() >= (size_t(1) << 20)) {
            try {
                d.blobs.flushTo(d.mb);
            } catch (const std::runtime_error& e) {
                d.fail(e.what());
            }
        }
    }
    ++d.inBlock;
    ++d.rows;
}

void TableAppender::finish() {
    Impl& d = *d_;
    if (d.finished) return;
    if (d.inBlock > 0) d.flushBlock(false);
    const std::string header = buildDbHeader(d.fields, 0, d.l, uint32_t(d.rows), int(d.blocks), d.tableName);
    if (header.size() != d.headerSize) d.fail("header size changed");
    if (std::fseek(d.db, 0, SEEK_SET) != 0) d.fail("cannot write the table");
    d.write(d.db, header.data(), header.size());
    if (d.mb) {
        try {
            d.blobs.flushTo(d.mb);
        } catch (const std::runtime_error& e) {
            d.fail(e.what());
        }
    }
    const bool ok = std::fflush(d.db) == 0 && (!d.mb || std::fflush(d.mb) == 0);
    d.close();
    if (!ok) d.fail("cannot write the table");
    std::vector<std::pair<std::string, std::string>> moves{{d.dbTmp, d.dbPath}};
    if (d.hasBlobs) moves.emplace_back(d.mbTmp, d.mbPath);
    for (const auto& [from, to] : moves)
        if (::rename(from.c_str(), to.c_str()) != 0) d.fail(std::string("cannot replace: ") + std::strerror(errno));
    d.finished = true;
    std::string none;
    std::vector<std::pair<std::string, const std::string*>> kept{{d.dbPath, &none}};
    if (d.hasBlobs) kept.emplace_back(d.mbPath, &none);
    removeStaleCompanions(d.dbPath, kept);
}

} // namespace kv::paradox
