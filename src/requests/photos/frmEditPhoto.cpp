#include "requests/photos/frmEditPhoto.h"

#include "core/appsettings.h"
#include "core/util.h"
#include "platform/scanner/sanelibrary.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"
#include "requests/photos/photocut.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace kv::requests {

// The white area under the blank: paints the picture at its displayed size and the frame, and
// takes the mouse that places the frame.
class BlankCanvas : public QWidget {
public:
    explicit BlankCanvas(TfmEditPhoto* editor) : QWidget(nullptr), editor_(editor) {
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
        setContextMenuPolicy(Qt::DefaultContextMenu);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (editor_->blankVisible_)
            p.drawImage(QRect(editor_->picturePos_, editor_->displayed_), editor_->source_);
        // The frame inverts what lies under it, so it shows on any picture.
        const QPoint f = editor_->framePos_;
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        const QRect bars[] = {
            {f.x() - 4, f.y() - 4, kPhotoWidth + 8, 4},
            {f.x() - 4, f.y() + kPhotoHeight, kPhotoWidth + 8, 4},
            {f.x() - 4, f.y(), 4, kPhotoHeight},
            {f.x() + kPhotoWidth, f.y(), 4, kPhotoHeight},
        };
        for (const QRect& r : bars) p.fillRect(r, Qt::white);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Any button: a right press moves the frame too, before its context menu opens.
        editor_->MoveFrame(e->position().toPoint() - QPoint(kPhotoWidth / 2, kPhotoHeight / 2));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (editor_->ignoreMoves_ || !(e->buttons() & Qt::LeftButton)) return;
        editor_->MoveFrame(e->position().toPoint() - QPoint(kPhotoWidth / 2, kPhotoHeight / 2));
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Paste"), editor_, [this] { editor_->PasteFromClipboard(); });
        menu.exec(e->globalPos());
    }

private:
    TfmEditPhoto* editor_;
};

namespace {

// Commands run from buttons: an error of the layers below reaches the user as a message.
template <typename F>
auto guarded(QWidget* owner, F f) {
    return [owner, f] { kv::sys::runCommand(owner, f); };
}

bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down; }

} // namespace

