#include "requests/photos/libSlide.h"

#include "platform/system/error.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace kv::requests {

TSlide::TSlide(QWidget* owner, int status) : QWidget(owner), status_(status) {
    if (status != 0 && status != 1) throw kv::KvError(QStringLiteral("Slide status not defined."));
    setFixedSize(kSlideWidth, kSlideHeight);
    Picture = new QLabel(this);
    Picture->setGeometry(0, 0, kSlideWidth, kSlideHeight);
    Picture->setScaledContents(true);
    Picture->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TSlide::SetPhoto(const QImage& photo) {
    hasPicture_ = !photo.isNull();
    if (hasPicture_) Picture->setPixmap(QPixmap::fromImage(photo));
    else Picture->clear();
}

void TSlide::SetMarked(bool marked) {
    if (marked == Marked()) return;
    if (!marked) {
        delete mark_;
        mark_ = nullptr;
        return;
    }
    // A red cross over the thumbnail.
    QPixmap cross(kSlideWidth, kSlideHeight);
    cross.fill(Qt::transparent);
    {
        QPainter p(&cross);
        p.setPen(QPen(Qt::red, 3));
        p.drawLine(4, 4, kSlideWidth - 5, kSlideHeight - 5);
        p.drawLine(kSlideWidth - 5, 4, 4, kSlideHeight - 5);
    }
    mark_ = new QLabel(this);
    mark_->setGeometry(0, 0, kSlideWidth, kSlideHeight);
    mark_->setPixmap(cross);
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark_->show();
}

void TSlide::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(this);
    QWidget::mousePressEvent(event);
}

} // namespace kv::requests
