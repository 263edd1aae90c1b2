// The paper order of a request: header lines per document type, person rows, the signature
// block, the top margin, a failing fill, PDF text and the look of the first page.

#include "reports_fixture.h"

#include "core/util.h"
#include "platform/report/output.h"
#include "platform/text/qt_text.h"
#include "reports/requestprint.h"

#include <QRegularExpression>

using namespace kv::reports;
using kv::report::test::pdfText;

namespace {

// PDF text breaks and spaces lines by layout, so both sides of a comparison lose all whitespace
// before they are matched.
QString stripped(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s+"))); }

// The three leading spaces are part of the expected header line, which is compared exactly with
// memHeader.
const QString kSchoolLine = QStringLiteral("   Повна назва навчального закладу для друку на документах: Київський коледж зв'язку");

} // namespace

// The cases include one-digit days, which must print without a leading zero, and both ends of the
// year.
TEST(UkrDateTextTest, DayMonthInTheGenitiveYear) {
    const struct {
        QDate date;
        const char* text;
    } cases[] = {{QDate(2003, 6, 5), "5 червня 2003 року"},
                 {QDate(2024, 1, 1), "1 січня 2024 року"},
                 {QDate(1999, 12, 31), "31 грудня 1999 року"},
                 {QDate(2010, 3, 9), "9 березня 2010 року"},
                 {QDate(2020, 11, 17), "17 листопада 2020 року"}};
    for (const auto& c : cases) EXPECT_EQ(UkrDateText(c.date), QString::fromUtf8(c.text)) << c.text;
}

class RequestPrintTest : public ReportsTest {
protected:
    // The base set-up must come first because it prepares the tables used here. The three code
    // parts 01, 02 and 03 join into the Spec_id "010203" that the requests below carry. The dialog
    // fields are set by hand, since the tests that call Fill directly skip the entry that presets
    // them.
    void SetUp() override {
        ReportsTest::SetUp();
        dm.tblSpec1.insert({{"OSV_DIR_ID", "01"}, {"FK_SP_D", "02"}, {"SP_ID", "03"}, {"NAME", "Економіка підприємства"}});
        dialog.txtSchool->setText("Київський коледж зв'язку");
        dialog.dateRet->setDate(QDate(2024, 7, 1));
    }
    // Three persons: one on contract, one with a distinction ("1"), one privileged ("4").
    void threePersons(const QString& request) {
        addPers(request, request + "A", "Бондар\bОлег", 1, "0", "1");
        addPers(request, request + "B", "Гнатюк\bВіра", 1, "1");
        addPers(request, request + "C", "Ткач\bІван", 1, "4");
    }
    // Takes the last request row whose key begins with this id, so of several blocks the latest is
    // printed, and the last version of institution 20. A failed Fill is recorded but the form is
    // still returned, because a function that returns a value cannot use the ASSERT macros.
    template <class Form>
    std::unique_ptr<Form> filled(const QString& request) {
        auto form = std::make_unique<Form>();
        EXPECT_TRUE(form->Fill(dm.tblRequest.lastInRange({request}), dm.tblSchool.lastInRange({20}), dialog));
        return form;
    }
    // Writes to the shared output folder, so each caller needs its own file name or it overwrites
    // another's PDF.
    QString pdfOf(kv::report::Report& r, const QString& name) {
        const QString path = outputDir() + "/" + name + ".pdf";
        EXPECT_GT(kv::report::writePdf(r, path), 0);
        return pdfText(path);
    }

