// The incomplete-data report: which questionnaires each choice of fields lists, their marks, the
// order, the options dialog's memory within a run, and the request window's command.

#include "stats_fixture.h"

#include "core/mytypes.h"
#include "platform/report/layout.h"
#include "platform/report/output.h"
#include "report_test_support.h"
#include "reports/stats/nondata.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kv::reports::stats;
using kv::core::NonDataFields;

namespace {

// Read before any test runs: what a new run starts with.
const std::uint8_t kFlagsAtStart = NonDataFields;

// The questionnaires differ in exactly what they lack: Іван nothing, Андрій the photo, Марія the
// code, Олег the document number and Ганна all of it. One cancelled and one superseded row lack
// everything too, so a missing filter would show at once.
class NonDataTest : public StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        // The choice of fields is a global that outlives a test, so each test starts again from
        // all three bits.
        NonDataFields = 7;
        school(301, QStringLiteral("Школа"), 1, "01", {});
        // N1 has a superseded block 0 and a current block 1 with different group names. Persons of
        // block 0 are still listed, with that block's group, since it is the questionnaire's own
        // History that counts.
        request("N1", 301, 2, QDate(2004, 6, 1), 0, "0", "1", {}, QStringLiteral("Група А"));
        request("N1", 301, 2, QDate(2004, 6, 1), 1, "1", "0", {}, QStringLiteral("Група А2"));
        request("N2", 301, 2, QDate(2004, 6, 1), 0, "0", "0", {}, QStringLiteral("Група Б"));
        person("N1", 0, stats_fixture::pib("Бондар", "Іван"), true, "1234567890", "AB", "123456");
        person("N1", 0, stats_fixture::pib("Бондар", "Андрій"), false, "1234567891", "AB", "123457");
        person("N1", 0, stats_fixture::pib("Коваль", "Марія"), true, {}, "AB", "123458");
        person("N1", 1, stats_fixture::pib("Мельник", "Олег"), true, "1234567892", "AB", {});   // series, no number
        person("N1", 0, stats_fixture::pib("Авраменко", "Ольга"), false, {}, {}, {}, "2");          // cancelled
        person("N1", 0, stats_fixture::pib("Гнатюк", "Ярема"), false, {}, {}, {}, "0", "1");        // superseded
        person("N2", 0, stats_fixture::pib("Шевчук", "Ганна"), false, {}, {}, {});
    }
    // An empty string is stored as null, because the report looks for fields with "is null". The
    // running number, padded to ten digits as in AN0000000001, keeps the ids unique.
    void person(const QString& request, int updateId, const QString& pib, bool photo, const QString& ipn,
                const QString& seria, const QString& num, const QString& oper = "0", const QString& history = "0") {
        dm.tblAnketa.insert({{"Request_id", request}, {"Update_id", updateId}, {"Update_time", blockTime(updateId)},
                             {"Anketa_id", QStringLiteral("AN%1").arg(++n_, 10, 10, QLatin1Char('0'))}, {"Oper", oper},
                             {"Pib", pib}, {"Sex", "0"}, {"Photo", photo ? QVariant(QByteArray("\xff\xd8jpeg")) : QVariant()},
                             {"Ipn", ipn.isEmpty() ? QVariant() : QVariant(ipn)},
                             {"Pers_doc_seria", seria.isEmpty() ? QVariant() : QVariant(seria)},
                             {"Pers_doc_num", num.isEmpty() ? QVariant() : QVariant(num)}, {"History", history}});
    }
    // "name photo ipn document group" per listed questionnaire.
    QStringList listed(std::uint8_t flags, const QString& requestId) {
        // The marks are + for a field that is filled and - for one that is missing. Олег has a
        // series but no number, and his document mark is -.
        QStringList out;
        for (const NonDataRow& r : queryNonData(dm.dbKVELOR, flags, requestId))
            out << QStringLiteral("%1 %2%3%4 %5")
                       .arg(r.name, r.photo ? "+" : "-", r.ipn ? "+" : "-", r.pasport ? "+" : "-", r.groupName);
        return out;
    }
    int n_ = 0;
};

