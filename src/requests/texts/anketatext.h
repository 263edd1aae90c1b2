#pragma once
// Exchange of questionnaires with other programs through plain text files in code page 1251.
// Export: one line of 22 TAB-separated columns per questionnaire, no header. Import: lines of up
// to 26 "|"-separated fields, added as new questionnaires to the request's open last block; a
// photo file is named in field 14, absolute or relative to the text file's folder.
//
// The request window calls ExportAnketsText / ImportAnketsText with the request id and itself as
// parent; after an import that returned true it refreshes the request's questionnaire lists.

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

class QWidget;
namespace kv::db { class ListQuery; }

namespace kv::requests::texts {

// ---- windows' entry points
// Save dialog in EXPORT, then the file. `list`: the questionnaire list as the window shows it
// (its rows in list order); without one, the request's current questionnaires ordered by name.
void ExportAnketsText(const QString& requestId, QWidget* parent, kv::db::ListQuery* list = nullptr);
// Open dialog, the import and its summary box; true when a file was chosen and read.
bool ImportAnketsText(const QString& requestId, QWidget* parent);

// ---- the work behind them
// The 22-column line of one questionnaire row (Anketa columns) of request version `request`;
// `facultyName` is column 17.
QString AnketaTextLine(const QSqlRecord& anketa, const QSqlRecord& request, const QString& facultyName);
// The request's current questionnaires, ordered by name.
QList<QSqlRecord> CurrentAnketas(const QString& requestId);
// Writes the lines of `anketas` to `path` through a temporary file renamed at the end; throws
// KvError (and leaves `path` as it was) when the request has no current version or a write fails.
void WriteAnketsText(const QString& requestId, const QList<QSqlRecord>& anketas, const QString& path);

struct ImportResult {
    int imported = 0;
    int failed = 0;
};
// Reads `path` into the request's last block. Throws KvError when the request has no current
// version, its last block is signed or cancelled, or the file cannot be read; then nothing is
// written. Lines about rejected photos go to `logPath`.
ImportResult ImportAnketsFile(const QString& requestId, const QString& path, const QString& logPath, QWidget* parent);
// "Імпортовано анкет: N[. Не вдалося імпортувати: M]"
QString ImportResultText(int imported, int failed);
// Where rejected photos are logged: the program folder's AnketsImport.log.
QString ImportLogPath();

} // namespace kv::requests::texts
