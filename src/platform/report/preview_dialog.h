#pragma once
// The modal preview of a report: its pages with zoom and page navigation, printing and saving as
// PDF. Printing and saving lay the report out again, so its events run once more.

#include "platform/report/layout.h"
#include "platform/report/report.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kv::report {

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Lays the report out at once; throws ReportError when it cannot.
    explicit PreviewDialog(Report& report, QWidget* parent = nullptr);

    int pageCount() const { return laidOut_.pageCount(); }
    int currentPage() const { return page_; }     // from 0
    int zoom() const { return zoom_; }            // percent
    const LaidOutReport& laidOut() const { return laidOut_; }

    void showPage(int page);
    void setZoom(int percent);
    // The buttons' work without their file and printer dialogs; errors are shown in a message box.
    bool saveAsPdf(const QString& path);

private:
    void choosePdfFile();
    void print();
    void refresh();

    Report& report_;
    LaidOutReport laidOut_;
    int page_ = 0;
    int zoom_ = 100;
    QPushButton *first_, *prior_, *next_, *last_, *zoomIn_, *zoomOut_, *print_, *savePdf_, *close_;
    QComboBox* zoomBox_;
    QLabel* pageLabel_;
    QLabel* pageView_;
    QScrollArea* scroll_;
};

// Shows the report in the modal preview. A report without pages shows nothing and gives false;
// a report that cannot be laid out shows the error and gives false.
bool showPreview(Report& report, QWidget* parent = nullptr);

} // namespace kv::report
