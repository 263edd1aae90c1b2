/*
 * Exercises the repair of questionnaires whose name was changed in a middle version and then
 * changed back. RecreateFixReport empties the work table, SearchDistrict fills it, and FixSchools,
 * FixAnketas and the printed report read from it, so the calls have to come in that order.
 * AnketaHistory then lists the versions of one questionnaire, and MakeVersionCurrent writes the
 * chosen one into an open block, asking for the signing dialog when the last block is signed.
 * Other tests cover the windows, the printed page and the choice of the block to write into.
 */
#include "texts_common.h"

#include "requests/gates.h"
#include "requests/requeststatus.h"
#include "requests/texts/fixprint.h"
#include "requests/texts/fixforms.h"
#include "requests/texts/fixreport.h"

#include "platform/report/output.h"
#include "report_test_support.h"
#include "platform/system/error.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

using namespace kv::requests::texts;

namespace {

const QString S = QString(QChar(8));

// Stands in for the signing dialog: it agrees at once and counts how often it was asked, which
// lets a test tell an unsigning from a write into a block that is already open.
class Signer : public kv::requests::SignerGate {
public:
    int shown = 0;
    bool Execute(const QString&) override { return ++shown, true; }
    QString AgentId() const override { return "AGENT0000001"; }
};
// Has to agree with the number of the undated package in the last test, which is the one treated
// as being formed.
int packNumber() { return 5; }

class FixTest : public TextsTest {
protected:
    void SetUp() override {
        TextsTest::SetUp();
        kv::requests::SetSignerGate(&signer);
        kv::requests::SetNewPackNumberSource(packNumber);
        dm.tblDistrict.insert({{"DISTRICT_ID", "D1"}, {"REGION_ID", "01"}, {"DISTRICT_NAME", "Центральний"}});
        // There is no condition, so every school of the fixture lands in D1 and can be found
        // through that one district.
        dm.dbKVELOR.exec("update School set District_id='D1'");
        // Three blocks, the last one signed here.
        addSign("SIGN00000001", kv::core::CurrentNodeId);
        addRequest("REQ000000001", 0, T[0], "0", {}, {}, "1");
        addRequest("REQ000000001", 1, T[1], "1", {}, {}, "1");
        addRequest("REQ000000001", 2, T[2], "1", "SIGN00000001", {}, "0");
        // X: the name changes in a middle version and is changed back; Y: only the series changes;
        // Z: two versions only.
        version("X", 0, "Стара" + S + "А" + S + "А", "AA", "1");
        // Only X goes from one name to another and back over blocks 0, 1 and 2, so the search must
        // return it alone. Y keeps its name while the series runs AA, BB, CC, and Z has a change
        // but no third version to return in.
        version("X", 1, "Нова" + S + "А" + S + "А", "AA", "1");
        version("X", 2, "Стара" + S + "А" + S + "А", "AA", "0");
        version("Y", 0, "Той" + S + "Б" + S + "Б", "AA", "1");
        version("Y", 1, "Той" + S + "Б" + S + "Б", "BB", "1");
        version("Y", 2, "Той" + S + "Б" + S + "Б", "CC", "0");
        version("Z", 1, "Було" + S + "В" + S + "В", "AA", "1");
        version("Z", 2, "Стало" + S + "В" + S + "В", "AA", "0");
    }
    void TearDown() override {
        // The signer is a member of the fixture, so the gate must let go of its address before the
        // fixture is destroyed.
        kv::requests::SetSignerGate(nullptr);
        kv::requests::SetNewPackNumberSource(nullptr);
        TextsTest::TearDown();
    }
    // Adds one version of a questionnaire to REQ000000001. The block also picks the time from T,
    // so it must be 0, 1 or 2; block 0 gets Oper "0" and later ones "1". The caller passes History
    // itself: "0" for the newest version, "1" for older ones.
    void version(const QString& id, int block, const QString& pib, const QString& seria, const QString& history) {
        dm.tblAnketa.insert({{"Request_id", "REQ000000001"}, {"Update_id", block}, {"Update_time", T[block]},
                             {"Anketa_id", id}, {"Oper", block == 0 ? "0" : "1"}, {"Pib", pib}, {"Sex", "0"},
                             {"Pers_doc_seria", seria}, {"Payment", "0"}, {"History", history}});
    }
    const QDateTime T[3] = {ts("2024-01-10 10:00:00"), ts("2024-02-10 10:00:00"), ts("2024-03-10 10:00:00")};
    Signer signer;
};

TEST_F(FixTest, FindsListsPrintsAndMakesAnOlderVersionCurrent) {
    const QList<FixDistrict> districts = FixDistricts();
    ASSERT_EQ(districts.size(), 1);
    EXPECT_EQ(DistrictCaption(districts[0]), "Центральний");
    // An empty district stands for the institutions that belong to no district but to the region.
    EXPECT_EQ(DistrictCaption({}), "Навчальні заклади обласного підпорядкування");

    RecreateFixReport();
    EXPECT_EQ(SearchDistrict(districts[0], nullptr), 1);
    EXPECT_EQ(column("select Anketa_id||'/'||Update_id||'/'||School_ID||'/'||District_ID from FixReport"),
              QStringList{"X/2/7/D1"});
    // Every search starts from an empty table.
    RecreateFixReport();
    SearchDistrict(districts[0], nullptr);
    EXPECT_EQ(column("select count(*) from FixReport"), QStringList{"1"});

    const QList<QSqlRecord> schools = FixSchools(districts[0]);
    ASSERT_EQ(schools.size(), 1);
    EXPECT_EQ(schools[0].value("NName").toString(), "Ліцей №7");
    const QList<QSqlRecord> anketas = FixAnketas(7);
    ASSERT_EQ(anketas.size(), 1);
    EXPECT_EQ(anketas[0].value("Short_name").toString(), "атест.");
    const QList<QSqlRecord> history = AnketaHistory("REQ000000001", "X");
    ASSERT_EQ(history.size(), 3);
    // History comes newest first: index 0 is block 2, index 1 is block 1 and index 2 is block 0.
    // The calls to MakeVersionCurrent below pick their version by these indexes.
    EXPECT_EQ(history[0].value("Update_id").toInt(), 2);
    EXPECT_EQ(history[1].value("Pib").toString(), "Нова" + S + "А" + S + "А");

    // The printed list: district, institution, one line.
    auto rows = FixedReportRows();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->value(0, "Document").toString(), "атест. (REQ000000001)");
    EXPECT_EQ(rows->value(0, "Name").toString(), "Стара А А");
    EXPECT_EQ(rows->value(0, "SexText").toString(), "чол.");
    // The form gets only a bare pointer to the rows, so they are declared before it and outlive
    // it.
    TfrmFixedReport form(rows.get());
    const QString pdf = home.filePath("fix.pdf");
    EXPECT_GE(kv::report::writePdf(form.report, pdf), 1);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    // The text of the PDF is compared only where pdftotext is installed; elsewhere the page count
    // and file size have to do. The argument "-" sends the text to standard output.
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess p;
        p.start("pdftotext", {pdf, "-"});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        for (const char* s : {"Центральний", "Ліцей №7", "Необхідні зміни", "Стара А А", "чол."})
            EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    }

    // The signed last block is unsigned through the signing dialog; the middle version becomes
    // current in it, and doing it again overwrites that copy.
    MakeVersionCurrent(anketas[0], history[1]);
    EXPECT_EQ(signer.shown, 1);
    EXPECT_EQ(column("select count(*) from Sign"), QStringList{"0"});
    const QString open = "9999-12-31 00:00:00";
    EXPECT_EQ(column("select Pib||'/'||Oper||'/'||History from Anketa where Anketa_id='X' and Update_time=:t", {{"t", open}}),
              QStringList{"Нова" + S + "А" + S + "А/1/0"});
    // The history is read again because the first repair has rewritten block 2. Index 2 is block 0
    // with the old name, and as the block is open by now, the signing dialog must not appear a
    // second time.
    MakeVersionCurrent(anketas[0], AnketaHistory("REQ000000001", "X")[2]);
    EXPECT_EQ(signer.shown, 1);
    // Still three rows, one for each block: the second repair replaced the copy in block 2 and did
    // not add a fourth.
    EXPECT_EQ(column("select count(*) from Anketa where Anketa_id='X'"), QStringList{"3"});
    EXPECT_EQ(column("select Pib from Anketa where Anketa_id='X' and History='0'"), QStringList{"Стара" + S + "А" + S + "А"});
    EXPECT_EQ(column("select History from Anketa where Anketa_id='X' order by Update_id"), (QStringList{"1", "1", "0"}));
}

