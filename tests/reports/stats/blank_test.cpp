// The blank-forms report: columns by the document types found, the counts per faculty, the
// totals, and the same figures in a preview and in a PDF made from it.

#include "stats_fixture.h"

#include "platform/report/layout.h"
#include "platform/report/output.h"
#include "platform/report/preview_dialog.h"
#include "report_test_support.h"
#include "reports/stats/blankreport.h"

#include <QApplication>
#include <QTimer>

using namespace kv::reports::stats;

namespace {

// The period runs over one school year. Q2 is dated kFrom and Q3 kTo, and both are counted, so the
// two limits belong to the period.
const QDate kFrom(2003, 9, 1), kTo(2004, 9, 1), kInside(2004, 6, 1), kOutside(2002, 6, 1);

QStringList captions(const std::vector<BlankColumn>& columns) {
    QStringList out;
    for (const BlankColumn& c : columns) out << c.caption;
    return out;
}

// Builds the list of type and name pairs that blankColumns takes. The made-up names "Д<number>"
// show up in a caption only where the type has no short name of its own.
std::vector<std::pair<int, QString>> types(std::initializer_list<int> okrs) {
    std::vector<std::pair<int, QString>> out;
    for (int okr : okrs) out.emplace_back(okr, QStringLiteral("Д%1").arg(okr));
    return out;
}

// Type 1 opens two columns, type 2 three, types 11 and 12 one each, and the other types here two.
// The short name of type 9 or 10 is empty, which leaves "" and "В" as its captions.
TEST(BlankColumns, CaptionsFollowTheTypesFound) {
    const struct {
        std::initializer_list<int> types;
        QStringList captions;
    } cases[] = {
        {{1, 2, 11}, {"Св", "СвВ", "Ат", "АтЗ", "АтС", "Ст"}},
        {{11, 12}, {"Ст", "Уч"}},
        {{9, 10}, {"", "В", "", "В"}},
        {{3, 14}, {"КР9", "КР9В", "ПРК", "ПРКВ"}},
        {{15}, {"Д15", "Д15В"}},   // no short name of its own: the dictionary's
    };
    for (const auto& c : cases) EXPECT_EQ(captions(blankColumns(types(c.types))), c.captions);
}

// Each string in taken lists the classes its column accepts. Type 1 splits into "0" and all the
// rest, type 2 into "0", "1" and "2" with "3" and "4" falling in no column, and type 12 takes the
// five classes in one.
TEST(BlankColumns, EachColumnTakesItsClasses) {
    const auto cols = blankColumns(types({1, 2, 12}));
    const QStringList classes{"0", "1", "2", "3", "4"};
    const std::vector<QString> taken = {"0", "1234", "0", "1", "2", "01234"};
    // Must hold before the loop, which indexes taken by the column number.
    ASSERT_EQ(cols.size(), taken.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        QString got;
        for (const QString& dp : classes)
            if (cols[i].takes(dp)) got += dp;
        EXPECT_EQ(got, taken[i]) << cols[i].caption.toStdString();
    }
}

class BlankReportTest : public StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        okrDictionary();
        school(201, QStringLiteral("Коледж"), 3, "01", {});
        // An older version of F1 with another name: the report row must carry the name of the
        // version with History "0".
        dm.tblFaculty.insert({{"School_id", 201}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2001, 1, 1)},
                              {"Fname", "Економічний старий"}, {"History", "1"}});
        dm.tblFaculty.insert({{"School_id", 201}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2003, 1, 1)},
                              {"Fname", "Економічний"}, {"History", "0"}});
        dm.tblFaculty.insert({{"School_id", 201}, {"Faculty_id", "F2"}, {"Faculty_date", QDate(2003, 1, 1)},
                              {"Fname", "Технічний"}, {"History", "0"}});
        // Each request aims at one rule: Q1 and Q2 fill two faculties, Q3 adds ID cards, Q4 has no
        // faculty, Q5 lies outside the period and Q6 is cancelled. The last two must add nothing
        // to the counts.
        request("Q1", 201, 1, kInside, 0, "0", "0", "F1");
        persons("Q1", 2, "0");
        persons("Q1", 1, "1");
        persons("Q1", 1, "0", "0", 0, "2");                 // cancelled questionnaire
        request("Q2", 201, 2, kFrom, 0, "0", "0", "F2");
        persons("Q2", 1, "0");
        persons("Q2", 1, "1");
        persons("Q2", 1, "2");
        request("Q3", 201, 11, kTo, 0, "0", "0", "F1");     // ID cards keep their class "3" or "4"
        persons("Q3", 1, "3");
        persons("Q3", 1, "4");
        request("Q4", 201, 2, kInside);                      // no faculty
        persons("Q4", 1, "0");
        request("Q5", 201, 9, kOutside, 0, "0", "0", "F2");  // a type used only outside the period
        persons("Q5", 3, "0");
        request("Q6", 201, 1, kInside, 0, "2", "0", "F2");   // cancelled request
        persons("Q6", 5, "0");
    }
};

