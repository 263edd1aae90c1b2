// The archiving of outdated requests: the selection, what is archived and what is deleted, the
// archive names, failures that leave the database as it was, and the wizard window.

#include "exchange_fixture.h"

#include "../platform/paradox/child_process.h"
#include "app/wiring.h"
#include "core/schema.h"
#include "exchange/ptables.h"
#include "platform/paradox/table_writer.h"
#include "platform/text/qt_text.h"
#include "core/mainservices.h"
#include "exchange/cleaner.h"
#include "hierarchy/tree/frmTree.h"
#include "exchange/cleanlib.h"
#include "platform/paradox/paradox_table.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv::exchange;
using kv::exchange::test::Boxes;
using kv::exchange::test::BoxTexts;
using kv::exchange::test::Photo;
using kv::exchange::test::ProgramFolder;
using kv::exchange::test::RecordBox;
using kv::exchange::test::Ts;

namespace {

const QDate kDay(2024, 3, 5);
const QString kNode = ProgramFolder::kSchoolNode;

// Operators: A1 signed by A2, A2 signed by himself, A3 unsigned (and an older row of A1).
// Requests, the date being 5 March 2024:
//   R1 school 7, issued that day, two versions, signed by A1, sent in package 1;
//   R2 school 7, issued before, signed by A1, not sent;
//   R3 school 8, issued before, unsigned, not sent;
//   R4 school 8, issued the day after, signed and sent (packages 2 and 3);
//   R5 school 8, issued before, signed by the unsigned A3, sent in package 2.
// Package 4 is being composed.
class CleanerData {
public:
    CleanerData() {
        kv::sys::setMessageHook(&RecordBox);
        Boxes().clear();
        auto& db = folder.Db();
        auto agent = [&](const char* id, const char* sign, const char* history, const char* pib) {
            db.exec("insert into AGENT (AGENT_ID, SIGN_ID, NODE_ID, PIB, PUBLIC_KEY, HISTORY) values (:a, :s, :n, :p, :k, :h)",
                    {{"a", id}, {"s", sign}, {"n", kNode}, {"p", pib}, {"k", QString(300, QChar('K'))}, {"h", history}});
        };
        auto sign = [&](const char* id, const char* agentId) {
            db.exec("insert into Sign (SIGN_ID, AGENT_ID, SIGN_DATE, SIGN_VALUE) values (:s, :a, :d, :v)",
                    {{"s", id}, {"a", agentId}, {"d", "2024-01-01 10:00:00"}, {"v", QString(128, QChar('0'))}});
        };
        agent("A10000000001", "SA1OLD000001", "1", "Старий");
        agent("A10000000001", "SA1000000001", "0", "Оператор\bПерший\bІ");
        agent("A20000000001", "SA2000000001", "0", "Оператор\bДругий\bІ");
        agent("A30000000001", "Null", "0", "Оператор\bТретій\bІ");
        sign("SA1OLD000001", "A20000000001");
        sign("SA1000000001", "A20000000001");
        sign("SA2000000001", "A20000000001");
        for (int s : {7, 8})
            db.exec("insert into School (School_id, School_date, Nname, History) values (:i, '2003-09-01', :n, '0')",
                    {{"i", s}, {"n", s == 7 ? "Ліцей №7" : "Гімназія №8"}});
        request("R10000000001", 1, 7, "2024-03-05", "RS1000000001", 1, "1");
        request("R10000000001", 2, 7, "2024-03-05", "RS1000000002", 1, "0");
        request("R20000000001", 1, 7, "2024-03-01", "RS2000000001", 0, "0");
        request("R30000000001", 1, 8, "2024-02-01", "", 0, "0");
        request("R40000000001", 1, 8, "2024-03-06", "RS4000000001", 2, "0");
        request("R50000000001", 1, 8, "2023-12-01", "RS5000000001", 2, "0");
        for (const char* s : {"RS1000000001", "RS1000000002", "RS2000000001", "RS4000000001"}) sign(s, "A10000000001");
        sign("RS5000000001", "A30000000001");
        for (int n = 1; n <= 4; ++n)
            db.exec("insert into Pack (Node_out, Pack_num, Sent) values (:n, :p, :s)",
                    {{"n", kNode}, {"p", n}, {"s", n < 4 ? QVariant("2024-01-0" + QString::number(n) + " 10:00:00") : QVariant()}});
        pkcont(1, "R10000000001", 2);
        pkcont(2, "R50000000001", 1);
        pkcont(2, "R40000000001", 1);
        pkcont(3, "R40000000001", 1);
    }
    ~CleanerData() {
        kv::sys::setMessageHook(nullptr);
        archiveHooks() = {};
    }

