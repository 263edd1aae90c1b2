// The questionnaire text import: item checks, grouping into requests, photos, the log and the
// dialog, over small files written here in the Windows code page.

#include "texts_common.h"

#include "exchange/imports/frmImportOther.h"
#include "exchange/imports/textimport.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace kv::exchange::imports;

namespace {

// Gives the item classes one common function signature, so that the table below can hold checks of
// different types side by side.
template <class Item>
bool valid(const char* v) {
    Item i{QString::fromUtf8(v)};
    return i.IsValid();
}

// The enumerated kinds accept text after a permitted digit ("1x", "0abc"), whereas the integer and
// code kinds reject a stray letter. An empty value passes in the four kinds tried with it. The
// name parts are joined by the backspace character, code 8, which the string check must let
// through.
TEST(TextImportItems, ChecksOfEachKind) {
    struct Case {
        bool (*check)(const char*);
        const char* value;
        bool ok;
    } cases[] = {
        {valid<TEnumTwo>, "", true},       {valid<TEnumTwo>, "1x", true},     {valid<TEnumTwo>, "2", false},
        {valid<TEnumThree>, "4", true},    {valid<TEnumThree>, "5", false},   {valid<TEnumThree>, "0abc", true},
        {valid<TIntegerItem>, "", true},   {valid<TIntegerItem>, "0123", true}, {valid<TIntegerItem>, "12a", false},
        {valid<TIntegerItem>, "-1", false}, {valid<TIPNItem>, "", true},      {valid<TIPNItem>, "1234567890", true},
        {valid<TIPNItem>, "123456789", false}, {valid<TIPNItem>, "123456789a", false},
        {valid<TStringItem>, "Іваненко\bІван\bІванович", true}, {valid<TStringItem>, "Іваненко\bІван\bІванович1", false},
        {valid<TStringItem>, "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(c.value), c.ok) << c.value;
    // Latin letters compare without case, Cyrillic ones with it. The grouping of lines into
    // requests depends on this difference.
    EXPECT_TRUE(SameTextKey("Abc|Ф", "aBC|Ф"));
    EXPECT_FALSE(SameTextKey("abc|Ф", "abc|ф"));
}

// Runs the import without its dialog: the chooser set in SetUp answers in its place, and message
// boxes take their answers from `replies` and leave their texts in `questions` or `asked`.
class TextImportTest : public TextsTest {
protected:
    void SetUp() override {
        TextsTest::SetUp();
        // A second institution beside number 7, so the dialog test has a real choice to make.
        dm.tblSchool.insert({{"School_id", 9}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Академія"}, {"History", "0"}});
        // Stands in for the dialog: picks institution 7 and type 11, or reports a cancel when
        // chooserAnswer is false. The call count shows whether the import got as far as asking.
        SetImportTargetChooser([this](QWidget*, int& school, int& okr) {
            ++chooserCalls;
            if (!chooserAnswer) return false;
            school = 7;
            okr = 11;
            return true;
        });
    }
    void TearDown() override {
        // The chooser captured this fixture, so it must be removed before the object goes away.
        SetImportTargetChooser(nullptr);
        TextsTest::TearDown();
    }
    QString file(const QString& name, const QString& text) { return writeFile(name, kv::text::toCp1251(text)); }
    // The questionnaire's fields padded to 17, then the request's.
    static QString line(QString anketa, const QString& request) {
        while (anketa.count('|') < 16) anketa += '|';
        // Sixteen bars make 17 fields, and one more bar starts the request's part.
        // "Бондар|Іван|Петрович|0" has 3 bars and gets 13 more.
        return anketa + "|" + request;
    }
    // A questionnaire with only its name, sex and the photo (field 14) filled.
    static QString withPhoto(const QString& photo) { return "Бондар|Іван|Петрович|0" + QString(10, '|') + photo; }
    // Splits at CR LF only, since the summary holds bare CRs and has to stay one entry. The empty
    // piece after the final line end is dropped. A log that can't be opened gives an empty list.
    QStringList log() {
        QFile f(TextImportLogPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList l = kv::text::fromCp1251(f.readAll()).split("\r\n");
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
    // Makes a plain picture of an exact size, because the tests turn on the ratio of width to
    // height.
    QString bmp(const QString& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(qRgb(10, 200, 30));
        const QString path = home.filePath(name);
        EXPECT_TRUE(img.save(path, "BMP"));
        return path;
    }
    int chooserCalls = 0;
    bool chooserAnswer = true;
};

// The third field is the end date, empty here and therefore null in the table; the fourth and
// fifth, faculty and group, appear in the log.
const QString kReq1 = "0|01.07.2023||Економічний|Gr-11|6.030|Економіка|bachelor|30.06.2023";
const QString kReq2 = "1|01.07.2023|31.12.2030|Новий факультет|Н-1|||| ";

// Three lines make two requests. The file mixes CR LF with a bare LF, and the first and third
// lines belong together although another request's line stands between them.
TEST_F(TextImportTest, GroupsLinesIntoRequestsWritesRowsPhotosAndTheLog) {
    // 192x240 is exactly 4 to 5. 193x240 is one pixel off and still passes, while 200x240 draws
    // the warning.
    writeFile("ok.jpg", jpeg(192, 240));
    bmp("ok193.bmp", 193, 240);
    bmp("wide.bmp", 200, 240);
    const QString text =
        line("Петренко|Петро|Петрович|1x|05.03.2005|1|ab|123456|0|1234567890|0|||ok.jpg|кім|ната| 5", kReq1) + "\r\n" +
        line("Сидоренко|Іван|Іванович|0|1.2.05|1|||1|||||wide.bmp", kReq2) + "\n" +
        line("Коваленко|Олена|Ігорівна|0||1|||1|||||ok193.bmp", QString(kReq1).replace("Gr", "GR").replace("bachelor", "BACHELOR")) +
        "\r\n";
    const QString path = file("data.txt", text);
    // The answers are used in order: the first for the question before the import, the second for
    // the warning about the picture.
    replies = {QMessageBox::Yes, QMessageBox::Ok};
    ASSERT_TRUE(ImportFromTextFile(path, nullptr));
    // One question before the import, one warning for the 200x240 picture.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].startsWith("Увага! Фотографіі повинні мати співвідношення сторін 4  до 5.\r"));
    EXPECT_EQ(questions[1], "Розмір фотографії 'wide.bmp' (200x240) не відповідає вимогам.");

    // The third line's key differs from the first only in the case of Latin letters.
    const auto requests = column("select Request_id from Request order by rowid");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(column("select count(*) from Anketa").value(0), "3");
    EXPECT_EQ(column("select Termin from Request order by rowid"), QStringList({"<null>", "2030-12-31"}));
    // The joined text reads as date 2023-07-01, type 11, institution 7, then two zeros for Oper
    // and History, and "-" for no signature.
    EXPECT_EQ(column("select Certificated||Okr||School_id||Oper||History||ifnull(Sign_id,'-') from Request order by rowid"),
              QStringList({"2023-07-0111700-", "2023-07-0111700-"}));
    // "1x" is stored as 1, and the last three questionnaire fields "кім", "ната" and " 5" end up
    // as one hostel text without the space.
    EXPECT_EQ(column("select Sex||Pers_doc_seria||HostelNumber||Birthday from Anketa where Pib like 'Петренко%'"),
              QStringList({"1abкімната5" + QString("2005-03-05")}));
    // "1.2.05" is read as day, month and a two-digit year in this century.
    EXPECT_EQ(column("select Birthday from Anketa where Pib like 'Сидоренко%'"), QStringList({"2005-02-01"}));
    // Rows are stored request by request, so the null in third place is the second line's, whose
    // 200x240 picture was refused. The questionnaire itself is kept.
    EXPECT_EQ(column("select length(Photo)>0 from Anketa order by rowid"), QStringList({"1", "1", "<null>"}));
    // The faculty found by its exact name, the new one created.
    EXPECT_EQ(column("select Faculty_id from Request order by rowid").value(0), "F1");
    EXPECT_EQ(column("select count(*) from Faculty where School_id=7 and Fname='Новий факультет' and History='0'"),
              QStringList({"1"}));

    // The log follows the requests, not the lines of the file: Коваленко from line three comes
    // before Сидоренко from line two. A picture's warning stands before the entry of its
    // questionnaire.
    const QStringList expected = {
        "Імпортовано заявку факультета \"Економічний\",  групи \"Gr-11\"",
        "  Прийнята анкета з ФІО \"Петренко Петро Петрович\"",
        "  Прийнята анкета з ФІО \"Коваленко Олена Ігорівна\"",
        "Імпортовано заявку факультета \"Новий факультет\",  групи \"Н-1\"",
        "Розмір фотографії 'wide.bmp' (200x240) не відповідає вимогам.",
        "  Прийнята анкета з ФІО \"Сидоренко Іван Іванович\"",
        "Всього імпортовано: \r  заявок: 2\r  анкет: 3\rЗабраковано фото: 1\r\rДетальна інформація в файлі "
        "\"TxtImport.log\""};
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(fixture::asked.value(0), expected.last());
}

TEST_F(TextImportTest, ShortBlankAndCrOnlyLinesAndLatinKeys) {
    // No LF at all: CR ends the lines; a break at the end adds none.
    const QString text = QString("Бондар|Іван|Петрович|0||||||") + "\r" + "\r" +
                         line("Мельник|Ігор|Олегович|0|||ab", "0|||Факультет|a1|||") + "\r" +
                         line("Шевченко|Тарас|Григорович|0", "0|||Факультет|A1|||") + "\r" +
                         line("Шевченко|Тарас|Григорович|0", "0|||факультет|A1|||") + "\r";
    ASSERT_TRUE(ImportFromTextFile(file("short.txt", text), nullptr));
    // The 10-field line and the blank one share the empty key; "a1"/"A1" are one request, the
    // Cyrillic case difference makes a third.
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"3"}));
    // The blank line counts as a questionnaire too, which makes five.
    EXPECT_EQ(column("select count(*) from Anketa"), QStringList({"5"}));
    // With three empty name parts only the two joining characters are left, hence a length of 2.
    EXPECT_EQ(column("select Pib from Anketa where length(Pib)=2"),
              QStringList({QString(QChar(8)) + QChar(8)}));
    EXPECT_EQ(column("select Pers_doc_seria from Anketa where Pib like 'Мельник%'"), QStringList({"ab"}));
    // An empty issue date is stored as 30 December 1899, the zero day of Delphi and OLE dates. The
    // request with the empty key is the one that has no group name.
    EXPECT_EQ(column("select Certificated from Request where Group_name is null"), QStringList({"1899-12-30"}));
}

// Each case expects the exception's text, the log of that run alone and an unchanged database.
TEST_F(TextImportTest, FailuresLogAndWriteNothing) {
    writeFile("bad.jpg", "not a picture");
    const QString good = line("Бондар|Іван|Петрович|0", kReq1);
    struct Case {
        QString text;
        QString error;  // before the pointer to the log
        QStringList log;
    } cases[] = {
        {good + "\n" + line("Бондар2|Іван|Петрович|0", kReq1), "Помилка в 2 рядку.",
         {"Невірні данні в полі \"прізвище\": Бондар2\bІван\bПетрович", "Помилка в 2 рядку."}},
        {line("Бондар|Іван|Петрович1|0", kReq1), "Помилка в 1 рядку.",
         {"Невірні данні в полі \"прізвище\": Бондар\bІван\bПетрович1", "Помилка в 1 рядку."}},
        {line("Бондар|Іван|Петрович|2", kReq1), "Помилка в 1 рядку.",
         {"Невірні данні в полі \"стать\": 2", "Помилка в 1 рядку."}},
        {line("Бондар|Іван|Петрович|0||||||123456789", kReq1), "Помилка в 1 рядку.",
         {"Невірні данні в полі \"ідентифікаційний код\": 123456789", "Помилка в 1 рядку."}},
        // The request's items are checked first.
        {line("Бондар|Іван|Петрович|2", "7|||"), "Помилка в 1 рядку.",
         {"Невірні данні в полі \"форма навчання\": 7", "Помилка в 1 рядку."}},
        {line(withPhoto("немає.jpg"), kReq1), "Незнайдно файл \"немає.jpg\"з фотографією",
         {"Незнайдно файл \"немає.jpg\"з фотографією"}},
        // A directory is no photo file.
        {line(withPhoto("DATA"), kReq1), "Незнайдно файл \"DATA\"з фотографією",
         {"Незнайдно файл \"DATA\"з фотографією"}},
    };
    // Taken once before the loop: no case may change the database, so the same dump serves for
    // them all.
    const QString before = dump();
    for (const auto& c : cases) {
        questions.clear();
        try {
            ImportFromTextFile(file("f.txt", c.text), nullptr);
            // Reached only if the import did not throw; without it a wrongly accepted file would
            // pass unnoticed.
            ADD_FAILURE() << c.error.toStdString();
        } catch (const kv::KvError& e) {
            EXPECT_EQ(e.message(), c.error + "\r\rДетальна інформація в файлі \"TxtImport.log\"");
        }
        EXPECT_EQ(log(), c.log) << c.error.toStdString();
        EXPECT_EQ(dump(), before);
    }
    // All these errors are found while the file is being checked, before the user is asked for a
    // target.
    EXPECT_EQ(chooserCalls, 0);

    // Missing text file.
    EXPECT_THROW(ImportFromTextFile(home.filePath("none.txt"), nullptr), kv::KvError);
    EXPECT_EQ(log(), QStringList({"Файл \"" + home.filePath("none.txt") + "\" не знайдено"}));

    // A photo that is no picture fails after the dialog; the request before it is not kept either.
    try {
        // bad.jpg exists, so it passes the check for the file and fails only when it is read as a
        // picture. By then the good first line has been accepted, which puts the undoing of
        // earlier work to the test.
        ImportFromTextFile(file("f.txt", good + "\n" + line(withPhoto("bad.jpg"), kReq2)), nullptr);
        ADD_FAILURE();
    } catch (const kv::KvError& e) {
        // This error comes from a later stage and does not point to the log.
        EXPECT_FALSE(e.message().contains("TxtImport.log")) << e.message().toStdString();
    }
    EXPECT_EQ(dump(), before);
    // kReq2 names a new faculty; the count shows that it was not left behind.
    EXPECT_EQ(column("select count(*) from Faculty"), QStringList({"2"}));
}

// kReq2 would create a faculty, so the unchanged count of two shows that neither way of stopping
// gets as far as writing.
TEST_F(TextImportTest, DeclinedQuestionOrCancelledDialogWritesNothing) {
    const QString path = file("f.txt", line("Бондар|Іван|Петрович|0", kReq2));
    replies = {QMessageBox::No};
    EXPECT_FALSE(ImportFromTextFile(path, nullptr));
    // A refusal at the first question ends the import before the target is asked for.
    EXPECT_EQ(chooserCalls, 0);
    chooserAnswer = false;
    EXPECT_FALSE(ImportFromTextFile(path, nullptr));
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"0"}));
    EXPECT_EQ(column("select count(*) from Faculty"), QStringList({"2"}));
    EXPECT_TRUE(fixture::asked.isEmpty());  // no summary
}

// Two pictures of the wrong shape, but two questions in all: the one before the import and a
// single warning. The second picture is still logged and counted as rejected.
TEST_F(TextImportTest, YesToAllStopsFurtherPhotoWarnings) {
    bmp("w1.bmp", 200, 240);
    bmp("w2.bmp", 240, 240);
    bmp("zero.bmp", 192, 240);
    const QString text = line(withPhoto("w1.bmp"), kReq1) + "\n" + line(withPhoto("w2.bmp"), kReq1);
    replies = {QMessageBox::Yes, QMessageBox::YesToAll};
    ASSERT_TRUE(ImportFromTextFile(file("f.txt", text), nullptr));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(log().contains("Розмір фотографії 'w2.bmp' (240x240) не відповідає вимогам."));
    EXPECT_TRUE(fixture::asked.value(0).contains("Забраковано фото: 2"));
}

TEST_F(TextImportTest, DialogEnablesOkOnlyWithTypeAndInstitution) {
    TfmImportOther dialog(dm);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Імпорт з інших баз даних");
    EXPECT_EQ(dialog.gridZaklad->model()->rowCount(), 2);
    EXPECT_FALSE(dialog.btnNoFilter->isEnabled());
    // A type is still to be chosen. Once it is, OK becomes enabled without a click in the grid, so
    // the list already has a current institution.
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    dialog.cbOkr->setCurrentIndex(dialog.cbOkr->findText("Студентський квиток"));
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    // Moves from the first row to the second, so that the result 7 below comes from this
    // selection.
    dialog.gridZaklad->selectRow(1);  // ordered by name: Академія, Ліцей №7
    QDir().mkpath(QDir::currentPath() + "/output");
    dialog.grab().save(QDir::currentPath() + "/output/import_other.png");
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.SchoolId, 7);
    EXPECT_EQ(dialog.OkrId, 11);
    // Closing with OK must also close the institution query.
    EXPECT_FALSE(dialog.qrZaklad.isOpen());
}

} // namespace
