#pragma once
// The two form bases of the program's dialogs: TfrmAnyForm (the application's title as caption,
// F1 consumed, centred, minimising takes the application along) and TfrmTemplatePBOk, which adds
// the footer with its five button modes.

#include <QDialog>
#include <cstdint>

class QPushButton;
class QWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace kv::core {

class TfrmAnyForm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAnyForm(QWidget* parent = nullptr);

    // Stores a one-byte mode value in the form; descendants give it a meaning.
    virtual void SetMode(std::uint8_t mode) { Mode = mode; }
    std::uint8_t Mode = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
};

class TfrmTemplatePBOk : public TfrmAnyForm {
    Q_OBJECT
public:
    explicit TfrmTemplatePBOk(QWidget* parent = nullptr);

    // 0 "Поновити"/"Повернутися", 1 "Зберегти"/"Відмінити", 2 "Вибрати" + "Вибрати пусте"/"Повернутися",
    // 3 only "Повернутися", 4 "Експортувати"/"Повернутися".
    void SetButtonsMode(int mode);
    int ButtonsMode() const { return buttonsMode_; }

    QPushButton* bbtnSave = nullptr;
    QPushButton* bbtnCancel = nullptr;
    QPushButton* bbtnSelectZero = nullptr;

signals:
    // "Поновити", "Вибрати" without a result, "Експортувати": the descendant acts and the form stays.
    void saveClicked();

protected:
    // Where descendants put their controls, above the footer.
    QVBoxLayout* body() const { return body_; }
    // Called by "Зберегти" (mode 1) before the form closes with OK.
    virtual void onSave() {}

private:
    QVBoxLayout* body_ = nullptr;
    QWidget* pFooter = nullptr;
    int buttonsMode_ = -1;
    bool saveClosesWithOk_ = false;
};

} // namespace kv::core
