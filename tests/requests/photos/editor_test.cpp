/*
 * These tests drive the photo editor through its real buttons, keys and mouse events, while file
 * and device choices are answered by callbacks instead of dialogs. A picture enters as the blank
 * from a file, the clipboard or a scanner, the frame is placed over it, and cutting turns the
 * framed part into a 192x240 result that can be accepted as JPEG. Texts shown to the user are
 * checked through the shared messages list. Tests that call EditPhoto first point the global
 * fmEditPhoto at the fixture's editor and register a callback to act while the dialog is open.
 */
#include "core/appsettings.h"
#include "photos_test_support.h"
#include "requests/photocodec.h"
#include "requests/photos/frmEditPhoto.h"
#include "requests/photos/photos.h"
#include "sane_test_env.h"

#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <cstdio>
#include <jpeglib.h>

using namespace kv::requests;
using phototest::messages;

namespace {

class PhotoEditor : public phototest::ProgramFolder {
protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so the editor lives entirely within
        // the program folder's setup.
        ProgramFolder::SetUp();
        editor = std::make_unique<TfmEditPhoto>();
        editor->resize(900, 700);
        // Stands in for the file dialog: it records the folder the editor proposes and answers
        // with nextFile, so a test sets nextFile before it triggers a load.
        editor->ChooseFile = [this](const QString& start) {
            startDirs << start;
            return nextFile;
        };
    }
    void TearDown() override {
        // The global does not own the editor. It is cleared before the reset so that it never
        // points at a destroyed object, and left alone if it points elsewhere.
        if (fmEditPhoto == editor.get()) fmEditPhoto = nullptr;
        editor.reset();
        ProgramFolder::TearDown();
    }
    // Saves `picture` in the program folder and loads it through "Зчитати з файлу".
    void loadFile(const QImage& picture, const QString& name = "photo.png") {
        // QImage::save does not create folders, so this must come first. The default PNG name
        // keeps pixels exact, which the pixel comparisons in the cut tests rely on.
        QDir().mkpath(home.filePath("photos"));
        nextFile = home.filePath("photos/" + name);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(picture.save(nextFile));
        QTest::mouseClick(editor->btnLoadFile, Qt::LeftButton);
    }
    QWidget* canvas() const { return editor->sbZagotovka->widget(); }

    std::unique_ptr<TfmEditPhoto> editor;
    QStringList startDirs;
    QString nextFile;
};

// What libjpeg itself reads from the bytes: size, colour components, and whether the stream is a
// baseline one whose quantisation tables are libjpeg's own for quality 90.
struct JpegFacts {
    int width = 0, height = 0, components = 0;
    bool baseline = false, quality90 = false;
};

JpegFacts readJpeg(const QByteArray& bytes) {
    JpegFacts f;
    // Baseline: the frame marker is SOF0.
    for (qsizetype i = 2; i + 3 < bytes.size();) {
        // The walk starts after the two-byte start marker and expects a marker at each step.
        // Anything else ends it with whatever was found so far.
        if (uchar(bytes[i]) != 0xFF) break;
        const uchar marker = uchar(bytes[i + 1]);
        if (marker == 0xC0) f.baseline = true;
        // C4, C8 and CC lie in the same range but are not frame markers: a Huffman table, for one,
        // must not cancel a baseline frame already seen.
        if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) f.baseline = false;
        // Entropy-coded data follows the scan header and has no segment lengths, so the walk
        // cannot go past it.
        if (marker == 0xDA) break;
        // The length includes its own two bytes but not the marker. A 16-byte APP0 segment at
        // offset 2 therefore leads to 2 + 2 + 16 = 20.
        i += 2 + (uchar(bytes[i + 2]) << 8 | uchar(bytes[i + 3]));
    }
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    f.width = int(d.output_width);
    f.height = int(d.output_height);
    f.components = d.num_components;
    f.baseline = f.baseline && !d.progressive_mode && !d.arith_code;

    // This compressor never writes an image. It exists only to make libjpeg build its own quality
    // 90 tables, and jpeg_set_defaults needs the colour space and component count beforehand.
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    // Both tables must be present before the loop reads them; if one is missing, the flag is false
    // and the loop is not entered.
    f.quality90 = d.quant_tbl_ptrs[0] && d.quant_tbl_ptrs[1];
    for (int t = 0; t < 2 && f.quality90; ++t)
        for (int i = 0; i < DCTSIZE2; ++i)
            if (d.quant_tbl_ptrs[t]->quantval[i] != c.quant_tbl_ptrs[t]->quantval[i]) f.quality90 = false;
    jpeg_destroy_compress(&c);
    // Every row is read although the pixels are thrown away, because jpeg_finish_decompress treats
    // unread rows as a fatal error.
    std::vector<JSAMPLE> row(size_t(d.output_width) * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&d, &p, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return f;
}

} // namespace

