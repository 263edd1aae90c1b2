#include "requests/photos/libSlideShow.h"

#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/photocodec.h"
#include "requests/photos/libSlide.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace kv::requests {

TfrmSlideShow::TfrmSlideShow(QList<SlideRow> rows, PhotoOfKey photoOf, bool readOnly, QWidget* parent)
    : QDialog(parent), rows_(std::move(rows)), photoOf_(std::move(photoOf)), readOnly_(readOnly) {
    setObjectName(QStringLiteral("frmSlideShow"));
    setWindowTitle(QString());
    tbSlides = new QToolBar;
    actBack = tbSlides->addAction(QStringLiteral("Назад"), this, &TfrmSlideShow::Back);
    actForward = tbSlides->addAction(QStringLiteral("Вперед"), this, &TfrmSlideShow::Forward);
    actRefresh = tbSlides->addAction(QStringLiteral("Поновити"), this, &TfrmSlideShow::Refresh);
    tbSlides->addSeparator();
    actRestore = tbSlides->addAction(QStringLiteral("Відновити"), this, [this] { MarkSelected(false); });
    actDelete = tbSlides->addAction(QStringLiteral("Вилучити"), this, [this] { MarkSelected(true); });
    pageArea = new QWidget;
    pageArea->setMinimumSize(kSlideWidth, kSlideHeight);
    pageArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    sbSlides = new QStatusBar;
    sbSlides->setSizeGripEnabled(true);
    caption_ = new QLabel;
    sbSlides->addWidget(caption_, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(tbSlides);
    main->addWidget(pageArea, 1);
    main->addWidget(sbSlides);

    // The selection: a see-through picture over the chosen thumbnail.
    QPixmap overlay(kSlideWidth, kSlideHeight);
    overlay.fill(QColor(0, 0, 255, 60));
    {
        QPainter p(&overlay);
        p.setPen(QPen(Qt::blue, 2));
        p.drawRect(1, 1, kSlideWidth - 2, kSlideHeight - 2);
    }
    selection_ = new QLabel(pageArea);
    selection_->setPixmap(overlay);
    selection_->setFixedSize(kSlideWidth, kSlideHeight);
    selection_->setAttribute(Qt::WA_TransparentForMouseEvents);
    selection_->hide();

    resize(657, 572);
    updateButtons();
}

int TfrmSlideShow::SlidesPerPage() const {
    return (pageArea->height() / kSlideHeight) * (pageArea->width() / kSlideWidth);
}

void TfrmSlideShow::BuildFirstPage() {
    if (layout()) layout()->activate();
    built_ = true;
    buildPage(0);
}

void TfrmSlideShow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The page's capacity depends on the size the window is shown at.
    if (!built_) BuildFirstPage();
}

void TfrmSlideShow::freeSlides() {
    Select(nullptr);
    qDeleteAll(slides_);
    slides_.clear();
}

void TfrmSlideShow::buildPage(int start) {
    freeSlides();
    const int n = int(rows_.size());
    pageStart_ = std::clamp(start, 0, n);
    const int width = pageArea->width(), height = pageArea->height();
    int x = 0, y = 0;
    for (int i = pageStart_; i < n; ++i) {
        if (x + kSlideWidth > width) {
            x = 0;
            y += kSlideHeight;
        }
        if (y + kSlideHeight > height) break;
        const SlideRow& row = rows_.at(i);
        TSlide* slide = nullptr;
        try {
            slide = new TSlide(pageArea, row.status);
        } catch (const kv::KvError& e) {
            kv::sys::showError(this, e.message());
            break;
        }
        slide->Key = row.key;
        slide->setToolTip(row.caption);
        slide->move(x, y);
        // The row's photo, read and decoded only now that its page is shown.
        const QByteArray jpeg = photoOf_ ? photoOf_(row.key) : QByteArray();
        if (!jpeg.isEmpty()) {
            QString error;
            const QImage photo = DecodeJpeg(jpeg, &error);
            if (photo.isNull()) kv::sys::showError(this, error);
            slide->SetPhoto(photo);
        }
        if (row.status == 1) slide->SetMarked(true);
        slide->setContextMenuPolicy(Qt::ActionsContextMenu);
        slide->addAction(actRestore);
        slide->addAction(actDelete);
        connect(slide, &TSlide::clicked, this, &TfrmSlideShow::Select);
        slide->show();
        slides_ << slide;
        x += kSlideWidth;
    }
    updateButtons();
}

void TfrmSlideShow::Forward() {
    if (pageStart_ + ShownCount() >= rows_.size()) return;
    buildPage(pageStart_ + ShownCount());
}

void TfrmSlideShow::Back() {
    if (pageStart_ == 0) return;
    buildPage(pageStart_ - std::max(1, SlidesPerPage()));
}

void TfrmSlideShow::Refresh() { buildPage(pageStart_); }

void TfrmSlideShow::Select(TSlide* slide) {
    selected_ = slide;
    if (slide) {
        const int i = pageStart_ + int(slides_.indexOf(slide));
        caption_->setText(i >= pageStart_ && i < rows_.size() ? rows_.at(i).caption : QString());
        selection_->move(slide->pos());
        selection_->setToolTip(slide->toolTip());
        selection_->raise();
        selection_->show();
    } else {
        caption_->clear();
        selection_->hide();
    }
    updateButtons();
}

void TfrmSlideShow::MarkSelected(bool marked) {
    if (readOnly_ || !selected_ || !selected_->HasPicture() || selected_->Marked() == marked) return;
    selected_->SetMarked(marked);
    selection_->raise();
    changed_ = true;
    updateButtons();
}

void TfrmSlideShow::updateButtons() {
    actBack->setEnabled(pageStart_ > 0);
    actForward->setEnabled(pageStart_ + ShownCount() < rows_.size());
    const bool editable = !readOnly_ && selected_ && selected_->HasPicture();
    actDelete->setEnabled(editable && !selected_->Marked());
    actRestore->setEnabled(editable && selected_->Marked());
}

bool ShowSlideShow(const QList<SlideRow>& rows, const PhotoOfKey& photoOf, bool readOnly, QWidget* parent) {
    if (rows.isEmpty()) return false;
    TfrmSlideShow gallery(rows, photoOf, readOnly, parent);
    gallery.exec();
    return gallery.Changed();
}

} // namespace kv::requests
