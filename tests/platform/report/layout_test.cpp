// Laying reports out: events, memos, margins, groups and sums, page rules, fitting texts.

#include "platform/report/layout.h"
#include "platform/report/report_error.h"
#include "platform/report/text_fit.h"
#include "report_test_support.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStandardItemModel>

namespace kv::report::test {
namespace {

std::unique_ptr<RecordDataSource> numbers(int rows, int groupEvery = 0) {
    auto src = std::make_unique<RecordDataSource>(QStringList{QStringLiteral("G"), QStringLiteral("H"), QStringLiteral("N")});
    for (int i = 0; i < rows; ++i)
        src->appendRow({groupEvery ? i / groupEvery : 0, groupEvery ? i / (2 * groupEvery) : 0, i + 1});
    return src;
}

std::vector<const PlacedText*> texts(const LaidOutReport& r, int page) {
    std::vector<const PlacedText*> out;
    for (const auto& item : r.pages[size_t(page)].items)
        if (const auto* t = std::get_if<PlacedText>(&item)) out.push_back(t);
    return out;
}

const PlacedText* find(const LaidOutReport& r, const QString& line) {
    for (int p = 0; p < r.pageCount(); ++p)
        for (const auto* t : texts(r, p))
            if (t->lines.contains(line)) return t;
    return nullptr;
}

QStringList allLines(const LaidOutReport& r) {
    QStringList out;
    for (int p = 0; p < r.pageCount(); ++p) out << r.pageText(p);
    return out;
}

TEST(ReportLayout, EventsChangeALabelPerRowAndSeeRecordNumberAndCount) {
    auto src = numbers(5);
    Report r;
    r.font = pinnedFont(10);
    r.setDataSource(src.get());
    Band& d = r.band(BandKind::Detail);
    auto& label = d.addLabel(QStringLiteral("?"), 0, 0, 80);
    label.beforePrint = [](ItemPrint& p) {
        p.text = QStringLiteral("Рядок %1 з %2").arg(p.context.recordNumber).arg(p.context.recordCount);
        if (p.context.value(QStringLiteral("N")).toInt() == 4) p.print = false;
    };
    // the band event changes the caption itself and may leave a band out
    auto& caption = d.addLabel(QString(), 100, 0, 50);
    d.beforePrint = [&caption](BandPrint& b) {
        caption.text = QStringLiteral("N=") + b.context.value(QStringLiteral("N")).toString();
        b.print = b.context.recordNumber != 2;
    };
    const LaidOutReport out = layoutReport(r);
    const QStringList lines = allLines(out);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Рядок 1 з 5"), QStringLiteral("N=1"), QStringLiteral("Рядок 3 з 5"),
                                  QStringLiteral("N=3"), QStringLiteral("N=4"), QStringLiteral("Рядок 5 з 5"),
                                  QStringLiteral("N=5")}));
}

TEST(ReportLayout, EveryLayoutRunsTheEventsAgainFromTheStart) {
    auto src = numbers(30, 10);
    Report r;
    r.setDataSource(src.get());
    int calls = 0, running = 0;
    Band& d = r.band(BandKind::Detail);
    d.height = 5;
    d.addField(QStringLiteral("N"), 0, 0, 20);
    d.beforePrint = [&](BandPrint& b) {
        ++calls;
        if (b.context.recordNumber == 1) running = 0;   // how a printout resets its own totals
        running += b.context.value(QStringLiteral("N")).toInt();
    };
    ReportGroup& g = r.addGroup(QStringLiteral("G"));
    g.footer().addSum(QStringLiteral("N"), SumScope::Group, 0, 0, 30).text = QStringLiteral("N");
    r.band(BandKind::Summary).addLabel(QString(), 0, 0, 50).beforePrint = [&](ItemPrint& p) {
        p.text = QStringLiteral("running ") + QString::number(running);
    };
    const LaidOutReport first = layoutReport(r);
    const LaidOutReport second = layoutReport(r);
    EXPECT_EQ(calls, 60);
    EXPECT_EQ(allLines(first), allLines(second));
    EXPECT_TRUE(allLines(second).contains(QStringLiteral("running 465")));
    EXPECT_TRUE(allLines(second).contains(QStringLiteral("55")));    // 1..10
    EXPECT_TRUE(allLines(second).contains(QStringLiteral("255")));   // 21..30
}

