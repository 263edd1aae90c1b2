#include "requests/texts/anketatext.h"

#include "requests/texts/photofile.h"

#include "core/dmudata.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "requests/requeststatus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kv::requests::texts {

using kv::KvError;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

QString lastImportDir;  // the folder of the file chosen last in this run

std::optional<QDate> parseDate(const QString& s) {
    const auto parts = kv::text::parseDate(s.toStdString());
    if (!parts) return std::nullopt;
    const QDate d(parts->year, parts->month, parts->day);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

bool oneOf(const QString& s, std::initializer_list<const char*> accepted) {
    for (const char* a : accepted)
        if (s == QLatin1String(a)) return true;
    return false;
}

// Characters that never belong in a stored text: NUL, the name separator, TAB (the export's
// column separator) and CR (a line end).
bool hasControl(const QString& value) {
    for (const QChar c : value)
        if (c == QChar(0) || c == kv::core::PibSeparator || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            return true;
    return false;
}

// Why a line is not accepted, for the import log.
struct LineRefused {
    QString reason;
};

QString fieldLabel(int number, const QString& column) {
    return QStringLiteral("поле ") + QString::number(number) + QStringLiteral(" (") + column + QLatin1Char(')');
}

// What the line's fields 4-17 put into their columns. A value not accepted is left out; one longer
// than its column refuses the line, as data would otherwise be lost under a count of success.
class RowBuilder {
public:
    explicit RowBuilder(const kv::db::TableDef& def) : def_(def) {}
    void text(int number, const QString& field, const QString& value) {
        text(fieldLabel(number, field), field, value);
    }
    void text(const QString& label, const QString& field, const QString& value) {
        if (value.isEmpty()) return;
        const auto* f = def_.field(field);
        if (!f || !kv::text::isCp1251(value)) return;
        if (value.size() > f->size)
            throw LineRefused{label + QStringLiteral(" довше за ") + QString::number(f->size) +
                              QStringLiteral(" символів")};
        values << std::pair<QString, QVariant>(field, value);
    }
    void date(const QString& field, const QString& value) {
        if (const auto d = parseDate(value)) values << std::pair<QString, QVariant>(field, *d);
    }
    kv::db::FieldValues values;

private:
    const kv::db::TableDef& def_;
};

struct Target {
    QSqlRecord block;  // the request's last version
    int okr = 0;
    QString facultyName;
};

// The columns of fields 1-17 whose text is stored (field 14 names a file).
const char* const kStoredFields[17] = {"Pib", "Pib", "Pib", "Sex", "Birthday", "Pers_doc_type", "Pers_doc_seria",
                                       "Pers_doc_num", "Payment", "Ipn", "Dp_class", "Study_begin", "Study_end", nullptr,
                                       "HostelNumber", "HostelNumber", "HostelNumber"};

// One line into the block; false when a name is missing (nothing is written then). Throws
// LineRefused when a field holds what no column may take.
bool importAnketaLine(const QString& line, const Target& t, const QString& textFile, const QString& logPath,
                      QWidget* parent) {
    QStringList f = line.split(QLatin1Char('|'));
    const int present = int(f.size());
    for (QString& s : f) s = s.trimmed();
    while (f.size() < 17) f << QString();
    const QString& surname = f[0];
    const QString& name = f[1];
    const QString& patronymic = f[2];
    if (surname.isEmpty() || name.isEmpty() || patronymic.isEmpty()) return false;
    for (int i = 0; i < 17; ++i)
        if (kStoredFields[i] && hasControl(f[i]))
            throw LineRefused{fieldLabel(i + 1, QLatin1String(kStoredFields[i])) +
                              QStringLiteral(" містить недопустимий символ")};
    const QString pib = surname + kv::core::PibSeparator + name + kv::core::PibSeparator + patronymic;
    auto& d = dm();
    const auto* pibField = d.tblAnketa.def().field("Pib");
    if (pibField && pib.size() > pibField->size)
        throw LineRefused{QStringLiteral("поля 1-3 (Pib) довші за ") + QString::number(pibField->size) +
                          QStringLiteral(" символів")};

    RowBuilder row(d.tblAnketa.def());
    row.values = {{"Request_id", t.block.value("Request_id")},
                  {"Update_id", t.block.value("Update_id")},
                  {"Update_time", t.block.value("Update_time")},
                  {"Anketa_id", QString::fromStdString(kv::crypto::GenerateRandomId(12))},
                  {"Oper", "0"},
                  {"Pib", pib},
                  {"History", "0"}};
    if (oneOf(f[3], {"0", "1"})) row.text(4, "Sex", f[3]);
    row.date("Birthday", f[4]);
    if (oneOf(f[5], {"0", "1", "2"})) row.text(6, "Pers_doc_type", f[5]);
    row.text(7, "Pers_doc_seria", f[6]);
    row.text(8, "Pers_doc_num", f[7]);
    if (oneOf(f[8], {"0", "1"})) row.text(9, "Payment", f[8]);
    row.text(10, "Ipn", f[9]);
    if (t.okr == 2 ? oneOf(f[10], {"0", "1", "2"}) : (t.okr >= 1 && t.okr <= 8 && oneOf(f[10], {"0", "1"})))
        row.text(11, "Dp_class", f[10]);
    row.date("Study_begin", f[11]);
    row.date("Study_end", f[12]);
    QStringList notes;
    for (int i = 14; i < 17 && i < present; ++i) notes << f[i];
    row.text(QStringLiteral("поля 15-17 (HostelNumber)"), "HostelNumber", notes.join(QStringLiteral("\r\n")));
    // The photo last, so that a refused line neither logs nor asks about one.
    if (t.okr == 11 || t.okr == 12) {
        const QByteArray photo = LoadPhotoFile(ResolvePhotoName(f[13], textFile),
                                               {t.facultyName, t.block.value("Group_name").toString(), pib}, logPath, parent);
        if (!photo.isEmpty()) row.values << std::pair<QString, QVariant>("Photo", photo);
    }
    d.tblAnketa.insert(row.values);
    return true;
}

void logRefusedLine(const QString& logPath, int number, const QString& reason) {
    AppendImportLog(logPath, {QStringLiteral("Рядок ") + QString::number(number) + QStringLiteral(" не проімпортовано: ") +
                                  reason});
}

} // namespace

QStringList ReadImportLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw KvError(QStringLiteral("Не вдалося прочитати файл ") + path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw KvError(QStringLiteral("Не вдалося прочитати файл ") + path);
    const QString text = kv::text::fromCp1251(bytes);
    QStringList lines;
    if (text.contains(QLatin1Char('\n'))) {
        lines = text.split(QLatin1Char('\n'));
        for (QString& l : lines)
            if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    } else {
        lines = text.split(QLatin1Char('\r'));
    }
    // The break after the last line ends it; it starts no further line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString ImportResultText(int imported, int failed) {
    QString s = QStringLiteral("Імпортовано анкет: ") + QString::number(imported);
    if (failed > 0) s += QStringLiteral(". Не вдалося імпортувати: ") + QString::number(failed);
    return s;
}

QString ImportLogPath() { return QDir(kv::core::AppDir).filePath(QStringLiteral("AnketsImport.log")); }

ImportResult ImportAnketsFile(const QString& requestId, const QString& path, const QString& logPath, QWidget* parent) {
    auto& d = dm();
    if (!kv::core::HasActualRecord(requestId, d.tblRequest)) throw KvError(QStringLiteral("Заявка не має актуальної версії"));
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(requestId, &last);
    if (status < 0) throw KvError(QStringLiteral("Заявку не знайдено"));
    // A signed block is part of a signed text: new questionnaires go only into an open block.
    if (HasFlag(status, rsSigned) || HasFlag(status, rsCancelled))
        throw KvError(QStringLiteral("Останній блок змін заявки підписано або анульовано.\rІмпорт анкет можливий лише у "
                                     "відкритий блок змін."));
    const QStringList lines = ReadImportLines(path);
    Target t;
    t.block = last;
    t.okr = last.value("Okr").toInt();
    if (!last.value("Faculty_id").isNull()) {
        const auto f = d.tblFaculty.lastInRange({last.value("School_id"), last.value("Faculty_id")});
        if (f) t.facultyName = f->value("Fname").toString();
    }
    ImportResult result;
    kv::db::Transaction tx(d.dbKVELOR);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Whatever one line throws costs that line only.
        QString refused;
        try {
            if (importAnketaLine(lines[i], t, path, logPath, parent)) {
                ++result.imported;
                continue;
            }
        } catch (const LineRefused& e) {
            refused = e.reason;
        } catch (const KvError& e) {
            refused = e.message();
        } catch (const std::exception& e) {
            refused = QString::fromLocal8Bit(e.what());
        } catch (...) {
            refused = QStringLiteral("невідома помилка");
        }
        ++result.failed;
        if (!refused.isEmpty()) logRefusedLine(logPath, int(i + 1), refused);
    }
    tx.commit();
    return result;
}

bool ImportAnketsText(const QString& requestId, QWidget* parent) {
    try {
        if (!kv::core::HasActualRecord(requestId, dm().tblRequest)) return false;
        QString start = lastImportDir.isEmpty() ? kv::core::ImportDir : lastImportDir;
        const QString path = QFileDialog::getOpenFileName(parent, QString(), start, QStringLiteral("Текстові файли (*.txt)"));
        if (path.isEmpty()) return false;
        lastImportDir = QFileInfo(path).absolutePath();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ImportResult r;
        try {
            r = ImportAnketsFile(requestId, path, ImportLogPath(), parent);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        kv::sys::showInfo(parent, ImportResultText(r.imported, r.failed));
        return true;
    } catch (const KvError& e) {
        kv::sys::showError(parent, e.message());
        return false;
    } catch (...) {
        kv::sys::showError(parent, QStringLiteral("Не вдалося імпортувати анкети"));
        return false;
    }
}

} // namespace kv::requests::texts
