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

QMessageBox::StandardButton AskWarning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
    if (hook()) return hook()(text, buttons);
    QMessageBox box(QMessageBox::Warning, kv::sys::messageCaption(kv::sys::MsgKind::Warning), kv::sys::boxText(text), buttons, parent);
    kv::sys::setButtonTexts(box);
    const int r = box.exec();
    const auto answer = static_cast<QMessageBox::StandardButton>(r);
    return buttons.testFlag(answer) ? answer : QMessageBox::Cancel;
}

} // namespace kv::requests::texts
