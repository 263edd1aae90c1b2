#pragma once
// The photo editor "Введення фотографії": a picture from the clipboard, a file or a scanner becomes
// the blank; the operator zooms it, puts the 192×240 frame on it and cuts the framed part into the
// result, the questionnaire's photo.

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kv::scanner { class SaneLibrary; }

namespace kv::requests {

class BlankCanvas;

class TfmEditPhoto : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Введення фотографії");
    static inline const QString kNoLibrary = QStringLiteral("Не знайдено бібліотеку eztw32.dll!");
    static inline const QString kDeviceFailed = QStringLiteral("Неможливо ініціалізувати пристрій для зчитування!");
    static inline const QString kDibFailed = QStringLiteral("Помилка конвертац_ї DIB в BMP");
    static inline const QString kNoClipboardImage =
        QStringLiteral("У кишеньці Windows відсутнє зображення необхідного формату");
    static inline const QString kEmptyPicture = QStringLiteral("Зображення не має ширини або висоти");
    static inline const QString kFrameOutside = QStringLiteral("Рамка не захоплює жодної частини заготовки");

    explicit TfmEditPhoto(QWidget* parent = nullptr);
    ~TfmEditPhoto() override;

    // What the caller sets before showing the editor: the questionnaire's photo in blank and result,
    // or nothing. A null picture hides both.
    void SetPhoto(const QImage& photo);
    // The photo after OK: the 24-bit 192×240 result, or null when the result is hidden.
    QImage Result() const;

    // ---- the commands, as the buttons run them
    void PasteFromClipboard();
    void LoadFromFile();
    void Scan();
    void SelectImageSource();
    void ClearBlank();
    void ZoomIn();
    void ZoomOut();
    void Cut();
    void ClearResult();
    // Loads a picture as the blank; false (with the message shown) when it has no width or height.
    bool LoadBlank(const QImage& picture, bool centre);
    // The blank at (15, 15) of the visible part of the blank area, the frame on its corner.
    void CenterPicture();
    void MoveFrame(QPoint topLeft);

    // ---- state
    const QImage& SourceBitmap() const { return source_; }
    double NaturalScale() const { return naturalScale_; }
    QPoint FramePos() const { return framePos_; }
    QPoint PicturePos() const { return picturePos_; }
    QSize DisplayedSize() const { return displayed_; }
    bool BlankVisible() const { return blankVisible_; }
    bool ResultVisible() const { return resultVisible_; }

    // The scanner library (libsane unless a test names another); bound on the first scanner command.
    void SetScannerLibrary(const QString& library);
    // The device chosen with "Вибір камери (сканера)"; empty: the first device.
    QString SelectedDevice;

    // The pickers the commands open; tests replace them. ChooseFile gets the folder to start in and
    // returns the chosen file or empty; ChooseDevice gets the device names and returns the choice.
    std::function<QString(const QString& startDir)> ChooseFile;
    std::function<std::optional<QString>(const QStringList& devices)> ChooseDevice;

    QGroupBox* gbZagotovka;
    QScrollArea* sbZagotovka;
    QGroupBox* gbResult;
    QLabel* imgResult;
    QPushButton *btnPaste, *btnLoadFile, *btnScan, *btnClearBlank, *btnZoomIn, *btnZoomOut;
    QPushButton *btnCut, *btnClearResult;
    QPushButton *btnSelectSource, *btnOk, *btnCancel;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BlankCanvas;
    bool bindScanner();
    void updateBlankButtons();
    void setResult(const QImage& result);
    void layoutCanvas();

    BlankCanvas* canvas_;
    QImage source_;
    double naturalScale_ = 1.0;
    QPoint framePos_{15, 15};
    QPoint picturePos_{15, 15};
    QSize displayed_;
    bool blankVisible_ = false;
    QImage result_;
    bool resultVisible_ = false;
    bool ignoreMoves_ = false;
    QString lastFileDir_;  // the folder of the file chosen last in this run
    QString scannerLibrary_;
    std::unique_ptr<kv::scanner::SaneLibrary> scanner_;
};

} // namespace kv::requests
