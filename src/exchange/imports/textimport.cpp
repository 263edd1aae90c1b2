/*
 * Turns a text file of "|"-separated questionnaire lines into request and questionnaire rows in
 * the database. ImportFromTextFile takes one TImportText through a fixed order: LoadFile fills
 * Lines, CheckFile groups them into Requests, CheckPhotos gives the questionnaires JPEG bytes or a
 * rejection line, and ImportData writes the result. Each step works on what the one before left in
 * the driver, so the order cannot be changed. The tables are written to in the last step alone, so
 * a bad line, an unreadable photo or a cancelled dialog ends the import before a row is inserted.
 */
#include "exchange/imports/textimport.h"

#include "exchange/imports/frmImportOther.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/datetext.h"
#include "platform/text/qt_text.h"
#include "requests/broadcasts.h"
#include "requests/photocodec.h"
#include "requests/texts/answers.h"
#include "requests/texts/photofile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace kv::exchange::imports {

using kv::KvError;

namespace {

const QString kDetails = QStringLiteral("Детальна інформація в файлі \"TxtImport.log\"");

// Accepts ASCII digits only, whereas QChar::isDigit would also let through the decimal digits of
// other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool allDigits(const QString& s) {
    for (const QChar c : s)
        if (!isDigit(c)) return false;
    return true;
}
// Looks at the first character alone: with '0' to '1', both "1" and "1abc" pass and "2" fails. An
// empty text passes, so an unfilled field is not an error.
bool firstIn(const QString& s, char from, char to) {
    return s.isEmpty() || (s[0] >= QLatin1Char(from) && s[0] <= QLatin1Char(to));
}

// Dates of the file in the short date form; what cannot be read is the zero date (null here).
QDate readDate(const QString& text) {
    const auto p = kv::text::parseDate(text.toStdString(), {.twoDigitYear = true});
    return p ? QDate(p->year, p->month, p->day) : QDate();
}
// Written for a Birthday or Certificated that could not be read; an unreadable Termin is stored as
// null instead.
const QDate kZeroDate(1899, 12, 30);

// An empty function here means that no chooser was set, and chooseTarget then falls back to the
// dialog.
ImportTargetChooser& chooser() {
    static ImportTargetChooser c;
    return c;
}

// A failure the log names: logged, then raised with the pointer to the log.
[[noreturn]] void fail(const TImportText& driver, const QString& text) {
    driver.Log(text);
    throw KvError(text + QStringLiteral("\r\r") + kDetails);
}

// Texts longer than their column are cut to its width, as the fields of the old tables did.
QVariant fitted(const kv::db::Table& table, const char* field, const QString& value) {
    // An empty text is stored as null, not as an empty string. A field missing from the
    // definition, or one with size 0, keeps its text whole; with size 5, "ABCDEFG" becomes
    // "ABCDE".
    if (value.isEmpty()) return QVariant();
    const auto* f = table.def().field(QString::fromLatin1(field));
    return f && f->size > 0 && value.size() > f->size ? value.left(f->size) : value;
}

} // namespace

// ---- Items
bool TEnumTwo::IsValid() const { return firstIn(Value, '0', '1'); }
bool TEnumThree::IsValid() const { return firstIn(Value, '0', '4'); }
bool TIntegerItem::IsValid() const { return allDigits(Value); }
// The length is tested here and the digits by the parent class, so "123456789" fails for its nine
// characters and "12345678AB" for its letters.
bool TIPNItem::IsValid() const { return Value.isEmpty() || (Value.size() == 10 && TIntegerItem::IsValid()); }
bool TStringItem::IsValid() const {
    for (const QChar c : Value)
        if (isDigit(c)) return false;
    return true;
}

// The returned entries point into this object, so they must not outlive it. The check stops at the
// first invalid item, so the order here decides which field the log names when several are wrong.
QList<ItemField> TAnketaText::Items() const {
    return {{"№ документа", &DocNum},  {"тип документа", &DocType}, {"відзнака", &DpClass},
            {"прізвище", &FIO},        {"ідентифікаційний код", &Ipn}, {"фінансування", &Payment},
            {"стать", &Sex}};
}
QList<ItemField> TRequestText::Items() const { return {{"форма навчання", &Forma}}; }

// The check comes before both assignments, so a throw leaves the earlier photo as it was. An empty
// name is valid and clears the photo, which makes CheckPhotos skip the questionnaire.
void TAnketaText::SetPhoto(const QString& name, const QString& resolved) {
    if (!name.isEmpty() && !QFileInfo(resolved).isFile())
        throw KvError(QStringLiteral("Незнайдно файл \"") + name + QStringLiteral("\"з фотографією"));
    photo_ = name;
    photoFile_ = name.isEmpty() ? QString() : resolved;
}

