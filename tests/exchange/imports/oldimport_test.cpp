// The older product's import over packages written here: the pairing of institutions, faculties
// and specialities, the transfer in one transaction with the new signatures, the re-import with
// its questions, and failures that leave nothing behind.

#include "oldpackage_fixture.h"

#include "core/dialogs.h"
#include "crypto/records/record_checks.h"
#include "exchange/imports/oldimport.h"
#include "platform/text/codepage.h"

#include <QLabel>
#include <QThread>
#include <gtest/gtest.h>

namespace kv::exchange::imports {
namespace {

using test::ProgramFolder;
using test::Ts;
namespace px = kv::paradox;

struct Box {
    sys::MsgKind kind;
    QString text;
};
std::vector<Box> g_boxes;
// Answers of the Yes/No questions in order; Yes when they run out.
QList<bool> g_answers;
QMessageBox::StandardButton answer(sys::MsgKind kind, const QString& text) {
    g_boxes.push_back({kind, text});
    if (g_answers.isEmpty()) return QMessageBox::Yes;
    return g_answers.takeFirst() ? QMessageBox::Yes : QMessageBox::No;
}
QStringList boxTexts() {
    QStringList out;
    for (const auto& b : g_boxes) out << b.text;
    return out;
}

const QString kLongName = QStringLiteral("Технікум") + QString(67, QChar(u'Ж'));  // 75 characters

class OldImport : public ::testing::Test {
protected:
    void SetUp() override {
        sys::setMessageHook(answer);
        g_boxes.clear();
        g_answers.clear();
        folder.BuildHierarchy();
        folder.AddInstitution(7);
        // A second institution whose faculty bears the name of one of institution 7's.
        folder.Dm().tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2003, 9, 1)}, {"Nname", "Технікум"},
                                      {"Zname", kLongName}, {"Region_id", "05"}, {"History", "0"}});
        folder.Dm().tblFaculty.insert({{"School_id", 8}, {"Faculty_id", "FAC000000008"}, {"Faculty_date", QDate(2003, 1, 1)},
                                       {"Fname", "Природничий"}, {"History", "0"}});
        folder.Dm().CreateTableIfMissing(QStringLiteral("tblSpec1"));
        folder.Db().exec(QStringLiteral("insert into Speciality (OSV_DIR_ID, FK_SP_D, SP_ID, NAME) values ('01','02','03','Економіка')"));
        QDir().mkpath(core::ImportWorkDir);
    }
    void TearDown() override {
        sys::setMessageHook(nullptr);
        oldImportWriteHook() = {};
    }

    // The pairs an operator makes for the standard package: the two automatic ones, institution 8
    // by hand, the new faculty and the unknown speciality taken over from the package.
    void PairAll(OldPackage& pack) {
        // Twice, as when the operator goes back to the first page: the same pair twice.
        pack.AutoPairSchools();
        pack.AutoPairSchools();
        const auto unpaired = pack.UnpairedSchools();
        ASSERT_EQ(unpaired.size(), 1);
        pack.PairSchools(unpaired[0], *folder.Dm().tblSchool.locate({"School_id"}, {8}));
        pack.AutoPairFaculties();
        for (const QSqlRecord& f : pack.UnpairedFaculties()) pack.TakeFaculty(f);
        pack.AutoPairSpecs();
        for (const QString& s : pack.UnpairedSpecs()) pack.TakeSpec(s);
    }
    OldImportUi Ui() {
        OldImportUi ui;
        ui.chooseSigner = [this] {
            ++signerAsked;
            folder.UseOperator(ProgramFolder::kSchoolAdmin);
            return signerOk;
        };
        ui.progress = [this](const core::TfrmSplash& s) {
            if (actions.isEmpty() || actions.last() != s.labelAction->text()) actions << s.labelAction->text();
        };
        return ui;
    }
    bool Import(const test::OldPackageSpec& spec = test::StandardOldPackage()) {
        test::WriteOldPackage(core::ImportWorkDir, spec);
        OldPackage pack(folder.Dm(), core::ImportWorkDir);
        PairAll(pack);
        return ImportPackage(pack, Ui());
    }
    QSqlRecord Current(const QString& requestId) {
        const auto rows = folder.Dm().tblRequest.range({requestId});
        QSqlRecord out;
        int current = 0;
        for (const auto& r : rows)
            if (r.value("History").toString() == "0") {
                out = r;
                ++current;
            }
        EXPECT_EQ(current, 1) << requestId.toStdString();
        return out;
    }
    bool Verifies(const QSqlRecord& r) {
        crypto::records::SqlSignSource source(folder.Db());
        return crypto::records::CheckRequestSign(
            {{r.value("Request_id").toString(), r.value("Update_id").toInt(), r.value("Update_time").toDateTime()},
             r.value("Sign_id").toString(), "c"},
            source, source, false);
    }
    int Count(const char* table) { return folder.Db().scalar(QStringLiteral("select count(*) from ") + table).toInt(); }

    ProgramFolder folder;
    bool signerOk = true;
    int signerAsked = 0;
    QStringList actions;
};

