#pragma once
// The incomplete-data report: the current, not cancelled questionnaires in which the chosen ones
// of the photo, the tax number and the identity document are empty, with "+" or "-" per field,
// over all requests or over one.

#include "platform/db/database.h"
#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class QCheckBox;
class QPushButton;

namespace kv::reports::stats {

// The condition of queryNonData for `flags` (kv::core::NonDataField bits) and a request
// (empty: all requests); the request's identifier is the bound parameter Request_ID.
QString nonDataCondition(std::uint8_t flags, const QString& requestId);

struct NonDataRow {
    QString requestId, name, groupName;
    int updateId = 0;
    QString updateTime;
    bool photo = false, ipn = false, pasport = false;
};

// Runs queryNonData; throws KvError with the engine's message.
std::vector<NonDataRow> queryNonData(kv::db::Database& db, std::uint8_t flags, const QString& requestId);

// Which fields to look at; every click changes kv::core::NonDataFields at once.
class TfrmNonData : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNonData(QWidget* parent = nullptr);
    QCheckBox *chbPhoto, *chbICode, *chbPasport;
    QPushButton *buttonOk, *buttonCancel;
};

// The report window; it is never shown itself, only its report.
class TfrmNonDataRpt {
public:
    TfrmNonDataRpt();
    TfrmNonDataRpt(const TfrmNonDataRpt&) = delete;
    TfrmNonDataRpt& operator=(const TfrmNonDataRpt&) = delete;

    // Empty: all requests.
    QString RequestId;
    // The database the report reads; the data module's when null.
    kv::db::Database* database = nullptr;
    QWidget* messageParent = nullptr;

    kv::report::Report qrNonData;
    const kv::report::RecordDataSource& rows() const { return source_; }

private:
    // Rebuilds the condition from the flags and runs the query; before every rendering.
    void refresh();
    kv::report::RecordDataSource source_;
};

// The whole command: the options dialog, and on OK the report in the preview.
bool ShowNonDataOptions(QWidget* parent);
void ShowNonDataReport(QWidget* parent, const QString& requestId);
void RunNonData(QWidget* parent, const QString& requestId);

} // namespace kv::reports::stats
