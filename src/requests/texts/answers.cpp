#include "requests/texts/answers.h"

#include "platform/system/messages.h"

namespace kv::requests::texts {
namespace {
AnswerHook& hook() {
    static AnswerHook h;
    return h;
}
} // namespace

void SetAnswerHook(AnswerHook h) { hook() = std::move(h); }

QMessageBox::StandardButton AskWarning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                       kv::sys::MsgKind kind) {
    if (hook()) return hook()(text, buttons);
    const QMessageBox::Icon icon = kind == kv::sys::MsgKind::Error ? QMessageBox::Critical
                                   : kind == kv::sys::MsgKind::Information ? QMessageBox::Information
                                                                           : QMessageBox::Warning;
    QMessageBox box(icon, kv::sys::messageCaption(kind), kv::sys::boxText(text), buttons, parent);
    kv::sys::setButtonTexts(box);
    const int r = box.exec();
    const auto answer = static_cast<QMessageBox::StandardButton>(r);
    return buttons.testFlag(answer) ? answer : QMessageBox::Cancel;
}

} // namespace kv::requests::texts