TEST_F(OldImport, PairingKeepsFacultiesWithinTheirInstitution) {
    test::WriteOldPackage(core::ImportWorkDir, test::StandardOldPackage());
    OldPackage pack(folder.Dm(), core::ImportWorkDir);
    EXPECT_EQ(pack.Schools().size(), 2);
    EXPECT_EQ(pack.SchoolRequests("SOBJ1").size(), 2);
    // Questionnaires with a signature, by name; the deleted one and the unsigned one are left out.
    QStringList pibs;
    for (const auto& d : pack.RequestDiploms("ROBJ1")) pibs << d.value("PIB").toString();
    EXPECT_EQ(pibs, QStringList({"Іваненко Іван Іванович", "Петренко Петро Петрович", "Сидоренко Сидір Сидорович"}));
    EXPECT_TRUE(pack.RequestDiploms("ROBJ2").isEmpty());

    EXPECT_FALSE(pack.AllSchoolsMatched());
    EXPECT_TRUE(pack.UnpairedFaculties().isEmpty());  // none of an unpaired institution
    pack.AutoPairSchools();
    ASSERT_EQ(pack.SchoolPairs().size(), 1);
    EXPECT_EQ(pack.SchoolPairs()[0].value("ID_SPR").toInt(), 7);
    EXPECT_EQ(pack.SchoolPairs()[0].value("DIR_PIB_PACK").toString(), "Директор Один");
    ASSERT_EQ(pack.UnpairedSchools().size(), 1);
    EXPECT_EQ(pack.UnpairedSchools()[0].value("OBJ").toString(), "SOBJ2");
    pack.PairSchools(pack.UnpairedSchools()[0], *folder.Dm().tblSchool.locate({"School_id"}, {8}));
    EXPECT_TRUE(pack.AllSchoolsMatched());

    // "Природничий" of institution 7 (the current row), not the namesake of institution 8.
    pack.AutoPairFaculties();
    const auto facs = pack.FacultyPairs();
    ASSERT_EQ(facs.size(), 1);
    EXPECT_EQ(facs[0].value("ID_Old").toString(), "FID1");
    EXPECT_EQ(facs[0].value("ID_New").toString(), "FAC000000001");
    EXPECT_EQ(facs[0].value("School_id").toInt(), 7);
    const auto unpaired = pack.UnpairedFaculties();
    ASSERT_EQ(unpaired.size(), 1);
    EXPECT_EQ(unpaired[0].value("PAIRED_SCHOOL_ID").toInt(), 8);
    QStringList local;
    for (const auto& f : pack.LocalFaculties(8)) local << f.value("Faculty_id").toString();
    EXPECT_EQ(local, QStringList{"FAC000000008"});
    // A manual pair, undone, then the faculty taken over from the package.
    pack.PairFaculties(unpaired[0], pack.LocalFaculties(8)[0]);
    EXPECT_TRUE(pack.UnpairedFaculties().isEmpty());
    pack.Unpair("CompFac", pack.FacultyPairs().last().value("RowId").toLongLong());
    pack.TakeFaculty(pack.UnpairedFaculties()[0], Ts("2024-05-06 07:08:09"));
    const QSqlRecord taken = pack.FacultyPairs().last();
    EXPECT_EQ(taken.value("ID_New").toString(), "FID2");
    EXPECT_EQ(taken.value("IsNew").toInt(), 1);
    EXPECT_EQ(taken.value("Faculty_date").toString(), "2024-05-06");

    pack.AutoPairSpecs();
    ASSERT_EQ(pack.SpecPairs().size(), 1);
    EXPECT_EQ(pack.SpecPairs()[0].value("ID_SPR").toString(), "010203");
    EXPECT_EQ(pack.UnpairedSpecs(), QStringList{"Історія України"});
    pack.TakeSpec("Історія України");
    EXPECT_TRUE(pack.UnpairedSpecs().isEmpty());
    EXPECT_THROW(pack.Unpair("Request", 1), KvError);
}

