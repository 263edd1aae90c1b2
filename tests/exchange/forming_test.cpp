// Forming request packages end to end at an institution under a district and a region, read back
// by independent readers and by the receiving side, and the failures that must leave everything
// as it was.

#include "exchange_fixture.h"

#include "../platform/paradox/child_process.h"
#include "crypto/component/Cryptography.h"
#include "crypto/records/package_sign_source.h"
#include "crypto/records/record_checks.h"
#include "core/dialogs.h"
#include "requests/requeststatus.h"
#include "exchange/packformat.h"
#include "exchange/ptables.h"
#include "platform/paradox/paradox_table.h"
#include "platform/text/qt_text.h"

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv::exchange;
using namespace kv::exchange::test;

namespace {

// Standard error is merged into the result, so a failing tool's message shows up in the
// comparison. Blank lines are dropped, which lets a listing such as that of unzip -Z1 be compared
// directly with a list of names.
QStringList run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Every file below a folder with its bytes, for "left as it was".
std::map<QString, QByteArray> snapshot(const QString& folder) {
    // Keys are paths relative to the folder, so two different folders compare equal when they hold
    // the same files with the same bytes. Empty subfolders leave no trace in the map, and a folder
    // that does not exist gives an empty one.
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[QDir(folder).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

// Turns one value into text for comparison. The field name is matched without regard to case, and
// null, an unhandled kind and an absent field each give their own marker, so a mismatch shows
// which of them occurred.
QString cell(const kv::paradox::ParadoxTable& t, size_t row, const char* field) {
    const auto& fields = t.fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (QString::fromStdString(fields[i].name).compare(QString::fromLatin1(field), Qt::CaseInsensitive) == 0) {
            const auto& v = t.row(row)[i];
            if (v.isNull()) return QStringLiteral("<null>");
            // Text is stored as CP1251 bytes, so it is decoded before comparison with Unicode
            // literals. Binary values share this kind, which is why the photo check further down
            // goes to the raw bytes instead.
            if (v.kind() == kv::paradox::Value::Kind::Bytes) return kv::text::fromCp1251(QByteArray::fromStdString(v.asBytes()));
            if (v.kind() == kv::paradox::Value::Kind::Int) return QString::number(v.asInt());
            return QStringLiteral("<value>");
        }
    return QStringLiteral("<no field>");
}

// Row order is kept, so comparing a column with a list checks the order of the rows as well as
// their contents.
QStringList columnOf(const kv::paradox::ParadoxTable& t, const char* field) {
    QStringList out;
    for (size_t r = 0; r < t.rowCount(); ++r) out << cell(t, r, field);
    return out;
}

} // namespace

class Forming : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorded boxes and the prepared answer are shared between tests, so both are reset
        // here. Yes is the default answer, and a test that wants a refusal has to set No itself.
        Boxes().clear();
        BoxAnswer() = QMessageBox::Yes;
        kv::sys::setMessageHook(RecordBox);
        folder = std::make_unique<ProgramFolder>();
        folder->BuildHierarchy();
        folder->AddInstitution();
        // With four packages already sent, the one being composed is number 5, the number that the
        // file names and queries in the tests rely on.
        folder->SentPackages(4);
    }
    void TearDown() override {
        // A test may install hooks that capture its local variables by reference. Those locals are
        // gone by now, so the hooks must be dropped before anything can call them again.
        formingHooks() = {};
        kv::sys::setMessageHook(nullptr);
        folder.reset();
    }