// Folds only characters below 128: "ab|1" equals "AB|1", while Cyrillic texts that differ in case
// remain different keys. Folding keeps the length, so unequal sizes can be turned down at once.
bool SameTextKey(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128) x = QChar(QLatin1Char(char(std::tolower(x.unicode()))));
        if (y.unicode() < 128) y = QChar(QLatin1Char(char(std::tolower(y.unicode()))));
        if (x != y) return false;
    }
    return true;
}

void FillFromLine(const QString& line, const QString& textFile, TRequestText& r, TAnketaText& a) {
    QStringList f = line.split(QLatin1Char('|'));
    // Fields are trimmed and a short line is padded with empty ones up to 26, so the fixed indexes
    // below are valid for a line of any length. Fields past the 26th are not copied to the
    // objects, though they still count in the key.
    for (QString& s : f) s = s.trimmed();
    while (f.size() < 26) f << QString();
    // The separator is put in even when a name part is empty, so the joined name keeps its three
    // positions.
    a.FIO.Value = f[0] + kv::core::PibSeparator + f[1] + kv::core::PibSeparator + f[2];
    a.Sex.Value = f[3];
    a.Birthday = readDate(f[4]);
    a.DocType.Value = f[5];
    a.DocSeria = f[6];
    a.DocNum.Value = f[7];
    a.Payment.Value = f[8];
    a.Ipn.Value = f[9];
    a.DpClass.Value = f[10];
    a.StudyBegin = readDate(f[11]);
    a.StudyEnd = readDate(f[12]);
    // Three neighbouring fields are joined with nothing between them: "a", "b" and "c" give "abc".
    a.Note = f[14] + f[15] + f[16];
    r.Forma.Value = f[17];
    r.Certificated = readDate(f[18]);
    r.Termin = readDate(f[19]);
    r.FacultyName = f[20];
    r.GroupName = f[21];
    r.SpecId = f[22];
    r.SpecName = f[23];
    r.QualName = f[24];
    r.Graduated = readDate(f[25]);
    // The key is the raw text after the 17th separator.
    qsizetype pos = -1;
    // Starting from -1, the 17 searches end on the separator in front of field 17, so the key
    // covers the request's own fields and leaves out the person's. The break matters: after a
    // failed search pos + 1 would be 0 and the count would start over from the beginning of the
    // line. Lines with fewer than 17 separators get an empty key and so fall into one request. The
    // key is cut from the untrimmed line, so a difference in spaces makes a different key.
    for (int n = 0; n < 17; ++n) {
        pos = line.indexOf(QLatin1Char('|'), pos + 1);
        if (pos < 0) break;
    }
    r.TextKey = pos < 0 ? QString() : line.mid(pos + 1);
    // Last, as the original's property setter: a missing photo fails the line after it was read.
    a.SetPhoto(f[13], kv::requests::texts::ResolvePhotoName(f[13], textFile));
}

// ---- Driver
TImportText::TImportText(kv::core::TdmData& dm, QString logPath) : dm_(dm), logPath_(std::move(logPath)) {
    // The folder is created first because opening a file for writing does not create its
    // directories. The file is closed again when the constructor ends, and later lines are
    // appended by path.
    QDir().mkpath(QFileInfo(logPath_).absolutePath());
    QFile log(logPath_);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw KvError(QStringLiteral("Не вдалося створити файл ") + logPath_);
}

void TImportText::Log(const QString& line) const { kv::requests::texts::AppendImportLog(logPath_, {line}); }

void TImportText::LoadFile(const QString& fileName) {
    // Kept for CheckFile, which passes it to FillFromLine to resolve photo names against.
    fileName_ = fileName;
    if (!QFileInfo(fileName).isFile())
        fail(*this, QStringLiteral("Файл \"") + fileName + QStringLiteral("\" не знайдено"));
    Lines = kv::requests::texts::ReadImportLines(fileName);
}

