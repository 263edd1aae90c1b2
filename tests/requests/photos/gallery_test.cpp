#include "photos_test_support.h"
#include "platform/system/error.h"
#include "requests/photocodec.h"
#include "requests/photos/libSlide.h"
#include "requests/photos/libSlideShow.h"
#include "requests/photos/photos.h"
#include "requests_fixture.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

using namespace kv::requests;
using phototest::messages;

namespace {

class Gallery : public phototest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        photo = EncodeJpeg(phototest::pattern(192, 240));
    }
    QList<SlideRow> rows(int n) {
        QList<SlideRow> out;
        for (int i = 0; i < n; ++i) out << SlideRow{QString::number(1000 + i), QStringLiteral("Особа %1").arg(i), 0};
        return out;
    }
    PhotoOfKey counted() {
        return [this](const QString& key) {
            read << key;
            return key == "1001" ? QByteArray() : photo;  // the second row has no photo
        };
    }
    static QStringList keys(const TfrmSlideShow& g) {
        QStringList out;
        for (const TSlide* s : g.Slides()) out << s->Key;
        return out;
    }
    QByteArray photo;
    QStringList read;
};

} // namespace

TEST_F(Gallery, PagesForwardAndBackReadingOnlyThePageShown) {
    TfrmSlideShow gallery(rows(100), counted(), true);
    gallery.show();
    const int perPage = gallery.SlidesPerPage();
    ASSERT_GT(perPage, 0);
    ASSERT_LT(perPage * 2, 100) << "the test wants at least three pages";
    EXPECT_EQ(gallery.ShownCount(), perPage);
    EXPECT_EQ(read.size(), perPage);  // only the first page's photos were read
    EXPECT_FALSE(gallery.actBack->isEnabled());
    EXPECT_TRUE(gallery.actForward->isEnabled());
    // Thumbnails in rows of the page's width, each 76×94 with its name as hint.
    EXPECT_EQ(gallery.Slides()[0]->geometry(), QRect(0, 0, kSlideWidth, kSlideHeight));
    EXPECT_EQ(gallery.Slides()[1]->pos(), QPoint(kSlideWidth, 0));
    EXPECT_EQ(gallery.Slides()[0]->toolTip(), QStringLiteral("Особа 0"));
    EXPECT_TRUE(gallery.Slides()[0]->HasPicture());
    EXPECT_FALSE(gallery.Slides()[1]->HasPicture());

    int pages = 1;
    while (gallery.actForward->isEnabled()) {
        const int start = gallery.PageStart() + gallery.ShownCount();
        gallery.actForward->trigger();
        ++pages;
        EXPECT_EQ(gallery.PageStart(), start);
        EXPECT_EQ(keys(gallery).value(0), QString::number(1000 + start));
    }
    EXPECT_EQ(pages, (100 + perPage - 1) / perPage);
    EXPECT_EQ(gallery.PageStart() + gallery.ShownCount(), 100);  // the last page ends at the last row
    EXPECT_TRUE(gallery.actBack->isEnabled());
    while (gallery.actBack->isEnabled()) gallery.actBack->trigger();
    EXPECT_EQ(gallery.PageStart(), 0);
    EXPECT_EQ(gallery.ShownCount(), perPage);

    read.clear();
    gallery.actRefresh->trigger();
    EXPECT_EQ(read.size(), perPage);
    EXPECT_EQ(keys(gallery).value(0), QStringLiteral("1000"));
}

TEST_F(Gallery, SelectingAThumbnailShowsItsCaptionAndKeepsReadOnlyCommandsOff) {
    TfrmSlideShow gallery(rows(5), counted(), true);
    gallery.show();
    ASSERT_EQ(gallery.ShownCount(), 5);
    QTest::mouseClick(gallery.Slides()[2], Qt::LeftButton);
    EXPECT_EQ(gallery.Selected(), gallery.Slides()[2]);
    EXPECT_EQ(gallery.sbSlides->findChild<QLabel*>()->text(), QStringLiteral("Особа 2"));
    EXPECT_FALSE(gallery.actDelete->isEnabled());
    EXPECT_FALSE(gallery.actRestore->isEnabled());
    gallery.actDelete->trigger();
    EXPECT_FALSE(gallery.Slides()[2]->Marked());
    EXPECT_FALSE(gallery.Changed());
    // Escape closes the gallery.
    QTest::keyClick(&gallery, Qt::Key_Escape);
    EXPECT_FALSE(gallery.isVisible());
}

