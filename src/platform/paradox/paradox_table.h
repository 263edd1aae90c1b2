#pragma once
// Reading a Paradox table (.DB, with its .MB when it has memo or blob fields) into memory.
// The files may come from another installation and are checked before they are trusted:
// a damaged file gives a ParadoxError, never a crash, a hang or a read past its end.

#include "platform/paradox/field.h"
#include "platform/paradox/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::paradox {

using Row = std::vector<Value>;
struct TableHeader;

class ParadoxTable {
public:
    // Reads the table at dbPath and the .MB beside it (found without regard to case).
    // codePageOverride replaces the header's code page (headers of level 3 have none, and some
    // name the wrong one).
    static ParadoxTable open(const std::string& dbPath, std::optional<int> codePageOverride = {});

    // Only the header of the table at dbPath: its fields, code page, key and level, no rows.
    // Enough to decide whether a layout needs an upgrade without reading every record and blob.
    static ParadoxTable openLayout(const std::string& dbPath, std::optional<int> codePageOverride = {});

    // The same from bytes in memory; `fileName` names them in errors.
    static ParadoxTable parse(const std::string& fileName, std::string_view db,
                              std::optional<std::string_view> mb = {},
                              std::optional<int> codePageOverride = {});

    const std::vector<FieldDef>& fields() const { return fields_; }
    size_t rowCount() const { return rows_.size(); }
    const Row& row(size_t i) const { return rows_.at(i); }
    const std::vector<Row>& rows() const { return rows_; }
    auto begin() const { return rows_.begin(); }
    auto end() const { return rows_.end(); }

    int codePage() const { return codePage_; }          // the override, else the header's (0: none)
    int headerCodePage() const { return headerCodePage_; }
    const std::string& tableName() const { return tableName_; }  // as stored in the header
    int keyFieldCount() const { return keyFieldCount_; }
    int version() const { return version_; }            // 30, 35, 40, 50 or 70
    int versionByte() const { return versionByte_; }
    const std::string& path() const { return path_; }

private:
    // A table with the header's fields and facts and no rows yet.
    static ParadoxTable fromHeader(const std::string& fileName, const TableHeader& h, std::optional<int> codePageOverride);
    static ParadoxTable parseFiles(const std::string& fileName, std::string_view db, const std::string& mbName,
                                   std::optional<std::string_view> mb, std::optional<int> codePageOverride);

    std::string path_;
    std::vector<FieldDef> fields_;
    std::vector<Row> rows_;
    int codePage_ = 0;
    int headerCodePage_ = 0;
    std::string tableName_;
    int keyFieldCount_ = 0;
    int version_ = 0;
    int versionByte_ = 0;
};

} // namespace kv::paradox
