#include "platform/db/cp1251sql.h"
#include "platform/db/database.h"
#include "platform/db/listquery.h"
#include "platform/db/sqltext.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>

using namespace kv::db;

namespace {

TableDef requestLike() {
    TableDef d;
    d.name = "Request";
    d.fileName = "Request.DB";
    d.fields = {alpha("Request_id", 12), longInt("Update_id"), timestamp("Update_time"), longInt("School_id"),
                alpha("Faculty_id", 12), shortInt("Okr"), date("Certificated"), memo("Note", 10), blob("Photo"),
                alpha("History", 1)};
    d.indexes = {{"Pr", {"request_id", "update_id", "update_time"}, true}, {"s_id", {"school_id", "faculty_id"}, false}};
    return d;
}

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.open(dir.path());
        db.createTable(requestLike());
    }
    QStringList column(const QString& sql, const Params& p = {}) {
        QStringList out;
        QSqlQuery q = db.exec(sql, p);
        while (q.next()) out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }
    QTemporaryDir dir;
    Database db;
};

} // namespace

TEST_F(DbTest, OpensWalWithFullSync) {
    EXPECT_TRUE(QFile::exists(dir.filePath("kvelor.sqlite")));
    EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(db.scalar("PRAGMA synchronous").toInt(), 2);
}

TEST_F(DbTest, CreatedTableKeepsLayoutKeyAndDocumentedIndexNames) {
    const TableDef& live = db.tableDef("request");
    const TableDef want = requestLike();
    EXPECT_EQ(live.fields, want.fields);
    ASSERT_EQ(live.indexes.size(), 2);
    EXPECT_EQ(live.indexes[0].name, "Pr");
    EXPECT_TRUE(live.indexes[0].primary);
    EXPECT_EQ(live.indexes[1].name, "s_id");
    EXPECT_EQ(live.indexes[1].fields, (QStringList{"school_id", "faculty_id"}));
    EXPECT_EQ(column("select name from sqlite_schema where type='index' and tbl_name='Request' order by name"),
              (QStringList{"Request.s_id", "sqlite_autoindex_Request_1"}));
    EXPECT_EQ(column("select 1 from pragma_index_list('Request') where origin='pk'"), QStringList{"1"});
    EXPECT_THROW(db.createTable(requestLike()), kv::KvError);
    // A primary index that is not the table's key is refused, a secondary one is added under its name.
    EXPECT_THROW(db.addIndex("Request", {"Pr", {"school_id"}, true}), kv::KvError);
    db.addIndex("Request", {"Primary", {"Request_id", "Update_id", "Update_time"}, true});
    db.addIndex("Request", {"s_id", {"school_id"}, false});  // changed fields: made again
    EXPECT_EQ(column("select name from pragma_index_info('Request.s_id')"), QStringList{"School_id"});
}

TEST_F(DbTest, WritesAreCheckedAndEmptyTextIsNull) {
    Table t(db, "Request");
    t.insert({{"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", QDateTime(QDate(2024, 3, 1), QTime(10, 5, 7, 120))},
              {"Faculty_id", ""}, {"Okr", "5"}, {"Certificated", QDate(2024, 2, 29)}, {"Note", QString(500, 'x')}});
    EXPECT_EQ(column("select Faculty_id from Request"), QStringList{"<null>"});
    EXPECT_EQ(column("select count(*) from Request where Faculty_id is null and History is null"), QStringList{"1"});
    EXPECT_EQ(column("select Update_time || '|' || Certificated || '|' || typeof(Okr) from Request"),
              QStringList{"2024-03-01 10:05:07.120|2024-02-29|integer"});
    const auto row = t.firstInRange({"R1"});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("Update_time").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(10, 5, 7, 120)));
    EXPECT_EQ(row->value("Certificated").toDate(), QDate(2024, 2, 29));

    struct Bad { QString field; QVariant value; };
    const Bad bad[] = {{"Request_id", QString(13, 'a')}, {"History", "01"}, {"Faculty_id", QString::fromUtf8("漢")},
                       {"Okr", 40000}, {"Okr", "x"}, {"Update_id", 1.5}, {"Certificated", "01.02.2024"},
                       {"Update_time", "someday"}, {"Photo", "text"}, {"Request_id", QByteArray("\1")}};
    for (const auto& b : bad)
        EXPECT_THROW(t.insert({{"Request_id", "R2"}, {b.field, b.value}}), kv::KvError) << b.field.toStdString();
    EXPECT_EQ(t.count(), 1);
    try {
        t.update({{"Faculty_id", QString(13, 'f')}}, {"Request_id"}, {"R1"});
        FAIL();
    } catch (const kv::KvError& e) {
        EXPECT_TRUE(e.message().contains("Faculty_id")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("12")) << e.message().toStdString();
    }
    EXPECT_EQ(t.update({{"Faculty_id", "Ф1"}}, {"Request_id"}, {"R1"}), 1);
    EXPECT_EQ(t.locate({"faculty_id"}, {"Ф1"})->value("Request_id").toString(), "R1");
}

