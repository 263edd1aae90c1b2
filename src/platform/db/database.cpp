#include "platform/db/database.h"

#include "platform/db/cp1251sql.h"
#include "platform/db/sqltext.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

#include <atomic>

namespace kv::db {

namespace {

std::atomic<int> g_connections{0};

QString engineText(const QSqlError& e) {
    const QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return t.trimmed();
}

QVariant bindable(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return isoDateTime(v.toDateTime());
    if (v.typeId() == QMetaType::QDate) return isoDate(v.toDate());
    return v;
}

QStringList primaryKeyColumns(Database& db, const QString& table) {
    QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteId(table)));
    QList<std::pair<int, QString>> cols;
    while (q.next())
        if (const int pk = q.value(5).toInt(); pk > 0) cols.append({pk, q.value(1).toString()});
    std::sort(cols.begin(), cols.end());
    QStringList out;
    for (const auto& c : cols) out << c.second;
    return out;
}

bool sameFields(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.at(i).compare(b.at(i), Qt::CaseInsensitive) != 0) return false;
    return true;
}

} // namespace

Database::Database() : connName_(QStringLiteral("kv_db_%1").arg(g_connections.fetch_add(1))) {}

Database::~Database() {
    try { close(); } catch (...) {}
}

void Database::open(const QString& dataDir) { openFile(QDir(dataDir).filePath(kFileName)); }

void Database::openFile(const QString& path) {
    close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName_);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString why = engineText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connName_);
            throw KvError(QStringLiteral("Неможливо відкрити базу даних %1: %2").arg(path, why));
        }
    }
    path_ = path;
    try {
        configure();
        ensureCatalogue();
    } catch (...) {
        close();
        throw;
    }
}

