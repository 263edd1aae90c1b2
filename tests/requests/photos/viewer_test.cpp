#include "photos_test_support.h"
#include "requests/photocodec.h"
#include "requests/photos/frmPhotoView.h"
#include "requests/photos/photos.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kv::requests;
using phototest::messages;

namespace {

class PhotoViewer : public phototest::ProgramFolder {
protected:
    void TearDown() override {
        delete fmViewPhoto;
        fmViewPhoto = nullptr;
        ProgramFolder::TearDown();
    }
};

} // namespace

TEST_F(PhotoViewer, ShowsThePhotoAtItsNaturalSizeAndCloses) {
    const QImage photo = phototest::pattern(192, 240);
    bool seen = false;
    phototest::whenModal([&](QWidget* modal) {
        seen = true;
        auto* viewer = qobject_cast<TfmViewPhoto*>(modal);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->windowTitle(), TfmViewPhoto::kCaption);
        EXPECT_EQ(viewer->imgPhoto->size(), QSize(192, 240));
        EXPECT_EQ(viewer->width(), 192);
        EXPECT_GT(viewer->height(), 240);
        // "Закрити" centred under the photo.
        const int mid = viewer->btnClose->mapTo(viewer, viewer->btnClose->rect().center()).x();
        EXPECT_NEAR(mid, 96, 1);
        QTest::mouseClick(viewer->btnClose, Qt::LeftButton);
        EXPECT_FALSE(viewer->isVisible());
    });
    ShowPhoto(EncodeJpeg(photo));
    EXPECT_TRUE(seen);

    // Escape closes it too; a larger picture makes a larger window.
    phototest::whenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->width(), 300);
        QTest::keyClick(modal, Qt::Key_Escape);
        EXPECT_FALSE(modal->isVisible());
    });
    ShowPhoto(phototest::pattern(300, 200));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PhotoViewer, BytesThatAreNoJpegAreReportedAndNothingOpens) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            opened = true;
            static_cast<QDialog*>(m)->reject();
        }
    });
    ShowPhoto(QByteArray("\xFF\xD8\xFF\xE0 broken", 10));
    EXPECT_FALSE(opened);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].isEmpty());
    QTest::qWait(1);
}