// Stored times are local wall-clock times: whatever zone the program runs in, a value reads back
// equal to what was written, and equal to what Qt's own parser makes of the stored text.
TEST_F(DbTest, DatesAndTimesReadBackAsWrittenInAnyZone) {
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char* zone : {"", "Europe/Kyiv", "America/New_York"}) {
        if (*zone) qputenv("TZ", zone); else qunsetenv("TZ");
        tzset();
        SCOPED_TRACE(*zone ? zone : "TZ unset");
        // Made in the zone the program runs in, as the program makes them.
        struct Value { const char* what; QDateTime time; };
        const Value values[] = {
            {"whole seconds", QDateTime(QDate(2024, 6, 1), QTime(12, 30, 45))},
            {"milliseconds", QDateTime(QDate(2024, 3, 1), QTime(10, 5, 7, 120))},
            {"one millisecond", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 1))},
            {"open-block sentinel", QDateTime(QDate(9999, 12, 31), QTime(0, 0))},
            {"midnight", QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
            {"spring change day", QDateTime(QDate(2024, 3, 31), QTime(2, 59, 59))},
            {"after spring change", QDateTime(QDate(2024, 3, 31), QTime(4, 0, 1))},
            {"autumn hour twice", QDateTime(QDate(2024, 10, 27), QTime(3, 30))},
            {"NULL", QDateTime()},
        };
        db.exec("delete from Request");
        Table t(db, "Request");
        int n = 0;
        for (const Value& v : values)
            t.insert({{"Request_id", QStringLiteral("R%1").arg(n++)}, {"Update_id", 0}, {"Update_time", v.time.isValid() ? QVariant(v.time) : QVariant()},
                      {"Certificated", v.time.isValid() ? QVariant(v.time.date()) : QVariant()}});
        n = 0;
        for (const QSqlRecord& row : t.range()) {
            const Value& v = values[n++];
            const QVariant read = row.value("Update_time");
            const QString stored = db.scalar("select Update_time from Request where Request_id=:r",
                                             {{"r", row.value("Request_id")}}).toString();
            if (!v.time.isValid()) {
                EXPECT_TRUE(read.isNull()) << v.what;
                EXPECT_TRUE(row.value("Certificated").isNull()) << v.what;
                continue;
            }
            const QDateTime back = read.toDateTime();
            EXPECT_EQ(back, v.time) << v.what;
            EXPECT_EQ(back.date(), v.time.date()) << v.what;
            EXPECT_EQ(back.time(), v.time.time()) << v.what;
            EXPECT_EQ(back.timeSpec(), Qt::LocalTime) << v.what;
            EXPECT_EQ(back, QDateTime::fromString(stored, stored.size() > 19 ? "yyyy-MM-dd hh:mm:ss.zzz" : "yyyy-MM-dd hh:mm:ss"))
                << v.what;
            EXPECT_EQ(row.value("Certificated").toDate(), v.time.date()) << v.what;
        }
    }
    if (hadTz) qputenv("TZ", savedTz); else qunsetenv("TZ");
    tzset();
}