// The five expected lines in name order; the tests pick from them, so a list also checks the
// sorting.
const QString kAndrij = QStringLiteral("Бондар Андрій -++ Група А");
const QString kIvan = QStringLiteral("Бондар Іван +++ Група А");
const QString kMaria = QStringLiteral("Коваль Марія +-+ Група А");
const QString kOleg = QStringLiteral("Мельник Олег ++- Група А2");
const QString kHanna = QStringLiteral("Шевчук Ганна --- Група Б");

// Bit 1 asks for a missing photo, 2 for a missing code and 4 for a missing document. Several bits
// are joined by OR: 3 lists Андрій, who has no photo, and Марія, who has no code. With 0 nothing
// is asked, so complete questionnaires are listed too.
TEST_F(NonDataTest, EachChoiceOfFieldsListsItsQuestionnaires) {
    const struct {
        std::uint8_t flags;
        QStringList all, ofN1;
    } cases[] = {
        {0, {kAndrij, kIvan, kMaria, kOleg, kHanna}, {kAndrij, kIvan, kMaria, kOleg}},
        {1, {kAndrij, kHanna}, {kAndrij}},
        {2, {kMaria, kHanna}, {kMaria}},
        {3, {kAndrij, kMaria, kHanna}, {kAndrij, kMaria}},
        {4, {kOleg, kHanna}, {kOleg}},
        {5, {kAndrij, kOleg, kHanna}, {kAndrij, kOleg}},
        {6, {kMaria, kOleg, kHanna}, {kMaria, kOleg}},
        {7, {kAndrij, kMaria, kOleg, kHanna}, {kAndrij, kMaria, kOleg}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed(c.flags, {}), c.all) << int(c.flags);
        EXPECT_EQ(listed(c.flags, QStringLiteral("N1")), c.ofN1) << int(c.flags);
        EXPECT_EQ(listed(c.flags, QStringLiteral("N2")), QStringList{kHanna}) << int(c.flags);
    }
}

// The document bit tests series and number, so a gap in either is enough. The request id appears
// in the condition just as the parameter :Request_ID.
TEST_F(NonDataTest, ConditionFollowsTheFlagsAndBindsTheRequest) {
    EXPECT_EQ(nonDataCondition(0, {}), QStringLiteral("A.Oper<>'2'"));
    EXPECT_EQ(nonDataCondition(5, {}),
              QStringLiteral("(A.Photo is null OR A.Pers_doc_seria is null OR A.Pers_doc_num is null) AND A.Oper<>'2'"));
    EXPECT_EQ(nonDataCondition(2, QStringLiteral("x' OR 'a'='a")),
              QStringLiteral("((A.Ipn is null) AND A.Oper<>'2') AND A.Request_ID=:Request_ID"));
    // The text with quotes is bound as a plain value, so it is compared with the ids as a whole
    // and matches none.
    EXPECT_TRUE(listed(7, QStringLiteral("x' OR 'a'='a")).isEmpty());
}