TEST(ReportLayout, ReportEventRebuildsTheRowsBeforeEveryLayout) {
    RecordDataSource src({QStringLiteral("N")});
    Report r;
    r.setDataSource(&src);
    r.band(BandKind::Detail).addField(QStringLiteral("N"), 0, 0, 20);
    int rows = 2;
    r.beforePrint = [&](Report&) {
        src.clear();
        for (int i = 1; i <= rows; ++i) src.appendRow({i * 10});
    };
    EXPECT_EQ(allLines(layoutReport(r)), (QStringList{"10", "20"}));
    rows = 3;
    EXPECT_EQ(allLines(layoutReport(r)), (QStringList{"10", "20", "30"}));
}

TEST(ReportLayout, MemoLinesSetAtRunTimePrintInOrderAndLongOnesWrapWhole) {
    Report r;
    r.font = pinnedFont(10);
    Band& t = r.band(BandKind::Title);
    MemoItem& memo = t.addMemo(0, 0, 60);
    memo.name = QStringLiteral("memHeader");
    memo.lines << QStringLiteral("Перший рядок") << QString() << QStringLiteral("Третій рядок");
    t.beforePrint = [](BandPrint& b) {
        b.band.memo(QStringLiteral("memHeader"))->lines
            << QStringLiteral("   Дуже довгий рядок пам'ятки, який не вміщується в ширину шістдесят міліметрів");
    };
    const LaidOutReport out = layoutReport(r);
    const auto* m = find(out, QStringLiteral("Перший рядок"));
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->lines.size(), 5);
    EXPECT_EQ(m->lines[1], QString());
    EXPECT_EQ(m->lines[2], QStringLiteral("Третій рядок"));
    EXPECT_TRUE(m->lines[3].startsWith(QStringLiteral("   Дуже")));
    EXPECT_EQ(m->lines.mid(3).join(QLatin1Char(' ')).simplified(),
              QStringLiteral("Дуже довгий рядок пам'ятки, який не вміщується в ширину шістдесят міліметрів"));
    EXPECT_NEAR(m->rect.height(), m->lineHeight * double(m->lines.size()), 0.01);
}

TEST(ReportLayout, TopMarginMovesTheFirstBand) {
    for (double margin : {0.0, 10.0, 100.0}) {
        Report r;
        r.topMargin = margin;
        r.band(BandKind::Title).addLabel(QStringLiteral("Заголовок"), 5, 2, 50);
        const LaidOutReport out = layoutReport(r);
        const auto* t = find(out, QStringLiteral("Заголовок"));
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->rect.top(), (margin + 2) * kUnitsPerMm) << margin;
        EXPECT_DOUBLE_EQ(t->rect.left(), (r.leftMargin + 5) * kUnitsPerMm);
    }
}

TEST(ReportLayout, LabelsCreatedAtRunTimeStandWhereTheirPositionAndWidthSay) {
    Report r;
    r.leftMargin = 20;
    Band& h = r.band(BandKind::ColumnHeader);
    for (int i = 0; i < 4; ++i) h.addLabel(QStringLiteral("К%1").arg(i), 30.0 + 12.5 * i, 1, 12.5, 6).frame = Frame::all();
    const LaidOutReport out = layoutReport(r);
    for (int i = 0; i < 4; ++i) {
        const auto* t = find(out, QStringLiteral("К%1").arg(i));
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->rect.left(), (20 + 30.0 + 12.5 * i) * kUnitsPerMm);
        EXPECT_DOUBLE_EQ(t->rect.width(), 12.5 * kUnitsPerMm);
        EXPECT_DOUBLE_EQ(t->rect.height(), 6 * kUnitsPerMm);
    }
}

