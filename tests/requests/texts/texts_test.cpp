#include "texts_common.h"

#include "requests/texts/anketatext.h"
#include "requests/texts/photofile.h"
#include "requests/photocodec.h"

#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QDir>

using namespace kv::requests::texts;

namespace {

const QString S = QString(QChar(8));

class AnketaTextTest : public TextsTest {
protected:
    void SetUp() override {
        TextsTest::SetUp();
        ResetPhotoWarning();
        logPath = home.filePath("import.log");
    }
    // An open request of document type `okr` with the faculty and the requisites every column shows.
    void openRequest(const QString& id, int okr) {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", 0}, {"Update_time", open()}, {"School_id", 7},
                              {"Oper", "0"}, {"Okr", okr}, {"Certificated", QDate(2023, 6, 30)}, {"Termin", QDate(2024, 7, 1)},
                              {"Graduated", QDate(2023, 6, 20)}, {"Spec_id", "123456"}, {"Spec_name", "Облік і аудит"},
                              {"Qual_Name", "Бакалавр"}, {"Group_name", "ЕК-11"}, {"Faculty_id", "F1"}, {"Forma", "1"},
                              {"History", "0"}});
    }
    QSqlRecord anketa(const QString& pib) {
        const auto r = dm.tblAnketa.locate({"Pib"}, {pib});
        EXPECT_TRUE(r.has_value()) << pib.toStdString();
        return r.value_or(QSqlRecord());
    }
    QStringList readExport(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines = kv::text::fromCp1251(f.readAll()).split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    QString logPath;
};

TEST_F(AnketaTextTest, ExportThenImportKeepsEveryFieldCyrillicNamesAndPhotos) {
    openRequest("REQ000000001", 11);
    const QByteArray photo = jpeg(200, 250);
    dm.tblAnketa.insert({{"Request_id", "REQ000000001"}, {"Update_id", 0}, {"Update_time", open()}, {"Anketa_id", "A1"},
                         {"Oper", "0"}, {"Pib", "Шевченко" + S + "Тарас" + S + "Григорович"}, {"Sex", "0"},
                         {"Birthday", QDate(1990, 3, 9)}, {"Dp_class", "1"}, {"Pers_doc_type", "1"},
                         {"Pers_doc_seria", "КВ"}, {"Pers_doc_num", "123456"}, {"Ipn", "1234567890"}, {"Photo", photo},
                         {"Study_begin", QDate(2019, 9, 1)}, {"Study_end", QDate(2023, 6, 30)}, {"Payment", "1"},
                         {"History", "0"}});
    dm.tblAnketa.insert({{"Request_id", "REQ000000001"}, {"Update_id", 0}, {"Update_time", open()}, {"Anketa_id", "A2"},
                         {"Oper", "0"}, {"Pib", "Їжак" + S + "Ґанна"}, {"Sex", "1"}, {"History", "0"}});
    // Superseded and cancelled rows are not listed.
    dm.tblAnketa.insert({{"Request_id", "REQ000000001"}, {"Update_id", 0}, {"Update_time", open()}, {"Anketa_id", "A3"},
                         {"Oper", "2"}, {"Pib", "Вилучений" + S + "Є" + S + "Є"}, {"History", "0"}});

    const QString out = home.filePath("export.txt");
    WriteAnketsText("REQ000000001", CurrentAnketas("REQ000000001"), out);
    const QStringList lines = readExport(out);
    ASSERT_EQ(lines.size(), 2);
    for (const QString& l : lines) EXPECT_EQ(l.count('\t'), 21) << l.toStdString();
    EXPECT_EQ(lines[0], QString("Їжак\tҐанна\t\t1\t\t\t\t\t\t\t\t\t\t1\t30.06.2023\t01.07.2024\tЕкономічний\tЕК-11\t123456\t"
                                "Облік і аудит\tБакалавр\t20.06.2023"));
    EXPECT_EQ(lines[1].section('\t', 0, 12),
              QString("Шевченко\tТарас\tГригорович\t0\t09.03.1990\t1\tКВ\t123456\t1\t1234567890\t1\t01.09.2019\t30.06.2023"));
    QFile raw(out);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().startsWith(kv::text::toCp1251("Їжак")));

    // The same people back through the "|" format, with the photo as a file beside the text.
    writeFile("photo.jpg", photo);
    QByteArray in;
    for (const QString& l : lines) {
        QStringList c = l.split('\t').mid(0, 13);
        c << (c[0] == "Шевченко" ? "photo.jpg" : "") << "гуртожиток 2";
        in += kv::text::toCp1251(c.join(" | ")) + "\n";
    }
    openRequest("REQ000000002", 11);
    const ImportResult r = ImportAnketsFile("REQ000000002", writeFile("in.txt", in), logPath, nullptr);
    EXPECT_EQ(r.imported, 1);
    EXPECT_EQ(r.failed, 1);
    const QStringList compared = {"Sex", "Birthday", "Pers_doc_type", "Pers_doc_seria", "Pers_doc_num", "Ipn",
                                  "Study_begin", "Study_end", "Payment"};
    for (const QString& pib : {"Шевченко" + S + "Тарас" + S + "Григорович"}) {
        const auto before = dm.tblAnketa.locate({"Request_id", "Pib"}, {"REQ000000001", pib});
        const auto after = dm.tblAnketa.locate({"Request_id", "Pib"}, {"REQ000000002", pib});
        ASSERT_TRUE(before && after);
        for (const QString& f : compared) EXPECT_EQ(before->value(f), after->value(f)) << f.toStdString();
        // A distinction belongs to document types 1-8 only, so an ID card's is not read back.
        EXPECT_TRUE(after->isNull("Dp_class"));
        EXPECT_EQ(after->value("Oper").toString(), "0");
        EXPECT_EQ(after->value("History").toString(), "0");
        EXPECT_EQ(after->value("Anketa_id").toString().size(), 12);
        EXPECT_EQ(after->value("HostelNumber").toString(), "гуртожиток 2");
        EXPECT_EQ(kv::requests::DecodeJpeg(after->value("Photo").toByteArray()).size(), QSize(200, 250));
    }
    // Without a patronymic the line lacks a required name and is not imported.
    EXPECT_EQ(column("select count(*) from Anketa where Request_id='REQ000000002'"), QStringList{"1"});
    EXPECT_EQ(ImportResultText(r.imported, r.failed), "Імпортовано анкет: 1. Не вдалося імпортувати: 1");
    EXPECT_EQ(ImportResultText(3, 0), "Імпортовано анкет: 3");
}

