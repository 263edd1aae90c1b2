// The ID-card order confirmations: rows, faculty and privilege totals, the two forms' version
// rules, the page footer rule, fixed texts, reruns and the look of the first page.

#include "reports_fixture.h"

#include "core/util.h"
#include "platform/report/output.h"
#include "platform/report/preview_dialog.h"
#include "platform/text/qt_text.h"
#include "reports/confirmations.h"

using namespace kv::reports;
using kv::report::test::pdfText;

namespace {

// A detail row as printed: group, privileged, count and (student form) faculty total.
struct Printed {
    QString group, privileged, count, facultyTotal;
    bool operator==(const Printed&) const = default;
};
void PrintTo(const Printed& p, std::ostream* os) {
    *os << '{' << p.group.toStdString() << '|' << p.privileged.toStdString() << '|' << p.count.toStdString() << '|'
        << p.facultyTotal.toStdString() << '}';
}

} // namespace

class ConfirmationsTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        kv::core::CurrentNodeId = "NODE00000001";
        addSchool(30, QDate(2015, 1, 1), "Старий університет", "1");
        addSchool(30, QDate(2022, 1, 1), "Університет", "0");
        dm.dbKVELOR.exec("update School set Rname='Старого університету', Dir_pib='Хтось Інший' where School_id=30 and History='1'");
        dm.dbKVELOR.exec("update School set Rname='Національного університету', Dir_pib='Ректоренко Р.Р.' where School_id=30 and History='0'");
        auto faculty = [&](const char* id, const QDate& date, const char* name, const char* history) {
            dm.tblFaculty.insert({{"School_id", 30}, {"Faculty_id", id}, {"Faculty_date", date}, {"Fname", name}, {"History", history}});
        };
        faculty("F1", QDate(2010, 1, 1), "Економічний (старий)", "1");
        faculty("F1", QDate(2020, 1, 1), "Економічний", "0");
        faculty("F2", QDate(2020, 1, 1), "Юридичний", "0");
    }
    void card(const QString& id, int okr, const QVariant& faculty, const QString& group, int pack, int updateId = 1,
              const QString& history = "0", int school = 30) {
        addReq(id, okr,
               {{"Faculty_id", faculty}, {"Group_name", group}, {"Certificated", QDate(2024, 9, 1)}, {"Termin", QDate(2025, 6, 30)},
                {"Pack_out", pack ? QVariant(pack) : QVariant()}},
               updateId, history, school);
    }
    // Package 5 of institution 30, with the neighbours that must stay out of it.
    void package5() {
        card("S1", 11, "F1", "ЕК-11", 5);
        addPers("S1", "S1A", "Особа", 1, "4");
        addPers("S1", "S1B", "Особа");
        addPers("S1", "S1C", "Скасована", 1, "4", "0", "2");         // cancelled
        card("S2", 11, "F1", "ЕК-12", 5);
        addPers("S2", "S2A", "Особа");
        addPers("S2", "S2B", "Особа", 1, "4");
        addPers("S2", "S2C", "Особа", 1, "4");
        addPers("S2", "S2D", "Стара", 1, "4", "0", "0", "1");        // superseded
        card("S3", 11, "F2", "ЮР-21", 5);
        addPers("S3", "S3A", "Особа");
        addPers("S3", "S3B", "Особа");
        card("S4", 11, QVariant(), "ПК-1", 5);                        // no faculty
        addPers("S4", "S4A", "Особа", 1, "4");
        card("S9", 11, "F2", "ЮР-23", 5);                             // no questionnaires
        // Block 1 went out in package 5; a later block superseded it and added a person.
        card("S5", 11, "F2", "ЮР-22", 5, 1, "1");
        card("S5", 11, "F2", "ЮР-22", 0, 2);
        for (const char* a : {"S5A", "S5B"}) addPers("S5", a, "Особа", 1, "4", "0", "0", "1");
        for (const char* a : {"S5A", "S5B", "S5C"}) addPers("S5", a, "Особа", 2, "4");
        card("S6", 11, "F1", "ЕК-11", 6);                             // another package
        addPers("S6", "S6A", "Особа");
        card("S7", 11, "F1", "ЕК-11", 5, 1, "0", 20);                 // another institution
        addPers("S7", "S7A", "Особа");

        card("U1", 12, QVariant(), "5-А", 5);
        addPers("U1", "U1A", "Особа", 1, "4");
        addPers("U1", "U1B", "Особа");
        addPers("U1", "U1C", "Скасована", 1, "0", "0", "2");         // cancelled: counts on the pupil form
        card("U2", 12, QVariant(), "6-Б", 5, 1, "1");                 // superseded: still counts
        card("U2", 12, QVariant(), "6-Б", 0, 2);
        addPers("U2", "U2A", "Особа", 1, "0", "0", "0", "1");
        addPers("U2", "U2B", "Особа", 1, "4", "0", "0", "1");
        addPers("U2", "U2A", "Особа", 2);
        addPers("U2", "U2B", "Особа", 2, "4");
        addPers("U2", "U2C", "Пізніша", 2, "4");                     // added later: not in the package
    }
    template <class Form>
    std::unique_ptr<Form> setUpForm(int pack, const QString& respon = "Мельник М.М.", const QString& phone = "555-00-11") {
        auto form = std::make_unique<Form>();
        form->Setup(30, pack, respon, phone, 0);
        return form;
    }
    // Rows as printed on the pages, read from the laid-out detail cells.
    static std::vector<Printed> printedRows(const kv::report::LaidOutReport& r, bool students) {
        std::vector<Printed> out;
        const int cells = students ? 7 : 5;
        for (const auto& page : r.pages) {
            std::vector<const kv::report::PlacedText*> row;
            for (const auto& item : page.items) {
                const auto* t = std::get_if<kv::report::PlacedText>(&item);
                if (!t || !t->frame.any()) continue;
                row.push_back(t);
            }
            // framed texts come as column captions first, then the rows' cells in order
            for (size_t i = size_t(cells); i + size_t(cells) <= row.size(); i += size_t(cells)) {
                auto text = [&](int c) { return row[i + size_t(c)]->lines.join(' '); };
                if (students) out.push_back({text(1), text(4), text(5), text(6)});
                else out.push_back({text(0), text(3), text(4), {}});
            }
        }
        return out;
    }
    static int occurrences(const QStringList& lines, const QString& line) { return int(lines.count(line)); }
};