void Database::close() {
    layouts_.clear();
    depth_ = 0;
    if (!QSqlDatabase::contains(connName_)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(connName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connName_);
    path_.clear();
}

bool Database::isOpen() const { return QSqlDatabase::contains(connName_) && connection().isOpen(); }

QSqlDatabase Database::connection() const { return QSqlDatabase::database(connName_, false); }

sqlite3* Database::handle() const {
    const QVariant v = connection().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

void Database::configure() {
    sqlite3* h = handle();
    if (!h) throw KvError(QStringLiteral("Драйвер бази даних не дає доступу до з'єднання SQLite"));
    // The functions are registered through the library this program links; that is only sound
    // when Qt's driver runs on the very same library.
    const QString driverSource = scalar(QStringLiteral("select sqlite_source_id()")).toString();
    if (driverSource != QString::fromLatin1(sqlite3_sourceid()))
        throw KvError(QStringLiteral("Драйвер бази даних працює з іншою бібліотекою SQLite (%1), ніж програма (%2)")
                          .arg(driverSource, QString::fromLatin1(sqlite3_sourceid())));
    if (registerCp1251Functions(h) != SQLITE_OK)
        throw KvError(QStringLiteral("Неможливо зареєструвати функції бази даних: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
    const QString mode = scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw KvError(QStringLiteral("Неможливо ввімкнути журнал бази даних (%1)").arg(mode));
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    exec(QStringLiteral("PRAGMA cache_size=-32000"));
    sqlite3_busy_timeout(h, 5000);
}

void Database::makeScratch() {
    exec(QStringLiteral("PRAGMA synchronous=OFF"));
    // The page size of a file in WAL mode is fixed: it is changed in the rollback journal's mode.
    exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    exec(QStringLiteral("PRAGMA page_size=65536"));
    exec(QStringLiteral("VACUUM"));
    const QString mode = scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw KvError(QStringLiteral("Неможливо ввімкнути журнал бази даних (%1)").arg(mode));
    exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Database::ensureCatalogue() {
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (table_name TEXT NOT NULL COLLATE NOCASE, "
                        "index_name TEXT NOT NULL COLLATE NOCASE, fields TEXT NOT NULL, is_primary INTEGER NOT NULL, "
                        "position INTEGER NOT NULL, PRIMARY KEY (table_name, index_name))")
             .arg(kCatalogue));
}

QSqlQuery Database::prepared(const QString& sql) {
    if (!isOpen()) throw KvError(QStringLiteral("База даних не відкрита"));
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw KvError(engineText(q.lastError()));
    return q;
}

QSqlQuery Database::exec(const QString& sql, const Params& params) {
    QSqlQuery q = prepared(sql);
    for (const QString& name : placeholderNames(sql)) {
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const auto& p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == params.end()) throw KvError(QStringLiteral("Не задано значення параметра %1").arg(name));
        q.bindValue(':' + name, bindable(it->second));
    }
    if (!q.exec()) throw KvError(engineText(q.lastError()));
    return q;
}

QSqlQuery Database::execArgs(const QString& sql, const QVariantList& args) {
    QSqlQuery q = prepared(sql);
    for (int i = 0; i < args.size(); ++i) q.bindValue(i, bindable(args.at(i)));
    if (!q.exec()) throw KvError(engineText(q.lastError()));
    return q;
}

Statement::Statement(Database& db, const QString& sql) : query_(db.prepared(sql)) {}

QSqlQuery& Statement::exec(const QVariantList& args) {
    for (int i = 0; i < args.size(); ++i) query_.bindValue(i, bindable(args.at(i)));
    if (!query_.exec()) throw KvError(engineText(query_.lastError()));
    return query_;
}

QVariant Database::scalar(const QString& sql, const Params& params) {
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

// ---------------------------------------------------------------- layouts

bool Database::hasTable(const QString& name) {
    return execArgs(QStringLiteral("select 1 from sqlite_schema where type='table' and name=? collate nocase"), {name}).next();
}

QString Database::sqliteIndexName(const QString& table, const QString& index) { return table + '.' + index; }

void Database::createTable(const TableDef& def) {
    if (def.name.isEmpty() || def.fields.isEmpty()) throw KvError(QStringLiteral("Таблиця без імені або без полів"));
    QStringList cols;
    for (int i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields.at(i);
        if (f.name.isEmpty() || def.fieldIndex(f.name) != i)
            throw KvError(QStringLiteral("Поле \"%1\" таблиці \"%2\" задано двічі або без імені").arg(f.name, def.name));
        if (f.type == FieldType::Alpha && (f.size < 1 || f.size > 255))
            throw KvError(QStringLiteral("Розмір поля \"%1\" таблиці \"%2\" має бути від 1 до 255").arg(f.name, def.name));
        cols << quoteId(f.name) + ' ' + declaredType(f);
    }
    int primaries = 0;
    for (const IndexDef& ix : def.indexes) {
        if (ix.name.isEmpty() || ix.fields.isEmpty()) throw KvError(QStringLiteral("Індекс таблиці \"%1\" без імені або без полів").arg(def.name));
        for (const QString& f : ix.fields)
            if (!def.field(f)) throw KvError(QStringLiteral("Індекс \"%1\" таблиці \"%2\": немає поля \"%3\"").arg(ix.name, def.name, f));
        primaries += ix.primary ? 1 : 0;
    }
    if (primaries > 1) throw KvError(QStringLiteral("Таблиця \"%1\" має більше одного первинного індексу").arg(def.name));
    if (const IndexDef* pk = def.primaryIndex()) {
        QStringList keys;
        for (const QString& f : pk->fields) keys << quoteId(def.field(f)->name);
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(','));
    }

    Transaction tx(*this);
    exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteId(def.name), cols.join(QStringLiteral(", "))));
    execArgs(QStringLiteral("delete from %1 where table_name=?").arg(kCatalogue), {def.name});
    layouts_.clear();
    for (const IndexDef& ix : def.indexes) addIndex(def.name, ix);
    tx.commit();
    layouts_.clear();
}

void Database::dropTable(const QString& name) {
    Transaction tx(*this);
    exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteId(name)));
    execArgs(QStringLiteral("delete from %1 where table_name=?").arg(kCatalogue), {name});
    tx.commit();
    layouts_.clear();
}

void Database::addIndex(const QString& table, const IndexDef& ix) {
    if (!hasTable(table)) throw KvError(QStringLiteral("Таблиця \"%1\" не існує").arg(table));
    Transaction tx(*this);
    if (ix.primary) {
        if (!sameFields(primaryKeyColumns(*this, table), ix.fields))
            throw KvError(QStringLiteral("Первинний індекс \"%1\" (%2) не збігається з ключем таблиці \"%3\"")
                              .arg(ix.name, ix.fields.join(';'), table));
    } else {
        const QString sqlName = sqliteIndexName(table, ix.name);
        QStringList have;
        QSqlQuery info = exec(QStringLiteral("PRAGMA index_info(%1)").arg(quoteId(sqlName)));
        while (info.next()) have << info.value(2).toString();
        if (!have.isEmpty() && !sameFields(have, ix.fields))
            exec(QStringLiteral("DROP INDEX %1").arg(quoteId(sqlName)));
        if (have.isEmpty() || !sameFields(have, ix.fields)) {
            QStringList cols;
            for (const QString& f : ix.fields) cols << quoteId(f);
            exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(quoteId(sqlName), quoteId(table), cols.join(',')));
        }
    }
    const QVariant pos = scalar(QStringLiteral("select coalesce((select position from %1 where table_name=:t and index_name=:i), "
                                               "(select count(*) from %1 where table_name=:t))")
                                    .arg(kCatalogue),
                                {{QStringLiteral("t"), table}, {QStringLiteral("i"), ix.name}});
    execArgs(QStringLiteral("insert or replace into %1 (table_name, index_name, fields, is_primary, position) values (?,?,?,?,?)")
                 .arg(kCatalogue),
             {table, ix.name, ix.fields.join(';'), ix.primary ? 1 : 0, pos});
    tx.commit();
    layouts_.remove(table.toLower());
}