    void request(const char* id, int update, int school, const char* certificated, const char* sign, int pack,
                 const char* history) {
        auto& db = folder.Db();
        db.exec("insert into Request (Request_id, Update_id, Update_time, School_id, Sign_id, Oper, Okr, Certificated, "
                "Pack_out, History) values (:r, :u, :t, :s, :g, '0', 1, :c, :p, :h)",
                {{"r", id}, {"u", update}, {"t", "2024-01-01 10:00:00"}, {"s", school},
                 {"g", *sign ? QVariant(sign) : QVariant()}, {"c", certificated}, {"p", pack ? QVariant(pack) : QVariant()},
                 {"h", history}});
        for (int a = 1; a <= 2; ++a) {
            const QString anketa = QStringLiteral("%1%2").arg(QString::fromLatin1(id).left(2)).arg(update * 10 + a, 10, 10, QChar('0'));
            db.exec("insert into Anketa (Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, "
                    "Pers_doc_type, Pers_doc_seria, Pers_doc_num, Photo, Payment, History) values "
                    "(:r, :u, :t, :a, '0', :p, '1', '1988-03-04', '1', 'АБ', '654321', :f, '0', :h)",
                    {{"r", id}, {"u", update}, {"t", "2024-01-01 10:00:00"}, {"a", anketa},
                     {"p", a == 1 ? "Яковенко\bЯків\bЯкович" : "Андрієнко\bАнна\bІванівна"}, {"f", Photo(qHash(anketa))},
                     {"h", history}});
        }
    }
    void pkcont(int pack, const char* request, int update) {
        folder.Db().exec("insert into Pkcont (Node_id, Pack_num, Request_id, Update_id, Update_time) values (:n, :p, :r, :u, :t)",
                         {{"n", kNode}, {"p", pack}, {"r", request}, {"u", update}, {"t", "2024-01-01 10:00:00"}});
    }

    QStringList column(const QString& sql) { return folder.Column(sql); }
    // Every row of the tables the archiving touches, as text.
    QStringList snapshot() {
        QStringList out;
        for (const char* t : {"Anketa", "Sign", "Request", "Pkcont", "Pack", "AGENT"}) {
            QSqlQuery q = folder.Db().exec(QStringLiteral("select * from %1 order by 1, 2").arg(t));
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
                out << QString::fromLatin1(t) + ':' + row.join('|');
            }
        }
        return out;
    }
    QString backup() const { return QDir(folder.Path()).filePath("Backup"); }
    QString work() const { return QDir(folder.Path()).filePath("IMPORT/WORK/"); }

    QString archive(const QStringList& ids) {
        EXPECT_TRUE(CopySelection(folder.Db(), ids, {}));
        return ArchiveAndDelete(folder.Db(), work(), backup(), kNode, {}, kDay);
    }

    ProgramFolder folder;
};

QString unpack(const QString& archive, const QString& into) {
    QDir(into).removeRecursively();
    QDir().mkpath(into);
    kv::zip::ZipReader::open(archive.toStdString()).extractAll(into.toStdString());
    return into;
}

kv::paradox::ParadoxTable table(const QString& folder, const char* name) {
    return kv::paradox::ParadoxTable::open(QDir(folder).filePath(QString::fromLatin1(name)).toStdString());
}

QStringList firstColumn(const kv::paradox::ParadoxTable& t, int field = 0) {
    QStringList out;
    for (const auto& row : t) out << QString::fromStdString(row.at(size_t(field)).kind() == kv::paradox::Value::Kind::Bytes
                                                                ? row.at(size_t(field)).asBytes()
                                                                : std::to_string(row.at(size_t(field)).asInt()));
    out.sort();
    return out;
}

} // namespace

