#pragma once
// A combo box whose edit completes the typed beginning from its items (first names and
// patronymics), selecting the proposed tail so that the next key typed replaces it.

#include <QComboBox>

namespace kv::core {

class TComboBoxA : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(bool FirstCaps MEMBER FirstCaps)
    Q_PROPERTY(int LastSelStart MEMBER LastSelStart)
public:
    explicit TComboBoxA(QWidget* parent = nullptr);

    bool FirstCaps = false;
    int LastSelStart = 0;

    // Whether the drop-down list is open (typing then does not complete).
    bool listOpen() const { return listOpen_; }

    void showPopup() override;
    void hidePopup() override;

signals:
    // Emitted on every typed change before the items are searched, so that the owner can fill the
    // items for the typed beginning first (the first letter typed then completes as well).
    void aboutToComplete();

private:
    void onEditTextChanged(const QString& text);
    void noteCaret();
    bool inProgress_ = false;
    bool listOpen_ = false;
};

} // namespace kv::core