TEST_F(PhotoEditor, LoadCropCutAndSaveGivesABaselineJpegOf192x240AtQuality90) {
    fmEditPhoto = editor.get();
    const QImage picture = phototest::pattern(400, 500);
    QByteArray jpeg;
    // The callback is registered before EditPhoto is called, since that call does not return until
    // the dialog has ended. All the steps from loading to OK therefore run inside it.
    phototest::whenModal([&](QWidget*) {
        loadFile(picture);
        // The frame's centre to where the pointer presses, in the blank's coordinates.
        QTest::mousePress(canvas(), Qt::LeftButton, {}, editor->PicturePos() + QPoint(150, 200));
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, editor->PicturePos() + QPoint(150, 200));
        EXPECT_EQ(editor->FramePos(), editor->PicturePos() + QPoint(150 - 96, 200 - 120));
        // A right press moves it as well.
        QTest::mousePress(canvas(), Qt::RightButton, {}, editor->PicturePos() + QPoint(160, 210));
        QTest::mouseRelease(canvas(), Qt::RightButton, {}, editor->PicturePos() + QPoint(160, 210));
        EXPECT_EQ(editor->FramePos(), editor->PicturePos() + QPoint(160 - 96, 210 - 120));
        // Puts the frame back at offset (54, 80) after the right-button check, because the pixel
        // comparison at the end depends on that position.
        QTest::mousePress(canvas(), Qt::LeftButton, {}, editor->PicturePos() + QPoint(150, 200));
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, editor->PicturePos() + QPoint(150, 200));
        QTest::mouseClick(editor->btnCut, Qt::LeftButton);
        ASSERT_TRUE(editor->btnOk->isEnabled());
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(EditPhoto(jpeg, QStringLiteral("Іваненко Іван")));
    const JpegFacts facts = readJpeg(jpeg);
    EXPECT_EQ(facts.width, 192);
    EXPECT_EQ(facts.height, 240);
    EXPECT_EQ(facts.components, 3);
    EXPECT_TRUE(facts.baseline);
    EXPECT_TRUE(facts.quality90);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Введення фотографії для Іваненко Іван"));
    // The stored photo is the framed part: natural (55, 81) is the result's first pixel.
    const QImage back = DecodeJpeg(jpeg);
    // The frame starts at (54, 80) and a cut skips its first row and column, which gives (55, 81).
    // Red and green together may differ by 24 to leave room for JPEG loss.
    const QRgb want = picture.pixel(55, 81), got = back.pixel(0, 0);
    EXPECT_LE(std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)), 24);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(PhotoEditor, CutAtNaturalSizeDropsTheFirstRowAndColumn) {
    const QImage picture = phototest::pattern(192, 240);
    loadFile(picture);
    ASSERT_TRUE(editor->BlankVisible());
    EXPECT_DOUBLE_EQ(editor->NaturalScale(), 1.0);
    EXPECT_EQ(editor->FramePos(), editor->PicturePos());
    editor->Cut();
    const QImage result = editor->Result();
    ASSERT_EQ(result.size(), QSize(192, 240));
    EXPECT_EQ(result.format(), QImage::Format_RGB888);
    // The checked pixels fit a 191x239 part, starting at (1, 1), stretched to 192x240 by taking
    // whole source pixels. For x = 100 that is 1 + 100 * 191 / 192, cut down to 1 + 99 = 100, so
    // the picture is back in step there.
    EXPECT_EQ(result.pixel(0, 0), picture.pixel(1, 1));
    EXPECT_EQ(result.pixel(100, 100), picture.pixel(100, 100));
    EXPECT_EQ(result.pixel(191, 239), picture.pixel(191, 239));
}