TEST_F(ConfirmationsTest, StudentRowsFacultyAndPrivilegeTotals) {
    package5();
    auto form = setUpForm<TqrfConfmStud>(5);
    const auto laid = kv::report::layoutReport(form->report);
    ASSERT_EQ(laid.pageCount(), 1);
    const std::vector<Printed> expected = {
        {"ПК-1", "1", "1", "1"},   // the group without a faculty comes first
        {"ЕК-11", "1", "2", "5"},  // a faculty's total on its first row only
        {"ЕК-12", "2", "3", ""},
        {"ЮР-21", "", "2", "2"},   // zeros are left empty
        {"ЮР-23", "", "", ""},
    };
    EXPECT_EQ(printedRows(laid, true), expected);
    const QStringList page = laid.pageText(0);
    EXPECT_TRUE(page.join(' ').contains("Керівництво Національного університету просить виготовити 8 студентських квитків для "
                                        "студентів названого навчального закладу."));
    EXPECT_TRUE(page.contains("Разом: "));
    EXPECT_TRUE(page.contains("4"));   // privileged
    EXPECT_TRUE(page.contains("8"));   // the sum of the counts
    EXPECT_TRUE(page.contains("Економічний"));
    EXPECT_FALSE(page.join('\n').contains("старий"));
}

