#pragma once
// Every multi-row change runs inside one of these: it commits only when told to, and rolls back
// when it goes out of scope first (an exception on the way). Nested guards are savepoints.

#include "platform/db/database.h"

namespace kv::db {

class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    ~Transaction() {
        if (!done_) {
            try { db_.rollback(); } catch (...) {}
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() {
        db_.commit();
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

} // namespace kv::db