TEST_F(PhotoEditor, FrameBeyondThePictureIsClampedOrRefused) {
    const QImage picture = phototest::pattern(192, 240);
    loadFile(picture);
    // Partly left and above: the part starts at the picture's edge and is stretched.
    editor->MoveFrame(editor->PicturePos() - QPoint(96, 120));
    editor->Cut();
    EXPECT_EQ(editor->Result().pixel(0, 0), picture.pixel(0, 0));
    // Only columns 0 to 95 and rows 0 to 119 lie under the frame. This 96x120 part is doubled, so
    // the last result pixel comes from (95, 119).
    EXPECT_EQ(editor->Result().pixel(191, 239), picture.pixel(95, 119));
    // Partly right and below: never read outside the picture.
    editor->MoveFrame(editor->PicturePos() + QPoint(150, 200));
    editor->Cut();
    // The part runs from 150 + 1 = 151 to column 191 and from 201 to row 239, so 41x39 pixels fill
    // the whole result.
    EXPECT_EQ(editor->Result().pixel(0, 0), picture.pixel(151, 201));
    EXPECT_EQ(editor->Result().pixel(191, 239), picture.pixel(191, 239));
    // Wholly outside: refused, the result stays.
    const QImage before = editor->Result();
    // The picture's last column is 191, so a frame that starts at 192 covers none of it, though
    // the rows still match.
    editor->MoveFrame(editor->PicturePos() + QPoint(192, 0));
    QTest::mouseClick(editor->btnCut, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmEditPhoto::kFrameOutside});
    EXPECT_EQ(editor->Result(), before);
}

TEST_F(PhotoEditor, PictureWithoutWidthOrHeightIsRefused) {
    loadFile(phototest::pattern(300, 400));
    const QImage before = editor->SourceBitmap();
    EXPECT_FALSE(editor->LoadBlank(QImage(0, 10, QImage::Format_RGB888), true));
    EXPECT_FALSE(editor->LoadBlank(QImage(), true));
    // Each refusal reports once, and the blank loaded earlier must survive both.
    EXPECT_EQ(messages, (QStringList{TfmEditPhoto::kEmptyPicture, TfmEditPhoto::kEmptyPicture}));
    EXPECT_EQ(editor->SourceBitmap(), before);
}

// Walks through the states in order: nothing loaded, blank only, blank with a result, result
// cleared, blank cleared. OK depends on the result, so clearing that disables it even while the
// blank is still there.
TEST_F(PhotoEditor, ButtonsFollowBlankAndResult) {
    for (QPushButton* b : {editor->btnClearBlank, editor->btnZoomIn, editor->btnZoomOut, editor->btnCut})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(editor->btnOk->isEnabled());
    loadFile(phototest::pattern(200, 300));
    for (QPushButton* b : {editor->btnClearBlank, editor->btnZoomIn, editor->btnZoomOut, editor->btnCut})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    QTest::mouseClick(editor->btnCut, Qt::LeftButton);
    EXPECT_TRUE(editor->btnOk->isEnabled());
    EXPECT_TRUE(editor->btnClearResult->isEnabled());
    QTest::mouseClick(editor->btnClearResult, Qt::LeftButton);
    EXPECT_FALSE(editor->ResultVisible());
    EXPECT_FALSE(editor->btnOk->isEnabled());
    EXPECT_FALSE(editor->btnClearResult->isEnabled());
    QTest::mouseClick(editor->btnClearBlank, Qt::LeftButton);
    EXPECT_FALSE(editor->BlankVisible());
    EXPECT_FALSE(editor->btnCut->isEnabled());
}