TEST_F(AnketaTextTest, LinesFieldsAndPhotosAsTheyCome) {
    openRequest("REQ000000001", 11);
    const QString big = writeFile("big.jpg", jpeg(205, 250));
    writeFile("ok.jpg", jpeg(204, 250));
    const QByteArray text = kv::text::toCp1251(
        "Коваль|Іван|Петрович|0|01.02.2000|1|АБ|000001|0|1234567890\r\n"   // ten fields: the rest empty
        "\r\n"                                                              // blank: failed
        "Коваль|Іван\r\n"                                                   // no patronymic: failed
        "Бідний|Б|Б|0|31.02.2000|5|||2||2|||немає.jpg|нотатка\r\n"          // bad values dropped, missing photo skipped
        "Великий|В|В" + QString(11, '|') + big + "\n"                    // wrong proportions: logged and warned
        "Добрий|Д|Д" + QString(11, '|') + "ok.jpg|a|b|c|ignored|x\n");
    const ImportResult r = ImportAnketsFile("REQ000000001", writeFile("in.txt", text), logPath, nullptr);
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.failed, 2);

    const QSqlRecord ten = anketa("Коваль" + S + "Іван" + S + "Петрович");
    EXPECT_EQ(ten.value("Birthday").toDate(), QDate(2000, 2, 1));
    EXPECT_EQ(ten.value("Ipn").toString(), "1234567890");
    for (const char* f : {"Dp_class", "Study_begin", "Study_end", "Photo", "HostelNumber"}) EXPECT_TRUE(ten.isNull(f)) << f;

    const QSqlRecord bad = anketa("Бідний" + S + "Б" + S + "Б");
    for (const char* f : {"Birthday", "Pers_doc_type", "Payment", "Dp_class", "Photo"}) EXPECT_TRUE(bad.isNull(f)) << f;
    EXPECT_EQ(bad.value("HostelNumber").toString(), "нотатка");

    EXPECT_TRUE(anketa("Великий" + S + "В" + S + "В").isNull("Photo"));
    const QSqlRecord good = anketa("Добрий" + S + "Д" + S + "Д");
    EXPECT_FALSE(good.isNull("Photo"));
    EXPECT_EQ(good.value("HostelNumber").toString(), "a\r\nb\r\nc");

    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Увага! Фотографія \"" + big +
                                "\" не відповідає умовам\rспіввідношення 4 до 5. Тому її імпортування неможливе.");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(kv::text::fromCp1251(log.readAll()),
              "Фотографію " + big + " не проімпортовано. Розмір 205x250\r\n"
              "     Заявка: факультет-Економічний, група-ЕК-11\r\n"
              "     Анкета: ім'я-Великий В В\r\n");
}