TEST_F(OldImport, TransferWritesSignsAndMarksThePackage) {
    ASSERT_TRUE(Import());
    EXPECT_EQ(signerAsked, 1);
    // The request with questionnaires: one block with all of them, signed again by this node's
    // operator; its text fields as the package had them.
    const QSqlRecord r1 = Current("ROBJ1");
    EXPECT_EQ(r1.value("School_id").toInt(), 7);
    EXPECT_EQ(r1.value("Spec_id").toString(), "010203");
    EXPECT_EQ(r1.value("Spec_name").toString(), "Економіка");
    EXPECT_EQ(r1.value("Faculty_id").toString(), "FAC000000001");
    EXPECT_EQ(r1.value("Okr").toInt(), 2);
    EXPECT_EQ(r1.value("Note").toString(), "примітка");
    EXPECT_FALSE(r1.value("Sign_id").toString().isEmpty());
    EXPECT_NE(r1.value("Update_time").toDateTime(), Ts("2004-06-21 10:00:00"));  // restamped by the signing
    EXPECT_TRUE(Verifies(r1));
    EXPECT_EQ(folder.Db().scalar("select AGENT_ID from Sign where SIGN_ID = :s", {{"s", r1.value("Sign_id")}}).toString(),
              ProgramFolder::kSchoolAdmin);
    const auto anketas = folder.Dm().tblAnketa.range({"ROBJ1"});
    ASSERT_EQ(anketas.size(), 3);
    for (const auto& a : anketas) EXPECT_EQ(a.value("Update_time"), r1.value("Update_time"));
    const auto a1 = *folder.Dm().tblAnketa.locate({"Anketa_id"}, {"DOBJ1"});
    EXPECT_EQ(a1.value("Pib").toString(), "Петренко\bПетро\bПетрович");
    EXPECT_EQ(a1.value("Pers_doc_seria").toString(), "KB");
    EXPECT_EQ(a1.value("Pers_doc_num").toString(), "123456");
    EXPECT_EQ(a1.value("HostelNumber").toString(), "0");
    EXPECT_EQ(a1.value("Payment").toString(), "0");
    EXPECT_EQ(folder.Dm().tblAnketa.locate({"Anketa_id"}, {"DOBJ3"})->value("Pers_doc_type").toString(), "1");
    EXPECT_EQ(folder.Dm().tblAnketa.locate({"Anketa_id"}, {"DOBJ2"})->value("Pers_doc_seria").toString(), "AB");

    // Without questionnaires: the zero date, unsigned.
    const QSqlRecord r2 = Current("ROBJ2");
    EXPECT_EQ(r2.value("Update_time").toDateTime(), OldZeroDateTime());
    EXPECT_TRUE(r2.value("Sign_id").isNull());
    EXPECT_TRUE(r2.value("Spec_name").isNull());

    // The signing refused the sex code: unsigned at T, listed in the log.
    const QSqlRecord r3 = Current("ROBJ3");
    EXPECT_EQ(r3.value("School_id").toInt(), 8);
    EXPECT_EQ(r3.value("Update_time").toDateTime(), Ts("2004-06-22 09:00:00"));
    EXPECT_TRUE(r3.value("Sign_id").isNull());
    EXPECT_EQ(r3.value("Spec_name").toString(), "Історія України");
    EXPECT_TRUE(r3.value("Spec_id").isNull());
    EXPECT_EQ(r3.value("Faculty_id").toString(), "FID2");
    const auto created = folder.Dm().tblFaculty.locate({"Faculty_id"}, {"FID2"});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->value("School_id").toInt(), 8);
    EXPECT_EQ(created->value("Fname").toString(), "Новий факультет");
    EXPECT_EQ(created->value("History").toString(), "0");
    QFile log(core::AppDir + "/SignLog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = kv::text::fromCp1251(log.readAll());
    EXPECT_TRUE(logText.contains("Анкета 'Коваленко\bОльга\bПетрівна'\r\nSex=5")) << logText.toStdString();

    // The marker, and what was shown: the warning, then the log's announcement.
    EXPECT_EQ(folder.Column("select Node_out || '/' || Pack_num from Pack where Pack_num = 18"), QStringList{"BACKUP000001/18"});
    ASSERT_EQ(g_boxes.size(), 2u) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(g_boxes[0].text, kOldResignWarning);
    EXPECT_EQ(g_boxes[0].kind, sys::MsgKind::Information);
    EXPECT_TRUE(g_boxes[1].text.contains("SignLog.txt"));
    // The progress names the institutions in the system's order; a long name is cut.
    EXPECT_EQ(actions, QStringList({"", "Ліцей", kLongName.left(67) + "..."}));
    EXPECT_EQ(OldProgressName(kLongName.left(69)), kLongName.left(69));
    EXPECT_EQ(OldProgressName(kLongName.left(70)), kLongName.left(67) + "...");
}

