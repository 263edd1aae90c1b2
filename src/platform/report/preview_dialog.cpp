#include "platform/report/preview_dialog.h"

#include "platform/report/output.h"
#include "platform/report/page_painter.h"
#include "platform/report/report_error.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace kv::report {

namespace {

constexpr int kZooms[] = {50, 75, 100, 125, 150, 200};
constexpr double kScreenDpi = 96.0;

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(objectName));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

} // namespace

PreviewDialog::PreviewDialog(Report& report, QWidget* parent)
    : QDialog(parent), report_(report), laidOut_(layoutReport(report)) {
    setWindowTitle(report.title.isEmpty() ? QStringLiteral("Попередній перегляд")
                                          : QStringLiteral("Попередній перегляд - ") + report.title);
    setModal(true);

    first_ = makeButton(this, "btnFirst", QStringLiteral("|<"), QStringLiteral("Перша сторінка"));
    prior_ = makeButton(this, "btnPrior", QStringLiteral("<"), QStringLiteral("Попередня сторінка"));
    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName(QStringLiteral("labelPage"));
    next_ = makeButton(this, "btnNext", QStringLiteral(">"), QStringLiteral("Наступна сторінка"));
    last_ = makeButton(this, "btnLast", QStringLiteral(">|"), QStringLiteral("Остання сторінка"));
    zoomOut_ = makeButton(this, "btnZoomOut", QStringLiteral("-"), QStringLiteral("Зменшити"));
    zoomBox_ = new QComboBox(this);
    zoomBox_->setObjectName(QStringLiteral("cbZoom"));
    zoomBox_->setToolTip(QStringLiteral("Масштаб"));
    for (int z : kZooms) zoomBox_->addItem(QString::number(z) + QLatin1Char('%'), z);
    zoomIn_ = makeButton(this, "btnZoomIn", QStringLiteral("+"), QStringLiteral("Збільшити"));
    print_ = makeButton(this, "btnPrint", QStringLiteral("Друк"), QStringLiteral("Друк"));
    savePdf_ = makeButton(this, "btnSavePdf", QStringLiteral("Зберегти у PDF"), QStringLiteral("Зберегти у PDF"));
    close_ = makeButton(this, "btnClose", QStringLiteral("Закрити"), QStringLiteral("Закрити перегляд"));

    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{first_, prior_, pageLabel_, next_, last_, zoomOut_, zoomBox_,
                                                      zoomIn_, print_, savePdf_})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(close_);

    pageView_ = new QLabel;
    pageView_->setObjectName(QStringLiteral("pageView"));
    pageView_->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(pageView_);
    scroll_->setWidgetResizable(true);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_, 1);

    connect(first_, &QPushButton::clicked, this, [this] { showPage(0); });
    connect(prior_, &QPushButton::clicked, this, [this] { showPage(page_ - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { showPage(page_ + 1); });
    connect(last_, &QPushButton::clicked, this, [this] { showPage(pageCount() - 1); });
    connect(zoomIn_, &QPushButton::clicked, this, [this] {
        for (int z : kZooms)
            if (z > zoom_) return setZoom(z);
    });
    connect(zoomOut_, &QPushButton::clicked, this, [this] {
        for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
            if (*it < zoom_) return setZoom(*it);
    });
    connect(zoomBox_, &QComboBox::activated, this, [this](int index) { setZoom(zoomBox_->itemData(index).toInt()); });
    connect(print_, &QPushButton::clicked, this, &PreviewDialog::print);
    connect(savePdf_, &QPushButton::clicked, this, &PreviewDialog::choosePdfFile);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    new QShortcut(QKeySequence(Qt::Key_PageDown), this, [this] { showPage(page_ + 1); });
    new QShortcut(QKeySequence(Qt::Key_PageUp), this, [this] { showPage(page_ - 1); });

    resize(900, 800);
    refresh();
}

void PreviewDialog::showPage(int page) {
    if (page < 0 || page >= pageCount() || page == page_) return;
    page_ = page;
    refresh();
}

void PreviewDialog::setZoom(int percent) {
    percent = std::clamp(percent, kZooms[0], kZooms[std::size(kZooms) - 1]);
    if (percent == zoom_) return;
    zoom_ = percent;
    refresh();
}

void PreviewDialog::refresh() {
    const int count = pageCount();
    pageLabel_->setText(QStringLiteral("Сторінка %1 з %2").arg(count ? page_ + 1 : 0).arg(count));
    first_->setEnabled(page_ > 0);
    prior_->setEnabled(page_ > 0);
    next_->setEnabled(page_ + 1 < count);
    last_->setEnabled(page_ + 1 < count);
    zoomOut_->setEnabled(zoom_ > kZooms[0]);
    zoomIn_->setEnabled(zoom_ < kZooms[std::size(kZooms) - 1]);
    const int zi = zoomBox_->findData(zoom_);
    if (zi >= 0) zoomBox_->setCurrentIndex(zi);
    print_->setEnabled(count > 0);
    savePdf_->setEnabled(count > 0);
    if (count == 0) {
        pageView_->clear();
        return;
    }
    pageView_->setPixmap(QPixmap::fromImage(renderPageImage(laidOut_, page_, kScreenDpi * zoom_ / 100.0)));
}

bool PreviewDialog::saveAsPdf(const QString& path) {
    try {
        writePdf(report_, path);
        return true;
    } catch (const ReportError& e) {
        QMessageBox::critical(this, QStringLiteral("Помилка"), e.message());
        return false;
    }
}

void PreviewDialog::choosePdfFile() {
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Зберегти у PDF"), QString(),
                                                QStringLiteral("Документи PDF (*.pdf)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    saveAsPdf(path);
}

void PreviewDialog::print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Друк"));
    if (dialog.exec() != QDialog::Accepted) return;
    try {
        printReport(report_, printer);
    } catch (const ReportError& e) {
        QMessageBox::critical(this, QStringLiteral("Помилка"), e.message());
    }
}

bool showPreview(Report& report, QWidget* parent) {
    try {
        PreviewDialog dialog(report, parent);
        if (dialog.pageCount() == 0) return false;
        dialog.exec();
        return true;
    } catch (const ReportError& e) {
        QMessageBox::critical(parent, QStringLiteral("Помилка"), e.message());
        return false;
    }
}

} // namespace kv::report