// Texts that are not of the stored shape are read as Qt's parser reads them.
TEST(StoredValues, OtherShapesReadAsBefore) {
    for (const char* text : {"2024-02-30 10:00:00", "2024-13-01 10:00:00", "2024-01-01 24:00:00", "2024-01-01T10:00:00",
                             "2024-01-01 10:00:00.5", "2024-01-01 10:00", "2024-1-01 10:00:00", "abcd-ef-gh ij:kl:mn",
                             "2024-01-01 10:00:00.1234"}) {
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(dateTimeFromStored(s), QDateTime::fromString(s, s.size() > 19 ? "yyyy-MM-dd hh:mm:ss.zzz" : "yyyy-MM-dd hh:mm:ss"))
            << text;
    }
    for (const char* text : {"2024-02-29", "2024-02-30", "0000-01-01", "2024-1-1xx", "2024-01-01 99:99", "20x4-01-01", "2024"}) {
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(dateFromStored(s), s.size() < 10 ? QDate() : QDate::fromString(s.left(10), "yyyy-MM-dd")) << text;
    }
    // Written as Qt writes them, the years below 1000 and the last one included.
    for (const QDateTime& t : {QDateTime(QDate(1, 1, 1), QTime(0, 0)), QDateTime(QDate(999, 7, 4), QTime(9, 8, 7, 6)),
                               QDateTime(QDate(2024, 10, 27), QTime(3, 30, 0, 999)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
                               QDateTime(QDate(10000, 1, 1), QTime(0, 0)), QDateTime(QDate(-5, 1, 1), QTime(0, 0))}) {
        EXPECT_EQ(isoDateTime(t), t.toString(t.time().msec() ? "yyyy-MM-dd hh:mm:ss.zzz" : "yyyy-MM-dd hh:mm:ss"));
        EXPECT_EQ(isoDate(t.date()), t.date().toString("yyyy-MM-dd"));
    }
    EXPECT_EQ(dateTimeFromStored(QString("2024-02-29")), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    EXPECT_FALSE(dateTimeFromStored(QVariant()).isValid());
}

TEST_F(DbTest, BlobBytesRoundTrip) {
    QByteArray bytes;
    for (int i = 0; i < 3 * 256; ++i) bytes.append(char(i * 7 % 256));
    bytes.append(QByteArray("\0\0\xFF\xD8", 4));
    Table t(db, "Request");
    t.insert({{"Request_id", "R"}, {"Update_id", 1}, {"Photo", bytes}});
    EXPECT_EQ(t.firstInRange({"R"})->value("Photo").toByteArray(), bytes);
    EXPECT_EQ(db.scalar("select typeof(Photo) from Request").toString(), "blob");
}

TEST_F(DbTest, RangesFollowTheChosenIndex) {
    Table t(db, "Request");
    RowWriter w(db, "Request", {"Request_id", "Update_id", "Update_time", "School_id", "Faculty_id"});
    {
        Transaction tx(db);
        w.write({"B", 2, "2024-01-01 00:00:00", 7, "F2"});
        w.write({"B", 1, "9999-12-31 00:00:00", 7, "F1"});
        w.write({"A", 1, "2024-01-01 00:00:00", 9, "F1"});
        w.write({"B", 2, "2023-05-05 00:00:00", 3, ""});
        tx.commit();
    }
    auto ids = [](const QList<QSqlRecord>& rows) {
        QStringList s;
        for (const auto& r : rows) s << r.value(0).toString() + r.value(1).toString() + r.value(2).toDateTime().toString("yy");
        return s;
    };
    EXPECT_EQ(ids(t.range({"B"})), (QStringList{"B199", "B223", "B224"}));
    EXPECT_EQ(ids({*t.lastInRange({"B"})}), QStringList{"B224"});
    EXPECT_EQ(ids(t.range({"B", 2})), (QStringList{"B223", "B224"}));
    EXPECT_TRUE(t.range({"C"}).isEmpty());
    EXPECT_EQ(t.count({"B"}), 3);
    Table bySchool(db, "Request", "s_id");
    EXPECT_EQ(ids(bySchool.range({7})), (QStringList{"B199", "B224"}));
    EXPECT_THROW(Table(db, "Request", "nope").range(), kv::KvError);
    EXPECT_THROW(bySchool.range({"seven"}), kv::KvError);  // no integer, as the key field wants
    t.Filter = "School_id<>7";
    t.Filtered = true;
    EXPECT_EQ(ids(t.range()), (QStringList{"A124", "B223"}));
}

TEST_F(DbTest, TransactionRollsBackOnException) {
    Table t(db, "Request");
    try {
        Transaction tx(db);
        t.insert({{"Request_id", "X"}, {"Update_id", 0}});
        {
            Transaction inner(db);
            t.insert({{"Request_id", "Y"}, {"Update_id", 0}});
            inner.commit();
        }
        t.insert({{"Request_id", QString(20, 'z')}});
        tx.commit();
    } catch (const kv::KvError&) {
    }
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(db.transactionDepth(), 0);
    {
        Transaction tx(db);
        t.insert({{"Request_id", "X"}, {"Update_id", 0}});
        try {
            Transaction inner(db);
            t.insert({{"Request_id", "Y"}, {"Update_id", 0}});
            throw kv::KvError("stop");
        } catch (const kv::KvError&) {
        }
        tx.commit();
    }
    EXPECT_EQ(column("select Request_id from Request"), QStringList{"X"});
}

TEST_F(DbTest, Cp1251CaseRulesInSql) {
    EXPECT_EQ(db.scalar("select upper('ґанок їжак єнот іній ёж abc')").toString(), "ҐАНОК ЇЖАК ЄНОТ ІНІЙ ЁЖ ABC");
    EXPECT_EQ(db.scalar("select lower('ҐЇЄІЁ ЛІЦЕЙ Ab')").toString(), "ґїєіё ліцей ab");
    struct Case { const char* text; const char* pattern; bool match; };
    const Case cases[] = {
        {"Ліцей № 5", "%ліцей%5%", true}, {"ліцей 15", "%ЛІЦЕЙ%5%", true}, {"5 ліцей", "%ліцей%5%", false},
        {"Їжак", "ї_ак", true}, {"Їжак", "ї_к", false}, {"50% знижка", "50\\%%", true}, {"50 знижка", "50\\%%", false},
        {"O'Брайен", "%o'б%", true}, {"", "%", true}, {"abc", "", false}, {"a_b", "a\\_b", true}, {"axb", "a\\_b", false},
    };
    for (const auto& c : cases) {
        const QVariant got = db.scalar("select :t like :p escape '\\'", {{"t", QString::fromUtf8(c.text)}, {"p", QString::fromUtf8(c.pattern)}});
        EXPECT_EQ(got.toInt() == 1, c.match) << c.text << " / " << c.pattern;
    }
    EXPECT_EQ(db.scalar("select 'X' like null").isNull(), true);
    EXPECT_EQ(column("select v from (select 'б' v union all select 'А' union all select 'а' union all select 'Б') order by v collate CP1251, v"),
              (QStringList{"А", "а", "Б", "б"}));
}

TEST_F(DbTest, Cp1251CollationFollowsUkrainianAlphabet) {
    // Each pair: the first sorts strictly before the second; case is ignored for the order.
    struct Case { const char* before; const char* after; };
    const Case cases[] = {
        {"Гусак", "Ґанок"}, {"ґанок", "Дуб"}, {"Ґудзик", "ДУБ"}, {"Елка", "Єнот"}, {"єнот", "Жук"},
        {"Ївга", "Йосип"}, {"Ірина", "Їжак"}, {"Иван", "Ірина"}, {"иван", "ІРИНА"}, {"Ї", "й"},
        {"z", "Абрам"}, {"Щука", "Ярема"}, {"Абрам", "Ґ"}, {"Коваль\bІван", "Ковальчук"}, {"Коваль Іван", "Ковальчук"},
        {"ліцей", "Ліцей № 5"}, {"А", "Ба"},
    };
    for (const auto& c : cases) {
        QString a = QString::fromUtf8(c.before).replace("\\b", QChar(8));
        QString b = QString::fromUtf8(c.after);
        const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
        EXPECT_LT(compareCp1251(ua.constData(), int(ua.size()), ub.constData(), int(ub.size())), 0) << c.before << " < " << c.after;
        EXPECT_GT(compareCp1251(ub.constData(), int(ub.size()), ua.constData(), int(ua.size())), 0) << c.after << " > " << c.before;
    }
    const QByteArray x = QString::fromUtf8("їжак").toUtf8(), y = QString::fromUtf8("ЇЖАК").toUtf8();
    EXPECT_NE(compareCp1251(x.constData(), int(x.size()), y.constData(), int(y.size())), 0);  // ties broken by bytes
    EXPECT_EQ(column("select v from (select 'Їжак' v union all select 'Іва' union all select 'Иван' union all select 'Йод' "
                     "union all select 'Єва' union all select 'Ель' union all select 'ґава' union all select 'Гай' "
                     "union all select 'Дим') order by v collate CP1251"),
              (QStringList{"Гай", "ґава", "Дим", "Ель", "Єва", "Иван", "Іва", "Їжак", "Йод"}));
}

TEST_F(DbTest, ReindexBackupAndClose) {
    Table t(db, "Request");
    t.insert({{"Request_id", "K"}, {"Update_id", 3}});
    EXPECT_NO_THROW(db.reindex());
    const QString copy = dir.filePath("copy.sqlite");
    db.backupTo(copy);
    Database other;
    other.openFile(copy);
    EXPECT_EQ(Table(other, "Request").count(), 1);
    EXPECT_EQ(other.tableDef("Request").indexes.size(), 2);
    other.close();
    db.close();
    EXPECT_FALSE(QFile::exists(dir.filePath("kvelor.sqlite-wal")));
    EXPECT_THROW(db.exec("select 1"), kv::KvError);
}

TEST(SqlText, PlaceholdersAndOrderBySkipQuotes) {
    EXPECT_EQ(placeholderNames("select * from t where a=:A and b like :Mask and c=':no' and d=\":no\" and e=:a"),
              (QStringList{"A", "Mask"}));
    EXPECT_EQ(placeholderNames("select '10:00:00'"), QStringList{});
    const QString sql = "select * from r where x='order by' and y=1 Order\n By z";
    EXPECT_EQ(findOrderBy(sql), sql.indexOf("Order\n"));
    EXPECT_EQ(findOrderBy("select border, orders from t"), -1);
}

TEST_F(DbTest, ListQueryLinesAndParameters) {
    Table(db, "Request").insert({{"Request_id", "it's"}, {"Update_id", 0}, {"Faculty_id", "100%"}});
    Table(db, "Request").insert({{"Request_id", "other"}, {"Update_id", 0}, {"Faculty_id", "1000"}});
    ListQuery q(db, {"select * from Request", "where Request_id=", ""});
    q.setLine(2, ":Rid");
    EXPECT_THROW(q.open(), kv::KvError);  // a parameter the text names must be given
    q.setParam("rid", "it's");
    q.open();
    ASSERT_EQ(q.rowCount(), 1);
    EXPECT_EQ(q.current()->value("Faculty_id").toString(), "100%");
    q.setLine(5, "order by Request_id");
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.lines().size(), 6);
    q.setLines({"select * from Request where Faculty_id like :m order by Request_id"});
    q.setParam("m", "100%");
    q.open();
    EXPECT_EQ(q.rowCount(), 2);
    EXPECT_TRUE(q.locate("Request_id", "other"));
    EXPECT_EQ(q.currentIndex(), 1);
    EXPECT_FALSE(q.locate("Request_id", "none"));
    EXPECT_EQ(q.currentIndex(), 1);
    EXPECT_THROW(q.setLine(256, ""), kv::KvError);
}