TEST(ReportLayout, NestedGroupsBreakAndSumOverTheirRows) {
    auto src = numbers(8, 2);   // G: 0 0 1 1 2 2 3 3, H: 0 0 0 0 1 1 1 1, N: 1..8
    Report r;
    r.setDataSource(src.get());
    ReportGroup& outer = r.addGroup(QStringLiteral("H"));
    ReportGroup& inner = r.addGroup(QStringLiteral("G"));
    outer.header().addField(QStringLiteral("H"), 0, 0, 20).beforePrint = [](ItemPrint& p) { p.text = "H" + p.text; };
    inner.header().addField(QStringLiteral("G"), 0, 0, 20).beforePrint = [](ItemPrint& p) { p.text = "G" + p.text; };
    inner.footer().addSum(QStringLiteral("N"), SumScope::Group, 0, 0, 20).beforePrint = [](ItemPrint& p) {
        p.text = "g=" + p.text;
    };
    outer.footer().addSum(QStringLiteral("N"), SumScope::Group, 0, 0, 20).beforePrint = [](ItemPrint& p) {
        p.text = "h=" + p.text;
    };
    r.band(BandKind::Detail).addField(QStringLiteral("N"), 0, 0, 20);
    r.band(BandKind::Summary).addSum(QStringLiteral("N"), SumScope::Report, 0, 0, 20).beforePrint = [](ItemPrint& p) {
        p.text = "all=" + p.text;
    };
    EXPECT_EQ(allLines(layoutReport(r)).join(' '),
              QStringLiteral("H0 G0 1 2 g=3 G1 3 4 g=7 h=10 H1 G2 5 6 g=11 G3 7 8 g=15 h=26 all=36"));
}

TEST(ReportLayout, SumsSkipEmptyValuesAndRefuseText) {
    RecordDataSource src({QStringLiteral("V")});
    src.appendRow({2.5});
    src.appendRow({QVariant()});
    src.appendRow({QString()});
    src.appendRow({QStringLiteral("4")});
    Report r;
    r.setDataSource(&src);
    r.band(BandKind::Summary).addSum(QStringLiteral("V"), SumScope::Report, 0, 0, 30);
    EXPECT_EQ(allLines(layoutReport(r)), QStringList{QStringLiteral("6.5")});
    src.appendRow({QStringLiteral("багато")});
    EXPECT_THROW(layoutReport(r), ReportError);
}

TEST(ReportLayout, SystemDataAndFieldTexts) {
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Pib"), QStringLiteral("Birthday")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Шевчук Іван")));
    model.setData(model.index(0, 1), QDate(2003, 6, 5));
    model.setItem(1, 0, new QStandardItem(QStringLiteral("Мельник Ганна")));
    model.setData(model.index(1, 1), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    ModelDataSource src(&model);
    Report r;
    r.title = QStringLiteral("Звіт");
    r.setDataSource(&src);
    Band& d = r.band(BandKind::Detail);
    d.addField(QStringLiteral("pib"), 0, 0, 60);   // field names ignore letter case
    d.addField(QStringLiteral("BIRTHDAY"), 70, 0, 60);
    Band& s = r.band(BandKind::Summary);
    s.addSystem(SystemData::Title, QStringLiteral("Назва: "), 0, 0, 60);
    s.addSystem(SystemData::RecordCount, QStringLiteral("Записів: "), 0, 10, 60);
    s.addSystem(SystemData::Date, QString(), 0, 20, 60);
    s.addSystem(SystemData::PageNumber, kPageNumberRu, 0, 30, 60);
    s.addSystem(SystemData::PageNumber, kPageNumberEn, 0, 40, 60);
    s.addSystem(SystemData::RecordNumber, QStringLiteral("№"), 0, 50, 60);
    const QStringList lines = allLines(layoutReport(r));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Шевчук Іван"), QStringLiteral("05.06.2003"),
                                  QStringLiteral("Мельник Ганна"), QStringLiteral("03.02.2001 04:05:06"),
                                  QStringLiteral("Назва: Звіт"), QStringLiteral("Записів: 2"),
                                  QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("Стр. 1"),
                                  QStringLiteral("Page 1"), QStringLiteral("№2")}));
}