    // Request R1 of type 2 with two change blocks (the second changes one questionnaire and
    // cancels another), request R2 of type 11; all three versions in the package being composed.
    void composeTypicalPackage() {
        auto& f = *folder;
        // Each block goes through the same three steps: add, sign, put into the package. SignBlock
        // returns the time of the signed version, and PutIntoPack needs that time to pick the
        // version. The zero given for the third questionnaire is read back later as a null Photo.
        f.AddBlock("REQ000000001", 0, 2,
                   {{"ANK000000001", "Коваль\bІван\bПетрович", "0", 20 * 1024, "Гуртожиток 2"},
                    {"ANK000000002", "Шевченко\bОлена\bІванівна"},
                    {"ANK000000003", "Бондар\bПетро\bОлегович", "0", 0}});
        t1 = f.SignBlock("REQ000000001", 0);
        f.PutIntoPack("REQ000000001", 0, t1);
        // The marks "1" and "2" are the change and the cancellation. They come back in the Oper
        // column after the three zeros of the first block.
        f.AddBlock("REQ000000001", 1, 2,
                   {{"ANK000000001", "Коваль\bІван\bПетрович", "1"}, {"ANK000000002", "Шевченко\bОлена\bІванівна", "2"}},
                   ProgramFolder::kSchoolId, "1");
        t2 = f.SignBlock("REQ000000001", 1);
        f.PutIntoPack("REQ000000001", 1, t2);
        f.AddBlock("REQ000000002", 0, 11, {{"ANK000000004", "Мельник\bАнна\bЮріївна"}});
        t3 = f.SignBlock("REQ000000002", 0);
        f.PutIntoPack("REQ000000002", 0, t3);
    }

    QString exportName(int n) { return QDir(kv::core::ExportDir).filePath(kv::core::MakePackFileName(kv::core::CurrentNodeId, n)); }

    std::unique_ptr<ProgramFolder> folder;
    // Signing times of the three versions, kept because the signed texts are rebuilt from them
    // when the signatures are verified.
    QDateTime t1, t2, t3;
};

