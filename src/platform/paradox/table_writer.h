#pragma once
// Writing a Paradox table of level 7: the .DB, its .MB when it has memo or blob fields, and its
// primary index .PX when the first keyFieldCount fields are the key. Rows are stored in key order.
// All or nothing: the files are built beside the target and renamed into place at the end, so a
// failure leaves the files that were there as they were.

#include "platform/paradox/field.h"
#include "platform/paradox/value.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kv::paradox {

struct WriteOptions {
    int blockSizeKb = 0;  // 2, 4, 8, 16 or 32; 0: 4 KB, or the smallest that holds a record
    int codePage = 1251;  // named in the header; the text values are written as given
};

// Field types written: alpha (1..255), short, long, number, logical, date, time, timestamp, memo,
// blob, graphic (size = leader + 10, leader 0..240; memo leader at least 1). Values go by field
// position; an empty alpha or memo is written blank (the format has no empty string).
// Throws ParadoxError for a bad layout, a value that does not fit its field, or a duplicate key.
void writeTable(const std::string& dbPath, const std::vector<FieldDef>& fields, int keyFieldCount,
                const std::vector<std::vector<Value>>& rows, WriteOptions options = {});

// A table without a key written one row at a time, in the order the rows come: the records go to
// the .DB block by block and the blob values to the .MB as they arrive, so that a table of many
// photos is never all in memory. Both are written beside the target and renamed into place by
// finish(); an appender dropped before that leaves the files that were there as they were.
class TableAppender {
public:
    TableAppender(const std::string& dbPath, const std::vector<FieldDef>& fields, WriteOptions options = {});
    ~TableAppender();
    TableAppender(const TableAppender&) = delete;
    TableAppender& operator=(const TableAppender&) = delete;

    // Throws ParadoxError for a value that does not fit its field.
    void append(const std::vector<Value>& row);
    uint64_t rowCount() const;
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kv::paradox
