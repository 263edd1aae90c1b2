#pragma once
// The ticket-extension editor "Продовження студентських та учнівських квитків": one Anketa row of
// a request of document type 15 per student or pupil ID card to extend or cancel. The record is
// changed only in the request's open change block; a version from an older block is carried into
// it as a new version.

#include "core/filters.h"
#include "platform/db/listquery.h"
#include "requests/requestops.h"

#include <QDialog>
#include <QSqlRecord>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::requests::filters {

class DateBox;

class TfrmLongStudEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLongStudEdit(QWidget* parent = nullptr);

    // Set before ZminLongStud: true to change, false to view.
    bool Editable = true;

    // A new record in the open block `block`; true when it was stored.
    bool AddLongStud(const VersionKey& block, kv::db::ListQuery* list, const kv::core::TAnketaFilter* filter);
    // The record `source` (a row of the caller's list, with its update_id and update_time) opened
    // for change or view in the open block `block`; `photo` is its photo. True when stored.
    bool ZminLongStud(const QString& anketaId, const VersionKey& block, const QSqlRecord& source, const QVariant& photo,
                      kv::db::ListQuery* list, const kv::core::TAnketaFilter* filter);

    QGroupBox* rgAction;
    QRadioButton *rbExtend, *rbCancel;
    QGroupBox* gbDocument;
    QLineEdit *etDocumentSeria, *etDocumentNumber;
    DateBox* deBirthday;
    QPushButton *bbtnSave, *bbtnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepare(const QSqlRecord& request, bool editable);
    void showRow();
    void updateOk();
    void lookupSameTicket();
    void bbtnSaveClick();
    bool isNew() const;

    QSqlRecord row_;
    QVariantList storedKey_;  // the key of the version edited in place; empty when appending
    VersionKey block_;
    kv::db::ListQuery* list_ = nullptr;
    const kv::core::TAnketaFilter* filter_ = nullptr;
};

} // namespace kv::requests::filters