TEST(CleanerSelection, EachSettingOfTheTwoBoxes) {
    CleanerData d;
    struct Case {
        bool sign, sended;
        QStringList ids;
    } cases[] = {{true, true, {"R10000000001", "R50000000001"}},
                 {true, false, {"R10000000001", "R20000000001", "R50000000001"}},
                 {false, true, {"R10000000001", "R50000000001"}},
                 {false, false, {"R10000000001", "R20000000001", "R30000000001", "R50000000001"}}};
    for (const Case& c : cases) {
        QStringList got = SelectOutdated(d.folder.Db(), kDay, c.sign, c.sended);
        got.sort();
        EXPECT_EQ(got, c.ids) << c.sign << c.sended;
    }
}

TEST(CleanerArchive, WhatIsArchivedAndWhatGoes) {
    CleanerData d;
    const QStringList agentsBefore = d.column("select AGENT_ID || SIGN_ID from AGENT order by 1");
    const QString path = d.archive({"R10000000001", "R20000000001", "R50000000001"});
    EXPECT_EQ(QFileInfo(path).fileName(), "05032401.zip");

    // Every version and questionnaire of the chosen requests is gone; the others stay.
    EXPECT_EQ(d.column("select distinct Request_id from Request order by 1"), (QStringList{"R30000000001", "R40000000001"}));
    EXPECT_EQ(d.column("select distinct Request_id from Anketa order by 1"), (QStringList{"R30000000001", "R40000000001"}));
    // Request signatures go, operator signatures and operators stay.
    EXPECT_EQ(d.column("select SIGN_ID from Sign order by 1"),
              (QStringList{"RS4000000001", "SA1000000001", "SA1OLD000001", "SA2000000001"}));
    EXPECT_EQ(d.column("select AGENT_ID || SIGN_ID from AGENT order by 1"), agentsBefore);
    EXPECT_EQ(d.column("select Pack_num from Pkcont order by 1"), (QStringList{"2", "3"}));
    // Package 1 carried only archived requests; 2 still carries R4, 4 is being composed.
    EXPECT_EQ(d.column("select Pack_num from Pack order by 1"), (QStringList{"2", "3", "4"}));

    // Info-ZIP accepts the archive, which holds exactly the copies.
    QProcess unzip;
    unzip.start("unzip", {"-t", path});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    QStringList names;
    const auto reader = kv::zip::ZipReader::open(path.toStdString());
    for (const auto& e : reader.list()) names << QString::fromStdString(e.utf8Name());
    names.sort();
    EXPECT_EQ(names, (QStringList{"pAgent.db", "pAgent.mb", "pAnketa.db", "pAnketa.mb", "pPack.db", "pPkCont.db",
                                  "pRequest.db", "pSign.db"}));
    EXPECT_TRUE(QDir(d.work()).entryList({"p*.*"}, QDir::Files).isEmpty());

    const QString out = unpack(path, QDir(d.folder.Path()).filePath("out"));
    const auto request = table(out, "pRequest.db");
    EXPECT_EQ(request.fields().size(), 19u);  // every field of Request
    EXPECT_EQ(firstColumn(request), (QStringList{"R10000000001", "R10000000001", "R20000000001", "R50000000001"}));
    const auto anketa = table(out, "pAnketa.db");
    EXPECT_EQ(anketa.rowCount(), 8u);
    // Field for field: the photo of each questionnaire is the one it had.
    for (const auto& row : anketa) {
        const QString id = QString::fromStdString(row.at(3).asBytes());
        EXPECT_EQ(QByteArray::fromStdString(row.at(13).asBytes()), Photo(qHash(id))) << id.toStdString();
        EXPECT_EQ(kv::text::fromCp1251(QByteArray::fromStdString(row.at(9).asBytes())), "1");
    }
    // The chain: R1 and R2 by A1 (signed by A2, self-signed), R5 by the unsigned A3; R2 stops at A1.
    EXPECT_EQ(firstColumn(table(out, "pSign.db")), (QStringList{"RS1000000001", "RS1000000002", "RS2000000001",
                                                                 "RS5000000001", "SA1000000001", "SA2000000001"}));
    EXPECT_EQ(firstColumn(table(out, "pAgent.db")), (QStringList{"A10000000001", "A20000000001", "A30000000001"}));
    EXPECT_EQ(table(out, "pAgent.db").row(0).at(11).asBytes().size(), 300u);  // the whole public key
    EXPECT_EQ(firstColumn(table(out, "pPkCont.db"), 2), (QStringList{"R10000000001", "R50000000001"}));
    EXPECT_EQ(firstColumn(table(out, "pPack.db"), 1), QStringList{"1"});

#ifdef PXLIB_DUMP
    for (const char* name : {"pAgent", "pSign", "pRequest", "pAnketa", "pPkCont", "pPack"}) {
        const QString db = QDir(out).filePath(QString::fromLatin1(name) + ".db");
        QString mb = QDir(out).filePath(QString::fromLatin1(name) + ".mb");
        if (QFile::exists(mb) && QFileInfo(mb).size() % 4096 == 0) {
            QFile f(mb);
            f.open(QIODevice::Append);
            f.write("", 1);
        }
        if (!QFile::exists(mb)) mb.clear();
        const ChildResult r = runChild({PXLIB_DUMP, db.toStdString(), mb.toStdString(), ""});
        ASSERT_EQ(r.exitCode, 0) << name << r.output;
        const auto ours = kv::paradox::ParadoxTable::open(db.toStdString());
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
                  "N " + std::to_string(ours.rowCount()) + " " + std::to_string(ours.fields().size()));
    }