// When the signing dialog is refused the block stays signed, so the repair must throw and leave
// the whole database as it was. The dump is taken after the search, since filling the work table
// is a change too.
TEST_F(FixTest, NoOpenBlockNoRowWritten) {
    RecreateFixReport();
    SearchDistrict(FixDistricts().value(0), nullptr);
    const QSqlRecord fix = FixAnketas(7).value(0);
    const QString before = dump();
    class Refusing : public Signer {
        // The override is private here, yet the gate still reaches it, because access is checked
        // against the class through which a virtual method is called.
        bool Execute(const QString&) override { return false; }
    } refusing;
    kv::requests::SetSignerGate(&refusing);
    EXPECT_THROW(MakeVersionCurrent(fix, AnketaHistory("REQ000000001", "X")[1]), kv::KvError);
    EXPECT_EQ(dump(), before);
}

TEST_F(FixTest, RepairWindowsShowEveryHeadAndNeedADistrict) {
    RecreateFixReport();
    const QList<FixDistrict> districts = FixDistricts();
    SearchDistrict(districts[0], nullptr);
    TfrmFixReport report;
    report.OpenDistrict(districts[0]);
    report.show();
    // Column widths and the viewport are final only after the show and layout events have been
    // handled, so measuring has to wait for this.
    QApplication::processEvents();
    for (QTableWidget* g : report.findChildren<QTableWidget*>()) {
        int total = 0;
        for (int c = 0; c < g->columnCount(); ++c) {
            const QString head = g->horizontalHeaderItem(c)->text();
            const int width = g->columnWidth(c);
            total += width;
            // Each column must hold its heading and its widest cell in the font it is drawn with,
            // so no text is cut off. The sum of the widths is then held to the viewport, with one
            // pixel to spare.
            EXPECT_GE(width, g->horizontalHeader()->fontMetrics().horizontalAdvance(head)) << head.toStdString();
            for (int r = 0; r < g->rowCount(); ++r)
                if (g->item(r, c)) EXPECT_GE(width, g->fontMetrics().horizontalAdvance(g->item(r, c)->text())) << head.toStdString();
        }
        EXPECT_LE(total, g->viewport()->width() + 1);  // no head beyond the window's edge
    }
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
    EXPECT_TRUE(report.grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/history_repair.png")));

    TfrmFix fix;
    fix.show();
    EXPECT_TRUE(fix.Button1->isEnabled());  // the first district stands selected
    // Row and column -1 leave the grid without a current cell, and the button must go off with it.
    fix.gridSchool->setCurrentCell(-1, -1);
    EXPECT_FALSE(fix.Button1->isEnabled());
}

TEST(FixPrint, RowLinesRunUnderWrappedText) {
    // The picture is compared with a stored one, so the fonts are fixed; another font would wrap
    // the long name differently and move the lines.
    kv::report::test::pinFontFiles("dejavu", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"});
    kv::report::RecordDataSource rows({"District", "School", "Document", "Name", "Distinction", "SexText"});
    rows.appendRow({"Центральний", "Ліцей №7", "атест. (REQ000000001)", "Стара А А", "", "чол."});
    // A name and a document that wrap to three lines in their columns.
    rows.appendRow({"Центральний", "Ліцей №7", "свідоцтво про базову загальну середню освіту (REQ000000002)",
                    "Костянтинопольська-Хмельницька Олександра-Марія Вячеславівна", "З відзнакою", "жін."});
    rows.appendRow({"Центральний", "Ліцей №7", "атест. (REQ000000003)", "Нова Б Б", "", "чол."});
    TfrmFixedReport form(&rows);
    const QImage page = kv::report::renderPage(form.report, 0, 60);
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
    // Saved before the comparison, so the picture is there to look at when it does not match.
    page.save(QStringLiteral(KV_BUILD_DIR "/tests/output/fix_report_page1.png"));
    bool written = false;
    EXPECT_TRUE(kv::report::test::matchesReference(page, "fix_report_page1.png", &written));
    // A reference made in this run proves nothing about the page, so the test counts as skipped
    // and not as passed.
    if (written) GTEST_SKIP() << "reference written";
}

// The block the repair writes into, by the status of the request's last block.
TEST_F(FixTest, PreparesABlockWhateverTheLastBlockCancels) {
    addSign("SIGN00000002", "OTHERNODE001");
    // The date is what tells the packages apart: 3 has one and is closed, 5 has none and can still
    // give up its contents.
    addPack(3, ts("2024-01-20 12:00:00"));
    addPack(5, QVariant());  // the package being formed
    // The target is the Update_id expected for the last block afterwards. Each request starts with
    // block 0 alone, so 0 means that block was reused and 1 that a new one was added.
    struct Case { const char* id; QString oper, signId; QVariant pack; int target; };
    const Case cases[] = {
        {"REQCANOPEN01", "2", {}, {}, 0},                // cancelled, open: that block
        {"REQCANSENT01", "2", "SIGN00000001", 3, 1},     // cancelled, sent on: a new block
        {"REQCANFORE01", "2", "SIGN00000002", {}, 1},    // cancelled, signed at another node: a new block
        {"REQSIGNED001", "0", "SIGN00000001", {}, 0},    // signed here: unsigned in place
        {"REQINPACK001", "0", "SIGN00000001", 5, 0},     // in the package being formed: taken out and unsigned
    };
    for (const Case& c : cases) {
        // A block without a signature is still open and carries the open time; a signed one was
        // closed at a real date, here T[0].
        const QDateTime time = c.signId.isEmpty() ? open() : T[0];
        addRequest(c.id, 0, time, c.oper, c.signId, c.pack);
        // Membership in a package is held in two places, the request's own row and Pkcont, so a
        // packed case needs both.
        if (c.pack.isValid()) addPkcont(c.pack.toInt(), c.id, 0, time);
        EXPECT_TRUE(PrepareFixBlock(c.id)) << c.id;
        QSqlRecord last;
        // Reads the state back from the database. Whichever way was taken, the last block must end
        // up open, unsigned and outside any package, or the repaired version could not be written
        // into it.
        const kv::requests::RequestStatus s = kv::requests::GetRequestStatus(c.id, &last);
        EXPECT_EQ(last.value("Update_id").toInt(), c.target) << c.id;
        EXPECT_EQ(kv::requests::AsDateTime(last.value("Update_time")), open()) << c.id;
        EXPECT_FALSE(kv::requests::HasFlag(s, kv::requests::rsSigned)) << c.id;
        EXPECT_FALSE(kv::requests::HasFlag(s, kv::requests::rsInPack)) << c.id;
    }
    // Clearing the mark on the request is not enough: its line in package 5 must be gone as well.
    EXPECT_EQ(column("select count(*) from Pkcont where Request_id='REQINPACK001'"), QStringList{"0"});
}

} // namespace
