#include "requests/window/anketaphoto.h"

#include "core/dmudata.h"
#include "requests/photocodec.h"
#include "requests/requeststatus.h"

#include <QLabel>
#include <QPixmap>
#include <QSqlQuery>

namespace kv::requests {

namespace {
qint64 g_reads = 0;
}

QByteArray ReadAnketaPhoto(const QString& requestId, int updateId, const QDateTime& updateTime, const QString& anketaId) {
    if (!kv::core::dmData) return {};
    ++g_reads;
    const auto row = kv::core::dmData->tblAnketa.locate({"Request_id", "Update_id", "Update_time", "Anketa_id"},
                                                        {requestId, updateId, updateTime, anketaId});
    if (!row || row->isNull("Photo")) return {};
    return row->value("Photo").toByteArray();
}

QByteArray ReadAnketaPhoto(const QSqlRecord& r) {
    return ReadAnketaPhoto(r.value("Request_id").toString(), r.value("Update_id").toInt(), AsDateTime(r.value("Update_time")),
                           r.value("Anketa_id").toString());
}

qint64 AnketaPhotoReads() { return g_reads; }

bool LoadPhoto(QLabel* image, const QByteArray& jpeg) {
    if (!image) return false;
    const QImage picture = jpeg.isEmpty() ? QImage() : DecodeJpeg(jpeg);
    if (picture.isNull()) {
        image->clear();
        image->hide();
        return false;
    }
    const QSize box = image->size().isEmpty() ? QSize(192, 240) : image->size();
    image->setPixmap(QPixmap::fromImage(picture).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    image->show();
    return true;
}

} // namespace kv::requests