#endif
}

TEST(CleanerArchive, NamesByDayAndNumber) {
    QTemporaryDir dir;
    struct Case {
        QDate day;
        const char* name;
    } cases[] = {{QDate(2024, 3, 5), "05032401.zip"}, {QDate(1999, 12, 31), "31120101.zip"}, {QDate(2000, 1, 1), "01010001.zip"},
                 {QDate(2110, 11, 9), "091111001.zip"}};
    for (const Case& c : cases) EXPECT_EQ(QFileInfo(MakeArchiveName(dir.path(), c.day)).fileName(), c.name);
    QFile(QDir(dir.path()).filePath("05032401.zip")).open(QIODevice::WriteOnly);
    EXPECT_EQ(QFileInfo(MakeArchiveName(dir.path(), kDay)).fileName(), "05032402.zip");
    for (int n = 2; n <= 99; ++n) QFile(QDir(dir.path()).filePath(QStringLiteral("050324%1.zip").arg(TwoDigits(quint16(n))))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(MakeArchiveName(dir.path(), kDay).isEmpty());
    EXPECT_EQ(TwoDigits(7), "07");
    EXPECT_EQ(TwoDigits(42), "42");
}

// Each failure stops before anything is deleted (or rolls the deletions back) and says why.
TEST(CleanerArchive, AFailureAtEachStepLeavesTheDatabaseAsItWas) {
    struct Case {
        const char* what;
        std::function<void(CleanerData&, QString& backup)> arrange;
        QString message;
    };
    const Case cases[] = {
        {"no backup folder",
         [](CleanerData& d, QString& backup) {
             QFile(QDir(d.folder.Path()).filePath("file")).open(QIODevice::WriteOnly);
             backup = QDir(d.folder.Path()).filePath("file/Backup");
         },
         MsgNoFolder("")},
        {"numbers used",
         [](CleanerData&, QString& backup) {
             QDir().mkpath(backup);
             for (int n = 1; n <= 99; ++n)
                 QFile(QDir(backup).filePath(QStringLiteral("050324%1.zip").arg(TwoDigits(quint16(n))))).open(QIODevice::WriteOnly);
         },
         MsgArchiveNumbersUsed()},
        {"zip fails",
         [](CleanerData&, QString&) {
             archiveHooks().beforeZip = [](const QString& temp) { QFile::remove(QDir(temp).filePath("pRequest.db")); };
         },
         ""},
        {"damaged archive",
         [](CleanerData&, QString&) {
             archiveHooks().afterZip = [](const QString& archive) {
                 QFile f(archive);
                 f.open(QIODevice::ReadWrite);
                 QByteArray b = f.readAll();
                 for (int i = 200; i < 260; ++i) b[i] = char(b[i] ^ 0x5a);
                 f.seek(0);
                 f.write(b);
             };
         },
         MsgArchiveCheckFailed("")},
        {"read-back mismatch",
         [](CleanerData&, QString&) {
             archiveHooks().afterZip = [](const QString& archive) {
                 // An archive of the same names whose pRequest has no rows.
                 QTemporaryDir tmp;
                 unpack(archive, tmp.path());
                 kv::paradox::writeTable(QDir(tmp.path()).filePath("pRequest.db").toStdString(),
                                         ParadoxFields(kv::core::schema::FindTable("Request")->def), 0, {});
                 kv::zip::ZipWriter w;
                 for (const QString& n : ArchiveFileNames()) w.addFile(QDir(tmp.path()).filePath(n).toStdString(), n.toStdString());
                 w.write(archive.toStdString());
             };
         },
         MsgArchiveCheckFailed("")},
        {"failing deletion",
         [](CleanerData& d, QString&) {
             d.folder.Db().exec("create trigger NoPkcontDelete before delete on Pkcont begin select raise(abort, 'locked'); end");
         },
         "locked"},
    };
    for (const Case& c : cases) {
        CleanerData d;
        QString backup = d.backup();
        c.arrange(d, backup);
        const QStringList before = d.snapshot();
        const QStringList backupsBefore = QDir(backup).entryList(QDir::Files);
        ASSERT_TRUE(CopySelection(d.folder.Db(), {"R10000000001", "R50000000001"}, {}));
        try {
            ArchiveAndDelete(d.folder.Db(), d.work(), backup, kNode, {}, kDay);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const kv::KvError& e) {
            const QString head = c.message.section('"', 0, 0);
            EXPECT_TRUE(e.message().contains(head)) << c.what << ": " << e.message().toStdString();
        }
        EXPECT_EQ(d.snapshot(), before) << c.what;
        if (QString(c.what) != "failing deletion") EXPECT_EQ(QDir(backup).entryList(QDir::Files), backupsBefore) << c.what;
        archiveHooks() = {};
    }
}

TEST(CleanerArchive, ARequestThatCannotBeCopiedLeavesTheSelection) {
    CleanerData d;
    // A work table that refuses the questionnaires of R5.
    std::vector<QString> errors;
    CleanerEvents events;
    events.error = [&](const QString& m) { errors.push_back(m); };
    ASSERT_TRUE(CreateTempTables(d.folder.Db()));
    d.folder.Db().exec("create temp trigger NoR5 before insert on pAnketa when new.Request_id = 'R50000000001' "
                       "begin select raise(abort, 'no'); end");
    QString msg;
    EXPECT_TRUE(ArchiveRequest(d.folder.Db(), "R10000000001", msg));
    EXPECT_FALSE(ArchiveRequest(d.folder.Db(), "R50000000001", msg));
    EXPECT_EQ(msg, MsgCopyFailed("анкети"));
    EXPECT_EQ(msg, "Невдалося скопіювати анкети. \n\rВарто повторити дану операцію для помилкового замовлення ще раз.");
    EXPECT_EQ(d.column("select distinct Request_id from temp.pRequest"), QStringList{"R10000000001"});
    const QString path = ArchiveAndDelete(d.folder.Db(), d.work(), d.backup(), kNode, events, kDay);
    EXPECT_EQ(d.column("select count(*) from Request where Request_id = 'R50000000001'"), QStringList{"1"});
    EXPECT_EQ(d.column("select count(*) from Anketa where Request_id = 'R50000000001'"), QStringList{"2"});
    EXPECT_EQ(d.column("select count(*) from Sign where SIGN_ID = 'RS5000000001'"), QStringList{"1"});
    EXPECT_TRUE(QFile::exists(path));
}

// ---- the wizard

namespace {

struct Wizard {
    explicit Wizard(CleanerData& d) {
        w.BackupFolder = d.backup();
        w.TempFolder = d.work();
        QDir().mkpath(w.TempFolder);
        w.ShowStep(0);
        w.show();
        w.dtpBefore->setDate(kDay);
    }
    QStringList column(QStandardItemModel* m, int c = 0) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) out << m->item(r, c)->text();
        return out;
    }
    TfrmCleaner w;
};

