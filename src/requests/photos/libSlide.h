#pragma once
// One thumbnail of the photo gallery: the photo stretched to 76×94, its row's key, and a mark
// overlay when the row is marked.

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace kv::requests {

inline constexpr int kSlideWidth = 76;
inline constexpr int kSlideHeight = 94;

class TSlide : public QWidget {
    Q_OBJECT
public:
    // `status` is 0 (unmarked) or 1 (marked); any other value throws KvError "Slide status not defined.".
    TSlide(QWidget* owner, int status);

    int Status() const { return status_; }
    QString Key;
    // The thumbnail; it holds a picture once SetPhoto got one.
    QLabel* Picture;
    bool HasPicture() const { return hasPicture_; }
    void SetPhoto(const QImage& photo);
    // The mark overlay, shown while the slide is marked.
    void SetMarked(bool marked);
    bool Marked() const { return mark_ != nullptr; }

signals:
    void clicked(TSlide* slide);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int status_;
    bool hasPicture_ = false;
    QLabel* mark_ = nullptr;
};

} // namespace kv::requests