TEST_F(AnketaTextTest, ProportionsAndTheYesToAllAnswer) {
    struct Case { int w, h; bool accepted; } cases[] = {
        {200, 250, true}, {204, 250, true}, {195, 250, true}, {205, 250, false}, {150, 250, false}, {240, 192, false}};
    for (const auto& c : cases) {
        const auto d = PhotoProportion(c.w, c.h);
        ASSERT_TRUE(d);
        EXPECT_EQ(ProportionAccepted(*d), c.accepted) << c.w << "x" << c.h;
    }
    EXPECT_FALSE(PhotoProportion(0, 250));  // no width: reported, never divided by

    const QString wrong = writeFile("w.jpg", jpeg(150, 250));
    const QString broken = writeFile("b.jpg", "\xFF\xD8 not really");
    replies = {QMessageBox::YesToAll};
    EXPECT_TRUE(LoadPhotoFile(wrong, {}, logPath, nullptr).isEmpty());
    EXPECT_TRUE(LoadPhotoFile(broken, {}, logPath, nullptr).isEmpty());
    EXPECT_TRUE(LoadPhotoFile(home.filePath("none.jpg"), {}, logPath, nullptr).isEmpty());
    EXPECT_EQ(questions.size(), 1);  // Yes to all holds for the rest of the run
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kv::text::fromCp1251(log.readAll()).contains(broken + " не проімпортовано. Розмір 0x0"));
}

TEST_F(AnketaTextTest, DistinctionByDocumentTypeAndPhotoOnlyForIdCards) {
    openRequest("REQ000000001", 2);
    writeFile("ok.jpg", jpeg(200, 250));
    const QByteArray text = kv::text::toCp1251("А|А|А||||||||2|||ok.jpg|н1|н2\n");
    ImportAnketsFile("REQ000000001", writeFile("in.txt", text), logPath, nullptr);
    const QSqlRecord a = anketa("А" + S + "А" + S + "А");
    EXPECT_EQ(a.value("Dp_class").toString(), "2");
    EXPECT_TRUE(a.isNull("Photo"));
    EXPECT_EQ(a.value("HostelNumber").toString(), "н1\r\nн2");

    openRequest("REQ000000002", 5);
    ImportAnketsFile("REQ000000002", writeFile("in2.txt", kv::text::toCp1251("Б|Б|Б||||||||2\n")), logPath, nullptr);
    EXPECT_TRUE(anketa("Б" + S + "Б" + S + "Б").isNull("Dp_class"));
}

TEST_F(AnketaTextTest, RefusalsLeaveTablesAndFilesAsTheyWere) {
    // A signed last block is part of a signed text: nothing is imported into it.
    addSign("SIGN00000001", kv::core::CurrentNodeId);
    addRequest("REQ000000001", 0, ts("2024-01-10 10:00:00"), "0", "SIGN00000001");
    const QString before = dump();
    const QString in = writeFile("in.txt", kv::text::toCp1251("А|А|А\n"));
    try {
        ImportAnketsFile("REQ000000001", in, logPath, nullptr);
        FAIL() << "imported into a signed block";
    } catch (const kv::KvError& e) {
        EXPECT_TRUE(e.message().contains("підписано")) << e.message().toStdString();
    }
    EXPECT_EQ(dump(), before);
    EXPECT_THROW(ImportAnketsFile("NOSUCHREQUES", in, logPath, nullptr), kv::KvError);

    // An export that cannot be written leaves no file, and an existing file stays whole.
    openRequest("REQ000000002", 11);
    const QString nowhere = home.filePath("missing/dir/out.txt");
    EXPECT_THROW(WriteAnketsText("REQ000000002", {}, nowhere), kv::KvError);
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_THROW(WriteAnketsText("NOSUCHREQUES", {}, in), kv::KvError);
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kv::text::toCp1251("А|А|А\n"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).filter("in.txt").size(), 1);
}