// Expected cells follow from the set-up. For F1, Q1 gives 2 and 1 and Q3 gives 2 cards, 5 in all;
// F2 gets 3 from Q2; Q4 gives 1. Together that is 9.
TEST_F(BlankReportTest, CountsPerFacultyWithRowAndColumnTotals) {
    const BlankData d = collectBlanks(dm.dbKVELOR, 201, kFrom, kTo);
    EXPECT_EQ(d.schoolName, QStringLiteral("Коледж"));
    // The columns "" and "В" come from type 9, which only Q5 uses. Columns depend on the types the
    // institution has at all, counts on the period, so these two stay at zero.
    EXPECT_EQ(captions(d.columns), (QStringList{"Св", "СвВ", "Ат", "АтЗ", "АтС", "", "В", "Ст"}));
    ASSERT_EQ(d.rows.size(), 3u);
    // The row with no name gathers the requests without a faculty and sorts before the named ones.
    const struct {
        const char* name;
        std::vector<int> cells;
        int total;
    } want[] = {
        {"", {0, 0, 1, 0, 0, 0, 0, 0}, 1},
        {"Економічний", {2, 1, 0, 0, 0, 0, 0, 2}, 5},
        {"Технічний", {0, 0, 1, 1, 1, 0, 0, 0}, 3},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.rows[i].name, QString::fromUtf8(want[i].name));
        EXPECT_EQ(d.rows[i].cells, want[i].cells) << want[i].name;
        EXPECT_EQ(d.rows[i].total, want[i].total) << want[i].name;
    }
    // The third total is 2 because one plain certificate comes from the row without a faculty and
    // one from F2.
    EXPECT_EQ(d.columnTotals, (std::vector<int>{2, 1, 2, 1, 1, 0, 0, 2}));
    EXPECT_EQ(d.grandTotal, 9);
}

// The card columns ignore the class: two persons of class "4" and one of class "0" make the 3
// under the second column.
TEST_F(BlankReportTest, OnlyIdCardsGiveOneColumnEachWithThePupilsUnderTheirs) {
    school(202, QStringLiteral("Ліцей"), 1, "01", {});
    request("P1", 202, 11, kInside);
    persons("P1", 1, "3");
    request("P2", 202, 12, kInside);
    persons("P2", 2, "4");
    persons("P2", 1, "0");
    const BlankData d = collectBlanks(dm.dbKVELOR, 202, kFrom, kTo);
    EXPECT_EQ(captions(d.columns), (QStringList{"Ст", "Уч"}));
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].cells, (std::vector<int>{1, 3}));
}

// The superseded request still opens the three columns of its type but adds no counts. With no
// current request to give a row, the institution's own name fills the single row.
TEST_F(BlankReportTest, InstitutionWithoutCurrentRequestsGetsOneRowOfItsName) {
    school(203, QStringLiteral("Школа без заявок"), 1, "01", {});
    request("S1", 203, 2, kInside, 0, "0", "1");   // only a superseded version
    persons("S1", 2, "0");
    const BlankData d = collectBlanks(dm.dbKVELOR, 203, kFrom, kTo);
    EXPECT_EQ(captions(d.columns), (QStringList{"Ат", "АтЗ", "АтС"}));
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].name, QStringLiteral("Школа без заявок"));
    EXPECT_EQ(d.rows[0].cells, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(d.grandTotal, 0);
}