TfmEditPhoto::TfmEditPhoto(QWidget* parent)
    : QDialog(parent), scannerLibrary_(QString::fromLatin1(kv::scanner::SaneLibrary::kDefaultLibrary)) {
    setObjectName(QStringLiteral("fmEditPhoto"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    gbZagotovka = new QGroupBox(QStringLiteral("Заготовка"));
    gbZagotovka->setFocusPolicy(Qt::ClickFocus);
    sbZagotovka = new QScrollArea;
    sbZagotovka->setFocusPolicy(Qt::NoFocus);
    sbZagotovka->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    sbZagotovka->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    sbZagotovka->setBackgroundRole(QPalette::Base);
    QPalette white = sbZagotovka->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    sbZagotovka->setPalette(white);
    canvas_ = new BlankCanvas(this);
    sbZagotovka->setWidget(canvas_);
    sbZagotovka->setWidgetResizable(false);
    (new QVBoxLayout(gbZagotovka))->addWidget(sbZagotovka);

    gbResult = new QGroupBox(QStringLiteral("Результат"));
    gbResult->setFixedHeight(271);
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setFixedSize(195, 243);
    imgResult = new QLabel(panel);
    imgResult->setGeometry(1, 1, kPhotoWidth, kPhotoHeight);
    auto* resultLayout = new QVBoxLayout(gbResult);
    resultLayout->addWidget(panel, 0, Qt::AlignCenter);

    auto button = [this](const QString& text, void (TfmEditPhoto::*command)()) {
        auto* b = new QPushButton(text);
        connect(b, &QPushButton::clicked, this, guarded(this, [this, command] { (this->*command)(); }));
        return b;
    };
    btnPaste = button(QStringLiteral("Взяти з кишеньки"), &TfmEditPhoto::PasteFromClipboard);
    btnLoadFile = button(QStringLiteral("Зчитати з файлу"), &TfmEditPhoto::LoadFromFile);
    btnScan = button(QStringLiteral("Зняти камерою (сканером)"), &TfmEditPhoto::Scan);
    btnClearBlank = button(QStringLiteral("Очистити заготовку"), &TfmEditPhoto::ClearBlank);
    btnZoomIn = button(QStringLiteral("Збільшити"), &TfmEditPhoto::ZoomIn);
    btnZoomOut = button(QStringLiteral("Зменшити"), &TfmEditPhoto::ZoomOut);
    btnCut = button(QStringLiteral("Вирізати із заготовки"), &TfmEditPhoto::Cut);
    btnClearResult = button(QStringLiteral("Очистити результат"), &TfmEditPhoto::ClearResult);
    btnSelectSource = button(QStringLiteral("Вибір камери (сканера)"), &TfmEditPhoto::SelectImageSource);
    btnOk = new QPushButton(QStringLiteral("Добре"));
    btnCancel = new QPushButton(QStringLiteral("Відмова"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* gbBlankOps = new QGroupBox(QStringLiteral("Операції над заготовкою"));
    auto* blankOps = new QVBoxLayout(gbBlankOps);
    for (QPushButton* b : {btnPaste, btnLoadFile, btnScan, btnClearBlank, btnZoomIn, btnZoomOut}) blankOps->addWidget(b);
    auto* gbResultOps = new QGroupBox(QStringLiteral("Операції над результатом"));
    auto* resultOps = new QVBoxLayout(gbResultOps);
    for (QPushButton* b : {btnCut, btnClearResult}) resultOps->addWidget(b);
    auto* operations = new QWidget;
    auto* opsLayout = new QVBoxLayout(operations);
    opsLayout->setContentsMargins(0, 0, 0, 0);
    opsLayout->addWidget(gbBlankOps);
    opsLayout->addWidget(gbResultOps);
    opsLayout->addStretch();

    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(gbResult);
    right->addWidget(operations);
    right->setChildrenCollapsible(false);
    right->setMinimumWidth(218);
    right->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);

    auto* top = new QHBoxLayout;
    top->addWidget(gbZagotovka, 1);
    top->addWidget(right, 0);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnSelectSource);
    bottom->addStretch();
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(bottom);

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, guarded(this, [this] { PasteFromClipboard(); }));

    setResult({});
    updateBlankButtons();
    btnOk->setEnabled(false);
    resize(800, 600);
}

TfmEditPhoto::~TfmEditPhoto() { qApp->removeEventFilter(this); }

void TfmEditPhoto::SetScannerLibrary(const QString& library) {
    scannerLibrary_ = library;
    scanner_.reset();
}

void TfmEditPhoto::SetPhoto(const QImage& photo) {
    if (photo.isNull() || photo.width() == 0 || photo.height() == 0) {
        blankVisible_ = false;
        setResult({});
    } else {
        LoadBlank(photo, false);
        setResult(photo.convertToFormat(QImage::Format_RGB888));
    }
    updateBlankButtons();
    canvas_->update();
}

QImage TfmEditPhoto::Result() const { return resultVisible_ ? result_ : QImage(); }

bool TfmEditPhoto::LoadBlank(const QImage& picture, bool centre) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        kv::sys::showError(this, kEmptyPicture);
        return false;
    }
    // Drawn onto a 24-bit picture of the same size; what is transparent becomes white.
    QImage blank(picture.size(), QImage::Format_RGB888);
    blank.fill(Qt::white);
    {
        QPainter p(&blank);
        p.drawImage(0, 0, picture);
    }
    source_ = blank;
    displayed_ = source_.size();
    naturalScale_ = double(source_.width()) / kPhotoWidth;
    blankVisible_ = true;
    if (centre) CenterPicture();
    updateBlankButtons();
    layoutCanvas();
    canvas_->update();
    return true;
}

