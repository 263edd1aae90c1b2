#pragma once
// The windows the request window and the questionnaire editor open but do not own: printouts,
// photos, filters, ticket extensions, text exchange, signing and the institution list. Each is a
// hook that the program connects once those windows exist; a command whose hook is empty stays
// visible and disabled.

#include "core/filters.h"
#include "requests/requestops.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kv::requests {

struct RequestWindowHooks {
    // Printouts: the paper order of a request (types 11 and 12 print the ID-card order).
    std::function<void(const QString& requestId, bool preview)> printDiplRequest;
    std::function<void(const QString& requestId, bool preview)> printCertRequest;
    // The incomplete-data report: its options dialog (true on OK), then the report of one request.
    std::function<bool(QWidget* parent)> nonDataOptions;
    std::function<void(QWidget* parent, const QString& requestId)> nonDataReport;
    // The questionnaire filter dialog: true on OK with `filter` replaced by the new one.
    std::function<bool(QWidget* parent, int okr, std::optional<kv::core::TAnketaFilter>& filter)> anketaFilter;
    // The read-only gallery of the current questionnaires of a request.
    std::function<void(QWidget* parent, const QString& requestId)> photoGallery;
    // The photo viewer, with a copy of the picture.
    std::function<void(QWidget* parent, const QImage& picture)> viewPhoto;
    // The photo editor over the stored JPEG, titled with the person's name: nothing when cancelled;
    // empty bytes when the photo is to be deleted; otherwise the JPEG of the cut picture, encoded
    // once, to be stored as it is.
    std::function<std::optional<QByteArray>(QWidget* parent, const QString& personName, const QByteArray& currentJpeg)> editPhoto;
    // Ticket extensions (document type 15): true when something was stored.
    std::function<bool(QWidget* parent, const VersionKey& openBlock)> addLongStud;
    std::function<bool(QWidget* parent, const QString& anketaId, const VersionKey& openBlock, bool editable)> zminLongStud;
    // Questionnaire text exchange of one request.
    std::function<void(QWidget* parent, const VersionKey& openBlock)> exportText;
    std::function<void(QWidget* parent, const VersionKey& openBlock)> importText;
    // Signing of the request's last block.
    std::function<void(const VersionKey& block)> signRequest;
    // The institution list positioned on the institution and request.
    std::function<void(int schoolId, const QString& requestId)> openZakladList;
    // The preferences dialog (printouts' top margin).
    std::function<void(QWidget* parent)> showPreferences;
};

RequestWindowHooks& requestWindowHooks();

} // namespace kv::requests
