// The counts of the four general-order forms on one fixture, checked against numbers worked out
// by hand, and the texts of the filled forms.

#include "stats_fixture.h"

#include "platform/report/layout.h"
#include "platform/report/output.h"
#include "report_test_support.h"
#include "reports/stats/frmStatistic.h"

#include <QApplication>
#include <QTimer>

using namespace kv::reports::stats;

namespace {

// Both ends belong to the period: the fixture has requests dated exactly kFrom and kTo that are
// counted, and others one day outside that are not.
const QDate kFrom(2003, 9, 1), kTo(2004, 9, 1);
const QDate kInside(2004, 3, 15);

// Stands in for a filled period dialog. The initialisers follow the member order of
// PreStatisticValues, so reordering that struct would silently swap the texts.
PreStatisticValues dialogValues(const QDate& from = kFrom, const QDate& to = kTo) {
    return {QStringLiteral("Управління освіти"), QStringLiteral("Петренко П.П."), QStringLiteral("Сидоренко С.С."),
            QStringLiteral("Іваненко І.І."), QStringLiteral("22-33-44"), from, to};
}

// name, Base (all, ordinary, distinction), Full (all, ordinary, silver, gold), KR
struct Expected {
    const char* name;
    // An all-count is stated separately from its groups because it need not be their sum: a
    // questionnaire of another class can enter the total and no group.
    int b, bz, bv, f, fz, fs, fg, kr;
};

// The data holds one case for each rule of the counting: period limits, cancelled and superseded
// rows, foreign region, missing district, vocational school. A row added to SetUp changes the
// hand-counted numbers in several tests, so special cases are better added inside the test that
// needs them, as the unknown district is.
class StatisticsTest : public StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        dm.tblDistrict.insert({{"DISTRICT_ID", "0101"}, {"REGION_ID", "01"}, {"DISTRICT_NAME", "Бориспільський"}});
        dm.tblDistrict.insert({{"DISTRICT_ID", "0102"}, {"REGION_ID", "01"}, {"DISTRICT_NAME", "Васильківський"}});

        school(101, QStringLiteral("Школа №1"), 1, "01", "0101");
        school(102, QStringLiteral("гімназія №2"), 2, "01", "0101");
        // The same School_id as the line above but in district 0102. If superseded institution
        // rows were joined too, the orders of school 102 would also turn up in that district.
        school(102, QStringLiteral("Гімназія стара"), 1, "01", "0102", "1", QDate(2001, 1, 1));   // not current
        school(103, QStringLiteral("Ліцей №3"), 1, "01", "0102");
        // Without a district the school belongs to no district form; the RegionRegion form is the
        // one that lists it.
        school(104, QStringLiteral("Школа без району"), 1, "01", {});
        // The vocational school lies in district 0101 and also orders documents of kinds 1 and 2,
        // so the district form has to leave it out by its type and not by what it ordered.
        school(105, QStringLiteral("ПТУ №5"), 4, "01", "0101");
        // The only school of region 02; its one questionnaire must not reach a form of region 01.
        school(106, QStringLiteral("Школа іншої області"), 1, "02", {});
        // All its orders fall outside the period, so it must be missing from district 0102 and not
        // appear as a row of zeros.
        school(107, QStringLiteral("Школа поза періодом"), 1, "01", "0102");

        // 101: certificates (Okr 1) and attestats (Okr 2) on the lower bound of the period
        request("R01", 101, 1, kInside);
        // The counted rows of R01 are 2 + 1 ordinary and 1 with distinction, which makes the 4, 3,
        // 1 expected for this school. One of the four is on contract.
        persons("R01", 2, "0");
        persons("R01", 1, "0", "1");
        persons("R01", 1, "1");
        persons("R01", 1, "0", "0", 0, "2");        // cancelled questionnaire
        persons("R01", 1, "0", "0", 0, "0", "1");   // superseded questionnaire
        request("R02", 101, 2, kFrom);
        persons("R02", 1, "0");
        persons("R02", 1, "0", "1");
        persons("R02", 1, "1");
        // For Okr 2 class 1 lands in the gold column and class 2 in the silver one. R02 therefore
        // gives 4 in all: 2 ordinary, 1 silver, 1 gold.
        persons("R02", 1, "2", "1");
        request("R03", 101, 1, kInside, 0, "2");    // cancelled request
        persons("R03", 3, "0");