void TfmEditPhoto::CenterPicture() {
    picturePos_ = QPoint(sbZagotovka->horizontalScrollBar()->value() + 15, sbZagotovka->verticalScrollBar()->value() + 15);
    framePos_ = picturePos_;
    layoutCanvas();
    canvas_->update();
}

void TfmEditPhoto::MoveFrame(QPoint topLeft) {
    framePos_ = topLeft;
    layoutCanvas();
    canvas_->update();
}

void TfmEditPhoto::layoutCanvas() {
    // Big enough for the picture, the frame and the visible part, so the scroll bars reach both.
    const QSize view = sbZagotovka->viewport()->size();
    int w = std::max(view.width(), framePos_.x() + kPhotoWidth + 8);
    int h = std::max(view.height(), framePos_.y() + kPhotoHeight + 8);
    if (blankVisible_) {
        w = std::max(w, picturePos_.x() + displayed_.width() + 15);
        h = std::max(h, picturePos_.y() + displayed_.height() + 15);
    }
    canvas_->resize(std::min(w, QWIDGETSIZE_MAX), std::min(h, QWIDGETSIZE_MAX));
}

void TfmEditPhoto::updateBlankButtons() {
    for (QPushButton* b : {btnClearBlank, btnZoomIn, btnZoomOut, btnCut}) b->setEnabled(blankVisible_);
}

void TfmEditPhoto::setResult(const QImage& result) {
    result_ = result;
    resultVisible_ = !result.isNull();
    if (resultVisible_) imgResult->setPixmap(QPixmap::fromImage(result_));
    else imgResult->clear();
    imgResult->setVisible(resultVisible_);
}

void TfmEditPhoto::PasteFromClipboard() {
    const QImage picture = QGuiApplication::clipboard()->image();
    if (picture.isNull()) {
        kv::sys::showInfo(this, kNoClipboardImage);
        return;
    }
    LoadBlank(picture, true);
}

void TfmEditPhoto::LoadFromFile() {
    ignoreMoves_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{ignoreMoves_};

    QString start = lastFileDir_;
    if (start.isEmpty()) {
        start = kv::core::IniLastPhotoDir();
        if (start.isEmpty() || !QDir(start).exists()) start = kv::core::AppDir;
    }
    const QString file = ChooseFile ? ChooseFile(start)
                                    : QFileDialog::getOpenFileName(
                                          this, {}, start,
                                          QStringLiteral("Зображення (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff);;"
                                                         "Усі файли (*)"));
    if (file.isEmpty()) return;
    lastFileDir_ = QFileInfo(file).absolutePath();
    kv::core::IniSetLastPhotoDir(QDir::toNativeSeparators(lastFileDir_));
    QImageReader reader(file);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        kv::sys::showError(this, reader.errorString());
        return;
    }
    LoadBlank(picture, true);
}

namespace {
// Probing the scanners may take seconds: the busy cursor stands while it runs, never over a message.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { done(); }
    void done() {
        if (on_) QApplication::restoreOverrideCursor();
        on_ = false;
    }
private:
    bool on_ = true;
};
} // namespace

bool TfmEditPhoto::bindScanner() {
    if (!scanner_) scanner_ = std::make_unique<kv::scanner::SaneLibrary>(scannerLibrary_.toStdString());
    BusyCursor busy;
    if (scanner_->Bind()) return true;
    busy.done();
    kv::sys::showError(this, kNoLibrary);
    return false;
}

void TfmEditPhoto::Scan() {
    if (!bindScanner()) return;
    std::vector<uint8_t> dib;
    try {
        BusyCursor busy;
        dib = scanner_->AcquireDib(SelectedDevice.toStdString());
    } catch (const kv::scanner::ScanError&) {
        kv::sys::showError(this, kDeviceFailed);
    }
    raise();
    activateWindow();
    if (dib.empty()) return;
    QImage picture;
    if (kv::core::LoadDIBToGraphic(picture, QByteArray(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size()))))
        throw kv::KvError(kDibFailed);
    LoadBlank(picture, false);
}