// Parses and checks line by line and stops at the first bad one. A line's objects are held in
// local pointers until it has passed, so Requests receives only checked lines.
void TImportText::CheckFile() {
    for (int i = 0; i < Lines.size(); ++i) {
        const QString failure = QStringLiteral("Помилка в %1 рядку.").arg(i + 1);
        auto request = std::make_unique<TRequestText>();
        auto anketa = std::make_unique<TAnketaText>();
        try {
            FillFromLine(Lines[i], fileName_, *request, *anketa);
        } catch (const KvError& e) {
            fail(*this, e.message());
        }
        const ItemField* bad = nullptr;
        // Held in a named list, as bad points into it and is read after the loops; iterating over
        // a temporary would leave that pointer dangling. The same goes for anketaItems.
        const auto requestItems = request->Items();
        for (const auto& it : requestItems)
            if (it.item->Required && !it.item->IsValid()) { bad = &it; break; }
        const auto anketaItems = anketa->Items();
        if (!bad)
            for (const auto& it : anketaItems)
                if (it.item->Required && !it.item->IsValid()) { bad = &it; break; }
        if (bad) {
            Log(QStringLiteral("Невірні данні в полі \"") + QString::fromUtf8(bad->caption) + QStringLiteral("\": ") +
                bad->item->Value);
            fail(*this, failure);
        }
        TRequestText* target = nullptr;
        // The list owns its requests through pointers, so the address taken here stays good while
        // the list grows.
        for (int k = 0; k < Requests.Count() && !target; ++k)
            if (SameTextKey(Requests[k].TextKey, request->TextKey)) target = &Requests[k];
        // The first line with a key supplies the request's fields. For later lines the freshly
        // parsed request is dropped and just the questionnaire is added, so three lines with one
        // key give one request with three questionnaires.
        if (!target) target = &Requests.Add(std::move(request));
        target->Ankets.Add(std::move(anketa));
    }
}

// Two outcomes are kept apart: a file that is not a picture ends the import with an exception,
// while a picture of the wrong proportions merely loses its place and the questionnaire is still
// imported.
void TImportText::CheckPhotos(QWidget* parent) {
    for (int r = 0; r < Requests.Count(); ++r)
        for (int k = 0; k < Requests[r].Ankets.Count(); ++k) {
            TAnketaText& a = Requests[r].Ankets[k];
            if (a.PhotoFile().isEmpty()) continue;
            const QImage picture = kv::requests::texts::ReadPhotoPicture(a.PhotoFile());
            if (picture.isNull())
                throw KvError(QStringLiteral("Файл \"") + a.Photo() + QStringLiteral("\" не є зображенням"));
            const auto d = kv::requests::texts::PhotoProportion(picture.width(), picture.height());
            if (d && picture.height() > 0 && kv::requests::texts::ProportionAccepted(*d)) {
                // The bytes are prepared here, so ImportData does no picture work inside its
                // transaction.
                a.PhotoJpeg = kv::requests::EncodeJpeg(picture.convertToFormat(QImage::Format_RGB888));
                continue;
            }
            // Kept with the questionnaire instead of being logged now; ImportData puts it into the
            // log beside the questionnaire's own line.
            a.PhotoRejectedLine = QStringLiteral("Розмір фотографії '%1' (%2x%3) не відповідає вимогам.")
                                      .arg(a.Photo())
                                      .arg(picture.width())
                                      .arg(picture.height());
            ++RejectedPhotos;
            // "Yes to all" silences the later boxes only: further rejected photos are still
            // counted and get their log line. The splash window is hidden while the box is open
            // and comes back only if it was visible before.
            if (ShowPhotoWarning) {
                QWidget* splash = kv::core::frmSplash;
                const bool shown = splash && splash->isVisible();
                if (shown) splash->hide();
                if (kv::requests::texts::AskWarning(parent, a.PhotoRejectedLine, QMessageBox::Ok | QMessageBox::YesToAll) ==
                    QMessageBox::YesToAll)
                    ShowPhotoWarning = false;
                if (shown) splash->show();
            }
        }
}

int TImportText::AnketaCount() const {
    int n = 0;
    for (int r = 0; r < Requests.Count(); ++r) n += Requests[r].Ankets.Count();
    return n;
}

// Looks for the name among the school's faculties, with exact and case-sensitive comparison, and
// inserts a new row when none matches. Later requests naming the same faculty are meant to find
// that row through the same search.
QString TImportText::facultyId(int schoolId, const QString& name, QStringList& created) {
    for (const QSqlRecord& row : dm_.tblFaculty.range({schoolId}))
        if (row.value("Fname").toString() == name) return row.value("Faculty_id").toString();
    const QString id = QString::fromStdString(kv::crypto::GenerateRandomId(12));
    dm_.tblFaculty.insert({{"School_id", schoolId},
                           {"Faculty_id", id},
                           {"Faculty_date", QDate::currentDate()},
                           {"Fname", fitted(dm_.tblFaculty, "Fname", name)},
                           {"Faculty_code", QVariant()},
                           {"History", "0"}});
    created << name;
    return id;
}

