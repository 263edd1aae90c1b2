// The forming's dialogs as the program shows them.

#include "core/dialogs.h"
#include "core/packagereceipt.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/frmNewPack.h"
#include "exchange/packforming.h"
#include "platform/system/error.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kv::exchange {

WidgetFormingUi::WidgetFormingUi(QWidget* parent) : parent_(parent) {}

// Covers a forming that ends early, for example by an exception: the wait cursor and the global
// splash pointer are restored even if nobody called ProgressClose.
WidgetFormingUi::~WidgetFormingUi() { ProgressClose(); }

// Runs the shared signing dialog; after a true result the caller reaches that same dialog through
// Signer(). The caption stays on its button until something sets another.
bool WidgetFormingUi::ChooseSigner(const QString& caption) {
    auto* dialog = kv::crypto::fmMakeSign;
    if (!dialog) throw KvError(QStringLiteral("Діалог підписування не створено"));
    dialog->btnSign->setText(caption);
    return dialog->Execute() == QDialog::Accepted;
}

kv::crypto::TfmMakeSign& WidgetFormingUi::Signer() {
    if (!kv::crypto::fmMakeSign) throw KvError(QStringLiteral("Діалог підписування не створено"));
    return *kv::crypto::fmMakeSign;
}

bool WidgetFormingUi::AskPassword() { return kv::core::ShowPasswordDialog(2, parent_) == QDialog::Accepted; }

QString WidgetFormingUi::TakePassword() { return kv::core::TakePasswordText(); }

void WidgetFormingUi::ProgressOpen(const QString& caption) {
    // Closing a window left open keeps override cursors paired with restores, and keeps
    // previousSplash_ from being set to this object's own window.
    ProgressClose();
    progress_ = new kv::core::TfrmSplash(parent_);
    // The checks on the way hide the program's progress window before their boxes.
    previousSplash_ = kv::core::frmSplash;
    kv::core::frmSplash = progress_;
    progress_->SetCancelShown(false);
    if (!caption.isEmpty()) progress_->setWindowTitle(caption);
    progress_->setWindowFlag(Qt::WindowStaysOnTopHint);
    ProgressAction(QString(), false);
    progress_->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void WidgetFormingUi::ProgressAction(const QString& action, bool gauges) {
    if (!progress_) return;
    progress_->labelAction->setText(action);
    for (QWidget* w : std::initializer_list<QWidget*>{progress_->labelRequest, progress_->progresRequest, progress_->labelAnketa,
                                                      progress_->progresAnketa})
        w->setVisible(gauges);
    // Lets the window repaint while the forming holds the thread. Other pending events run here
    // too, so handlers may be entered in the middle of the work.
    QApplication::processEvents();
}

void WidgetFormingUi::ProgressRequests(int position, int maximum) {
    if (!progress_) return;
    // A QProgressBar whose minimum and maximum are both 0 turns into a busy indicator, so an empty
    // set shows as 0 of 1. The maximum goes first because setValue ignores a value outside the
    // range: 20 would be lost while the maximum was still 10.
    progress_->progresRequest->setMaximum(std::max(maximum, 1));
    progress_->progresRequest->setValue(position);
}

void WidgetFormingUi::ProgressAnketas(int position, int maximum) {
    if (!progress_) return;
    progress_->progresAnketa->setMaximum(std::max(maximum, 1));
    progress_->progresAnketa->setValue(position);
}

void WidgetFormingUi::ProgressShown(bool shown) {
    if (progress_) progress_->setVisible(shown);
}

void WidgetFormingUi::ProgressClose() {
    if (!progress_) return;
    // The global is put back before the delete so that it never points to a destroyed window, and
    // only if it still names this one; a window set by someone else in the meantime is left in
    // place.
    if (kv::core::frmSplash == progress_) kv::core::frmSplash = previousSplash_;
    delete progress_;
    progress_ = nullptr;
    QApplication::restoreOverrideCursor();
}

int WidgetFormingUi::CheckArchive(const QString& fileName) { return kv::core::CheckPackage(parent_, fileName); }

void WidgetFormingUi::ShowNewPack(int packNumber, const QString& fileName, const QString& location) {
    TfmNewPack& dialog = NewPackDialog();
    dialog.PackNumber = packNumber;
    dialog.FileName = fileName;
    dialog.FileLocation = location;
    dialog.exec();
}

} // namespace kv::exchange
