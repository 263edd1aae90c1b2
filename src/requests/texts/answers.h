#pragma once
// Questions with the five answers Yes, No, Cancel, No to all and Yes to all (the repair and import
// warnings), and the OK / Yes-to-all warning of the import. Tests answer them through the hook.

#include "platform/system/messages.h"

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace kv::requests::texts {

// Gets the text and the buttons offered; answers one of them.
using AnswerHook = std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)>;
void SetAnswerHook(AnswerHook hook);

inline constexpr QMessageBox::StandardButtons kRepairButtons =
    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::NoToAll | QMessageBox::YesToAll;

// A warning box with `buttons`; the button pressed (Cancel when the box is closed).
// `kind` chooses the box's icon and caption (the signature check asks in an error box).
QMessageBox::StandardButton AskWarning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                       kv::sys::MsgKind kind = kv::sys::MsgKind::Warning);

} // namespace kv::requests::texts