// The preview, the PDF and a later layout use one form, so totals carried over from one rendering
// to the next would show as different figures.
TEST_F(BlankReportTest, PreviewAndPdfShowTheSameFigures) {
    TfrmBlankReport form;
    form.Fill(dm.dbKVELOR, 201, kFrom, kTo);
    EXPECT_NEAR(form.cellWidth(), 12.17, 0.01);
    // Nine cells, eight columns and the row total, are set against the right edge; the faculty
    // names get the width that is left.
    EXPECT_NEAR(form.x0(), form.report().bandWidthMm() - 9 * form.cellWidth(), 1e-9);

    QStringList previewed;
    {
        kv::report::PreviewDialog preview(form.report());
        ASSERT_EQ(preview.pageCount(), 1);
        previewed = preview.laidOut().pageText(0);
        // a PDF saved from the preview lays the report out again
        ASSERT_TRUE(preview.saveAsPdf(home.filePath("blank.pdf")));
    }
    for (const char* line : {"Звіт по бланках", "Коледж", "За період з 01.09.2003 по 01.09.2004", "Факультет", "Бланки",
                             "СвВ", "АтЗ", "Економічний", "Технічний", "Page 1"})
        EXPECT_TRUE(previewed.contains(QString::fromUtf8(line))) << line;
    // The search runs from the end because the totals row closes the table. Its 9 values follow
    // the caption: eight column totals and the grand total.
    const int total = int(previewed.lastIndexOf(QStringLiteral("Разом")));
    ASSERT_GE(total, 0);
    EXPECT_EQ(previewed.mid(total + 1, 9), (QStringList{"2", "1", "2", "1", "1", "0", "0", "2", "9"}));

    const QString pdf = kv::report::test::pdfText(home.filePath("blank.pdf"));
    // The PDF was the second rendering of this report, so unchanged figures here show that the
    // sums were reset.
    EXPECT_TRUE(pdf.contains(QStringLiteral("Разом 2 1 2 1 1 0 0 2 9"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Економічний 2 1 0 0 0 0 0 2 5"))) << pdf.toStdString();
    // and a second rendering starts its totals afresh
    EXPECT_EQ(kv::report::layoutReport(form.report()).pageText(0), previewed);
}

// The widest table: types 1 and 2 give 2 + 3 columns, 11 and 12 one each and the other eleven two
// each, 29 in all. The requests have no persons, as a type needs none to open its columns.
TEST_F(BlankReportTest, FifteenTypesFitThePage) {
    for (int okr = 1; okr <= 15; ++okr) request(QStringLiteral("T%1").arg(okr), 201, okr, kInside);
    TfrmBlankReport form;
    form.Fill(dm.dbKVELOR, 201, kFrom, kTo);
    ASSERT_EQ(form.data().columns.size(), 29u);
    // With so many columns the faculty column is down to its least width, and the 30 cells, row
    // total included, share the rest of the band.
    EXPECT_NEAR(form.x0(), kLeastFacultyMm, 1e-9);
    EXPECT_NEAR(form.x0() + 30 * form.cellWidth(), form.report().bandWidthMm(), 1e-9);
    const kv::report::LaidOutReport laid = kv::report::layoutReport(form.report());
    ASSERT_EQ(laid.pageCount(), 1);
    // Positions are in hundredths of a millimetre, hence the factor 100; the extra 1 allows for
    // rounding.
    const double right = (form.report().leftMargin + form.report().bandWidthMm()) * 100 + 1;
    for (const auto& item : laid.pages[0].items)
        if (const auto* t = std::get_if<kv::report::PlacedText>(&item)) {
            EXPECT_LE(t->rect.right(), right);
        }
}

// Without the type dictionary the collecting query fails; the user gets one error message that
// names the table, and no preview window opens.
TEST_F(BlankReportTest, FailingQueryShowsItsErrorAndNoReport) {
    dm.dbKVELOR.exec(QStringLiteral("DROP TABLE Okr"));
    TfrmBlankReport form;
    EXPECT_FALSE(stats_fixture::opensModal([&] { form.ShowReport(201, kFrom, kTo); }));
    ASSERT_EQ(stats_fixture::shown.size(), 1);
    EXPECT_EQ(stats_fixture::shown[0].kind, kv::sys::MsgKind::Error);
    EXPECT_TRUE(stats_fixture::shown[0].text.contains(QStringLiteral("Okr"))) << stats_fixture::shown[0].text.toStdString();
}

} // namespace

namespace {

TEST_F(BlankReportTest, FirstPageMatchesTheKeptPicture) {
    // Pinned before the form is laid out, since the font decides the text widths in the picture.
    kv::report::test::pinLiberationSans();
    TfrmBlankReport form;
    form.Fill(dm.dbKVELOR, 201, kFrom, kTo);
    const QImage page = kv::report::renderPage(form.report(), 0, 60);
    page.save(stats_fixture::outputDir() + QStringLiteral("/blank_page1.png"));
    // A false result means there was no picture to compare with and one has been written, so the
    // test counts as skipped, not passed.
    if (!kv::report::test::matchesKeptPicture(page, QStringLiteral("blank_page1.png")))
        GTEST_SKIP() << "reference written; keep it with the tests";
}

} // namespace
