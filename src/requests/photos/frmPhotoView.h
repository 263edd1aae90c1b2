#pragma once
// The photo viewer "Перегляд фотографії": one photo at its natural size, closed with "Закрити" or
// Escape.

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;

namespace kv::requests {

class TfmViewPhoto : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Перегляд фотографії");

    explicit TfmViewPhoto(QWidget* parent = nullptr);

    // The picture to show; the window's client area takes its size plus the button bar.
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    QLabel* imgPhoto;
    QPushButton* btnClose;

private:
    QWidget* buttonBar_;
    QImage picture_;
};

} // namespace kv::requests