const TableDef& Database::tableDef(const QString& name) {
    const QString key = name.toLower();
    if (auto it = layouts_.constFind(key); it != layouts_.constEnd()) return **it;
    TableDef def;
    {
        QSqlQuery q = execArgs(QStringLiteral("select name from sqlite_schema where type='table' and name=? collate nocase"), {name});
        if (!q.next()) throw KvError(QStringLiteral("Таблиця \"%1\" не існує").arg(name));
        def.name = q.value(0).toString();
    }
    def.fileName = def.name + QStringLiteral(".DB");
    QSqlQuery cols = exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteId(def.name)));
    while (cols.next()) {
        const QString col = cols.value(1).toString();
        const auto f = fieldFromDeclared(col, cols.value(2).toString());
        if (!f) throw KvError(QStringLiteral("Поле \"%1\" таблиці \"%2\" має невідомий тип %3").arg(col, def.name, cols.value(2).toString()));
        def.fields << *f;
    }
    QSqlQuery ix = execArgs(QStringLiteral("select index_name, fields, is_primary from %1 where table_name=? order by position").arg(kCatalogue),
                            {def.name});
    while (ix.next()) def.indexes << IndexDef{ix.value(0).toString(), parseFieldList(ix.value(1).toString()), ix.value(2).toInt() != 0};
    if (!def.primaryIndex()) {
        // A key made without the catalogue (plain SQL) still orders the table.
        const QStringList pk = primaryKeyColumns(*this, def.name);
        if (!pk.isEmpty()) def.indexes.prepend(IndexDef{QStringLiteral("Primary"), pk, true});
    }
    return **layouts_.insert(key, std::make_shared<const TableDef>(std::move(def)));
}

// ---------------------------------------------------------------- upkeep

QStringList Database::integrityCheck() {
    QStringList out;
    QSqlQuery q = exec(QStringLiteral("PRAGMA integrity_check"));
    while (q.next()) out << q.value(0).toString();
    return out;
}

void Database::reindex() {
    exec(QStringLiteral("REINDEX"));
    const QStringList found = integrityCheck();
    if (found != QStringList{QStringLiteral("ok")})
        throw KvError(QStringLiteral("Перевірка цілісності бази даних знайшла помилки:\n") + found.mid(0, 20).join('\n'));
}

void Database::backupTo(const QString& path) {
    sqlite3* src = handle();
    if (!src) throw KvError(QStringLiteral("База даних не відкрита"));
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(tmp).constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (b) {
            rc = sqlite3_backup_step(b, -1);
            const int fin = sqlite3_backup_finish(b);
            rc = rc == SQLITE_DONE ? fin : rc;
        } else {
            rc = sqlite3_errcode(dst);
        }
    }
    const QString why = dst ? QString::fromUtf8(sqlite3_errmsg(dst)) : QString();
    sqlite3_close(dst);
    if (rc != SQLITE_OK) {
        QFile::remove(tmp);
        throw KvError(QStringLiteral("Неможливо зробити копію бази даних: %1").arg(why));
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        throw KvError(QStringLiteral("Неможливо записати копію бази даних у %1").arg(path));
    }
}

// ---------------------------------------------------------------- transactions

void Database::begin() {
    exec(depth_ == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT kv_sp%1").arg(depth_));
    ++depth_;
}

void Database::commit() {
    if (depth_ == 0) throw KvError(QStringLiteral("Немає відкритої транзакції"));
    exec(depth_ == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE kv_sp%1").arg(depth_ - 1));
    --depth_;
}

void Database::rollback() {
    if (depth_ == 0) return;
    --depth_;
    if (depth_ == 0) {
        exec(QStringLiteral("ROLLBACK"));
    } else {
        exec(QStringLiteral("ROLLBACK TO kv_sp%1").arg(depth_));
        exec(QStringLiteral("RELEASE kv_sp%1").arg(depth_));
    }
}

} // namespace kv::db
