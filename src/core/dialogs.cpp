#include "dialogs.h"

#include "platform/system/messages.h"
#include "platform/system/versioninfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::core {

TfrmSplash* frmSplash = nullptr;
TfrmPassword* frmPassword = nullptr;
QString PasswordText;

// ------------------------------------------------------------------ TfrmSplash

namespace {
constexpr int kGaugePanelWidth = 252;

QWidget* gaugePanel(QWidget* parent, QLabel* label, QProgressBar* bar) {
    auto* panel = new QWidget(parent);
    auto* l = new QHBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    label->setMinimumWidth(70);
    l->addWidget(label);
    l->addWidget(bar, 1);
    return panel;
}
} // namespace

TfrmSplash::TfrmSplash(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Прогрес"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    labelAction = new QLabel(this);
    labelAction->setObjectName(QStringLiteral("labelAction"));
    labelAction->setWordWrap(true);
    labelAction->setMinimumHeight(2 * fontMetrics().height());
    labelRequest = new QLabel(QStringLiteral("Заявки :"), this);
    labelRequest->setObjectName(QStringLiteral("labelRequest"));
    progresRequest = new QProgressBar(this);
    progresRequest->setObjectName(QStringLiteral("progresRequest"));
    labelAnketa = new QLabel(QStringLiteral("Анкети :"), this);
    labelAnketa->setObjectName(QStringLiteral("labelAnketa"));
    progresAnketa = new QProgressBar(this);
    progresAnketa->setObjectName(QStringLiteral("progresAnketa"));
    buttonCancel = new QPushButton(QStringLiteral("Припинити"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel->hide();
    connect(buttonCancel, &QPushButton::clicked, this, [this] { StopRequested = true; });

    panelRequest_ = gaugePanel(this, labelRequest, progresRequest);
    panelAnketa_ = gaugePanel(this, labelAnketa, progresAnketa);
    auto* grid = new QGridLayout(this);
    grid->addWidget(labelAction, 0, 0, 1, 2);
    grid->addWidget(panelRequest_, 1, 0);
    grid->addWidget(panelAnketa_, 2, 0);
    grid->addWidget(buttonCancel, 1, 1, 2, 1, Qt::AlignCenter);
    grid->setSizeConstraint(QLayout::SetFixedSize);  // the window is not resized by the user
    arrange();
}

void TfrmSplash::SetCancelShown(bool shown) {
    buttonCancel->setVisible(shown);
    arrange();
}

void TfrmSplash::arrange() {
    const int width = kGaugePanelWidth + (buttonCancel->isVisibleTo(this) ? 0 : buttonCancel->sizeHint().width());
    panelRequest_->setFixedWidth(width);
    panelAnketa_->setFixedWidth(width);
    adjustSize();
}

void TfrmSplash::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    arrange();
    move(20, 108);
}

// ------------------------------------------------------------------ TfrmProgressBars

namespace {
constexpr int kBarHeight = 20;
constexpr int kMargin = 20;
} // namespace

TfrmProgressBars::TfrmProgressBars(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    lblDetail = new QLabel(this);
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setAlignment(Qt::AlignCenter);
    prgbDetail = new QProgressBar(this);
    prgbDetail->setObjectName(QStringLiteral("prgbDetail"));
    lblTotal = new QLabel(this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    prgbTotal = new QProgressBar(this);
    prgbTotal->setObjectName(QStringLiteral("prgbTotal"));
    for (QProgressBar* bar : {prgbDetail, prgbTotal}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    btnCancel = new QPushButton(QStringLiteral("Прервать"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { Proceed = false; });
    InitFormWidth();
    SetSingleBar(true);
    SetCancelShown(true);
}

void TfrmProgressBars::InitFormWidth() {
    constexpr int width = 357;
    const int inner = width - 2 * kMargin;
    lblDetail->setGeometry(kMargin, 10, inner, fontMetrics().height() + 4);
    prgbDetail->setGeometry(kMargin, lblDetail->geometry().bottom() + 4, inner, kBarHeight);
    lblTotal->setGeometry(kMargin, prgbDetail->geometry().bottom() + kMargin / 2, inner, fontMetrics().height() + 4);
    prgbTotal->setGeometry(kMargin, lblTotal->geometry().bottom() + 4, inner, kBarHeight);
    setFixedWidth(width);
    arrangeHeight();
}

void TfrmProgressBars::SetSingleBar(bool single) {
    SingleBar = single;
    lblTotal->setVisible(!single);
    prgbTotal->setVisible(!single);
    arrangeHeight();
}

void TfrmProgressBars::SetCancelShown(bool shown) {
    CancelShown = shown;
    btnCancel->setVisible(shown);
    arrangeHeight();
}

void TfrmProgressBars::arrangeHeight() {
    int h = prgbDetail->geometry().bottom();
    if (!SingleBar) h = prgbTotal->geometry().bottom() + kMargin;
    if (CancelShown) {
        h += kMargin;
        const QSize b = btnCancel->sizeHint();
        btnCancel->setGeometry((width() - b.width()) / 2, h, b.width(), b.height());
        h += b.height() + kMargin;
    }
    setFixedHeight(h + 40);
}

// ------------------------------------------------------------------ TfrmPassword

namespace {
// Password edits show "*" for every character, as the operators are used to.
class StarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    auto* style = new StarStyle;
    style->setParent(e);
    e->setStyle(style);
    e->setEchoMode(QLineEdit::Password);
    return e;
}
} // namespace

QString TakePasswordText() {
    QString p = PasswordText;
    PasswordText.fill(QChar(0));
    PasswordText.clear();
    return p;
}

TfrmPassword::TfrmPassword(int mode, QWidget* parent) : QDialog(parent), confirm_(mode == 2) {
    TakePasswordText();
    setWindowTitle(QStringLiteral("Пароль для шифрування/дешифрування"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Пароль :"), this), 0, 0);
    txtPassword = passwordEdit(this, "txtPassword");
    grid->addWidget(txtPassword, 0, 1);
    labelConfirm = new QLabel(QStringLiteral("Пароль ще раз :"), this);
    labelConfirm->setObjectName(QStringLiteral("labelConfirm"));
    txtConfirm = passwordEdit(this, "txtConfirm");
    grid->addWidget(labelConfirm, 1, 0);
    grid->addWidget(txtConfirm, 1, 1);
    labelConfirm->setVisible(confirm_);
    txtConfirm->setVisible(confirm_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    buttonOk->setEnabled(false);
    buttonCancel = new QPushButton(QStringLiteral("Відмова"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    setMinimumWidth(360);
    connect(txtPassword, &QLineEdit::textChanged, this, &TfrmPassword::updateOk);
    connect(txtConfirm, &QLineEdit::textChanged, this, &TfrmPassword::updateOk);
    connect(buttonOk, &QPushButton::clicked, this, &TfrmPassword::onOk);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPassword::updateOk() {
    buttonOk->setEnabled(confirm_ ? !txtPassword->text().isEmpty() && !txtConfirm->text().isEmpty()
                                  : !txtPassword->text().isEmpty());
}

void TfrmPassword::onOk() {
    if (confirm_ && txtPassword->text() != txtConfirm->text()) {
        TakePasswordText();
        kv::sys::showWarning(this, QStringLiteral("Невірно введено пароль."));
        txtPassword->clear();
        txtConfirm->clear();
        txtPassword->setFocus();
        return;
    }
    PasswordText = txtPassword->text();  // as typed: no trimming, no length limit
    txtPassword->clear();
    txtConfirm->clear();
    accept();
}

int ShowPasswordDialog(int mode, QWidget* parent) {
    TfrmPassword dialog(mode, parent);
    frmPassword = &dialog;
    const int result = dialog.exec();
    frmPassword = nullptr;
    return result;
}

// ------------------------------------------------------------------ TfrmQuestion

TfrmQuestion::TfrmQuestion(const QString& text, QuestionKind kind, int buttons, QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto icon = [this](QStyle::StandardPixmap which, const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setPixmap(style()->standardIcon(which).pixmap(32, 32));
        l->hide();
        return l;
    };
    imWarning = icon(QStyle::SP_MessageBoxWarning, "imWarning");
    imError = icon(QStyle::SP_MessageBoxCritical, "imError");
    imInform = icon(QStyle::SP_MessageBoxInformation, "imInform");
    imConfirm = icon(QStyle::SP_MessageBoxQuestion, "imConfirm");
    for (QLabel* l : {imWarning, imError, imInform, imConfirm}) top->addWidget(l, 0, Qt::AlignTop);
    lblText = new QLabel(kv::sys::boxText(text), this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    top->addWidget(lblText, 1);
    layout->addLayout(top);

    QString caption = QStringLiteral("Питання");
    switch (kind) {
    case QuestionKind::Warning: imWarning->show(); caption = QStringLiteral("Попередження"); break;
    case QuestionKind::Error: imError->show(); caption = QStringLiteral("Помилка"); break;
    case QuestionKind::Information: imInform->show(); caption = QStringLiteral("Повідомлення"); break;
    case QuestionKind::Confirmation: imConfirm->show(); caption = QStringLiteral("Підтвердження"); break;
    case QuestionKind::Other: break;
    }
    setWindowTitle(caption);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto button = [this, footer](const QString& t, const char* name, QuestionResult result, bool shown) {
        auto* b = new QPushButton(t, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setVisible(shown);
        footer->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, result] {
            Result = result;
            if (result == QuestionResult::Cancel) reject();
            else done(result == QuestionResult::OK ? QDialog::Accepted : 2);
        });
        return b;
    };
    cmdOk = button(QStringLiteral("&Так"), "cmdOk", QuestionResult::OK, buttons & qbOK);
    cmdNo = button(QStringLiteral("&Ні"), "cmdNo", QuestionResult::No, buttons & qbNo);
    cmdCancel = button(QStringLiteral("&Відмова"), "cmdCancel", QuestionResult::Cancel, buttons & qbCancel);
    cmdOk->setDefault(true);
    footer->addStretch(1);
    layout->addLayout(footer);
}

QuestionResult ShowQuestion(const QString& text, QuestionKind kind, int buttons, int /*helpContext*/, QWidget* parent) {
    TfrmQuestion dialog(text, kind, buttons, parent);
    dialog.exec();
    return dialog.Result;
}

// ------------------------------------------------------------------ TfrmAbout

TfrmAbout::TfrmAbout(const QString& supportAddress, QWidget* parent) : QDialog(parent), address_(supportAddress) {
    setWindowTitle(QStringLiteral("Про програму"));
    auto* layout = new QHBoxLayout(this);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setScaledContents(true);
    imgLogo->setFixedSize(64, 64);
    const QIcon appIcon = QApplication::windowIcon();
    imgLogo->setPixmap((appIcon.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : appIcon).pixmap(64, 64));
    layout->addWidget(imgLogo, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    lblProductName = new QLabel(this);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    QFont bold = lblProductName->font();
    bold.setBold(true);
    lblProductName->setFont(bold);
    lblVersion = new QLabel(QStringLiteral("Версия "), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblCompanyName = new QLabel(this);
    lblCompanyName->setObjectName(QStringLiteral("lblCompanyName"));
    lblEmail = new QLabel(address_, this);
    lblEmail->setObjectName(QStringLiteral("lblEmail"));
    lblEmail->setFont(bold);
    lblEmail->setCursor(Qt::PointingHandCursor);
    lblEmail->setMouseTracking(true);
    lblEmail->installEventFilter(this);
    setEmailHot(false);
    cmdOk = new QPushButton(QStringLiteral("Так"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    for (QWidget* w : {static_cast<QWidget*>(lblProductName), static_cast<QWidget*>(lblVersion),
                       static_cast<QWidget*>(lblCompanyName), static_cast<QWidget*>(lblEmail)})
        texts->addWidget(w);
    texts->addWidget(cmdOk, 0, Qt::AlignRight);
    layout->addLayout(texts, 1);
}

void TfrmAbout::setEmailHot(bool hot) {
    QFont f = lblEmail->font();
    f.setUnderline(hot);
    lblEmail->setFont(f);
    QPalette p = lblEmail->palette();
    p.setColor(QPalette::WindowText, hot ? QColor(Qt::blue) : palette().color(QPalette::WindowText));
    lblEmail->setPalette(p);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblEmail) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            setEmailHot(lblEmail->rect().adjusted(5, 5, -5, -5).contains(pos));
        } else if (event->type() == QEvent::Leave) {
            setEmailHot(false);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + address_));  // a failure is not reported
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAbout(const QString& supportAddress, QWidget* parent) {
    kv::sys::TFileVersionInfo info;
    if (!kv::sys::ReadVersionInfo(info)) return;
    TfrmAbout about(supportAddress, parent);
    about.lblProductName->setText(info.ProductName);
    about.lblCompanyName->setText(info.CompanyName);
    about.lblVersion->setText(QStringLiteral("Версия ") + info.FileVersion);
    about.exec();
}

} // namespace kv::core