// A report of rows 10 mm high on a page whose body holds 10 of them.
std::unique_ptr<Report> pagedReport(const ReportDataSource& src) {
    auto r = std::make_unique<Report>();
    r->pageSize = QPageSize(QSizeF(100, 140), QPageSize::Millimeter);
    r->topMargin = r->bottomMargin = 10;
    r->setDataSource(&src);
    Band& h = r->band(BandKind::PageHeader);
    h.height = 10;
    h.addSystem(SystemData::PageNumber, QStringLiteral("верх "), 0, 0, 40);
    Band& f = r->band(BandKind::PageFooter);
    f.height = 10;
    f.addSystem(SystemData::PageNumber, QStringLiteral("низ "), 0, 0, 40);
    Band& d = r->band(BandKind::Detail);
    d.height = 10;
    d.addField(QStringLiteral("N"), 0, 0, 20);
    return r;
}

TEST(ReportLayout, PageHeaderAndFooterOptions) {
    auto src = numbers(25);
    auto r = pagedReport(*src);
    LaidOutReport out = layoutReport(*r);
    ASSERT_EQ(out.pageCount(), 3);
    EXPECT_EQ(out.pageText(0).first(), QStringLiteral("верх 1"));
    EXPECT_EQ(out.pageText(0)[1], QStringLiteral("1"));
    EXPECT_EQ(out.pageText(0).last(), QStringLiteral("низ 1"));
    EXPECT_EQ(out.pageText(1)[1], QStringLiteral("11"));
    EXPECT_EQ(out.pageText(2).last(), QStringLiteral("низ 3"));
    const auto* footer = find(out, QStringLiteral("низ 2"));
    ASSERT_NE(footer, nullptr);
    EXPECT_DOUBLE_EQ(footer->rect.top(), 120 * kUnitsPerMm);   // at the bottom margin

    r->pageHeaderOnFirstPage = false;
    r->pageFooterOnLastPage = false;
    out = layoutReport(*r);
    ASSERT_EQ(out.pageCount(), 3);   // the first page gains one row, not a page
    EXPECT_EQ(out.pageText(0).first(), QStringLiteral("1"));
    EXPECT_EQ(out.pageText(0).last(), QStringLiteral("низ 1"));
    EXPECT_EQ(out.pageText(1).first(), QStringLiteral("верх 2"));
    EXPECT_EQ(out.pageText(1)[1], QStringLiteral("12"));
    EXPECT_EQ(out.pageText(2).last(), QStringLiteral("25"));
}

TEST(ReportLayout, PageFooterSeesTheLastRowOfItsPage) {
    auto src = numbers(25);
    auto r = pagedReport(*src);
    // shown on every page but the one that holds the last row
    r->band(BandKind::PageFooter).addLabel(QStringLiteral("підпис"), 50, 0, 40).beforePrint = [](ItemPrint& p) {
        p.print = p.context.recordNumber != p.context.recordCount;
        p.text += QStringLiteral(" після ") + QString::number(p.context.recordNumber);
    };
    const LaidOutReport out = layoutReport(*r);
    ASSERT_EQ(out.pageCount(), 3);
    EXPECT_TRUE(out.pageText(0).contains(QStringLiteral("підпис після 10")));
    EXPECT_TRUE(out.pageText(1).contains(QStringLiteral("підпис після 20")));
    EXPECT_FALSE(out.pageText(2).join(' ').contains(QStringLiteral("підпис")));
}

TEST(ReportLayout, BandsDoNotSplitAndMayStartANewPage) {
    auto src = numbers(9, 3);
    auto r = pagedReport(*src);
    Band& summary = r->band(BandKind::Summary);
    summary.height = 70;   // 9 rows leave 10 mm on the first page
    summary.addLabel(QStringLiteral("підсумок"), 0, 0, 40);
    LaidOutReport out = layoutReport(*r);
    ASSERT_EQ(out.pageCount(), 2);
    EXPECT_EQ(out.pageText(1)[1], QStringLiteral("підсумок"));
    EXPECT_DOUBLE_EQ(find(out, QStringLiteral("підсумок"))->rect.top(), 20 * kUnitsPerMm);

    Band& gh = r->addGroup(QStringLiteral("G")).header();
    gh.startNewPage = true;
    gh.addField(QStringLiteral("G"), 0, 0, 40).beforePrint = [](ItemPrint& p) { p.text = "група " + p.text; };
    out = layoutReport(*r);
    ASSERT_EQ(out.pageCount(), 4);   // one page per group, and the summary that no longer fits
    for (int g = 0; g < 3; ++g) EXPECT_EQ(out.pageText(g)[1], QStringLiteral("група %1").arg(g)) << g;

    summary.height = 200;
    EXPECT_THROW(layoutReport(*r), ReportError);
}