TEST_F(ConfirmationsTest, PupilRowsCountEveryVersionUpToThePackagedOne) {
    package5();
    auto form = setUpForm<TqrfConfmUchn>(5);
    const auto laid = kv::report::layoutReport(form->report);
    const std::vector<Printed> expected = {{"5-А", "1", "3", ""}, {"6-Б", "1", "2", ""}};
    EXPECT_EQ(printedRows(laid, false), expected);
    const QStringList page = laid.pageText(0);
    EXPECT_TRUE(page.join(' ').contains("Керівництво Національного університету просить виготовити 5 учнівських квитків для "
                                        "учнів названого навчального закладу."));
    EXPECT_TRUE(page.contains("Всього: "));
    EXPECT_TRUE(page.contains("Кількість"));
    EXPECT_TRUE(page.contains("2"));   // privileged
    EXPECT_TRUE(page.contains("5"));
    EXPECT_TRUE(page.contains("Додаток: електронне замовлення у файлах  " + kv::core::MakePackFileName("NODE00000001", 5)));
}

TEST_F(ConfirmationsTest, FixedTextsStandAsWritten) {
    package5();
    auto form = setUpForm<TqrfConfmStud>(5);
    const QStringList page = kv::report::layoutReport(form->report).pageText(0);
    const QString head = "Керівник " + QString(22, '_') + "  Ректоренко Р.Р.";
    for (const QString& line : {QString("Реєстраційний штамп"), QString("навчального закладу"), QString("(якщо немає бланка)"),
                                QString("Міністерство освіти і "), QString("науки України"), QString("ПІДТВЕРДЖЕННЯ"),
                                QString("замовлення на виготовлення студентських квитків"), QString("Факультет"),
                                QString("Група"), QString("Дата видачі"), QString("Дійсний до"), QString("Пільги"),
                                QString("Кіл-ть"), QString("В") + QLatin1Char('c') + "ього", QString("01.09.2024"),
                                QString("30.06.2025"),
                                "Додаток: електронне замовлення у файлі  " + kv::core::MakePackFileName("NODE00000001", 5), head,
                                QString("(підпис)"), kv::text::dateText(QDate::currentDate()),
                                QString("Відповідальний Мельник М.М.  555-00-11"), QString("Стр. 1")})
        EXPECT_TRUE(page.contains(line)) << line.toStdString();
    EXPECT_FALSE(page.contains("Всього"));   // the Cyrillic spelling is the pupil form's summary
    EXPECT_EQ(kv::core::MakePackFileName("NODE00000001", 5), "NODE___5.rkv");

    // Empty fields of the dialog are printed as they are.
    auto bare = setUpForm<TqrfConfmStud>(5, "", "");
    EXPECT_TRUE(kv::report::layoutReport(bare->report).pageText(0).contains("Відповідальний   "));
}

TEST_F(ConfirmationsTest, PackageWithoutIdCardsGivesOnePageWithZero) {
    package5();
    auto form = setUpForm<TqrfConfmStud>(9);
    const auto laid = kv::report::layoutReport(form->report);
    ASSERT_EQ(laid.pageCount(), 1);
    const QStringList page = laid.pageText(0);
    EXPECT_TRUE(page.join(' ').contains("Керівництво Національного університету просить виготовити 0 студентських квитків для "
                                        "студентів названого навчального закладу."));
    EXPECT_EQ(occurrences(page, "0"), 2);   // the privilege total and the sum
    EXPECT_EQ(occurrences(page, "Керівник " + QString(22, '_') + "  Ректоренко Р.Р."), 1);
    EXPECT_TRUE(page.contains("Стр. 1"));
}

