// The merge's boxes and dialogs as the program shows them: the signing dialog and the progress
// window are those of forming.

#include "exchange/packforming.h"
#include "exchange/packmerge.h"
#include "platform/system/messages.h"

#include <QMessageBox>

namespace kv::exchange {

// Holds a whole WidgetFormingUi, not just the progress window: choosing the signer goes through it
// too, so the signer picked by ChooseSigner is the one Signer() later returns.
struct WidgetMergeUi::Progress {
    explicit Progress(QWidget* parent) : forming(parent) {}
    WidgetFormingUi forming;
};

WidgetMergeUi::WidgetMergeUi(QWidget* parent) : parent_(parent), progress_(std::make_unique<Progress>(parent)) {}
// Defined here, where Progress is a complete type, because the unique_ptr needs that to delete it.
WidgetMergeUi::~WidgetMergeUi() = default;

bool WidgetMergeUi::ChooseSigner(const QString& caption) { return progress_->forming.ChooseSigner(caption); }
kv::crypto::TfmMakeSign& WidgetMergeUi::Signer() { return progress_->forming.Signer(); }
void WidgetMergeUi::Error(const QString& text) { kv::sys::showError(parent_, text); }
// The error flag changes only the kind of box; the answer is read the same way.
bool WidgetMergeUi::Ask(const QString& text, bool error) {
    return kv::sys::askYesNo(parent_, text, error ? kv::sys::MsgKind::Error : kv::sys::MsgKind::Confirmation);
}
// Anything other than Yes or Yes to all, such as closing the box, counts as No, so dismissing it
// does not agree to anything.
MergeUi::Answer WidgetMergeUi::AskAll(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kv::sys::messageCaption(kv::sys::MsgKind::Error), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, parent_);
    // Pressing Enter therefore answers Yes for this one question and not for those that follow.
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::YesToAll: return Answer::YesToAll;
    default: return Answer::No;
    }
}
void WidgetMergeUi::ProgressOpen(const QString& caption) { progress_->forming.ProgressOpen(caption); }
void WidgetMergeUi::ProgressAction(const QString& action, bool gauges) { progress_->forming.ProgressAction(action, gauges); }
void WidgetMergeUi::ProgressRequests(int position, int maximum) { progress_->forming.ProgressRequests(position, maximum); }
void WidgetMergeUi::ProgressAnketas(int position, int maximum) { progress_->forming.ProgressAnketas(position, maximum); }
void WidgetMergeUi::ProgressShown(bool shown) { progress_->forming.ProgressShown(shown); }
void WidgetMergeUi::ProgressClose() { progress_->forming.ProgressClose(); }

} // namespace kv::exchange