void grab(QWidget& w, const char* name) {
    QDir().mkpath(KV_BUILD_DIR "/tests/output");
    w.grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/%1.png").arg(name));
}

} // namespace

TEST(CleanerWindow, StepsListsAndRemovals) {
    CleanerData d;
    Wizard z(d);
    EXPECT_EQ(z.w.windowTitle(), "Видаленя застарілої  інформації");
    EXPECT_EQ(z.w.lblHeader->text(), "Крок 1 з 3: встановлення умов вибору замовлень");
    EXPECT_FALSE(z.w.sbtnPrev->isEnabled());
    EXPECT_TRUE(z.w.chbWithSign->isChecked());
    EXPECT_TRUE(z.w.chbWithSended->isChecked());
    grab(z.w, "cleaner_step1");
    z.w.chbWithSended->setChecked(false);
    z.w.NextClick();
    ASSERT_EQ(z.w.Step(), 1);
    EXPECT_EQ(z.w.lblHeader->text(), "Крок 2 з 3: перегляд вибраного списку замовлень");
    EXPECT_EQ(z.w.lblInfo->text(), "Всього замовлень: 3");
    EXPECT_FALSE(z.w.ImgLeft->isVisible());
    EXPECT_EQ(z.column(z.w.qrResSchool, 1), (QStringList{"Гімназія №8", "Ліцей №7"}));
    EXPECT_EQ(z.w.lblSchoolCnt->text(), "Всього НЗ: 2");
    EXPECT_EQ(z.column(z.w.qrResRequest), QStringList{"R50000000001"});
    EXPECT_EQ(z.w.lblRequest->text(), "Замовлень у вибраного НЗ: 1");
    EXPECT_EQ(z.column(z.w.qrResAnketa), (QStringList{"Андрієнко Анна Іванівна", "Яковенко Яків Якович"}));
    grab(z.w, "cleaner_step2");

    // The detail lists follow the institution 500 ms after the last move, once.
    const int before = z.w.requestReloads;
    z.w.grdSchool->setCurrentIndex(z.w.qrResSchool->index(1, 0));
    z.w.grdSchool->setCurrentIndex(z.w.qrResSchool->index(0, 0));
    z.w.grdSchool->setCurrentIndex(z.w.qrResSchool->index(1, 0));
    EXPECT_EQ(z.column(z.w.qrResRequest), QStringList{"R50000000001"});
    EXPECT_TRUE(z.w.trSchool->isActive());
    EXPECT_EQ(z.w.trSchool->interval(), 500);
    QTest::qWait(700);
    EXPECT_EQ(z.w.requestReloads, before + 1);
    EXPECT_EQ(z.column(z.w.qrResRequest), (QStringList{"R10000000001", "R20000000001"}));

    // Removing a request, then an institution; the count of the date selection stays.
    z.w.grdRequest->setCurrentIndex(z.w.qrResRequest->index(1, 0));
    QTest::qWait(700);
    z.w.DeleteRequestClick();
    EXPECT_EQ(d.column("select distinct Request_id from temp.pRequest order by 1"), (QStringList{"R10000000001", "R50000000001"}));
    EXPECT_EQ(z.w.lblInfo->text(), "Всього замовлень: 3");
    z.w.grdSchool->setCurrentIndex(z.w.qrResSchool->index(0, 0));
    QTest::qWait(700);
    z.w.DeleteSchoolClick();
    EXPECT_EQ(z.column(z.w.qrResSchool, 1), QStringList{"Ліцей №7"});
    EXPECT_TRUE(z.w.sbtnNext->isEnabled());
    z.w.DeleteSchoolClick();
    EXPECT_EQ(z.w.lblSchoolCnt->text(), "Всього НЗ: 0");
    EXPECT_FALSE(z.w.sbtnNext->isEnabled());
    EXPECT_FALSE(z.w.sbtnDeleteSchool->isEnabled());
    EXPECT_FALSE(z.w.sbtnDeleteRequest->isEnabled());
    EXPECT_EQ(z.w.lblInfo->text(), "Всього замовлень: 3");

    // "< Назад" drops the copies.
    z.w.PrevClick();
    EXPECT_EQ(z.w.Step(), 0);
    EXPECT_FALSE(z.w.TempTablesCreated);
    EXPECT_FALSE(TempTablesExist(d.folder.Db()));
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('\n').toStdString();
}

