#pragma once
// Message boxes of the program: the four kinds with their Ukrainian captions, OK for everything
// but questions, Yes and No for questions (Qt's Ukrainian translation gives the button texts).

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kv::sys {

enum class MsgKind { Warning, Error, Information, Confirmation, Plain };

// Makes Ukrainian the default locale and loads Qt's own Ukrainian translation, so that Qt's
// widgets and dialogs speak Ukrainian.
void installUkrainianTranslation();

QString messageCaption(MsgKind kind);
// The caption of plain message boxes: the application title once the program has set it.
void setPlainMessageCaption(const QString& caption);

// The text as a box shows it: every line break, whether written CR LF, LF CR, CR or LF, is one break.
QString boxText(const QString& text);
// Gives the box's standard buttons the program's own texts, each with its own first letter as the
// accelerator: "&Так", "&Ні", "&Відмова", "Ні для вс&іх", "Так для в&сіх".
void setButtonTexts(QMessageBox& box);

// Shows `text` with an OK button.
void showMessage(QWidget* parent, MsgKind kind, const QString& text);
inline void showError(QWidget* parent, const QString& text) { showMessage(parent, MsgKind::Error, text); }
inline void showWarning(QWidget* parent, const QString& text) { showMessage(parent, MsgKind::Warning, text); }
inline void showInfo(QWidget* parent, const QString& text) { showMessage(parent, MsgKind::Information, text); }

// A question with Yes and No; true only for Yes. `kind` is Confirmation unless said otherwise.
bool askYesNo(QWidget* parent, const QString& text, MsgKind kind = MsgKind::Confirmation,
              QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

// Hook for tests: when set, boxes are not shown; the hook gets kind and text and answers
// the button (QMessageBox::Yes, No or Ok).
using MessageHook = QMessageBox::StandardButton (*)(MsgKind kind, const QString& text);
void setMessageHook(MessageHook hook);

} // namespace kv::sys