        // 102: a request of two blocks on the upper bound; one current questionnaire stayed in block 0
        request("R04", 102, 2, kTo, 0, "0", "1");
        // The current row of the request is block 1, yet the ordinary questionnaire is still
        // current in block 0. Matching questionnaires to the request by block number would lose
        // it; the school must show 2: 1 ordinary and 1 gold.
        request("R04", 102, 2, kTo, 1, "1", "0");
        persons("R04", 1, "0", "0", 0);
        persons("R04", 1, "1", "0", 0, "0", "1");
        persons("R04", 1, "1", "0", 1);
        request("R05", 102, 1, kFrom.addDays(-1));  // the day before the period
        persons("R05", 4, "0");

        // 103: one questionnaire of a class the general-education forms do not count
        request("R06", 103, 1, kInside);
        persons("R06", 1, "0");
        persons("R06", 1, "1");
        persons("R06", 1, "3");
        request("R07", 103, 13, kInside);
        persons("R07", 1, "0");

        request("R08", 104, 2, kInside);
        persons("R08", 1, "0");
        persons("R08", 1, "2", "1");

        // 105, the vocational school
        request("R09", 105, 3, kInside);
        // R09 to R12 make up the whole vocational form: 3 + 1 + 1 + 1 = 6 documents, with R12 as
        // the only one on contract.
        persons("R09", 2, "0");
        persons("R09", 1, "1");
        request("R10", 105, 4, kInside);
        persons("R10", 1, "0");
        request("R11", 105, 14, kInside);
        persons("R11", 1, "0");
        request("R12", 105, 2, kInside);
        persons("R12", 1, "1", "1");
        request("R13", 105, 13, kTo.addDays(1));    // the day after the period
        persons("R13", 1, "0");
        request("R14", 105, 1, kInside);            // not a vocational document
        persons("R14", 1, "0");

        request("R15", 106, 1, kInside);
        persons("R15", 1, "0");
        request("R16", 107, 1, QDate(2005, 1, 1));
        persons("R16", 2, "0");
    }

    // Calls the counting directly, without a form, for region 01. An empty district is what the
    // regional kinds are given.
    StatData collect(StatKind kind, const QString& district = {}, const QDate& from = kFrom, const QDate& to = kTo) {
        return collectStatistics(dm.dbKVELOR, {kind, QStringLiteral("01"), district, from, to});
    }
};

