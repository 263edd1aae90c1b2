#pragma once
// The program's MDI frame.

#include <QMainWindow>

class QMdiArea;

namespace kv::core {

inline const QString kMainCaption = QStringLiteral("Програма для створення заявок на виготовлення документів про освіту");

class TfmMainKVELOR : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMainKVELOR(QWidget* parent = nullptr);
    ~TfmMainKVELOR() override;

    QMdiArea* mdiArea() const { return mdi_; }

public slots:
    // The answer to "WM_KVELORMaximize" from a second start: restore, maximise, raise.
    void restoreAndRaise();

private:
    QMdiArea* mdi_ = nullptr;
};

// The main caption followed by "  (версія <file version>)" when the version block can be read.
QString MainWindowCaption();

} // namespace kv::core