TEST(CleanerWindow, ArchivingBackAndForwardAgainAndEsc) {
    CleanerData d;
    Wizard z(d);
    QTest::keyClick(&z.w, Qt::Key_Escape);
    EXPECT_FALSE(z.w.isVisible());  // Esc on step 1
    z.w.show();
    z.w.NextClick();
    ASSERT_EQ(z.w.Step(), 1);
    z.w.NextClick();
    ASSERT_EQ(z.w.Step(), 2) << BoxTexts().join('\n').toStdString();
    const QString first = z.w.ArchiveName;
    const QDate today = QDate::currentDate();
    EXPECT_EQ(QFileInfo(first).fileName(), today.toString("ddMM") + TwoDigits(quint16(std::abs(today.year() - 2000))) + "01.zip");
    EXPECT_EQ(z.w.lblHeader->text(), "Крок 3 з 3: операція видалення замовлень завершена");
    EXPECT_EQ(z.w.lblInfo->text(), "Назва сформованого файла: \"" + QDir::toNativeSeparators(first) + "\"");
    EXPECT_FALSE(z.w.sbtnCancel->isEnabled());
    EXPECT_EQ(z.w.sbtnNext->text(), "Закрити");
    grab(z.w, "cleaner_step3");
    QTest::keyClick(&z.w, Qt::Key_Escape);
    EXPECT_TRUE(z.w.isVisible());  // Esc does nothing on step 3

    const QStringList after = d.snapshot();
    z.w.PrevClick();
    ASSERT_EQ(z.w.Step(), 1);
    EXPECT_EQ(z.column(z.w.qrResSchool, 1), (QStringList{"Гімназія №8", "Ліцей №7"}));
    z.w.NextClick();
    ASSERT_EQ(z.w.Step(), 2);
    EXPECT_NE(z.w.ArchiveName, first);
    EXPECT_TRUE(z.w.ArchiveName.endsWith("02.zip"));
    EXPECT_EQ(d.snapshot(), after);
    EXPECT_EQ(kv::zip::ZipReader::open(z.w.ArchiveName.toStdString()).list().size(), 8u);
    z.w.NextClick();  // "Закрити"
    EXPECT_FALSE(z.w.isVisible());
    EXPECT_FALSE(TempTablesExist(d.folder.Db()));
}

