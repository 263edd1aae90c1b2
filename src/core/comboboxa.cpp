#include "comboboxa.h"

#include "platform/text/qt_text.h"

#include <QLineEdit>

namespace kv::core {

TComboBoxA::TComboBoxA(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);  // the completion below replaces Qt's own
    connect(this, &QComboBox::editTextChanged, this, &TComboBoxA::onEditTextChanged);
    // A caret moved or a selection made by the user counts as the position after the last edit:
    // a select-all followed by one letter is a growing text again.
    if (QLineEdit* edit = lineEdit()) {
        connect(edit, &QLineEdit::cursorPositionChanged, this, &TComboBoxA::noteCaret);
        connect(edit, &QLineEdit::selectionChanged, this, &TComboBoxA::noteCaret);
    }
}

void TComboBoxA::noteCaret() {
    if (inProgress_) return;
    const QLineEdit* edit = lineEdit();
    LastSelStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

void TComboBoxA::showPopup() {
    listOpen_ = true;
    QComboBox::showPopup();
}

void TComboBoxA::hidePopup() {
    QComboBox::hidePopup();
    listOpen_ = false;
}

void TComboBoxA::onEditTextChanged(const QString&) {
    if (inProgress_ || listOpen_) return;
    QLineEdit* edit = lineEdit();
    if (!edit) return;
    inProgress_ = true;
    emit aboutToComplete();
    const QString typed = edit->text();  // as the owner left it
    const int length = int(typed.size());
    if (length > 0 && length > LastSelStart && edit->cursorPosition() == length) {
        const QString upperTyped = kv::text::upperCp1251(typed);
        for (int i = 0; i < count(); ++i) {
            const QString item = itemText(i);
            if (item.size() >= length && kv::text::upperCp1251(item.left(length)) == upperTyped) {
                setCurrentIndex(i);
                edit->setText(item);
                edit->setSelection(length, int(item.size()) - length);
                break;
            }
        }
    }
    LastSelStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    if (FirstCaps) {
        const QString text = edit->text();
        if (!text.isEmpty() && text.at(0).isLower()) {
            const int start = edit->hasSelectedText() ? edit->selectionStart() : -1;
            const int selLength = int(edit->selectedText().size());
            const int cursor = edit->cursorPosition();
            edit->setText(kv::text::upperCp1251(text.left(1)) + text.mid(1));
            if (start >= 0) edit->setSelection(start, selLength);
            else edit->setCursorPosition(cursor);
        }
    }
    inProgress_ = false;
}

} // namespace kv::core
