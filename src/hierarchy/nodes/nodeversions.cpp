/*
 * Keeps several versions of one node or operator side by side and decides which is current.
 * Queries are built from a VersionedTable descriptor, so the same code serves both kinds: table
 * and field names are put into the SQL text, values are bound. SetLastAgentNode stores the
 * decision in History, while CurrentVersionSignId works it out without reading History or writing
 * anything.
 */
#include "hierarchy/nodes/nodeversions.h"

#include "platform/db/transaction.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace kv::hierarchy {

// The same object is returned on each call, and signInPlace relies on its address to tell nodes
// from operators.
const VersionedTable& NodeVersions() {
    static const VersionedTable t{QStringLiteral("Node"), QStringLiteral("Node_Id"), QStringLiteral("Sign_id")};
    return t;
}
const VersionedTable& AgentVersions() {
    static const VersionedTable t{QStringLiteral("Agent"), QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID")};
    return t;
}

namespace {

// The signed versions of the key in SIGN_DATE order (their sign ids).
QStringList signedVersions(kv::db::Database& db, const VersionedTable& t, const QString& key) {
    // The inner join drops versions whose sign id has no signature row. The second sort field
    // settles equal dates, so the last entry is the same on every run.
    QSqlQuery q = db.exec(QStringLiteral("select t.\"%2\" from \"%1\" t join \"%4\" s on s.SIGN_ID = t.\"%2\" "
                                         "where t.\"%3\" = :key order by s.SIGN_DATE, s.SIGN_ID")
                              .arg(t.table, t.signField, t.keyField, t.signTable),
                          {{QStringLiteral("key"), key}});
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
}

bool hasVersion(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId) {
    return db.exec(QStringLiteral("select 1 from \"%1\" where \"%2\" = :key and \"%3\" = :sign").arg(t.table, t.keyField, t.signField),
                   {{QStringLiteral("key"), key}, {QStringLiteral("sign"), signId}})
        .next();
}

void setHistory(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId, const QString& history) {
    // A version that is not there matches no row and passes without an error.
    db.exec(QStringLiteral("update \"%1\" set History = :h where \"%2\" = :key and \"%3\" = :sign").arg(t.table, t.keyField, t.signField),
            {{QStringLiteral("h"), history}, {QStringLiteral("key"), key}, {QStringLiteral("sign"), signId}});
}

} // namespace

bool AppendUnsignedVersion(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId) {
    QSqlQuery q = db.exec(QStringLiteral("select * from \"%1\" where \"%2\" = :key and \"%3\" = :sign").arg(t.table, t.keyField, t.signField),
                          {{QStringLiteral("key"), key}, {QStringLiteral("sign"), signId}});
    if (!q.next()) return false;
    const QSqlRecord row = q.record();
    QStringList cols, marks;
    QVariantList values;
    for (int i = 0; i < row.count(); ++i) {
        cols << QStringLiteral("\"%1\"").arg(row.fieldName(i));
        marks << QStringLiteral("?");
        // Values are bound by position, so this list must grow in step with the columns. The sign
        // field is compared without case because the database may report the column name in
        // another case than the descriptor.
        values << (row.fieldName(i).compare(t.signField, Qt::CaseInsensitive) == 0 ? QVariant(kUnsignedSignId) : row.value(i));
    }
    // The row is already copied into the lists; finishing the query releases the read before the
    // same table is written.
    q.finish();
    db.execArgs(QStringLiteral("insert into \"%1\" (%2) values (%3)").arg(t.table, cols.join(','), marks.join(',')), values);
    return true;
}

void SetLastAgentNode(kv::db::Database& db, const VersionedTable& t, const QString& key) {
    const QStringList versions = signedVersions(db, t, key);
    if (versions.isEmpty()) return;
    kv::db::Transaction tx(db);
    // With "A" signed on 1 May and "B" on 3 May, both get "1" and then "B" gets "0". If "Null"
    // exists it gets "0" instead and "B" stays at "1". The transaction keeps the state between,
    // with no current version, from being committed.
    for (const QString& signId : versions) setHistory(db, t, key, signId, QStringLiteral("1"));
    if (hasVersion(db, t, key, kUnsignedSignId)) setHistory(db, t, key, kUnsignedSignId, QStringLiteral("0"));
    else setHistory(db, t, key, versions.last(), QStringLiteral("0"));
    tx.commit();
}

QString CurrentVersionSignId(kv::db::Database& db, const VersionedTable& t, const QString& key) {
    if (hasVersion(db, t, key, kUnsignedSignId)) return kUnsignedSignId;
    const QStringList versions = signedVersions(db, t, key);
    if (!versions.isEmpty()) return versions.last();
    // Reached when the key has neither an unsigned version nor one with a signature row; the
    // lowest sign id then stands in.
    QSqlQuery q = db.exec(QStringLiteral("select \"%3\" from \"%1\" where \"%2\" = :key order by \"%3\"").arg(t.table, t.keyField, t.signField),
                          {{QStringLiteral("key"), key}});
    return q.next() ? q.value(0).toString() : QString();
}

bool HasVersion(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId) {
    return hasVersion(db, t, key, signId);
}

void SetVersionHistory(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId, const QString& history) {
    setHistory(db, t, key, signId, history);
}

} // namespace kv::hierarchy