TEST_F(ConfirmationsTest, HeadsLineInTheFooterOfEveryPageButTheLast) {
    for (int i = 0; i < 90; ++i) {
        const QString id = QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0'));
        card(id, 11, i < 45 ? "F1" : "F2", QStringLiteral("Г-%1").arg(i, 3, 10, QLatin1Char('0')), 7);
        addPers(id, id + "A", "Особа", 1, i % 10 == 0 ? "4" : "0");
    }
    auto form = setUpForm<TqrfConfmStud>(7);
    const auto laid = kv::report::layoutReport(form->report);
    ASSERT_EQ(laid.pageCount(), 3);
    const QString head = "Керівник " + QString(22, '_') + "  Ректоренко Р.Р.";
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const QStringList page = laid.pageText(p);
        EXPECT_EQ(occurrences(page, head), 1);              // footer on pages 1-2, the summary on page 3
        EXPECT_EQ(occurrences(page, "(підпис)"), 1);
        EXPECT_TRUE(page.contains(QStringLiteral("Стр. %1").arg(p + 1)));
    }
    EXPECT_TRUE(laid.pageText(2).contains("Разом: "));
    const auto rows = printedRows(laid, true);
    ASSERT_EQ(rows.size(), 90u);
    EXPECT_EQ(rows[0].facultyTotal, "45");
    EXPECT_EQ(rows[45].facultyTotal, "45");
    EXPECT_EQ(rows[44].facultyTotal, "");
}

TEST_F(ConfirmationsTest, PreviewThenPrintToPdfGivesTheSameTotals) {
    package5();
    QString previewed, pdf;
    onDialog([](TfrmPreReport& d) {
        d.txtRespon->setText("Мельник М.М.");
        d.spinTopMargin->setValue(2);
        d.buttonOk->click();
    });
    onPreview = [&](kv::report::Report& r) {
        EXPECT_DOUBLE_EQ(r.topMargin, 10);
        kv::report::PreviewDialog preview(r);
        previewed = preview.laidOut().pageText(0).join('\n');
        const QString path = outputDir() + "/confirmation_stud.pdf";
        ASSERT_TRUE(preview.saveAsPdf(path));
        pdf = pdfText(path);
        // a second rendering of the same report
        EXPECT_EQ(printedRows(kv::report::layoutReport(r), true), printedRows(preview.laidOut(), true));
    };
    ShowStudentCardsConfirmation(30, 5);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(printedRows(laidOut, true)[1], (Printed{"ЕК-11", "1", "2", "5"}));
    EXPECT_TRUE(previewed.contains("Разом: \n4"));
    EXPECT_TRUE(pdf.contains(QRegularExpression("Разом: 4 8\\n"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QRegularExpression("Економічний ЕК-11 01.09.2024 30.06.2025 1 2 5\\n")));
    EXPECT_TRUE(pdf.contains(QRegularExpression("ЕК-12 01.09.2024 30.06.2025 2 3\\n")));

    onDialog([](TfrmPreReport& d) { d.buttonCancel->click(); });
    ShowPupilCardsConfirmation(30, 5);
    EXPECT_EQ(previews, 1);
}

TEST_F(ConfirmationsTest, FailingQueryShowsItsError) {
    dm.dbKVELOR.exec("drop table Faculty");
    dm.dbKVELOR.layoutChanged();
    onDialog([](TfrmPreReport& d) { d.buttonOk->click(); });
    ShowStudentCardsConfirmation(30, 5);
    EXPECT_EQ(previews, 0);
    ASSERT_EQ(fixture::asked.size(), 1);
    EXPECT_TRUE(fixture::asked[0].contains("Faculty", Qt::CaseInsensitive)) << fixture::asked[0].toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ConfirmationsTest, FirstPagesLookAsKept) {
    package5();
    bool written = false;
    auto stud = setUpForm<TqrfConfmStud>(5);
    const QImage a = kv::report::renderPage(stud->report, 0, 60);
    a.save(outputDir() + "/confm_stud_page1.png");
    EXPECT_TRUE(kv::report::test::matchesReference(a, "confm_stud_page1.png", &written));
    auto uchn = setUpForm<TqrfConfmUchn>(5);
    const QImage b = kv::report::renderPage(uchn->report, 0, 60);
    b.save(outputDir() + "/confm_uchn_page1.png");
    EXPECT_TRUE(kv::report::test::matchesReference(b, "confm_uchn_page1.png", &written));
    kv::report::writePdf(stud->report, outputDir() + "/confm_stud.pdf");
    kv::report::writePdf(uchn->report, outputDir() + "/confm_uchn.pdf");
    if (written) GTEST_SKIP() << "references written; keep them with the tests";
}