// Compares rows by position, so their order is checked as well. The totals are compared with sums
// over the actual rows, for the three all-counts only.
void expectRows(const StatData& d, const std::vector<Expected>& want) {
    // A wrong row count ends this helper before the loop, which indexes both lists with the same
    // i.
    ASSERT_EQ(d.rows.size(), want.size());
    StatRow sum;
    for (size_t i = 0; i < want.size(); ++i) {
        const StatRow& r = d.rows[i];
        const Expected& e = want[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(r.name, QString::fromUtf8(e.name));
        EXPECT_EQ(std::vector<int>({r.baseCount, r.baseZagalni, r.baseVidznaka, r.fullCount, r.fullZagalni, r.fullSilver,
                                    r.fullGold, r.krCount}),
                  std::vector<int>({e.b, e.bz, e.bv, e.f, e.fz, e.fs, e.fg, e.kr}));
        sum.baseCount += r.baseCount;
        sum.fullCount += r.fullCount;
        sum.krCount += r.krCount;
    }
    EXPECT_EQ(d.totals.baseCount, sum.baseCount);
    EXPECT_EQ(d.totals.fullCount, sum.fullCount);
    EXPECT_EQ(d.totals.krCount, sum.krCount);
}

TEST_F(StatisticsTest, EveryFormCountsWhatTheHandCountSays) {
    const StatData district = collect(StatKind::District, "0101");
    // The order is by name regardless of case: by plain character codes the capital Ш would come
    // before the small г. The lyceum of 0102 and the vocational school of 0101 must both be
    // absent.
    expectRows(district, {{"гімназія №2", 0, 0, 0, 2, 1, 0, 1, 0}, {"Школа №1", 4, 3, 1, 4, 2, 1, 1, 0}});
    // 8 documents of school 101 and 2 of school 102. On contract are one in R01 and two in R02,
    // which leaves 7 for the budget.
    EXPECT_EQ(district.docCount, 10);
    EXPECT_EQ(district.budget, 7);
    EXPECT_EQ(district.contract, 3);
    // every counted class is 0, 1 or 2: the header total is the sum of the two groups
    EXPECT_EQ(district.docCount, district.totals.baseCount + district.totals.fullCount);

    const StatData other = collect(StatKind::District, "0102");
    expectRows(other, {{"Ліцей №3", 2, 1, 1, 0, 0, 0, 0, 0}});
    EXPECT_EQ(other.docCount, 3);   // the header counts the class-3 questionnaire the columns leave out

    const StatData region = collect(StatKind::RegionRegion);
    expectRows(region, {{"Школа без району", 0, 0, 0, 2, 1, 1, 0, 0}});
    EXPECT_EQ(region.docCount, 2);
    EXPECT_EQ(region.budget, 1);
    EXPECT_EQ(region.contract, 1);

    const StatData districts = collect(StatKind::RegionDistr);
    // The first row adds up schools 101 and 102: full 4 + 2 = 6, ordinary 2 + 1, gold 1 + 1. In
    // the second the total of 3 exceeds its groups, 1 + 1, while the district form gives 2 for the
    // same school, so the two forms do not agree on that total.
    expectRows(districts, {{"Бориспільський", 4, 3, 1, 6, 3, 1, 2, 0}, {"Васильківський", 3, 1, 1, 0, 0, 0, 0, 0}});
    EXPECT_EQ(districts.rows[0].key, QStringLiteral("0101"));
    // The two rows together, 10 + 3. School 104 has no district, so its 2 documents are not in
    // this form at all.
    EXPECT_EQ(districts.docCount, 13);

    const StatData ptu = collect(StatKind::Ptu);
    expectRows(ptu, {{"ПТУ №5", 4, 3, 1, 1, 0, 0, 1, 1}});
    EXPECT_EQ(ptu.docCount, 6);
    EXPECT_EQ(ptu.contract, 1);
}

// District 0199 has no row in tblDistrict. Its two questionnaires raise the header from 13 to 15,
// but there is no name to list them under, so the rows stay two.
TEST_F(StatisticsTest, DistrictsOutsideTheDistrictTableCountOnlyInTheHeader) {
    school(108, QStringLiteral("Школа невідомого району"), 1, "01", "0199");
    request("R17", 108, 1, kInside);
    persons("R17", 2, "0");
    const StatData d = collect(StatKind::RegionDistr);
    EXPECT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.docCount, 15);
}

