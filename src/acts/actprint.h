#pragma once
// Printing an act: the dialog that asks for the two parties (to whom the documents go back, and
// from whom), then the act with its list of documents in the report preview.

#include "acts/dmActs.h"
#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kv::acts {

class TfrmActPreReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmActPreReport(QWidget* parent = nullptr);

    QTabWidget* pgcReportInfo;
    QWidget *tbsInfoTo, *tbsInfoFrom;
    QLineEdit *edtInfoToDirPost, *edtInfoToDirPib, *edtInfoFromDirPost, *edtInfoFromDirPib;
    QPlainTextEdit *memInfoToRName, *memInfoFromRName;
    QPushButton *bbtnOk, *bbtnCancel;
    QString ActId;
    bool Changed = false;

    void Show(const ActRecord& to, const ActRecord& from, bool canEdit);
    ActRecord InfoTo() const;
    ActRecord InfoFrom() const;
};

// The act's report over its documents; Fill makes it ready for the preview or a PDF.
class TfrmActReport {
public:
    TfrmActReport();
    void Fill(kv::db::Database& db, const QString& actId, const ActRecord& sender, const ActRecord& addressee);

    kv::report::Report qrActs;
    kv::report::RecordDataSource qrReturns;
    kv::report::MemoItem *qrmTitleTo = nullptr, *qrmTitleFrom = nullptr, *qrmBody = nullptr;
    kv::report::TextItem* qrlActType = nullptr;
    kv::report::TextItem* qrlDate = nullptr;
};

void ShowActPreReport(QWidget* parent, const QString& actId, bool canEdit);
void PrintAct(const QString& actId, const ActRecord& sender, const ActRecord& addressee);

} // namespace kv::acts
