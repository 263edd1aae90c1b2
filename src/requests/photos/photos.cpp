#include "requests/photos/photos.h"

#include "core/dmudata.h"
#include "core/startup.h"
#include "core/util.h"
#include "platform/system/messages.h"
#include "requests/photocodec.h"
#include "requests/photos/frmEditPhoto.h"
#include "requests/photos/frmPhotoView.h"
#include "requests/photos/libSlideShow.h"

#include <QSqlQuery>

namespace kv::requests {

TfmEditPhoto* fmEditPhoto = nullptr;
TfmViewPhoto* fmViewPhoto = nullptr;

TfmEditPhoto& PhotoEditor() {
    if (!fmEditPhoto) fmEditPhoto = new TfmEditPhoto;
    return *fmEditPhoto;
}

TfmViewPhoto& PhotoViewer() {
    if (!fmViewPhoto) fmViewPhoto = new TfmViewPhoto;
    return *fmViewPhoto;
}

void RegisterPhotoWindows() {
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmEditPhoto"), [] { return PhotoEditor().windowTitle(); }});
    hooks.longLivedWindows.push_back({QStringLiteral("TfmViewPhoto"), [] { return PhotoViewer().windowTitle(); }});
    hooks.shutdown.push_back([] {
        delete fmViewPhoto;
        fmViewPhoto = nullptr;
        delete fmEditPhoto;
        fmEditPhoto = nullptr;
    });
}

bool EditPhoto(QByteArray& jpeg, const QString& pib) {
    TfmEditPhoto& editor = PhotoEditor();
    QImage photo;
    if (!jpeg.isEmpty()) {
        QString error;
        photo = DecodeJpeg(jpeg, &error);
        if (photo.isNull()) kv::sys::showError(&editor, error);
    }
    editor.SetPhoto(photo);
    editor.setWindowTitle(pib.isEmpty() ? TfmEditPhoto::kCaption : TfmEditPhoto::kCaption + QStringLiteral(" для ") + pib);
    editor.setWindowState(editor.windowState() | Qt::WindowMaximized);
    if (editor.exec() != QDialog::Accepted) return false;
    const QImage result = editor.Result();
    jpeg = result.isNull() ? QByteArray() : EncodeJpeg(result);
    return true;
}

void ShowPhoto(const QImage& picture) {
    TfmViewPhoto& viewer = PhotoViewer();
    viewer.SetPicture(picture);
    viewer.exec();
}

void ShowPhoto(const QByteArray& jpeg) {
    QString error;
    const QImage picture = DecodeJpeg(jpeg, &error);
    if (picture.isNull()) {
        kv::sys::showError(nullptr, error);
        return;
    }
    ShowPhoto(picture);
}

bool ShowGallery(const QString& requestId, QWidget* parent) {
    if (!kv::core::dmData) return false;
    kv::db::Table& anketa = kv::core::dmData->tblAnketa;
    kv::db::Database& db = anketa.database();
    const QString table = anketa.name();
    // Keys and names only: a photo is read when its page is shown.
    QList<SlideRow> rows;
    QSqlQuery q = db.exec(QStringLiteral("select Anketa_id, Pib from %1 where Request_id = :r and History = '0' "
                                         "and (Oper is null or Oper <> '2') order by Anketa_id")
                              .arg(table),
                          {{QStringLiteral("r"), requestId}});
    // The stored name shows with its separators read as blanks.
    while (q.next()) rows << SlideRow{q.value(0).toString(), kv::core::PibToText(q.value(1).toString()).trimmed(), 0};
    const PhotoOfKey photoOf = [&db, table, requestId](const QString& key) {
        return db.scalar(QStringLiteral("select Photo from %1 where Anketa_id = :a and Request_id = :r and History = '0' "
                                        "and (Oper is null or Oper <> '2')")
                             .arg(table),
                         {{QStringLiteral("a"), key}, {QStringLiteral("r"), requestId}})
            .toByteArray();
    };
    return ShowSlideShow(rows, photoOf, true, parent);
}

} // namespace kv::requests