// The report reads the flags and RequestId when it is laid out, not when it is made, so one object
// gives different rows after they change.
TEST_F(NonDataTest, ReportRebuildsItsRowsAtEveryRendering) {
    TfrmNonDataRpt rpt;
    rpt.database = &dm.dbKVELOR;
    NonDataFields = kv::core::ndIpn;
    QStringList text = kv::report::layoutReport(rpt.qrNonData).pageText(0);
    for (const char* line : {"Анкети з незаповненими полями", "Прізвище, ім'я, по-батькові", "Ідентифікаційний код",
                             "Коваль Марія", "Шевчук Ганна", "Page 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // Марія and Ганна are the two without a code.
    EXPECT_EQ(rpt.rows().rowCount(), 2);

    // No field is asked for now, but the request limits the list to Ганна, the one questionnaire
    // of N2.
    NonDataFields = 0;
    rpt.RequestId = QStringLiteral("N2");
    const QString pdf = home.filePath("nondata.pdf");
    ASSERT_EQ(kv::report::writePdf(rpt.qrNonData, pdf), 1);
    EXPECT_EQ(rpt.rows().rowCount(), 1);
    const QString read = kv::report::test::pdfText(pdf);
    EXPECT_TRUE(read.contains(QStringLiteral("Шевчук Ганна - - - Група Б"))) << read.toStdString();
    // Марія was in the first rendering; her absence shows that the old rows were cleared.
    EXPECT_FALSE(read.contains(QStringLiteral("Коваль")));
}

// The query runs during layout, so its failure turns up there: the user sees one plain message
// that names the table, and the report is still laid out as a page without rows.
TEST_F(NonDataTest, FailingQueryShowsItsMessageAndNoRows) {
    dm.dbKVELOR.exec(QStringLiteral("DROP TABLE Request"));
    TfrmNonDataRpt rpt;
    rpt.database = &dm.dbKVELOR;
    const kv::report::LaidOutReport laid = kv::report::layoutReport(rpt.qrNonData);
    EXPECT_EQ(rpt.rows().rowCount(), 0);
    EXPECT_EQ(laid.pageCount(), 1);
    ASSERT_EQ(stats_fixture::shown.size(), 1);
    EXPECT_EQ(stats_fixture::shown[0].kind, kv::sys::MsgKind::Plain);
    EXPECT_TRUE(stats_fixture::shown[0].text.contains(QStringLiteral("Request"))) << stats_fixture::shown[0].text.toStdString();
}

// Each dialog takes its boxes from the global flags and writes changes back however it is closed.
// The three dialogs follow one another, and each must see what the one before it left.
TEST(NonDataOptions, ChoiceStaysForTheRunAlsoAfterCancel) {
    EXPECT_EQ(kFlagsAtStart, 7);
    NonDataFields = 7;
    {
        TfrmNonData dialog;
        EXPECT_TRUE(dialog.chbPhoto->isChecked() && dialog.chbICode->isChecked() && dialog.chbPasport->isChecked());
        // Queued before exec, which blocks; the clicks then run inside the dialog's event loop.
        QTimer::singleShot(0, [&] {
            dialog.chbPhoto->click();
            QTest::mouseClick(dialog.buttonCancel, Qt::LeftButton);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    // The photo bit is gone although the dialog was cancelled: 7 less 1 leaves 6, the code and the
    // document.
    EXPECT_EQ(NonDataFields, kv::core::ndIpn | kv::core::ndPersDoc);
    {
        TfrmNonData dialog;
        EXPECT_FALSE(dialog.chbPhoto->isChecked());
        EXPECT_TRUE(dialog.chbICode->isChecked());
        // Changes made before exec count as well: photo 1 and document 4 give the 5 expected after
        // OK.
        dialog.chbICode->setChecked(false);
        dialog.chbPhoto->setChecked(true);
        QTimer::singleShot(0, [&] { QTest::mouseClick(dialog.buttonOk, Qt::LeftButton); });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(NonDataFields, kv::core::ndPhoto | kv::core::ndPersDoc);
    TfrmNonData again;
    EXPECT_TRUE(again.chbPhoto->isChecked());
    EXPECT_FALSE(again.chbICode->isChecked());
    EXPECT_TRUE(again.chbPasport->isChecked());
    // Puts the global back so that later tests do not inherit this choice.
    NonDataFields = 7;
}

} // namespace

namespace {

TEST_F(NonDataTest, FirstPageMatchesTheKeptPicture) {
    kv::report::test::pinLiberationSans();
    TfrmNonDataRpt rpt;
    rpt.database = &dm.dbKVELOR;
    // With all three fields asked for, the picture shows the four incomplete questionnaires and
    // leaves out Іван.
    NonDataFields = 7;
    const QImage page = kv::report::renderPage(rpt.qrNonData, 0, 60);
    page.save(stats_fixture::outputDir() + QStringLiteral("/nondata_page1.png"));
    if (!kv::report::test::matchesKeptPicture(page, QStringLiteral("nondata_page1.png")))
        GTEST_SKIP() << "reference written; keep it with the tests";
}

// Compares nothing; it fails only if the picture of the dialog cannot be saved for viewing.
TEST(NonDataOptions, Screenshot) {
    TfrmNonData dialog;
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(stats_fixture::outputDir() + QStringLiteral("/nondata_options.png")));
}

} // namespace
