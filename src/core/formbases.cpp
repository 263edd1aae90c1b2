#include "formbases.h"

#include "util.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace kv::core {

TfrmAnyForm::TfrmAnyForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ApplicationTitle.isEmpty() ? QApplication::applicationName() : ApplicationTitle);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setFamily(QStringLiteral("Sans Serif"));
    setFont(f);
}

void TfrmAnyForm::keyPressEvent(QKeyEvent* event) {
    // F1 (alone or with Ctrl) would call the help viewer; no help file is set, so the key is only consumed.
    if (event->key() == Qt::Key_F1) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmAnyForm::event(QEvent* event) {
    // Keys reach the form before its controls.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1) {
            event->accept();
            return true;
        }
    }
    return QDialog::event(event);
}

void TfrmAnyForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmAnyForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Minimising the form minimises the whole application; restoring it restores the application.
    const bool minimized = windowState() & Qt::WindowMinimized;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isWindow() || !w->isVisible()) continue;
        if (minimized) w->showMinimized();
        else if (w->isMinimized()) w->showNormal();
    }
}

TfrmTemplatePBOk::TfrmTemplatePBOk(QWidget* parent) : TfrmAnyForm(parent) {
    auto* outer = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    outer->addLayout(body_, 1);
    pFooter = new QWidget(this);
    pFooter->setObjectName(QStringLiteral("pFooter"));
    auto* footer = new QHBoxLayout(pFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch(1);
    bbtnSelectZero = new QPushButton(QStringLiteral("Вибрати пусте"), pFooter);
    bbtnSelectZero->setObjectName(QStringLiteral("bbtnSelectZero"));
    bbtnSave = new QPushButton(pFooter);
    bbtnSave->setObjectName(QStringLiteral("bbtnSave"));
    bbtnCancel = new QPushButton(pFooter);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    footer->addWidget(bbtnSelectZero);
    footer->addWidget(bbtnSave);
    footer->addWidget(bbtnCancel);
    outer->addWidget(pFooter);

    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bbtnSelectZero, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtnSave, &QPushButton::clicked, this, [this] {
        if (saveClosesWithOk_) {
            onSave();
            accept();
        } else {
            emit saveClicked();
        }
    });
    SetButtonsMode(1);
}

void TfrmTemplatePBOk::SetButtonsMode(int mode) {
    auto setSave = [this](const QString& text, bool shown) {
        bbtnSave->setText(text);
        bbtnSave->setVisible(shown);
        bbtnSave->setEnabled(shown);
    };
    auto setZero = [this](bool shown) {
        bbtnSelectZero->setVisible(shown);
        bbtnSelectZero->setEnabled(shown);
    };
    switch (mode) {
    case 0: setSave(QStringLiteral("Поновити"), true); saveClosesWithOk_ = false;
            bbtnCancel->setText(QStringLiteral("Повернутися")); setZero(false); break;
    case 1: setSave(QStringLiteral("Зберегти"), true); saveClosesWithOk_ = true;
            bbtnCancel->setText(QStringLiteral("Відмінити")); setZero(false); break;
    case 2: setSave(QStringLiteral("Вибрати"), true);  // keeps the result it had
            bbtnCancel->setText(QStringLiteral("Повернутися")); setZero(true); break;
    case 3: setSave(bbtnSave->text(), false);
            bbtnCancel->setText(QStringLiteral("Повернутися")); setZero(false); break;
    case 4: setSave(QStringLiteral("Експортувати"), true); saveClosesWithOk_ = false;
            bbtnCancel->setText(QStringLiteral("Повернутися")); setZero(false); break;
    default: return;
    }
    bbtnSave->setDefault(bbtnSave->isVisible());
    buttonsMode_ = mode;
}

} // namespace kv::core