TEST_F(PhotoEditor, ZoomChangesTheShownSizeOnly) {
    loadFile(phototest::pattern(200, 300));
    QTest::mouseClick(editor->btnZoomOut, Qt::LeftButton);
    // One step divides by 1.1 and rounds: 200 / 1.1 = 181.8 gives 182, and 300 / 1.1 = 272.7 gives
    // 273. The second click below must leave this size as it is.
    EXPECT_EQ(editor->DisplayedSize(), QSize(182, 273));
    QTest::mouseClick(editor->btnZoomOut, Qt::LeftButton);
    EXPECT_EQ(editor->DisplayedSize(), QSize(182, 273));
    QTest::mouseClick(editor->btnZoomIn, Qt::LeftButton);
    EXPECT_EQ(editor->DisplayedSize(), QSize(200, 300));
    EXPECT_EQ(editor->SourceBitmap().size(), QSize(200, 300));
    // Shown at 1.1 times: the frame covers fewer natural pixels.
    QTest::mouseClick(editor->btnZoomIn, Qt::LeftButton);
    editor->Cut();
    // At 1.1 times, the 192x240 frame spans roughly 174x218 source pixels, and the result must
    // still be stretched to full size.
    EXPECT_EQ(editor->Result().size(), QSize(192, 240));
}

TEST_F(PhotoEditor, FileFolderComesFromThisRunThenTheIniThenTheProgramFolder) {
    loadFile(phototest::pattern(200, 300));
    ASSERT_EQ(startDirs.size(), 1);
    EXPECT_EQ(startDirs[0], kv::core::AppDir);  // nothing stored yet
    // The folder is normalised before comparing because the stored path may use the platform's own
    // separators.
    EXPECT_EQ(QDir::fromNativeSeparators(kv::core::IniLastPhotoDir()), home.filePath("photos"));
    // A new editor starts where the ini says, while that folder exists.
    TfmEditPhoto other;
    // This chooser adds to the same startDirs list, so the indexes below count calls across both
    // editors. It returns an empty name, as a cancelled dialog would.
    other.ChooseFile = [this](const QString& start) {
        startDirs << start;
        return QString();
    };
    other.LoadFromFile();
    // value() gives an empty string if the chooser was not called, so a missing call fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(QDir::fromNativeSeparators(startDirs.value(1)), home.filePath("photos"));
    kv::core::IniSetLastPhotoDir(home.filePath("gone"));
    other.LoadFromFile();
    EXPECT_EQ(startDirs.value(2), kv::core::AppDir);
    // This editor remembers its own last folder.
    kv::core::IniSetLastPhotoDir(home.path());
    // The ini now names a different folder that does exist, so getting "photos" shows that the
    // editor's own memory takes precedence.
    editor->LoadFromFile();
    EXPECT_EQ(startDirs.value(3), home.filePath("photos"));
}

TEST_F(PhotoEditor, UnreadableFileKeepsTheBlank) {
    loadFile(phototest::pattern(200, 300));
    const QImage before = editor->SourceBitmap();
    nextFile = home.filePath("photos/broken.jpg");
    QFile f(nextFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes begin like a JPEG but hold no valid segment after that. The hex escape ends after
    // D8 because "n" is not a hex digit.
    f.write("\xFF\xD8not a jpeg");
    f.close();
    editor->LoadFromFile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].isEmpty());
    EXPECT_EQ(editor->SourceBitmap(), before);
}