void TImportText::ImportData(int schoolId, int okrId, const std::function<void()>& advance) {
    // Lines are collected here and appended after the commit, so an import that throws midway does
    // not leave "imported" lines in the log.
    QStringList log;
    QStringList createdFaculties;
    kv::db::Transaction tx(dm_.dbKVELOR);
    const auto& req = dm_.tblRequest;
    const auto& ank = dm_.tblAnketa;
    for (int r = 0; r < Requests.Count(); ++r) {
        const TRequestText& t = Requests[r];
        const QString requestId = QString::fromStdString(kv::crypto::GenerateRandomId(12));
        kv::db::FieldValues row = {{"Request_id", requestId},
                                   {"Update_id", 0},
                                   {"Update_time", kv::core::OpenUpdateTime()},
                                   {"School_id", schoolId},
                                   {"Okr", okrId},
                                   {"Sign_id", QVariant()},
                                   {"Oper", "0"},
                                   {"Certificated", t.Certificated.isValid() ? t.Certificated : kZeroDate},
                                   {"Termin", t.Termin.isValid() ? QVariant(t.Termin) : QVariant()},
                                   {"Spec_id", fitted(req, "Spec_id", t.SpecId)},
                                   {"Spec_name", fitted(req, "Spec_name", t.SpecName)},
                                   {"Qual_Name", fitted(req, "Qual_Name", t.QualName)},
                                   {"Group_name", fitted(req, "Group_name", t.GroupName)},
                                   {"Forma", fitted(req, "Forma", t.Forma.Value)},
                                   {"History", "0"}};
        // Runs before the request is inserted, since the request row carries the id of a faculty
        // that may first have to be created. A request without a faculty name gets no Faculty_id
        // value.
        if (!t.FacultyName.isEmpty())
            row << std::pair<QString, QVariant>("Faculty_id", facultyId(schoolId, t.FacultyName, createdFaculties));
        req.insert(row);
        log << QStringLiteral("Імпортовано заявку факультета \"") + t.FacultyName + QStringLiteral("\",  групи \"") +
                   t.GroupName + QLatin1Char('"');
        for (int k = 0; k < t.Ankets.Count(); ++k) {
            const TAnketaText& a = t.Ankets[k];
            if (!a.PhotoRejectedLine.isEmpty()) log << a.PhotoRejectedLine;
            kv::db::FieldValues arow = {{"Request_id", requestId},
                                        {"Update_id", 0},
                                        {"Update_time", kv::core::OpenUpdateTime()},
                                        {"Anketa_id", QString::fromStdString(kv::crypto::GenerateRandomId(12))},
                                        {"Oper", "0"},
                                        {"Pib", fitted(ank, "Pib", a.FIO.Value)},
                                        {"Sex", fitted(ank, "Sex", a.Sex.Value)},
                                        {"Birthday", a.Birthday.isValid() ? a.Birthday : kZeroDate},
                                        {"Dp_class", fitted(ank, "Dp_class", a.DpClass.Value)},
                                        {"Pers_doc_type", fitted(ank, "Pers_doc_type", a.DocType.Value)},
                                        {"Pers_doc_seria", fitted(ank, "Pers_doc_seria", a.DocSeria)},
                                        {"Pers_doc_num", fitted(ank, "Pers_doc_num", a.DocNum.Value)},
                                        {"Ipn", fitted(ank, "Ipn", a.Ipn.Value)},
                                        {"Payment", fitted(ank, "Payment", a.Payment.Value)},
                                        {"HostelNumber", fitted(ank, "HostelNumber", a.Note)},
                                        {"History", "0"}};
            // Empty for a questionnaire with no photo or a rejected one; the column is then left
            // out of the insert.
            if (!a.PhotoJpeg.isEmpty()) arow << std::pair<QString, QVariant>("Photo", a.PhotoJpeg);
            ank.insert(arow);
            log << QStringLiteral("  Прийнята анкета з ФІО \"") + kv::core::PibToText(a.FIO.Value) + QLatin1Char('"');
        }
        // After the loop this holds the id of the last request, which the caller passes on in its
        // status notice. It stays empty when there were no requests.
        LastRequestId = requestId;
        // Called while the transaction is still open, so it reports progress and not saved data.
        if (advance) advance();
    }
    tx.commit();
    kv::requests::texts::AppendImportLog(logPath_, log);
}