void TfmEditPhoto::SelectImageSource() {
    if (!bindScanner()) return;
    std::vector<kv::scanner::Device> devices;
    bool failed = false;
    try {
        BusyCursor busy;
        devices = scanner_->Devices();
    } catch (const kv::scanner::ScanError&) {
        failed = true;
    }
    // No device and a failing device are the same to the operator: one message for both commands.
    if (failed || devices.empty()) {
        kv::sys::showError(this, kDeviceFailed);
        return;
    }
    QStringList names;
    for (const auto& d : devices) names << QString::fromStdString(d.name);
    std::optional<QString> chosen;
    if (ChooseDevice) {
        chosen = ChooseDevice(names);
    } else {
        QStringList labels;
        for (const auto& d : devices)
            labels << QStringLiteral("%1 %2 (%3)").arg(QString::fromStdString(d.vendor), QString::fromStdString(d.model),
                                                      QString::fromStdString(d.name));
        bool ok = false;
        const int current = std::max<qsizetype>(0, names.indexOf(SelectedDevice));
        const QString label = QInputDialog::getItem(this, btnSelectSource->text(), QStringLiteral("Пристрій:"), labels,
                                                    current, false, &ok);
        if (ok && labels.contains(label)) chosen = names.at(labels.indexOf(label));
    }
    if (chosen && names.contains(*chosen)) SelectedDevice = *chosen;
}

void TfmEditPhoto::ClearBlank() {
    blankVisible_ = false;
    updateBlankButtons();
    layoutCanvas();
    canvas_->update();
}

void TfmEditPhoto::ZoomIn() {
    if (!blankVisible_) return;
    displayed_ = ZoomInSize(displayed_);
    layoutCanvas();
    canvas_->update();
}

void TfmEditPhoto::ZoomOut() {
    if (!blankVisible_) return;
    displayed_ = ZoomOutSize(displayed_);
    layoutCanvas();
    canvas_->update();
}

void TfmEditPhoto::Cut() {
    if (!blankVisible_) return;
    const QRect part = FrameSourceRect(framePos_, picturePos_, source_.size(), displayed_);
    if (part.isEmpty()) {
        kv::sys::showWarning(this, kFrameOutside);
        return;
    }
    setResult(StretchToPhoto(source_, part));
    btnOk->setEnabled(resultVisible_);
    btnClearResult->setEnabled(resultVisible_);
}

void TfmEditPhoto::ClearResult() {
    setResult({});
    btnOk->setEnabled(false);
    btnClearResult->setEnabled(false);
}

void TfmEditPhoto::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A result must be cut after each opening.
    btnOk->setEnabled(false);
    btnClearResult->setEnabled(resultVisible_);
    updateBlankButtons();
    CenterPicture();
    qApp->installEventFilter(this);
}

void TfmEditPhoto::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

bool TfmEditPhoto::eventFilter(QObject* watched, QEvent* event) {
    // Arrow keys move the frame in whatever window has them; the key then goes on as usual (but for
    // the blank's control, which they make the focus). A key
    // event travels up the parents, so only its first stop (the focus widget) counts.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        const bool firstStop = watched->isWidgetType() && (focus ? watched == focus : static_cast<QWidget*>(watched)->isWindow());
        if (firstStop && isArrow(key->key())) {
            gbZagotovka->setFocus(Qt::OtherFocusReason);
            QPoint step;
            switch (key->key()) {
            case Qt::Key_Left: step = {-1, 0}; break;
            case Qt::Key_Right: step = {1, 0}; break;
            case Qt::Key_Up: step = {0, -1}; break;
            default: step = {0, 1}; break;
            }
            MoveFrame(framePos_ + step);
            // The blank's own control has no other use for arrows.
            if (watched == gbZagotovka) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kv::requests