TEST(ReportLayout, TextIsNeverCutSilently) {
    const QString longText = QStringLiteral("Кваліфікація: бакалавра з економіки підприємства та менеджменту");
    Report r;
    r.font = pinnedFont(10);
    Band& t = r.band(BandKind::Title);
    t.height = 5;
    t.addLabel(longText, 0, 0, 40, 5);
    auto& shrunk = t.addLabel(longText, 50, 0, 100, 5);
    shrunk.fit = TextFit::Shrink;
    Band& s = r.band(BandKind::Summary);
    auto& tooLong = s.addLabel(longText + longText + longText, 0, 0, 30, 5);
    tooLong.fit = TextFit::Shrink;
    auto& cell = t.addLabel(QStringLiteral("клітинка"), 160, 0, 20, 5);
    cell.frame = Frame::all();
    cell.growWithBand = true;
    s.addLabel(QStringLiteral("Найдовшеслововрядкубезпробілів"), 0, 30, 10);

    const LaidOutReport out = layoutReport(r);
    const auto all = texts(out, 0);
    ASSERT_EQ(all.size(), 5u);
    const PlacedText *w = all[0], *sh = all[1], *c = all[2], *tl = all[3], *wd = all[4];
    EXPECT_GT(w->lines.size(), 1);
    EXPECT_EQ(w->lines.join(' '), longText);
    EXPECT_GT(w->rect.height(), 5 * kUnitsPerMm);
    EXPECT_EQ(c->rect.bottom(), w->rect.bottom());   // the framed cell follows the grown band

    EXPECT_EQ(sh->lines, QStringList{longText});
    EXPECT_LT(out.fonts[size_t(sh->font)].pixelSize(), unitFont(shrunk.font).pixelSize());
    EXPECT_GE(out.fonts[size_t(sh->font)].pixelSize(), unitFont(shrunk.font, kMinShrink).pixelSize());
    EXPECT_DOUBLE_EQ(sh->rect.height(), 5 * kUnitsPerMm);

    EXPECT_EQ(out.fonts[size_t(tl->font)].pixelSize(), unitFont(tooLong.font, kMinShrink).pixelSize());
    EXPECT_GT(tl->lines.size(), 1);   // even the smallest size does not fit: it wraps
    EXPECT_EQ(tl->lines.join(' '), longText + longText + longText);

    EXPECT_GT(wd->lines.size(), 1);   // a word wider than its item breaks, it is not cut
    EXPECT_EQ(wd->lines.join(QString()), QStringLiteral("Найдовшеслововрядкубезпробілів"));
}

TEST(ReportLayout, BadDefinitionsGiveClearErrors) {
    auto src = numbers(2);
    const auto expectError = [](Report& r, const char* fragment) {
        try {
            layoutReport(r);
            ADD_FAILURE() << "no error for " << fragment;
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(fragment))) << e.message().toStdString();
        }
    };
    {
        Report r;
        r.setDataSource(src.get());
        r.band(BandKind::Detail).addField(QStringLiteral("Nema"), 0, 0, 10);
        expectError(r, "Nema");
    }
    {
        Report r;
        r.setDataSource(src.get());
        r.addGroup(QStringLiteral("Grp"));
        expectError(r, "Grp");
    }
    {
        Report r;
        r.band(BandKind::Title).addLabel(QStringLiteral("x"), 0, 0, 0).name = QStringLiteral("laZero");
        expectError(r, "laZero");
    }
    {
        Report r;
        r.band(BandKind::Title).addField(QStringLiteral("N"), 0, 0, 10);
        expectError(r, "джерела даних");
    }
    {
        Report r;
        r.topMargin = 200;
        r.bottomMargin = 100;
        expectError(r, "Поля сторінки");
    }
    RecordDataSource rec({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_THROW(rec.appendRow({1}), ReportError);
    EXPECT_THROW(rec.value(5, QStringLiteral("A")), ReportError);
}

} // namespace
} // namespace kv::report::test