QString TImportText::SummaryText() const {
    return QStringLiteral("Всього імпортовано: \r  заявок: %1\r  анкет: %2\rЗабраковано фото: %3\r\r")
               .arg(Requests.Count())
               .arg(AnketaCount())
               .arg(RejectedPhotos) +
           kDetails;
}

// ---- Command
void SetImportTargetChooser(ImportTargetChooser c) { chooser() = std::move(c); }

QString TextImportLogPath() { return QDir(kv::core::ImportDir).filePath(QStringLiteral("TxtImport.log")); }

namespace {
bool chooseTarget(QWidget* parent, int& schoolId, int& okrId) {
    // A chooser that was set replaces the dialog completely, including the decision to cancel.
    if (chooser()) return chooser()(parent, schoolId, okrId);
    TfmImportOther dialog(kv::core::RequireDataModule(), parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    schoolId = dialog.SchoolId;
    okrId = dialog.OkrId;
    return true;
}

// The progress window of the import, hidden again whatever ends the import.
struct Progress {
    explicit Progress(QWidget* parent) {
        // Uses the program's splash window if there is one; otherwise it creates one and publishes
        // it in the global pointer, through which CheckPhotos finds the window to hide.
        if (!kv::core::frmSplash) {
            owned = std::make_unique<kv::core::TfrmSplash>(parent);
            kv::core::frmSplash = owned.get();
        }
        w = kv::core::frmSplash;
        w->setWindowTitle(QStringLiteral("Імпорт із текстового файла"));
        w->SetCancelShown(false);
        w->labelRequest->hide();
        w->progresRequest->hide();
        w->labelAnketa->hide();
        w->progresAnketa->hide();
    }
    ~Progress() {
        w->hide();
        // The destructor body runs before the members are destroyed, so the global pointer is
        // cleared while the owned window still exists and is not left dangling.
        if (owned) kv::core::frmSplash = nullptr;
    }
    void action(const QString& text) {
        w->labelAction->setText(text);
        w->show();
        // The import runs without returning to the event loop, so pending events are handled here
        // to let the new text be painted.
        QApplication::processEvents();
    }
    std::unique_ptr<kv::core::TfrmSplash> owned;
    kv::core::TfrmSplash* w = nullptr;
};
} // namespace

bool ImportFromTextFile(const QString& fileName, QWidget* parent) {
    const QString question = QStringLiteral("Увага! Фотографіі повинні мати співвідношення сторін %1  до %2.\rУ випадку "
                                            "невідповідності цих вимог,\rфотографіі не імпортуватимуться.\rПродовжувати "
                                            "імпорт?")
                                 .arg(4)
                                 .arg(5);
    if (kv::requests::texts::AskWarning(parent, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    auto& dm = kv::core::RequireDataModule();
    // Creating the driver empties the log, so this comes after the question: an operator who
    // declines keeps the log of the previous import.
    TImportText driver(dm, TextImportLogPath());
    Progress progress(parent);
    const QString quoted = QLatin1Char('"') + fileName + QLatin1Char('"');
    progress.action(QStringLiteral("Завантаження файла ") + quoted);
    driver.LoadFile(fileName);
    progress.action(QStringLiteral("Перевірка вмісту файла ") + quoted);
    driver.CheckFile();
    // Hidden before the target dialog opens; the next action() call shows it again. Cancelling the
    // dialog returns with nothing written.
    progress.w->hide();
    int schoolId = 0, okrId = 0;
    if (!chooseTarget(parent, schoolId, okrId)) return false;
    progress.action(QStringLiteral("Імпортування вмісту файла") + quoted);
    driver.CheckPhotos(parent);
    progress.w->labelRequest->show();
    progress.w->progresRequest->setRange(0, driver.Requests.Count());
    progress.w->progresRequest->setValue(0);
    progress.w->progresRequest->show();
    driver.ImportData(schoolId, okrId, [&] {
        // The value grows by one for each stored request, up to the range set from
        // Requests.Count(). The repaint draws it at once, without waiting for the event loop.
        progress.w->progresRequest->setValue(progress.w->progresRequest->value() + 1);
        progress.w->progresRequest->repaint();
    });
    progress.w->hide();
    // Reached only after ImportData has committed, so the counts and the status notice concern
    // requests that are already stored.
    kv::requests::RefreshAllRequestCount(schoolId, nullptr);
    kv::requests::NotifyRequestStatus(schoolId, driver.LastRequestId, 0, kv::core::OpenUpdateTime(),
                                      kv::requests::dpNotSigned, false);
    const QString summary = driver.SummaryText();
    driver.Log(summary);
    kv::sys::showInfo(parent, summary);
    return true;
}

} // namespace kv::exchange::imports