TEST_F(StatisticsTest, FilledFormShowsTotalsYearAndTheFamilyTexts) {
    TfrmDistrict form;
    // The last argument is the date printed beside the signature. The school year in the heading
    // comes from the end of the period instead: 01.09.2004 gives 2004.
    form.Fill(dm.dbKVELOR, "01", "0101", dialogValues(), QDate(2004, 9, 20));
    ASSERT_TRUE(form.error().isEmpty());
    const kv::report::LaidOutReport laid = kv::report::layoutReport(form.report());
    ASSERT_EQ(laid.pageCount(), 1);
    QStringList text = laid.pageText(0);
    // Blank cells are laid out as empty strings. They are dropped because the summary row below is
    // read by position.
    text.removeAll(QString());
    // contains() on the list needs a whole entry to match, so a caption that may be split over
    // several entries is looked for in the joined text.
    const QString joined = text.join(' ');
    EXPECT_TRUE(joined.contains(QStringLiteral("Свідотцтво про базову загальну середню освіту")));
    for (const char* line : {"Загальне замовлення", "районного (міського) відділу освіти і науки",
                             "на виготовлення документів про освіту для загальноосвітніх навчальних закладів",
                             "Управління освіти",
                             "просить виготовити 10 документів про освіту для випускників 2004 навчального року",
                             "згідно з поданим нижче списком (з них 7 за держзамовленням та 3 за контрактом).",
                             "база даних (на дискеті 3,5\");",
                             "Начальник районого (міського) відділу освіти і науки    ______________", "Петренко П.П.",
                             "20.09.2004 р.", "Іваненко І.І.   22-33-44"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // the summary row: "Разом", then 4 3 1 (empty) 6 3 1 2 (empty)
    const int at = int(text.indexOf(QStringLiteral("Разом")));
    // A missing label would give -1, and mid() would then compare the first seven texts of the
    // page.
    ASSERT_GE(at, 0);
    // The sums of the two rows of district 0101: base 4 3 1 from school 101 alone, full 4 + 2, 2 +
    // 1, 1 + 0 and 1 + 1.
    EXPECT_EQ(text.mid(at + 1, 7), (QStringList{"4", "3", "1", "6", "3", "1", "2"}));

    TfrmRegionRegion region;
    region.Fill(dm.dbKVELOR, "01", {}, dialogValues());
    const QStringList r = kv::report::layoutReport(region.report()).pageText(0);
    EXPECT_TRUE(r.contains(QStringLiteral("копії загальних замовленнь районих (міських) відділів освіти і науки.")));
    EXPECT_TRUE(r.contains(QStringLiteral("Начальник обласного управління освіти і науки    _______________")));

    TfrmRegionDistr districts;
    districts.Fill(dm.dbKVELOR, "01", {}, dialogValues());
    EXPECT_TRUE(kv::report::layoutReport(districts.report()).pageText(0).contains(QStringLiteral("Назва районного відділу освіти")));

    TfrmPtuStatist ptu;
    ptu.Fill(dm.dbKVELOR, "01", {}, dialogValues());
    // Joined for the same reason as above, since these are parts of longer captions.
    const QString ptuText = kv::report::layoutReport(ptu.report()).pageText(0).join(' ');
    for (const char* part : {"Дипломи кваліфікованого робітника", "професійно-технічних навчальних закладів",
                             "робітничої кваліфікації", "ПТУ №5"})
        EXPECT_TRUE(ptuText.contains(QString::fromUtf8(part))) << part;
}

// An order form without orders is still a complete page: heading, zero totals, summary and
// signature lines. The year 1991 again follows the end of the period.
TEST_F(StatisticsTest, EmptyPeriodGivesTitleZeroTotalsAndSummary) {
    TfrmRegionDistr form;
    form.Fill(dm.dbKVELOR, "01", {}, dialogValues(QDate(1990, 9, 1), QDate(1991, 9, 1)));
    EXPECT_TRUE(form.data().rows.empty());
    const kv::report::LaidOutReport laid = kv::report::layoutReport(form.report());
    ASSERT_EQ(laid.pageCount(), 1);
    const QStringList text = laid.pageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("просить виготовити 0 документів про освіту для випускників 1991 навчального року")));
    EXPECT_TRUE(text.contains(QStringLiteral("згідно з поданим нижче списком (з них 0 за держзамовленням та 0 за контрактом).")));
    EXPECT_TRUE(text.contains(QStringLiteral("Відповідальний")));
    // count() compares whole entries, so the zeros inside the two sentences are not included.
    EXPECT_EQ(text.count(QStringLiteral("0")), 7);   // the seven summed columns
}

TEST_F(StatisticsTest, FailingQueryShowsItsMessageAndStillPreviews) {
    // Removing the questionnaire table makes the query fail while the rest of the database keeps
    // working.
    dm.dbKVELOR.exec(QStringLiteral("DROP TABLE Anketa"));
    TfrmDistrict form;
    // Failure does not stop the report: the message goes to the recording hook and the preview
    // still opens, which opensModal detects and closes.
    EXPECT_TRUE(stats_fixture::opensModal([&] { form.ShowReport("01", "0101", dialogValues()); }));
    // Exactly one message is allowed, and the next lines read element 0, so the test must stop
    // here if the list is empty.
    ASSERT_EQ(stats_fixture::shown.size(), 1);
    EXPECT_EQ(stats_fixture::shown[0].kind, kv::sys::MsgKind::Plain);
    EXPECT_TRUE(stats_fixture::shown[0].text.contains(QStringLiteral("Anketa"))) << stats_fixture::shown[0].text.toStdString();
    EXPECT_TRUE(form.data().rows.empty());
    EXPECT_TRUE(kv::report::layoutReport(form.report()).pageText(0).contains(QStringLiteral("Управління освіти")));
}