TEST_F(AnketaTextTest, HostileLinesAreRefusedWithALogLineAndTheRestImported) {
    openRequest("REQ000000001", 11);
    QDir(home.path()).mkdir("photos");
    writeFile("photos/1.jpg", jpeg(200, 250));
    const QString photoAt = QString(11, '|');
    struct Line { QString text; QString logged; };  // logged: empty for a line imported
    const QList<Line> lines = {
        {"Добрий|Д|Д|0|01.02.2000|1|АБ|000001|0|1234567890", ""},
        {QString("Ну") + QChar(0) + "ль|Н|Н", "поле 1 (Pib) містить недопустимий символ"},
        {"А|Б" + S + "В|Г", "поле 2 (Pib) містить недопустимий символ"},
        {"Таб|Т|Т|0||1|А\tБ|1", "поле 7 (Pers_doc_seria) містить недопустимий символ"},
        {"Кр|К|К" + photoAt + "|нотатка\rПетренко|Петро|Петрович", "поле 15 (HostelNumber) містить недопустимий символ"},
        {"Довгий|Д|Д|||1||12345678901", "поле 8 (Pers_doc_num) довше за 10 символів"},
        {"Податок|П|П|||||||12345678901", "поле 10 (Ipn) довше за 10 символів"},
        {"Нотатки|Н|Н" + photoAt + "|" + QString(30, 'x') + "|" + QString(19, 'y'),
         "поля 15-17 (HostelNumber) довше за 50 символів"},
        {QString(78, QChar(0x0428)) + "|І|П", "поля 1-3 (Pib) довші за 80 символів"},
        {"Зет|З|З|Z|01.02.2000", ""},
        {"Фото|Ф|Ф" + photoAt + "photos\\1.jpg", ""},
        {"Останній|О|О", ""},
    };
    QByteArray text;
    for (const Line& l : lines) text += kv::text::toCp1251(l.text) + "\r\n";
    const ImportResult r = ImportAnketsFile("REQ000000001", writeFile("in.txt", text), logPath, nullptr);
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.failed, 8);

    QString expectedLog;
    for (int i = 0; i < lines.size(); ++i)
        if (!lines[i].logged.isEmpty())
            expectedLog += "Рядок " + QString::number(i + 1) + " не проімпортовано: " + lines[i].logged + "\r\n";
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(kv::text::fromCp1251(log.readAll()), expectedLog);

    EXPECT_EQ(column("select count(*) from Anketa"), QStringList{"4"});
    EXPECT_FALSE(dm.tblAnketa.locate({"Pib"}, {"Петренко" + S + "Петро" + S + "Петрович"}).has_value());
    const QSqlRecord z = anketa("Зет" + S + "З" + S + "З");
    EXPECT_TRUE(z.isNull("Sex"));
    EXPECT_EQ(z.value("Birthday").toDate(), QDate(2000, 2, 1));
    EXPECT_EQ(kv::requests::DecodeJpeg(anketa("Фото" + S + "Ф" + S + "Ф").value("Photo").toByteArray()).size(),
              QSize(200, 250));
    EXPECT_EQ(anketa("Добрий" + S + "Д" + S + "Д").value("Sex").toString(), "0");
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(AnketaTextTest, AFileWithoutLineFeedsHasItsLinesEndedByCarriageReturns) {
    openRequest("REQ000000001", 5);
    const ImportResult r = ImportAnketsFile(
        "REQ000000001", writeFile("in.txt", kv::text::toCp1251("Перший|П|П\rДругий|Д|Д\r")), logPath, nullptr);
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.failed, 0);
}

TEST_F(AnketaTextTest, PhotoFilesTooLargeOrDamagedAreRejectedUnread) {
    replies = {QMessageBox::YesToAll};
    QFile huge(home.filePath("huge.jpg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("\xFF\xD8\xFF\xE0");
    ASSERT_TRUE(huge.resize(65ll * 1024 * 1024));  // sparse: no disk is spent
    huge.close();
    const QByteArray whole = jpeg(200, 250);
    const QString cut = writeFile("cut.jpg", whole.left(whole.size() / 2));
    EXPECT_TRUE(LoadPhotoFile(huge.fileName(), {}, logPath, nullptr).isEmpty());
    EXPECT_TRUE(LoadPhotoFile(cut, {}, logPath, nullptr).isEmpty());
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = kv::text::fromCp1251(log.readAll());
    EXPECT_TRUE(logged.contains(huge.fileName() + " не проімпортовано. Розмір 0x0")) << logged.toStdString();
    EXPECT_TRUE(logged.contains(cut + " не проімпортовано. Розмір 0x0")) << logged.toStdString();
}

} // namespace