TEST(CleanerWindow, MissingWorkFolderKeepsTheWizardClosed) {
    CleanerData d;
    QFile(QDir(d.folder.Path()).filePath("file")).open(QIODevice::WriteOnly);
    RunCleaner(d.backup(), QDir(d.folder.Path()).filePath("file/WORK"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes().front().second, MsgNoFolder(QDir(d.folder.Path()).filePath("file/WORK")));
    EXPECT_EQ(MsgNoFolder("X"), "Невдалося створити папку \"X\"\r\nОперацію видалення перервано. Спробуйте повторити ще раз.");
}

TEST(CleanerWiring, TheMainWindowCommandRunsTheWizardWithBackupAndWork) {
    CleanerData d;
    kv::app::ConnectWindows();
    EXPECT_TRUE(bool(kv::core::mainServices().clearBase));
    QString backup, temp;
    kv::app::ClearBase(nullptr, [&](const QString& b, const QString& t, QWidget*) {
        backup = b;
        temp = t;
    });
    EXPECT_EQ(backup, kv::core::AppDir + "/Backup");
    EXPECT_EQ(temp, kv::core::ImportWorkDir);
    EXPECT_TRUE(temp.endsWith("IMPORT/WORK"));

    // After the wizard the open tree window's request list is opened again.
    {
        auto tree = std::make_unique<kv::hierarchy::TfmTree>();
        ASSERT_EQ(kv::hierarchy::fmTree, tree.get());
        tree->RequestList().close();
        bool ran = false;
        kv::app::ClearBase(nullptr, [&](const QString&, const QString&, QWidget*) {
            ran = true;
            EXPECT_FALSE(tree->RequestList().isOpen());
        });
        EXPECT_TRUE(ran);
        EXPECT_TRUE(tree->RequestList().isOpen());
    }
    EXPECT_EQ(kv::hierarchy::fmTree, nullptr);
}

TEST(CleanerWindow, AFailingDeletionIsShownAndTheWizardStaysOnStep2) {
    CleanerData d;
    d.folder.Db().exec("create trigger NoPkcontDelete before delete on Pkcont begin select raise(abort, 'locked'); end");
    Wizard z(d);
    z.w.NextClick();
    const QStringList before = d.snapshot();
    z.w.NextClick();
    EXPECT_EQ(z.w.Step(), 1);
    EXPECT_EQ(BoxTexts(), QStringList{"locked"});
    EXPECT_EQ(d.snapshot(), before);
    EXPECT_TRUE(z.w.pnlBottom->isEnabled());
    EXPECT_TRUE(z.w.sbtnNext->isEnabled());
    // Esc on step 2 closes the wizard and drops the copies.
    QTest::keyClick(&z.w, Qt::Key_Escape);
    EXPECT_FALSE(z.w.isVisible());
    EXPECT_FALSE(TempTablesExist(d.folder.Db()));
}