TEST_F(Gallery, MarkingIsOfferedOnlyWhenNotReadOnlyAndThePhotoIsThere) {
    QList<SlideRow> list = rows(3);
    list[2].status = 1;
    TfrmSlideShow gallery(list, counted(), false);
    gallery.show();
    ASSERT_EQ(gallery.ShownCount(), 3);
    EXPECT_TRUE(gallery.Slides()[2]->Marked());
    QTest::mouseClick(gallery.Slides()[1], Qt::LeftButton);  // no photo
    EXPECT_FALSE(gallery.actDelete->isEnabled());
    EXPECT_FALSE(gallery.actRestore->isEnabled());
    QTest::mouseClick(gallery.Slides()[0], Qt::LeftButton);
    EXPECT_TRUE(gallery.actDelete->isEnabled());
    EXPECT_FALSE(gallery.actRestore->isEnabled());
    gallery.actDelete->trigger();
    EXPECT_TRUE(gallery.Slides()[0]->Marked());
    EXPECT_TRUE(gallery.actRestore->isEnabled());
    EXPECT_TRUE(gallery.Changed());
    QTest::mouseClick(gallery.Slides()[2], Qt::LeftButton);
    EXPECT_TRUE(gallery.actRestore->isEnabled());
}

TEST_F(Gallery, SlideStatusMustBeZeroOrOne) {
    QWidget owner;
    try {
        TSlide slide(&owner, 2);
        FAIL() << "status 2 accepted";
    } catch (const kv::KvError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Slide status not defined."));
    }
    EXPECT_TRUE(owner.findChildren<TSlide*>().isEmpty());
}

TEST_F(Gallery, PhotoThatIsNoJpegIsReported) {
    TfrmSlideShow gallery(rows(2), [](const QString&) { return QByteArray("no jpeg"); }, true);
    gallery.show();
    EXPECT_EQ(gallery.ShownCount(), 2);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_FALSE(gallery.Slides()[0]->HasPicture());
}

// The gallery over the questionnaires of one request, as the request window opens it.
class RequestGallery : public RequestsTest {};

TEST_F(RequestGallery, ShowsTheCurrentQuestionnairesOfTheRequest) {
    const QByteArray photo = EncodeJpeg(phototest::pattern(192, 240));
    addRequest("R00000000001", 1, open());
    addAnketa("R00000000001", 1, open(), "A00000000001", "0", "0", QString("Бойко") + QChar(8) + "Іван" + QChar(8) + "Петрович");
    addAnketa("R00000000001", 1, open(), "A00000000002", "2", "0", "Скасована");
    addAnketa("R00000000001", 1, open(), "A00000000003", "0", "1", "Стара версія");
    addAnketa("R00000000001", 1, open(), "A00000000004", "1", "0", "Коваль");
    addAnketa("R00000000002", 1, open(), "A00000000005", "0", "0", "Інший запит");
    dm.tblAnketa.update({{"Photo", photo}}, {"Anketa_id"}, {"A00000000001"});

    QStringList hints;
    bool photoShown = false;
    phototest::whenModal([&](QWidget* modal) {
        auto* gallery = qobject_cast<TfrmSlideShow*>(modal);
        ASSERT_NE(gallery, nullptr);
        EXPECT_TRUE(gallery->windowTitle().isEmpty());
        for (const TSlide* s : gallery->Slides()) hints << s->toolTip();
        photoShown = gallery->Slides().value(0) && gallery->Slides()[0]->HasPicture();
        if (gallery->Slides().value(0)) QTest::mouseClick(gallery->Slides()[0], Qt::LeftButton);
        QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
        EXPECT_TRUE(gallery->grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/gallery.png")));
        QTest::keyClick(gallery, Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowGallery("R00000000001"));
    EXPECT_EQ(hints, (QStringList{"Бойко Іван Петрович", "Коваль"}));  // separators read as blanks
    EXPECT_TRUE(photoShown);
}

TEST_F(RequestGallery, EmptyRequestDoesNotOpen) {
    addRequest("R00000000001", 1, open());
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            opened = true;
            static_cast<QDialog*>(m)->reject();
        }
    });
    EXPECT_FALSE(ShowGallery("R00000000001"));
    EXPECT_FALSE(ShowSlideShow({}, {}, true));
    QTest::qWait(1);
    EXPECT_FALSE(opened);
}