    // Built anew for each test with the fixture. The tests that use filled never show it; Fill
    // just reads its controls.
    TfrmPreReport dialog;
};

// Checks the exact header lines, their order and their presence in the PDF, for the document types
// other than the ID cards.
TEST_F(RequestPrintTest, HeaderLinesOfEveryDiplomaType) {
    // Expected for types 3 to 8 only; types 1, 2, 13 and 14 ask for the documents without
    // splitting them by payment. The trailing space belongs to the text.
    const QString clause = "(з них за державним замовленням - 2, на контрактній основі - 1). ";
    // The year 2024 comes from the request's Certificated date, 28 June 2024, while the delivery
    // line below shows the dialog's date, 1 July 2024.
    auto asks = [](int k) {
        return "   Дирекція Київського коледжу зв'язку просить виготовити 3 " + kv::core::DocCountText(k, 3) +
               " для випускників 2024 навчального року згідно з поданим списком ";
    };
    auto delivered = [](const char* kind) { return QStringLiteral("   Дата вручення %1: 1 липня 2024 року").arg(QString::fromUtf8(kind)); };
    // The pairs show which source wins. K05 has both a Spec_name and a Spec_id and prints the
    // name; K05S has only the id, so the name is looked up in the specialities and the wording of
    // the line changes. K06 has no Qual_Name and ends after "бакалавра ", while K06S adds the name
    // and a full stop. In K07 the faculty F9 does not exist, so its line is left out but the group
    // line stays.
    const struct Case {
        const char* id;
        int okr;
        kv::db::FieldValues fields;
        QStringList lines;
    } cases[] = {
        {"K01", 1, {}, {kSchoolLine, asks(1), delivered("свідоцтв")}},
        {"K02", 2, {{"Forma", "0"}}, {kSchoolLine, asks(2), "   Форма навчання: денна", delivered("атестатів")}},
        {"K03", 3, {{"Qual_Name", "Кухар"}, {"Spec_name", "Кулінарія"}},
         {kSchoolLine, asks(3) + clause, "   Отримувана кваліфікація згідно ліцензії: Кухар.",
          "   Приймались до ПТУ на базі 9-ти класів.", delivered("дипломів")}},
        {"K04", 4, {{"Forma", "1"}, {"Qual_Name", "Слюсар"}},
         {kSchoolLine, asks(4) + clause, "   Форма навчання: заочна", "   Отримувана кваліфікація згідно ліцензії: Слюсар.",
          "   Приймались до ПТУ на базі 11-ти класів.", delivered("дипломів")}},
        {"K05", 5, {{"Spec_name", "Бухгалтерський облік"}, {"Spec_id", "010203"}, {"Qual_Name", "Бухгалтер"}},
         {kSchoolLine, asks(5) + clause, "   Назва спеціальності згідно з ліцензією: Бухгалтерський облік.",
          "   Кваліфікація: Бухгалтер.", delivered("дипломів")}},
        {"K05S", 5, {{"Spec_id", "010203"}},
         {kSchoolLine, asks(5) + clause, "   Назва спеціальності згідно ліцензії: Економіка підприємства.", delivered("дипломів")}},
        {"K06", 6, {{"Faculty_id", "F1"}, {"Group_name", "ЕК-41"}, {"Spec_name", "Економіка"}},
         {kSchoolLine, "   Факультет: Економічний", "   Група: ЕК-41", asks(6) + clause, "   Назва напряму підготовки: Економіка.",
          "   Кваліфікація: бакалавра ", delivered("дипломів")}},
        {"K06S", 6, {{"Spec_id", "010203"}, {"Qual_Name", "Економіст"}},
         {kSchoolLine, asks(6) + clause, "   Назва напряму підготовки: Економіка підприємства.",
          "   Кваліфікація: бакалавра Економіст.", delivered("дипломів")}},
        {"K07", 7, {{"Forma", "2"}, {"Spec_id", "010203"}, {"Qual_Name", "Магістр"}, {"Faculty_id", "F9"}, {"Group_name", "М-1"}},
         {kSchoolLine, "   Група: М-1", asks(7) + clause, "   Форма навчання: вечірня",
          "   Назва спеціальності: Економіка підприємства.", "   Кваліфікація: Магістр.", delivered("дипломів")}},
        {"K08", 8, {{"Spec_name", "Фінанси"}, {"Qual_Name", "Спеціаліст"}},
         {kSchoolLine, asks(8) + clause, "   Назва спеціальності: Фінанси.", "   Кваліфікація: Спеціаліст.", delivered("дипломів")}},
        {"K13", 13, {{"Qual_Name", "Зварник"}, {"Group_name", "З-1"}},
         {kSchoolLine, asks(13), "   Здобута професія: Зварник.", delivered("свідоцтв")}},
        {"K14", 14, {{"Qual_Name", "Токар"}},
         {kSchoolLine, asks(14), "   Підвищення кваліфікації за професією: Токар.", delivered("свідоцтв")}},
        // No date of delivery: no year and no delivery line, whatever the dialog shows.
        {"K02N", 2, {{"Certificated", QVariant()}},
         {kSchoolLine, "   Дирекція Київського коледжу зв'язку просить виготовити 3 " + kv::core::DocCountText(2, 3) +
                           " для випускників  навчального року згідно з поданим списком "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        kv::db::FieldValues fields = c.fields;
        // The default date goes in front so that a case can override it: addReq applies the fields
        // in order, and the null Certificated of K02N replaces this date.
        fields.prepend({"Certificated", QDate(2024, 6, 28)});
        addReq(c.id, c.okr, fields);
        // Each case has a request of its own, so the persons of earlier cases do not enter its
        // counts.
        threePersons(c.id);
        auto form = filled<TfmDiplRequestPrint>(c.id);
        // The title takes the count form for 0, while the sentence takes the one for 3, so the two
        // wordings of DocCountText are both covered.
        EXPECT_EQ(form->laTitle2->text, "замовлення на виготовлення " + kv::core::DocCountText(c.okr, 0));
        EXPECT_EQ(form->memHeader->lines, c.lines);
        const QString pdf = stripped(pdfOf(form->report, QStringLiteral("request_%1").arg(QLatin1String(c.id))));
        EXPECT_TRUE(pdf.contains(stripped("П І Д Т В Е Р Д Ж Е Н Н Я")));
        EXPECT_TRUE(pdf.contains(stripped(form->laTitle2->text)));
        for (const QString& line : c.lines) EXPECT_TRUE(pdf.contains(stripped(line))) << line.toStdString();
        // K02N has just two header lines and is the one case without a delivery date; the shortest
        // of the others has three. The size therefore tells whether the PDF should hold the
        // delivery line.
        EXPECT_EQ(pdf.contains(stripped("Дата вручення")), c.lines.size() > 2);
    }
}

// For ID cards the sentence depends on the institution type and the form of study as well as on
// the document type.
TEST_F(RequestPrintTest, HeaderLinesOfTheIdCards) {
    // Two leading spaces here, not three as in the diploma sentence.
    auto asks = [](int k) {
        return "  Дирекція Київського коледжу зв'язку просить виготовити 3 " + kv::core::DocCountText(k, 3) + " для ";
    };
    // Begins with a space of its own. With no Forma the word for it is empty, so case C11N expects
    // two spaces in a row.
    const QString students = " форми навчання згідно з поданим нижче списком.";
    // Type 11 at an institution of type 5 speaks of students and names the form of study. At types
    // 1 to 3 it speaks of pupils and drops the form even when one is stored, as in C11T1. Type 12
    // speaks of pupils at type 5 too.
    const struct Case {
        const char* id;
        int okr;
        int schoolType;
        QVariant forma;
        QString sentence;
    } cases[] = {
        {"C11D", 11, 5, "0", asks(11) + "студентів денної" + students},
        {"C11Z", 11, 5, "1", asks(11) + "студентів заочної" + students},
        {"C11V", 11, 5, "2", asks(11) + "студентів вечірньої" + students},
        {"C11N", 11, 5, QVariant(), asks(11) + "студентів " + students},
        {"C11T1", 11, 1, "0", asks(11) + "учнів "},
        {"C11T2", 11, 2, "1", asks(11) + "учнів "},
        {"C11T3", 11, 3, QVariant(), asks(11) + "учнів "},
        {"C12", 12, 5, "0", asks(12) + "учнів "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Updates both versions of the institution and stays in force for later cases, which is
        // why each case sets its type again.
        setSchoolType(20, c.schoolType);
        addReq(c.id, c.okr, {{"Certificated", QDate(2024, 6, 28)}, {"Termin", QDate(2025, 6, 30)}, {"Forma", c.forma},
                             {"Faculty_id", "F1"}, {"Group_name", "ЕК-11"}});
        threePersons(c.id);
        auto form = filled<TfmCertRequestPrint>(c.id);
        const QString kind = c.okr == 11 ? "студентських квитків" : "учнівських квитків";
        // The issue date is the dialog's 1 July, not the request's 28 June, and the validity date
        // is the request's Termin.
        const QStringList expected{kSchoolLine, "   Факультет: Економічний", "   Група: ЕК-11", c.sentence,
                                   "   Дата видачі " + kind + ": 1 липня 2024 року", "   Дійсні до: 30 червня 2025 року"};
        EXPECT_EQ(form->laTitle2->text, "замовлення на виготовлення " + kv::core::DocCountText(c.okr, 0));
        EXPECT_EQ(form->memHeader->lines, expected);
        const QString pdf = stripped(pdfOf(form->report, QStringLiteral("request_%1").arg(QLatin1String(c.id))));
        for (const QString& line : expected) EXPECT_TRUE(pdf.contains(stripped(line))) << line.toStdString();
    }
}

// Follows the rows through three rules: which questionnaires count, how names are ordered, and how
// the note is put together.
TEST_F(RequestPrintTest, PersonRowsSortCurrentQuestionnairesByLetters) {
    addReq("P1", 5, {{"Certificated", QDate(2024, 6, 28)}});
    addPers("P1", "A1", "Шевченко\bТарас");
    // Plain character codes would put this name last, after the capitals; the expected fourth
    // place shows that case is ignored.
    addPers("P1", "A2", "іваненко\bІрина");   // a small first letter
    addPers("P1", "A3", "Євенко\bОлег", 1, "1", "1");
    addPers("P1", "A4", "Іванов\bПетро", 1, "0", "1");
    addPers("P1", "A5", "Андрієнко\bАнна");
    addPers("P1", "A6", "Коваль\bІван");
    addPers("P1", "A7", "Ковальчук\bПетро");
    addPers("P1", "A8", "Гнатюк\bВіра", 1, "2");
    // This row and the next are both on contract, so if either slipped in, the contract count as
    // well as the name list would change.
    addPers("P1", "X1", "Скасована\bОсоба", 1, "0", "1", "2");         // cancelled
    addPers("P1", "X2", "Стара\bВерсія", 1, "0", "1", "0", "1");       // superseded
    auto form = filled<TfmDiplRequestPrint>("P1");
    QStringList names, notes;
    for (int i = 0; i < form->MemData.rowCount(); ++i) {
        names << form->MemData.value(i, "nPib").toString();
        notes << form->MemData.value(i, "nDp_class").toString();
    }
    // Ukrainian alphabet order: Є and І stand among the other letters, although their codes come
    // before А. "Іваненко" precedes "Іванов" because е comes before о, and "Коваль" precedes
    // "Ковальчук" because it is the shorter of two equal beginnings.
    EXPECT_EQ(names, QStringList({"Андрієнко Анна", "Гнатюк Віра", "Євенко Олег", "іваненко Ірина", "Іванов Петро", "Коваль Іван",
                                  "Ковальчук Петро", "Шевченко Тарас"}));
    // Class "1" gives ЗВ and class "2" gives СМ. A contract appends ", Ко" whether or not a mark
    // stands before it, so Іванов, who has no mark, shows a leading comma.
    EXPECT_EQ(notes, QStringList({"", "СМ", "ЗВ, Ко", "", ", Ко", "", "", ""}));
    // N 8, of them 2 on contract
    EXPECT_TRUE(form->memHeader->lines.at(1).contains(" виготовити 8 "));
    // A3 and A4 are the contract rows among A1 to A8, so 8 - 2 = 6 are on state order.
    EXPECT_TRUE(form->memHeader->lines.at(1).contains("державним замовленням - 6, на контрактній основі - 2)"));
    const QString pdf = pdfOf(form->report, "request_rows");
    EXPECT_FALSE(pdf.contains("Скасована"));
    EXPECT_FALSE(pdf.contains("Стара"));
    EXPECT_TRUE(pdf.contains("Євенко Олег"));
    EXPECT_TRUE(pdf.contains("ЗВ, Ко"));
}

// The rows are sorted by name, so row 0 is the contract person, row 1 the one with class "1" and
// row 2 the one with class "4".
TEST_F(RequestPrintTest, IdCardRowsShowContractAndPrivilege) {
    addReq("C1", 11, {{"Certificated", QDate(2024, 6, 28)}});
    threePersons("C1");
    auto form = filled<TfmCertRequestPrint>("C1");
    // Must stop the test here, since the checks below read rows 0 to 2.
    ASSERT_EQ(form->MemData.rowCount(), 3);
    EXPECT_EQ(form->MemData.value(0, "nPayment").toString(), "контракт");
    EXPECT_EQ(form->MemData.value(0, "Privileg").toString(), "");
    EXPECT_EQ(form->MemData.value(1, "nPayment").toString(), "");
    // Class "4" is shown as a privilege; the contract person with class "0" leaves this column
    // empty.
    EXPECT_EQ(form->MemData.value(2, "Privileg").toString(), "Пільга");
    EXPECT_EQ(form->MemData.value(0, "nSex").toString(), kv::core::SexShortName("1"));
    const QString pdf = pdfOf(form->report, "request_cert_rows");
    EXPECT_TRUE(pdf.contains("контракт"));
    EXPECT_TRUE(pdf.contains("Пільга"));
    // captions wrap in their cells: read them from the laid-out lines
    const QString page = kv::report::layoutReport(form->report).pageText(0).join(' ');
    EXPECT_TRUE(page.contains("Документ що засвідчує особу"));
    EXPECT_TRUE(page.contains("Джерело оплати"));
}

// The responsible name is found by steps: text typed in the dialog, else the operator reached from
// the request's Sign_id through the signature's AGENT_ID, else the institution's Resp_pib. The
// phone is the typed one, else the institution's Resp_phone.
TEST_F(RequestPrintTest, SignatureBlockAndItsFallbacks) {
    dm.tblAgent.insert({{"AGENT_ID", "AG1"}, {"SIGN_ID", "KAG1"}, {"NODE_ID", "NODE00000001"}, {"PIB", "Оператор\bОльга\bІванівна"}});
    dm.tblSign.insert({{"SIGN_ID", "S1"}, {"AGENT_ID", "AG1"}, {"SIGN_DATE", ts("2024-01-10 10:00:00")}});
    // A signature whose operator does not exist, to break the chain at its second step; G3 breaks
    // it at the first.
    dm.tblSign.insert({{"SIGN_ID", "S2"}, {"AGENT_ID", "NOAGENT"}, {"SIGN_DATE", ts("2024-01-10 10:00:00")}});
    addReq("G1", 2, {{"Sign_id", "OLD"}}, 1, "1");
    addReq("G1", 2, {{"Sign_id", "S1"}}, 2);   // the latest block is signed by AG1
    addReq("G2", 2, {}, 0);                     // unsigned
    addReq("G3", 2, {{"Sign_id", "NOSIGN"}});   // no such signature
    addReq("G4", 2, {{"Sign_id", "S2"}});       // no such operator
    // Name and phone fall back separately: G3 has a typed phone but no name, so it prints 777
    // beside the institution's responsible person.
    const struct {
        const char* request;
        const char* typedRespon;
        const char* typedPhone;
        const char* respon;
        const char* phone;
    } cases[] = {{"G1", "", "", "Оператор Ольга Іванівна", "234-56-78"},
                 {"G1", "Мельник М.М.", "555-00-11", "Мельник М.М.", "555-00-11"},
                 {"G2", "", "", "Сидоренко С.С.", "234-56-78"},
                 {"G3", "", "777", "Сидоренко С.С.", "777"},
                 {"G4", "", "", "Сидоренко С.С.", "234-56-78"}};
    const QDate today = QDate::currentDate();
    int person = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The G1 person goes into block 2, the one that filled picks. The counter keeps
        // questionnaire ids apart, because G1 is used by two cases.
        addPers(c.request, QStringLiteral("P%1").arg(++person), "Особа", c.request == QString("G1") ? 2 : 1);
        // Both fields are set for each case, empty ones too, since the dialog is shared and would
        // keep the values of the case before.
        dialog.txtRespon->setText(c.typedRespon);
        dialog.txtPhone->setText(c.typedPhone);
        auto form = filled<TfmDiplRequestPrint>(c.request);
        // The empty strings are blank lines of the block and are compared as well. The last line
        // puts exactly 67 spaces between the date and the place for the seal.
        const QStringList expected{"Директор _____________________________________ Петренко Петро Петрович",
                                   "",
                                   kv::text::dateText(today),
                                   "",
                                   QString("Відповідальний ") + c.respon,
                                   "",
                                   QString("Контактний тел. ") + c.phone,
                                   "",
                                   UkrDateText(today) + QString(67, ' ') + "М.П."};
        EXPECT_EQ(form->MemFooter->lines, expected);
        const QStringList page = kv::report::layoutReport(form->report).pageText(0);
        // Here contains compares whole entries of the page's text list, not parts of them, so each
        // footer line must be laid out unbroken. Blank lines are passed over.
        for (const QString& line : expected)
            if (!line.isEmpty()) EXPECT_TRUE(page.contains(line)) << line.toStdString();
        EXPECT_TRUE(page.contains("електронне замовлення у файлах " + QString(49, '_')));
        EXPECT_TRUE(page.contains("Сторінка 1"));
    }
}

// One step of the spin box is 5 mm, so the full 20 steps give 100 mm.
TEST_F(RequestPrintTest, TopMarginOfTwentyLinesMovesTheFirstLineByAHundredMillimetres) {
    addReq("M1", 2, {{"Certificated", QDate(2024, 6, 28)}});
    threePersons("M1");
    auto form = filled<TfmDiplRequestPrint>("M1");
    auto firstTop = [&] {
        // Starts above any real position so that the first text item replaces it; items that are
        // not text are ignored.
        double top = 1e9;
        const auto laid = kv::report::layoutReport(form->report);
        for (const auto& item : laid.pages.at(0).items)
            if (const auto* t = std::get_if<kv::report::PlacedText>(&item)) top = std::min(top, t->rect.top());
        return top;
    };
    dialog.spinTopMargin->setValue(0);
    // The margin is copied into the report by hand, because the test does not go through the print
    // entry, which does this itself.
    form->report.topMargin = dialog.topMarginMm();
    const double at0 = firstTop();
    dialog.spinTopMargin->setValue(25);   // the spin box stops at 20
    EXPECT_EQ(dialog.spinTopMargin->value(), 20);
    form->report.topMargin = dialog.topMarginMm();
    // Placed rectangles are in hundredths of a millimetre, so 100 mm is 10000 units.
    EXPECT_DOUBLE_EQ(firstTop() - at0, 100 * 100.0);
}

// Runs the whole path of the print entry: preset dialog, user input, fill, margin, preview.
TEST_F(RequestPrintTest, EntryPresetsTheDialogAndPreviewsWithTheTypedMargin) {
    addReq("E1", 2, {{"Certificated", QDate(2024, 6, 28)}});
    threePersons("E1");
    QString school;
    QDate date;
    // Queued before the call below, which does not return until the dialog is closed. The handler
    // first reads the presets, then types over some fields.
    onDialog([&](TfrmPreReport& d) {
        school = d.txtSchool->text();
        date = d.dateRet->date();
        d.spinTopMargin->setValue(4);
        d.txtRespon->setText("Черговий");
        d.buttonOk->click();
    });
    // Four steps of 5 mm make 20 mm. The check sits in the hook because the report itself is in
    // reach only during the preview.
    onPreview = [](kv::report::Report& r) { EXPECT_DOUBLE_EQ(r.topMargin, 20); };
    PrintDiplRequest("E1", true);
    EXPECT_EQ(school, "Київський коледж зв'язку");   // the institution's latest version
    // The preset delivery date is the request's Certificated date.
    EXPECT_EQ(date, QDate(2024, 6, 28));
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(laidOut.pageText(0).contains("Відповідальний Черговий"));

    onDialog([](TfrmPreReport& d) { d.buttonCancel->click(); });
    PrintDiplRequest("E1", true);
    // Still 1 after Cancel: the entry returns before it makes a preview.
    EXPECT_EQ(previews, 1);
}

// A fill that fails must not cost the user the whole page: the message is shown once and the
// preview still opens with what was filled.
TEST_F(RequestPrintTest, FailedFillIsReportedAndThePartialReportStillShown) {
    // Institution 99 has no row, so the header and signature data cannot be found, while the
    // questionnaires can.
    addReq("F1", 2, {{"Certificated", QDate(2024, 6, 28)}}, 1, "0", 99);   // no such institution
    threePersons("F1");
    onDialog([](TfrmPreReport& d) { d.buttonOk->click(); });
    PrintDiplRequest("F1", true);
    EXPECT_EQ(fixture::asked, QStringList{kFillFailed});
    EXPECT_EQ(previews, 1);
    // Stops the test if there is no page, as the next line reads page 0.
    ASSERT_EQ(laidOut.pageCount(), 1);
    const QStringList page = laidOut.pageText(0);
    EXPECT_TRUE(page.contains("Бондар Олег"));
    EXPECT_TRUE(page.contains("П І Д Т В Е Р Д Ж Е Н Н Я"));
}

// Compares one diploma order and one ID card order with stored pictures; the pinned fonts keep the
// rendering the same from run to run.
TEST_F(RequestPrintTest, FirstPagesLookAsKept) {
    addReq("V1", 6, {{"Certificated", QDate(2024, 6, 28)}, {"Faculty_id", "F1"}, {"Group_name", "ЕК-41"}, {"Spec_name", "Економіка"}});
    addReq("V2", 11, {{"Certificated", QDate(2024, 6, 28)}, {"Termin", QDate(2025, 6, 30)}, {"Forma", "0"}});
    for (const char* r : {"V1", "V2"}) {
        threePersons(r);
        // A fourth person with class "2" and a three-part name, so the pictures show more kinds of
        // row than the usual three.
        addPers(r, QString(r) + "D", "Дмитренко\bДарина\bОлексіївна", 1, "2");
    }
    dialog.txtRespon->setText("Мельник М.М.");
    // Shared by both comparisons and set when a reference had to be written instead of compared.
    bool written = false;
    auto dipl = filled<TfmDiplRequestPrint>("V1");
    const QImage a = kv::report::renderPage(dipl->report, 0, 60);
    // Saved before the comparison so that the picture is there to look at when the match fails.
    a.save(outputDir() + "/request_dipl_page1.png");
    EXPECT_TRUE(kv::report::test::matchesReference(a, "request_dipl_page1.png", &written));
    auto cert = filled<TfmCertRequestPrint>("V2");
    const QImage b = kv::report::renderPage(cert->report, 0, 60);
    b.save(outputDir() + "/request_cert_page1.png");
    EXPECT_TRUE(kv::report::test::matchesReference(b, "request_cert_page1.png", &written));
    kv::report::writePdf(dipl->report, outputDir() + "/request_dipl.pdf");
    kv::report::writePdf(cert->report, outputDir() + "/request_cert.pdf");
    // GTEST_SKIP leaves the test at once, so it comes after both comparisons and both PDFs.
    if (written) GTEST_SKIP() << "references written; keep them with the tests";
}
