#pragma once
// A photo file named by an import line: checked for the 4:5 proportions of a questionnaire photo
// and turned into the stored JPEG.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kv::requests::texts {

// The lines of an import text file (cp1251). Lines end in CR LF or LF; a file without any LF has
// its lines ended by CR, while in a file with LFs a lone CR stays inside its line. A break at the
// very end starts no further line. Throws KvError when the file cannot be read.
QStringList ReadImportLines(const QString& path);

// The file a photo name of an import line stands for: "\" and "/" alike separate its parts, and
// a relative name lies beside the text file. Empty for an empty name.
QString ResolvePhotoName(const QString& name, const QString& textFile);

// A photo file read as a picture (JPEG by its signature, else BMP); a null picture when it cannot
// be read, is not a regular file or is far larger than any photo.
QImage ReadPhotoPicture(const QString& fileName);

// Proportion value d = 100 - ((H*4) div 5 * 100) div W; nothing when W is 0 (no picture).
std::optional<int> PhotoProportion(int width, int height);
inline bool ProportionAccepted(int d) { return d >= -2 && d <= 2; }

// Who the photo belongs to, for the log lines of a rejected photo.
struct PhotoOwner {
    QString facultyName;
    QString groupName;
    QString pib;
};

// The JPEG to store, or empty: an empty name or a missing file is skipped silently; a picture of
// the wrong proportions (or one that cannot be read, which has no width) writes three lines to
// `logPath` and warns, unless the operator answered Yes to all earlier in this run.
QByteArray LoadPhotoFile(const QString& fileName, const PhotoOwner& owner, const QString& logPath, QWidget* parent);
// Appends lines to the import log (Windows code page, CR LF ends).
void AppendImportLog(const QString& logPath, const QStringList& lines);
// Forgets the Yes-to-all answer (tests; the program keeps it for the run).
void ResetPhotoWarning();

} // namespace kv::requests::texts
