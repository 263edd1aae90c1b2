#pragma once
// The photo gallery: the photos of a list of rows as pages of 76×94 thumbnails with the person's
// name as hint. Only the photos of the page shown are read and decoded.

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace kv::requests {

class TSlide;

// One row of the gallery: its key, the caption (hint and status text) and the status (0 or 1).
struct SlideRow {
    QString key;
    QString caption;
    int status = 0;
};
// The JPEG bytes of the row with `key`; empty when it has no photo.
using PhotoOfKey = std::function<QByteArray(const QString& key)>;

class TfrmSlideShow : public QDialog {
    Q_OBJECT
public:
    TfrmSlideShow(QList<SlideRow> rows, PhotoOfKey photoOf, bool readOnly, QWidget* parent = nullptr);

    // How many thumbnails the page area holds now.
    int SlidesPerPage() const;
    // Builds the first page; done when the window is first shown, at the size it has then.
    void BuildFirstPage();
    void Forward();
    void Back();
    void Refresh();
    void Select(TSlide* slide);
    void MarkSelected(bool marked);

    const QList<TSlide*>& Slides() const { return slides_; }
    TSlide* Selected() const { return selected_; }
    int ShownCount() const { return int(slides_.size()); }
    int PageStart() const { return pageStart_; }
    bool Changed() const { return changed_; }

    QToolBar* tbSlides;
    QAction *actBack, *actForward, *actRefresh, *actRestore, *actDelete;
    QWidget* pageArea;
    QStatusBar* sbSlides;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPage(int start);
    void freeSlides();
    void updateButtons();

    QList<SlideRow> rows_;
    PhotoOfKey photoOf_;
    bool readOnly_;
    QList<TSlide*> slides_;
    TSlide* selected_ = nullptr;
    QLabel* selection_;
    QLabel* caption_;
    int pageStart_ = 0;
    bool changed_ = false;
    bool built_ = false;
};

// Shows the gallery over `rows` modally; false at once when there are none. True when any slide
// was marked or unmarked (never with `readOnly`).
bool ShowSlideShow(const QList<SlideRow>& rows, const PhotoOfKey& photoOf, bool readOnly, QWidget* parent = nullptr);

} // namespace kv::requests