// The second time the marker asks first; then only the versions still at their package time
// (those the signing did not restamp) ask whether to be replaced.
TEST_F(OldImport, ReimportAsksForVersionsStillAtTheirTime) {
    ASSERT_TRUE(Import());
    const QSqlRecord signedBefore = Current("ROBJ1");
    // Signing stamps whole seconds: the new signature must not fall in the second of the first.
    while (QDateTime::currentDateTime().toSecsSinceEpoch() <= signedBefore.value("Update_time").toDateTime().toSecsSinceEpoch())
        QThread::msleep(20);
    // An older version of ROBJ2 with its questionnaire: replacing the version at T leaves it.
    folder.Dm().tblRequest.insert({{"Request_id", "ROBJ2"}, {"Update_id", 0}, {"Update_time", Ts("2003-01-01 10:00:00")},
                                   {"School_id", 7}, {"Oper", "0"}, {"Okr", 2}, {"History", "1"}});
    folder.Dm().tblAnketa.insert({{"Request_id", "ROBJ2"}, {"Update_id", 0}, {"Update_time", Ts("2003-01-01 10:00:00")},
                                  {"Anketa_id", "OLDANKETA001"}, {"Oper", "0"}, {"History", "1"}});
    g_boxes.clear();
    // Taken again: Yes; the warning: Yes; ROBJ2: Yes (replaced); ROBJ3: No (kept).
    g_answers = {true, true, true, false};
    ASSERT_TRUE(Import()) << boxTexts().join(" | ").toStdString();
    const QStringList texts = boxTexts();
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts[0], "Увага! Даний пакет вже прийнято. Переприйняти його?");
    EXPECT_EQ(texts[1], kOldResignWarning);
    EXPECT_TRUE(texts[2].startsWith("Заявка \"") && texts[2].endsWith("\" уже знаходиться у базі даних. Замінити її?"));
    EXPECT_TRUE(texts[3].startsWith("Заявка \""));
    EXPECT_EQ(texts.filter("Замінити її?").size(), 2);

    // ROBJ1: a new signed version; the old one and its questionnaires superseded.
    const QSqlRecord r1 = Current("ROBJ1");
    EXPECT_NE(r1.value("Sign_id"), signedBefore.value("Sign_id"));
    EXPECT_TRUE(Verifies(r1));
    EXPECT_EQ(folder.Dm().tblRequest.count({"ROBJ1"}), 2);
    EXPECT_EQ(folder.Column("select count(*) from Anketa where Request_id = 'ROBJ1' and History = '0'"), QStringList{"3"});
    // ROBJ2 replaced in place, its older version kept with its questionnaire; ROBJ3 kept as it was.
    EXPECT_EQ(folder.Dm().tblRequest.count({"ROBJ2"}), 2);
    EXPECT_EQ(Current("ROBJ2").value("Update_time").toDateTime(), OldZeroDateTime());
    EXPECT_EQ(folder.Column("select Anketa_id from Anketa where Request_id = 'ROBJ2'"), QStringList{"OLDANKETA001"});
    EXPECT_EQ(folder.Dm().tblRequest.count({"ROBJ3"}), 1);
    EXPECT_EQ(folder.Dm().tblAnketa.count({"ROBJ3"}), 1);
    EXPECT_EQ(Count("Pack"), 1);
    EXPECT_EQ(Count("Faculty where Faculty_id = 'FID2'"), 1);  // not taken over twice
}