TEST_F(PhotoEditor, PasteTakesTheClipboardPicture) {
    // The clipboard is shared and may hold a picture from elsewhere, so it is emptied before the
    // refusal is checked.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(editor->btnPaste, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmEditPhoto::kNoClipboardImage});
    EXPECT_FALSE(editor->BlankVisible());
    QGuiApplication::clipboard()->setImage(phototest::pattern(250, 310));
    editor->show();
    editor->activateWindow();
    // The paste shortcut is only delivered to an active window, so the key press has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(editor->BlankVisible());
    EXPECT_EQ(editor->SourceBitmap().size(), QSize(250, 310));
    EXPECT_EQ(editor->SourceBitmap().format(), QImage::Format_RGB888);
    // The expected scale is the width ratio, about 1.302; the height ratio 310 / 240 would be
    // about 1.292.
    EXPECT_DOUBLE_EQ(editor->NaturalScale(), 250.0 / 192.0);
    EXPECT_EQ(editor->FramePos(), editor->PicturePos());
}

TEST_F(PhotoEditor, ArrowKeysMoveTheFrameFromAnyControl) {
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->btnPaste->setFocus();
    // No blank is loaded in this test: the frame can be moved by keys without one.
    const QPoint start = editor->FramePos();
    // From a button: the frame moves, then the key does what it does there.
    QTest::keyClick(editor->btnPaste, Qt::Key_Down);
    EXPECT_EQ(editor->FramePos(), start + QPoint(0, 1));
    // The Down key may also have moved the focus away from btnPaste, so the next key goes to
    // whichever control has it now.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(editor->FramePos(), start + QPoint(1, 1));
    // The blank's control keeps them.
    editor->gbZagotovka->setFocus();
    QTest::keyClick(editor->gbZagotovka, Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // Right, left and right add up to one step, from (1, 1) to (2, 1). A key lost to focus
    // navigation would change the sum or the focus checked next.
    EXPECT_EQ(editor->FramePos(), start + QPoint(2, 1));
    EXPECT_EQ(QApplication::focusWidget(), editor->gbZagotovka);
    // Moves with the button up do nothing; with it held they carry the frame.
    QTest::mouseMove(canvas(), QPoint(300, 300));
    EXPECT_EQ(editor->FramePos(), start + QPoint(2, 1));
    // A hidden editor must ignore arrow keys, even when one is sent straight to its button.
    editor->hide();
    QTest::keyClick(editor->btnPaste, Qt::Key_Left);
    EXPECT_EQ(editor->FramePos(), start + QPoint(2, 1));
}

TEST_F(PhotoEditor, ReopeningWithoutAPhotoShowsNeitherBlankNorResult) {
    // The same editor is reused by the calls below, so the blank and result made here are
    // leftovers that opening without a photo has to clear.
    fmEditPhoto = editor.get();
    loadFile(phototest::pattern(200, 300));
    editor->Cut();
    QByteArray none;
    phototest::whenModal([&](QWidget*) {
        EXPECT_FALSE(editor->BlankVisible());
        EXPECT_FALSE(editor->ResultVisible());
        EXPECT_FALSE(editor->btnOk->isEnabled());
        EXPECT_FALSE(editor->btnClearResult->isEnabled());
        EXPECT_EQ(editor->FramePos(), editor->PicturePos());
        EXPECT_EQ(editor->windowTitle(), TfmEditPhoto::kCaption);
        QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(EditPhoto(none, {}));
    EXPECT_TRUE(none.isEmpty());

    // With a photo: blank and result show it, and OK waits for a new cut.
    QByteArray stored = EncodeJpeg(phototest::pattern(192, 240));
    // A separate copy of the bytes, to show after Escape that a cancelled edit leaves the caller's
    // photo untouched.
    const QByteArray kept = stored;
    phototest::whenModal([&](QWidget*) {
        EXPECT_TRUE(editor->BlankVisible());
        EXPECT_TRUE(editor->ResultVisible());
        EXPECT_FALSE(editor->btnOk->isEnabled());
        EXPECT_TRUE(editor->btnClearResult->isEnabled());
        QTest::keyClick(editor.get(), Qt::Key_Escape);
    });
    EXPECT_FALSE(EditPhoto(stored, QStringLiteral("Петренко")));
    EXPECT_EQ(stored, kept);

    // Stored bytes that are no JPEG: reported, the editor opens empty.
    QByteArray broken("not a photo");
    phototest::whenModal([&](QWidget*) { EXPECT_FALSE(editor->BlankVisible()); });
    EXPECT_FALSE(EditPhoto(broken, {}));
    // The list has collected since the start of the test, so a count of one also shows that the
    // two earlier openings reported nothing.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(PhotoEditor, ScannerMissingShowsTheLibraryMessageEveryTime) {
    editor->SetScannerLibrary(QStringLiteral("libsane-not-installed.so.1"));
    QTest::mouseClick(editor->btnScan, Qt::LeftButton);
    QTest::mouseClick(editor->btnSelectSource, Qt::LeftButton);
    // Both buttons need the library, and each click must report it again: an earlier failure must
    // not silence the next attempt.
    EXPECT_EQ(messages, (QStringList{TfmEditPhoto::kNoLibrary, TfmEditPhoto::kNoLibrary}));
    EXPECT_FALSE(editor->BlankVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the busy cursor of the probe is gone
}

TEST_F(PhotoEditor, ScanThroughTheTestBackendEndsInACutPhoto) {
    const std::string config = sanetest::UseTestBackend();
    if (config.empty()) GTEST_SKIP() << "no temporary folder for the SANE configuration";
    QStringList offered;
    // Starts as true so that only a chooser called without a busy cursor can turn it false.
    bool busyWhileChoosing = true;
    editor->ChooseDevice = [&](const QStringList& devices) -> std::optional<QString> {
        busyWhileChoosing = QApplication::overrideCursor() != nullptr;
        offered = devices;
        // An empty optional means no device was chosen, which also avoids calling last() on an
        // empty list.
        return devices.isEmpty() ? std::nullopt : std::optional<QString>(devices.last());
    };
    QTest::mouseClick(editor->btnSelectSource, Qt::LeftButton);
    if (messages == QStringList{TfmEditPhoto::kNoLibrary}) GTEST_SKIP() << "libsane.so.1 is not installed here (libsane1)";
    if (offered.isEmpty()) GTEST_SKIP() << "SANE's test backend gives no device here: " << messages.join(' ').toStdString();
    EXPECT_EQ(editor->SelectedDevice, offered.last());
    EXPECT_FALSE(busyWhileChoosing);  // busy only while the devices are probed
    const QPoint before = editor->PicturePos();
    QTest::mouseClick(editor->btnScan, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(editor->BlankVisible());
    // The scan's size depends on the backend's settings, so only a non-empty picture is required
    // here; the cut below must bring it to 192x240 whatever it was.
    EXPECT_GT(editor->SourceBitmap().width(), 0);
    EXPECT_EQ(editor->PicturePos(), before);  // a scanned picture stays where the blank was
    QTest::mouseClick(editor->btnCut, Qt::LeftButton);
    ASSERT_EQ(editor->Result().size(), QSize(192, 240));
    EXPECT_EQ(editor->Result().format(), QImage::Format_RGB888);
    EXPECT_EQ(editor->Result().pixel(10, 10), qRgb(0, 0, 0));  // the test backend's solid black
    const QByteArray jpeg = EncodeJpeg(editor->Result());
    EXPECT_EQ(readJpeg(jpeg).width, 192);
    sanetest::RemoveTestBackend(config);
}

TEST_F(PhotoEditor, Screenshot) {
    editor->show();
    loadFile(phototest::pattern(400, 500));
    // The frame ends at 60 + 192 = 252 and 80 + 240 = 320, well inside the 400x500 picture, so
    // nothing is clamped.
    editor->MoveFrame(editor->PicturePos() + QPoint(60, 80));
    editor->Cut();
    EXPECT_TRUE(editor->btnOk->isEnabled());
    // KV_BUILD_DIR has to be a string literal, as it is joined to the path at compile time. The
    // folder is created first because saving would fail without it.
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
    EXPECT_TRUE(editor->grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/photo_editor.png")));
}
