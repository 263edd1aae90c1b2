#include "requests/photos/frmPhotoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::requests {

TfmViewPhoto::TfmViewPhoto(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmViewPhoto"));
    setWindowTitle(kCaption);
    imgPhoto = new QLabel;
    imgPhoto->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnClose = new QPushButton(QStringLiteral("Закрити"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    buttonBar_ = new QWidget;
    auto* bar = new QHBoxLayout(buttonBar_);
    bar->addStretch();
    bar->addWidget(btnClose);
    bar->addStretch();
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(imgPhoto);
    main->addWidget(buttonBar_);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void TfmViewPhoto::SetPicture(const QImage& picture) {
    picture_ = picture;
    imgPhoto->setPixmap(QPixmap::fromImage(picture));
    imgPhoto->setFixedSize(picture.size());
    adjustSize();
}

} // namespace kv::requests