// Goes through the PDF writer and back to text, which checks that the Cyrillic survives the output
// and not just the layout. Each form is looked up by a row name from its own data.
TEST_F(StatisticsTest, EveryFormReadsBackFromItsPdf) {
    TfrmDistrict district;
    district.Fill(dm.dbKVELOR, "01", "0101", dialogValues());
    TfrmRegionRegion region;
    region.Fill(dm.dbKVELOR, "01", {}, dialogValues());
    TfrmRegionDistr districts;
    districts.Fill(dm.dbKVELOR, "01", {}, dialogValues());
    TfrmPtuStatist ptu;
    ptu.Fill(dm.dbKVELOR, "01", {}, dialogValues());
    const std::pair<TStatisticForm*, const char*> forms[] = {
        {&district, "Школа №1"}, {&region, "Школа без району"}, {&districts, "Васильківський"}, {&ptu, "ПТУ №5"}};
    for (const auto& [form, row] : forms) {
        // The same file is overwritten for each form, so its text has to be read before the next
        // turn of the loop.
        const QString path = home.filePath(QStringLiteral("form.pdf"));
        ASSERT_EQ(kv::report::writePdf(form->report(), path), 1);
        const QString text = kv::report::test::pdfText(path);
        EXPECT_TRUE(text.contains(QStringLiteral("Загальне замовлення")));
        EXPECT_TRUE(text.contains(QString::fromUtf8(row))) << row;
        EXPECT_TRUE(text.contains(QStringLiteral("просить виготовити"))) << row;
    }
}

TEST_F(StatisticsTest, RegionalFormsAskTheRegionAsAParameter) {
    // a region id that would end the SQL text if it were pasted in finds nothing and breaks nothing
    const StatData d = collectStatistics(dm.dbKVELOR, {StatKind::Ptu, QStringLiteral("0' OR '1'='1"), {}, kFrom, kTo});
    EXPECT_TRUE(d.rows.empty());
    EXPECT_EQ(d.docCount, 0);
}

} // namespace

namespace {

TEST_F(StatisticsTest, FirstPagesMatchTheKeptPictures) {
    // Text widths depend on the font, so it is fixed before any form is filled or drawn.
    kv::report::test::pinLiberationSans();
    // The date is printed on the page; the current day would make the pictures differ from one run
    // to the next.
    const QDate today(2004, 9, 20);
    TfrmDistrict district;
    district.Fill(dm.dbKVELOR, "01", "0101", dialogValues(), today);
    TfrmRegionRegion region;
    region.Fill(dm.dbKVELOR, "01", {}, dialogValues(), today);
    TfrmRegionDistr districts;
    districts.Fill(dm.dbKVELOR, "01", {}, dialogValues(), today);
    TfrmPtuStatist ptu;
    ptu.Fill(dm.dbKVELOR, "01", {}, dialogValues(), today);
    const std::pair<TStatisticForm*, const char*> forms[] = {{&district, "stats_district_page1.png"},
                                                             {&region, "stats_region_region_page1.png"},
                                                             {&districts, "stats_region_distr_page1.png"},
                                                             {&ptu, "stats_ptu_page1.png"}};
    bool written = false;
    for (const auto& [form, name] : forms) {
        const QImage page = kv::report::renderPage(form->report(), 0, 60);
        // Saved before the comparison, so the drawn page can be looked at whatever the result is.
        page.save(stats_fixture::outputDir() + QLatin1Char('/') + QLatin1String(name));
        // A false result is taken as a reference that had to be written. The loop goes on, so one
        // run produces all the missing ones.
        if (!kv::report::test::matchesKeptPicture(page, QLatin1String(name))) written = true;
    }
    // Reported as skipped because a picture that has just been written has been compared with
    // nothing.
    if (written) GTEST_SKIP() << "references written; keep them with the tests";
}

} // namespace