// Nothing is written when the checks or the operator decline, and a failure while writing rolls
// every row back, the marker included.
TEST_F(OldImport, DeclinedOrFailedTransferLeavesNothing) {
    const int requests = Count("Request"), faculties = Count("Faculty"), signs = Count("Sign");
    auto nothing = [&](const char* what) {
        EXPECT_EQ(Count("Request"), requests) << what;
        EXPECT_EQ(Count("Anketa"), 0) << what;
        EXPECT_EQ(Count("Faculty"), faculties) << what;
        EXPECT_EQ(Count("Sign"), signs) << what;
        EXPECT_EQ(Count("Pack"), 0) << what;
    };
    struct Case {
        const char* what;
        QList<bool> answers;
        bool signer;
        int failAt;  // the write that fails; 0 none
        const char* okr;
        bool forged;
    } cases[] = {
        {"warning answered No", {false}, true, 0, "2", false},
        {"signer cancelled", {}, false, 0, "2", false},
        {"forged signature, No", {false}, true, 0, "2", true},
        {"type code not a number", {}, true, 0, "x", false},
        {"database error on the 4th write", {}, true, 4, "2", false},
        {"database error on the marker", {}, true, 10, "2", false},
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        g_answers = c.answers;
        signerOk = c.signer;
        signerAsked = 0;
        int writes = 0;
        oldImportWriteHook() = [&] {
            if (++writes == c.failAt) throw KvError("disk full");
        };
        auto spec = test::StandardOldPackage();
        spec.requests[2].okr = c.okr;
        if (c.forged) spec.forged = {0};
        EXPECT_FALSE(Import(spec)) << c.what;
        nothing(c.what);
        const bool failed = c.failAt || QLatin1String(c.okr) == "x";
        EXPECT_EQ(!boxTexts().filter(kOldTransferError).isEmpty(), failed) << c.what;
        EXPECT_EQ(signerAsked, c.answers.isEmpty() ? 1 : 0) << c.what;
    }
    EXPECT_EQ(boxTexts().filter("disk full").size(), 1);
}

// An earlier version's package: no faculty tables, so no faculty pairs and no payment; the signing
// refuses the questionnaires for their empty payment.
TEST_F(OldImport, PackageWithoutFacultiesReadsEmpty) {
    auto spec = test::StandardOldPackage();
    spec.withFaculties = false;
    test::WriteOldPackage(core::ImportWorkDir, spec);
    OldPackage pack(folder.Dm(), core::ImportWorkDir);
    EXPECT_FALSE(pack.HasFaculties());
    PairAll(pack);
    EXPECT_TRUE(pack.FacultyPairs().isEmpty());
    ASSERT_TRUE(ImportPackage(pack, Ui()));
    const QSqlRecord r1 = Current("ROBJ1");
    EXPECT_TRUE(r1.value("Faculty_id").isNull());
    EXPECT_TRUE(r1.value("Sign_id").isNull());
    EXPECT_TRUE(folder.Dm().tblAnketa.locate({"Anketa_id"}, {"DOBJ1"})->value("Payment").isNull());
    QFile log(core::AppDir + "/SignLog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kv::text::fromCp1251(log.readAll()).contains("Payment="));
}

// Tables written in cp866 (their header says so) read as the header says.
TEST_F(OldImport, TablesFollowTheirHeadersCodePage) {
    auto spec = test::StandardOldPackage();
    test::WriteOldPackage(core::ImportWorkDir, spec);
    // SCHOOL rewritten in cp866 with the same texts.
    const auto name = kv::text::fromUtf8(kv::text::CodePage::Cp866, "Школа");
    ASSERT_TRUE(name.has_value());
    using px::FieldDef;
    px::writeTable(test::OldPath(core::ImportWorkDir, "SCHOOL.DB"),
                   {FieldDef{"OBJ", px::FieldType::Alpha, 12, 0}, FieldDef{"ZNAME", px::FieldType::Alpha, 200, 0},
                    FieldDef{"HISTORY", px::FieldType::Alpha, 1, 0}},
                   0, {{test::A("SOBJ1"), px::Value::bytes(*name), test::A("0")}}, {.codePage = 866});
    OldPackage pack(folder.Dm(), core::ImportWorkDir);
    ASSERT_EQ(pack.Schools().size(), 1);
    EXPECT_EQ(pack.Schools()[0].value("ZNAME").toString(), "Школа");
}

} // namespace
} // namespace kv::exchange::imports
