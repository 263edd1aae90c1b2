/*
 * Reports the number, file and folder of a package that has just been formed. A caller takes the
 * one window from NewPackDialog(), sets its three public fields and then shows it, at which point
 * the labels are filled. RegisterPackForming() enters the window in the start-up list and its
 * deletion in the shutdown list.
 */
#include "exchange/frmNewPack.h"

#include "core/startup.h"
#include "exchange/packnumber.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::exchange {

TfmNewPack* fmNewPack = nullptr;

TfmNewPack::TfmNewPack(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmNewPack"));
    setWindowTitle(QStringLiteral("Новий пакет"));
    auto* layout = new QVBoxLayout(this);
    QFont bold = font();
    bold.setBold(true);
    // Walks over the addresses of the member pointers, so each new label lands in its member; the
    // order here is the order on screen.
    for (QLabel** l : {&lblNumber, &lblFileName, &lblLocation}) {
        *l = new QLabel(this);
        (*l)->setFont(bold);
        (*l)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(*l);
    }
    lblNumber->setObjectName(QStringLiteral("lblNumber"));
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    lblLocation->setObjectName(QStringLiteral("lblLocation"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnClose = new QPushButton(QStringLiteral("Закрити"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addWidget(btnClose);
    buttons->addStretch();
    layout->addSpacing(8);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

// The fields must be set before the window is shown: changing them while it is visible leaves the
// old texts.
void TfmNewPack::showEvent(QShowEvent* event) {
    lblNumber->setText(QStringLiteral("Створено пакет номер ") + QString::number(PackNumber));
    lblFileName->setText(QStringLiteral("Назва файлу: ") + FileName);
    lblLocation->setText(QStringLiteral("Знаходиться в каталозі: ") + FileLocation);
    adjustSize();
    QDialog::showEvent(event);
}

TfmNewPack& NewPackDialog() {
    if (!fmNewPack) fmNewPack = new TfmNewPack;
    return *fmNewPack;
}

void RegisterPackForming() {
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmNewPack"), [] { return NewPackDialog().windowTitle(); }});
    hooks.shutdown.push_back([] {
        delete fmNewPack;
        // With the pointer cleared, a later NewPackDialog() would make a new window instead of
        // returning a deleted one.
        fmNewPack = nullptr;
    });
}

} // namespace kv::exchange