TEST_F(Forming, NewPackageEndToEnd) {
    composeTypicalPackage();
    TestFormingUi ui(*folder);
    // The volumes as the check sees them, before encryption.
    QString plainDir = QDir(folder->Path()).filePath("plain");
    QDir().mkpath(plainDir);
    struct CopyingUi : TestFormingUi {
        using TestFormingUi::TestFormingUi;
        QString to;
        // The volumes are copied before the base class gives its verdict, so the capture does not
        // influence the result. File names are kept because the copies are later compared by name
        // with the decrypted files.
        int CheckArchive(const QString& fileName) override {
            for (const QString& v : PackVolumes(QFileInfo(fileName).absolutePath(), fileName))
                QFile::copy(v, QDir(to).filePath(QFileInfo(v).fileName()));
            return TestFormingUi::CheckArchive(fileName);
        }
    } copying(*folder);
    // This has to be set before forming starts: an empty path would make QDir point at the current
    // directory, and the copies would land there.
    copying.to = plainDir;
    // Both start at 0, which is no valid outcome here, so a hook that is not called fails the
    // expectations of 5 and 6 below.
    int refreshedSent = 0, refreshedNew = 0;
    formingHooks().refreshSentPack = [&](int n) { refreshedSent = n; };
    formingHooks().refreshNewPack = [&](int n) { refreshedNew = n; };

    ASSERT_TRUE(FormNewPack(folder->Dm(), copying)) << BoxTexts().join('|').toStdString();
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(copying.signCaptions, QStringList{"Підписати"});

    // Package 5 sent, 6 composing, and the dialog reads right.
    EXPECT_EQ(folder->Column("select Pack_num || ':' || (Sent is not null) || ':' || ifnull(Sign_out, '-') from Pack "
                             "where Pack_num >= 5 order by Pack_num")
                  .mid(1),
              QStringList{"6:0:-"});
    // The sending time and the signature id differ from run to run, so only their presence is
    // checked here. Their values are verified against the package at the end of the test.
    EXPECT_EQ(folder->Column("select count(*) from Pack where Pack_num=5 and Sent is not null and Sign_out is not null"),
              QStringList{"1"});
    EXPECT_EQ(NewPackNumber, 6);
    EXPECT_EQ(refreshedSent, 5);
    EXPECT_EQ(refreshedNew, 6);
    ASSERT_EQ(copying.shown.size(), 1u);
    EXPECT_EQ(copying.shown[0].number, 5);
    EXPECT_EQ(copying.shown[0].fileName, QDir(kv::core::ExportDir).filePath("SCHO___5.rkv"));
    EXPECT_EQ(copying.shown[0].location, kv::core::ExportDir);
    EXPECT_FALSE(QDir(kv::core::ExportWorkDir).exists());
    // The package is named SCHO___5.rkv, but what lies on disk is its volume SCHO___5.001. Listing
    // the whole folder also proves that no intermediate archive was left beside it.
    EXPECT_EQ(QDir(kv::core::ExportDir).entryList(QDir::Files), QStringList{"SCHO___5.001"});

    // Info-ZIP reads the plain volume and lists the entries in the package's order.
    const QString plain = QDir(plainDir).filePath("SCHO___5.001");
    int rc = -1;
    // The -t option makes unzip read every entry and check its CRC without extracting anything.
    run("unzip", {"-tq", plain}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run("unzip", {"-Z1", plain}), PackEntries());

    // Decrypted, the package is the same bytes; the main window's check accepts it.
    const QString decoded = QDir(folder->Path()).filePath("decoded");
    QDir().mkpath(decoded);
    kv::crypto::TCrypto crypto;
    ASSERT_TRUE(crypto.DecodeArchive(exportName(5), decoded, copying.password));
    // Equal snapshots mean that encryption and decryption returned the same file names and the
    // same bytes, so the checks below can go on with the plain copy.
    EXPECT_EQ(snapshot(decoded), snapshot(plainDir));
    copying.checkResult = -1;

    // The unpacked tables hold exactly the rows of the package.
    const QString unpacked = QDir(folder->Path()).filePath("unpacked");
    QDir().mkpath(unpacked);
    run("unzip", {"-q", plain, "-d", unpacked}, &rc);
    ASSERT_EQ(rc, 0);
    auto table = [&](const char* name) {
        return kv::paradox::ParadoxTable::open(QDir(unpacked).filePath(QString::fromLatin1(name)).toStdString());
    };
    const auto req = table("pRequest.db");
    // Both versions of the first request are present, followed by the second request. The
    // signature loop below relies on this order, since it picks t1, t2 or t3 by row index.
    EXPECT_EQ(columnOf(req, "Request_id"), QStringList({"REQ000000001", "REQ000000001", "REQ000000002"}));
    EXPECT_EQ(columnOf(req, "Okr"), QStringList({"2", "2", "11"}));
    const auto ank = table("pAnketa.db");
    // Six rows come from blocks of three, two and one questionnaires. The first two ids appear
    // twice because the change block carries its own rows and does not replace the earlier ones.
    EXPECT_EQ(columnOf(ank, "Anketa_id"),
              QStringList({"ANK000000001", "ANK000000002", "ANK000000003", "ANK000000001", "ANK000000002", "ANK000000004"}));
    EXPECT_EQ(columnOf(ank, "Oper"), QStringList({"0", "0", "0", "1", "2", "0"}));
    EXPECT_EQ(cell(ank, 0, "HostelNumber"), "Гуртожиток 2");
    EXPECT_EQ(cell(ank, 2, "Photo"), "<null>");
    // Compared as raw bytes, because cell() would decode the picture as text. The expected picture
    // is generated again from the questionnaire's id.
    EXPECT_EQ(ank.row(5)[13].asBytes(), Photo(qHash(QString("ANK000000004"))).toStdString());
    const auto school = table("pSchool.db");
    EXPECT_EQ(columnOf(school, "Nname"), QStringList({"Ліцей №7"}));
    EXPECT_EQ(columnOf(school, "Resp_phone"), QStringList({"044123456789"}));
    EXPECT_EQ(columnOf(table("pFaculty.db"), "Fname"), QStringList({"Старий факультет", "Природничий", "Гуманітарний"}));
    EXPECT_EQ(table("pPkcont.db").rowCount(), 3u);
    const auto pack = table("pPack.db");
    ASSERT_EQ(pack.rowCount(), 1u);
    EXPECT_EQ(cell(pack, 0, "Node_out"), ProgramFolder::kSchoolNode);
    EXPECT_EQ(cell(pack, 0, "Pack_num"), "5");
    // Joining the two cells checks both at once: neither the receiving node nor its signature is
    // filled in when a package is sent.
    EXPECT_EQ(cell(pack, 0, "Sign_in") + cell(pack, 0, "Node_in"), "<null><null>");
    EXPECT_EQ(columnOf(table("pNode.db"), "Node_Id"),
              QStringList({ProgramFolder::kDistrict, ProgramFolder::kRegion, ProgramFolder::kSchoolNode}));
    EXPECT_EQ(columnOf(table("pAgent.db"), "AGENT_ID"),
              QStringList({ProgramFolder::kDistrictAdmin, ProgramFolder::kRegionAdmin, ProgramFolder::kSchoolAdmin}));
    // Six node and operator signatures, three requests, the package's own.
    EXPECT_EQ(table("pSign.db").rowCount(), 10u);

    // pxlib reads every table and its values (raw bytes; a .MB of a whole number of 4096-byte
    // blocks gets one byte more, which pxlib needs).
    for (const auto& layout : PTables()) {
        SCOPED_TRACE(layout.def.fileName.toStdString());
        const QString db = QDir(unpacked).filePath(layout.def.fileName);
        const QString base = QFileInfo(db).completeBaseName();
        // Not every table has a memo file or an index. A path that does not exist is cleared below
        // and passed to the dump program as an empty argument.
        QString mb = QDir(unpacked).filePath(base + ".mb"), px = QDir(unpacked).filePath(base + ".px");
        if (QFile::exists(mb)) {
            // The padding is done on a copy, so the .mb that ParadoxTable opens further down keeps
            // its length. The copy has one name for all tables, and QFile::copy does not
            // overwrite, so the previous one is removed first.
            const QString copy = QDir(unpacked).filePath("pxlib.mb");
            QFile::remove(copy);
            QFile::copy(mb, copy);
            if (QFileInfo(copy).size() % 4096 == 0) {
                QFile f(copy);
                f.open(QIODevice::Append);
                // Writes the terminating zero of the empty literal as one byte. A file of 8192
                // bytes becomes 8193, while one of 5000 bytes is not touched.
                f.write("", 1);
            }
            mb = copy;
        } else {
            mb.clear();
        }
        if (!QFile::exists(px)) px.clear();
        const ChildResult out = runChild({PXLIB_DUMP, db.toStdString(), mb.toStdString(), px.toStdString()});
        ASSERT_EQ(out.exitCode, 0) << out.output;
        const auto ours = kv::paradox::ParadoxTable::open(db.toStdString());
        // The first line of the dump holds the row and field counts, so a table with 3 rows must
        // start with "N 3 " and its number of fields.
        EXPECT_EQ(out.output.substr(0, out.output.find('\n')),
                  "N " + std::to_string(ours.rowCount()) + " " + std::to_string(ours.fields().size()));
        // Every text, memo and blob value of ours is in pxlib's dump as its bytes.
        for (const auto& row : ours)
            for (const auto& v : row)
                if (v.kind() == kv::paradox::Value::Kind::Bytes)
                    EXPECT_NE(out.output.find("S " + QByteArray::fromStdString(v.asBytes()).toHex().toStdString() + "\n"),
                              std::string::npos);
    }

    // Pack.ini names the package and its signature.
    QFile ini(QDir(unpacked).filePath("Pack.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Lines are read with value(), which gives an empty string past the end, so a file that is too
    // short fails the comparisons instead of stopping the program.
    const QStringList iniLines = QString::fromLatin1(ini.readAll()).split("\r\n");
    const QString signOut = folder->Column("select Sign_out from Pack where Pack_num=5").value(0);
    EXPECT_EQ(iniLines.value(0), "[PACK]");
    EXPECT_EQ(iniLines.value(1), "num=5");
    EXPECT_EQ(iniLines.value(3), "node=" + ProgramFolder::kSchoolNode);
    EXPECT_EQ(iniLines.value(4), "sendagent=" + ProgramFolder::kSchoolAdmin);
    EXPECT_EQ(iniLines.value(5), "fname=SCHO___5.rkv");
    EXPECT_EQ(iniLines.value(6), "signout=" + signOut);

    // From the package alone every request, operator and node verifies, and Sign_out covers the
    // text rebuilt from pPack and pRequest.
    using namespace kv::crypto::records;
    // This source is built on the unpacked folder alone and supplies everything the checks look
    // up, so the institution's database takes no part in them.
    PackageSignSource source(unpacked);
    auto signOf = [&](int r) { return cell(req, size_t(r), "Sign_id"); };
    for (int r = 0; r < 3; ++r) {
        // Only the middle row is a second version, so it alone has update number 1. The times are
        // the ones returned at signing, not values read from the package.
        const QDateTime time = r == 0 ? t1 : r == 1 ? t2 : t3;
        TSignedRequest s{{cell(req, size_t(r), "Request_id"), r == 1 ? 1 : 0, time}, signOf(r), "заявка"};
        EXPECT_TRUE(CheckRequestSign(s, source, source, true)) << r;
    }
    const auto agents = table("pAgent.db");
    for (size_t r = 0; r < agents.rowCount(); ++r)
        EXPECT_TRUE(CheckAgentSign(cell(agents, r, "AGENT_ID"), cell(agents, r, "SIGN_ID"), "x", source, true));
    const auto nodes = table("pNode.db");
    for (size_t r = 0; r < nodes.rowCount(); ++r)
        EXPECT_TRUE(CheckNodeSign(cell(nodes, r, "Node_Id"), cell(nodes, r, "Sign_id"), "x", source));
    const auto signRow = source.SignRow(signOut);
    ASSERT_TRUE(signRow.has_value());
    const QDateTime sent = [&] {
        // The timestamp counts milliseconds with 1 January of year 1 as day 1, hence the minus
        // one. One full day plus 3,600,000 ms gives day 1, so 0 days are added, and the remainder
        // is 01:00 on that first date.
        const auto& v = pack.row(0)[2];
        return QDateTime(QDate(1, 1, 1).addDays(v.asTimestampMs() / kv::paradox::kMsPerDay - 1),
                         QTime::fromMSecsSinceStartOfDay(int(v.asTimestampMs() % kv::paradox::kMsPerDay)));
    }();
    EXPECT_EQ(iniLines.value(2), "created=" + PackTimeText(sent));
    // The requests must be listed in the order of the package's rows, with the exact signing
    // times, because the signature covers the whole text.
    const QString text = PackageText(ProgramFolder::kSchoolNode, 5, sent,
                                     {{"REQ000000001", 0, t1}, {"REQ000000001", 1, t2}, {"REQ000000002", 0, t3}});
    // The signature was made over CP1251 bytes, so the text is converted first. The same text in
    // another encoding would not verify.
    EXPECT_TRUE(VerifyWithSignerKey(kv::text::toCp1251(text), folder->KeyOf(ProgramFolder::kSchoolAdmin).publicKey,
                                    signRow->SignValue));
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();
}

namespace {

// Answers the next password dialog of the main window's check or receipt.
void answerPassword(const QString& password) {
    // The call that opens the dialog blocks until it closes, so the answer is queued beforehand
    // and runs inside the dialog's own event loop. Call this once for each expected dialog, just
    // before the code that opens it.
    QTimer::singleShot(0, [password] {
        auto* d = qobject_cast<kv::core::TfrmPassword*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->txtPassword->setText(password);
        d->buttonOk->click();
    });
}

} // namespace

class FormingFailures : public Forming {
protected:
    QStringList database() {
        // In SQL, joining anything with null gives null, so the nullable columns get a '-' to keep
        // the rest of the row visible. Sorting makes the result independent of storage order.
        QStringList out;
        for (const char* sql : {"select Node_out || Pack_num || ifnull(Sent, '-') || ifnull(Sign_out, '-') from Pack order by 1",
                                "select SIGN_ID from Sign order by 1",
                                "select Request_id || Update_id || Update_time || ifnull(Sign_id, '-') || ifnull(Pack_out, '-') from Request order by 1",
                                "select Anketa_id || Update_time from Anketa order by 1",
                                "select Request_id || Pack_num from Pkcont order by 1"})
            out << folder->Column(QString::fromLatin1(sql));
        return out;
    }
    void foreignFiles() {
        for (const char* name : {"SCHO___4.001", "SCHO___4.002", "SCHO.akv", "notes.txt"}) {
            QFile f(QDir(kv::core::ExportDir).filePath(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
            // Each file contains its own name, so a snapshot notices a file that was overwritten
            // or swapped as well as one that was removed.
            f.write(name);
        }
    }
};

TEST_F(FormingFailures, LeaveEverythingAsItWas) {
    composeTypicalPackage();
    foreignFiles();
    // Builds the caption expected in the message box from the stored row, converting the values to
    // their typed form first. The group is set to the altered one because the first case changes
    // it in the database. The unsigned case leaves the row alone, so its text puts 11-А back.
    const QString caption3 = [&] {
        QSqlQuery q = folder->Db().exec("select * from Request where Request_id='REQ000000002'");
        q.next();
        QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            if (const auto* f = folder->Db().tableDef("Request").field(r.fieldName(i))) r.setValue(i, kv::db::fromStored(*f, r.value(i)));
        r.setValue("Group_name", "11-Б");
        return kv::requests::GetRequestCaption(r, true);
    }();
    struct Case {
        const char* name;
        const char* sql;  // what is broken
        // Prepares a fault on the dialog side. It may be empty, in which case the loop skips it
        // and the SQL alone causes the failure.
        std::function<void(TestFormingUi&)> ui;
        QStringList boxes;
    };
    // Cases whose fault lies in the archive or the password use "select 1", which changes nothing
    // in the database. The boxes must match in number and order: the broken chain reports the
    // operator first and then the node that depends on it.
    const Case cases[] = {
        {"a request signature that does not verify, at the third request",
         "update Request set Group_name='11-Б' where Request_id='REQ000000002'", {},
         // The name of the institution's first row in key order, as the box has always read it.
         {"Підпис заявки \"НЗ: Стара назва\n\r" + caption3 + "\" не відповідає дійсності"}},
        {"an unsigned request", "update Request set Sign_id=null where Request_id='REQ000000002'", {},
         {"Заявка \"" + caption3.mid(0).replace("11-Б", "11-А") + "\" не підписана!"}},
        {"a broken chain", "update AGENT set PIB='Інший' where AGENT_ID='DADMIN000001'", {},
         {"Підпис оператора \"Інший\" не відповідає дійсності", "Не знайдено підпис вузла Школа №1!"}},
        {"a failed archive check", "select 1", [](TestFormingUi& ui) { ui.checkResult = 4; }, {kMsgPackDestroyed}},
        {"a failing encryption", "select 1", [](TestFormingUi& ui) { ui.password.clear(); }, {kMsgPackDestroyed}},
    };
    // The baseline is taken once, before the loop, so anything left behind by one case also fails
    // the cases after it.
    const QStringList before = database();
    const auto exportBefore = snapshot(kv::core::ExportDir);
    const auto tempBefore = snapshot(kv::core::TempDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        TestFormingUi ui(*folder);
        if (c.ui) c.ui(ui);
        {
            // The transaction is not committed, so the end of this block takes the fault out
            // again. The comparison with the baseline has to stay outside the block, or it would
            // see the deliberate change.
            kv::db::Transaction broken(folder->Db());
            folder->Db().exec(QString::fromUtf8(c.sql));
            EXPECT_FALSE(FormNewPack(folder->Dm(), ui));
        }
        EXPECT_EQ(BoxTexts(), c.boxes);
        // A destroyed package is reported as information, while signature problems are errors. The
        // check for an empty list protects the call to back().
        if (!Boxes().empty()) EXPECT_EQ(Boxes().back().first, c.boxes.back() == kMsgPackDestroyed ? kv::sys::MsgKind::Information
                                                                                                    : kv::sys::MsgKind::Error);
        EXPECT_TRUE(ui.shown.empty());
        EXPECT_EQ(database(), before);
        EXPECT_EQ(snapshot(kv::core::ExportDir), exportBefore);
        EXPECT_EQ(snapshot(kv::core::TempDir), tempBefore);
        EXPECT_EQ(NewPackNumber, 5);
    }
    // Number 5 forms again once the fault is gone.
    Boxes().clear();
    TestFormingUi ui(*folder);
    EXPECT_TRUE(FormNewPack(folder->Dm(), ui));
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(NewPackNumber, 6);
    const auto exportAfter = snapshot(kv::core::ExportDir);
    // Exactly one file has been added, so the unrelated files from foreignFiles() are still
    // counted.
    EXPECT_EQ(exportAfter.size(), exportBefore.size() + 1);
    EXPECT_TRUE(exportAfter.count("SCHO___5.001"));
}

TEST_F(Forming, SentPackageAgainAndTheCheck) {
    composeTypicalPackage();
    TestFormingUi ui(*folder);
    ASSERT_TRUE(FormNewPack(folder->Dm(), ui));
    // Forming a sent package again must reuse its sending time and signature. These two lists are
    // compared afterwards to show that neither the package row nor the set of signatures has
    // changed.
    const QStringList pack5 = folder->Column("select Sent || Sign_out from Pack where Pack_num=5");
    const QStringList signs = folder->Column("select SIGN_ID from Sign order by 1");
    // A stale higher volume of an older series of this package goes; other files stay.
    for (const char* name : {"SCHO___5.002", "SCHO.akv"}) {
        QFile f(QDir(kv::core::ExportDir).filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write("old");
    }

    Boxes().clear();
    // A separate object, so that its list of shown packages holds only what the second forming
    // displayed. The question about the existing file is answered Yes, as set up by the fixture.
    TestFormingUi again(*folder);
    ASSERT_TRUE(FormSentPack(folder->Dm(), again, 5)) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(BoxTexts(), QStringList{"Пакет №5 уже існує в каталозі \"" + kv::core::ExportDir + "\" у вигляді файлу \"" +
                                      exportName(5) + "\". Створити заново?"});
    EXPECT_EQ(folder->Column("select Sent || Sign_out from Pack where Pack_num=5"), pack5);
    EXPECT_EQ(folder->Column("select SIGN_ID from Sign order by 1"), signs);
    EXPECT_EQ(NewPackNumber, 6);
    ASSERT_EQ(again.shown.size(), 1u);
    EXPECT_EQ(again.shown[0].number, 5);
    EXPECT_EQ(QDir(kv::core::ExportDir).entryList(QDir::Files), QStringList({"SCHO.akv", "SCHO___5.001"}));

    // Answered No: nothing is formed.
    Boxes().clear();
    // This answer stays in force for the rest of the test. The missing signature case below still
    // records no question about the existing file, which shows that the signature is looked up
    // before the user is asked.
    BoxAnswer() = QMessageBox::No;
    TestFormingUi declined(*folder);
    EXPECT_FALSE(FormSentPack(folder->Dm(), declined, 5));
    EXPECT_TRUE(declined.shown.empty());

    // Without its signature row the package is not formed again.
    Boxes().clear();
    {
        kv::db::Transaction tr(folder->Db());
        folder->Db().exec("delete from Sign where SIGN_ID=(select Sign_out from Pack where Pack_num=5)");
        EXPECT_FALSE(FormSentPack(folder->Dm(), declined, 5));
    }
    EXPECT_EQ(BoxTexts(), QStringList{"Не знайдено підпис пакета №5"});

    // The check: good, a wrong password, no volumes.
    TestFormingUi check(*folder);
    Boxes().clear();
    answerPassword(ui.password);
    CheckSentPack(check, 5);
    answerPassword("не той");
    CheckSentPack(check, 5);
    QFile::remove(QDir(kv::core::ExportDir).filePath("SCHO___5.001"));
    // No password is queued here, because with the volume gone the check ends before it asks for
    // one. This single call accounts for the last two boxes in the list below.
    CheckSentPack(check, 5);
    EXPECT_EQ(BoxTexts(), QStringList({"Пакет коректний", "Пакет пошкоджено", "Архів не знайдено", "Пакет пошкоджено"}));
}

TEST_F(Forming, TheReceiptUnpacksThePackage) {
    composeTypicalPackage();
    TestFormingUi ui(*folder);
    ASSERT_TRUE(FormNewPack(folder->Dm(), ui));
    QStringList found;
    // The folder is listed inside the hook, while the import is in progress and the unpacked files
    // are in place.
    kv::core::showImportPackHook() = [&](QWidget*, const QString&) {
        found = QDir(kv::core::ImportWorkDir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        return true;
    };
    answerPassword(ui.password);
    kv::core::ImportKVELOR(nullptr, QDir(kv::core::ExportDir).filePath("SCHO___5.001"));
    // The fixture does not clear this hook, and it refers to a local variable, so the test has to
    // remove it itself.
    kv::core::showImportPackHook() = {};
    QStringList expected = PackEntries();
    // PackEntries() gives the order within the archive, while the folder was listed by name
    // ignoring case, so the expected names are sorted the same way.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(found, expected);
    EXPECT_EQ(BoxTexts().value(0), "Імпорт даних завершено");
}

TEST_F(Forming, EmptyPackage) {
    // Nothing was put into the package, yet forming it succeeds. The tables are still written,
    // with no rows.
    TestFormingUi ui(*folder);
    ASSERT_TRUE(FormNewPack(folder->Dm(), ui)) << BoxTexts().join('|').toStdString();
    const QString dir = QDir(folder->Path()).filePath("out");
    QDir().mkpath(dir);
    kv::crypto::TCrypto crypto;
    ASSERT_TRUE(crypto.DecodeArchive(exportName(5), dir, ui.password));
    int rc = -1;
    run("unzip", {"-q", QDir(dir).filePath("SCHO___5.001"), "-d", dir}, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(kv::paradox::ParadoxTable::open(QDir(dir).filePath("pRequest.db").toStdString()).rowCount(), 0u);
    EXPECT_EQ(kv::paradox::ParadoxTable::open(QDir(dir).filePath("pAnketa.db").toStdString()).rowCount(), 0u);
    // The text is the node, the number and the time only.
    kv::crypto::records::PackageSignSource source(dir);
    const QString signOut = folder->Column("select Sign_out from Pack where Pack_num=5").value(0);
    const auto pack = kv::paradox::ParadoxTable::open(QDir(dir).filePath("pPack.db").toStdString());
    // The same day count as in the end to end test: day 1 is 1 January of year 1, and the
    // remainder is the time of day.
    const int64_t ms = pack.row(0)[2].asTimestampMs();
    const QDateTime sent(QDate(1, 1, 1).addDays(ms / kv::paradox::kMsPerDay - 1),
                         QTime::fromMSecsSinceStartOfDay(int(ms % kv::paradox::kMsPerDay)));
    // The parts are joined without separators, and with no requests nothing follows the time.
    EXPECT_TRUE(kv::crypto::records::VerifyWithSignerKey(
        kv::text::toCp1251(ProgramFolder::kSchoolNode + "5" + PackTimeText(sent)),
        folder->KeyOf(ProgramFolder::kSchoolAdmin).publicKey, source.SignRow(signOut)->SignValue));
}
