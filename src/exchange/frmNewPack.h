#pragma once
// The result dialog "Новий пакет": the number, the file and the folder of the package just formed.
// One instance made at start-up lives until the program ends.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kv::exchange {

class TfmNewPack : public QDialog {
    Q_OBJECT
public:
    explicit TfmNewPack(QWidget* parent = nullptr);

    int PackNumber = 0;
    QString FileName;
    QString FileLocation;

    QLabel* lblNumber = nullptr;
    QLabel* lblFileName = nullptr;
    QLabel* lblLocation = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TfmNewPack* fmNewPack;
TfmNewPack& NewPackDialog();

// The long-lived window, the number of the package being composed for the request operations.
void RegisterPackForming();

} // namespace kv::exchange
