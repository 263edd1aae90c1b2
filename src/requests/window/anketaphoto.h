#pragma once
// The photo of one questionnaire version, read by its key only when it is shown, and its display.

#include <QByteArray>
#include <QDateTime>
#include <QSqlRecord>
#include <QString>

class QLabel;

namespace kv::requests {

// The Photo bytes of the version (empty when there is none or the version is missing).
QByteArray ReadAnketaPhoto(const QString& requestId, int updateId, const QDateTime& updateTime, const QString& anketaId);
// The same for the version a list row names (Request_id, Update_id, Update_time, Anketa_id).
QByteArray ReadAnketaPhoto(const QSqlRecord& listRow);
// How many photos were read from the table in this run (the grids read one per shown row).
qint64 AnketaPhotoReads();

// Shows the JPEG in the image and makes it visible; empty or undecodable bytes empty and hide it.
// True when a picture is shown.
bool LoadPhoto(QLabel* image, const QByteArray& jpeg);

} // namespace kv::requests
