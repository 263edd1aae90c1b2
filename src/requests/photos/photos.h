#pragma once
// The photo windows as the request window and the questionnaire editor use them.

#include <QByteArray>
#include <QImage>
#include <QString>

class QWidget;

namespace kv::requests {

class TfmEditPhoto;
class TfmViewPhoto;

// The long-lived windows, made at start-up (or on first use) and freed at shut-down.
extern TfmEditPhoto* fmEditPhoto;
extern TfmViewPhoto* fmViewPhoto;
TfmEditPhoto& PhotoEditor();
TfmViewPhoto& PhotoViewer();

// Registers "TfmEditPhoto" and "TfmViewPhoto" with the start-up and their freeing with the shut-down.
void RegisterPhotoWindows();

// Opens the editor on the questionnaire's photo (`jpeg`, empty when it has none) for the person
// `pib`. On OK returns true with `jpeg` holding the new photo: baseline JPEG, 192×240, 24-bit,
// quality 90. On cancel returns false and leaves `jpeg` as it was. Stored bytes that are no JPEG are
// reported and the editor opens without a photo.
bool EditPhoto(QByteArray& jpeg, const QString& pib);

// Shows the photo at its natural size until "Закрити"; bytes that are no JPEG are reported and
// nothing opens.
void ShowPhoto(const QByteArray& jpeg);
void ShowPhoto(const QImage& picture);

// The gallery over the current questionnaires of request `requestId` (History "0", Oper not "2"),
// read-only; false at once when there are none. Returns whether any slide changed: always false.
bool ShowGallery(const QString& requestId, QWidget* parent = nullptr);

} // namespace kv::requests
