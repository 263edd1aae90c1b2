#include "mainwindow.h"

#include "options.h"

#include "platform/system/versioninfo.h"

#include <QAction>
#include <QMdiArea>

namespace kv::core {

QString MainWindowCaption() {
    kv::sys::TFileVersionInfo info;
    if (!kv::sys::ReadVersionInfo(info)) return kMainCaption;
    return kMainCaption + QStringLiteral("  (версія ") + info.FileVersion + ')';
}

TfmMainKVELOR::TfmMainKVELOR(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("TfmMainKVELOR"));
    setWindowTitle(MainWindowCaption());
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setBackground(QBrush(Qt::gray));
    setCentralWidget(mdi_);

    // The hidden "Exit" command, reachable only through Alt+X.
    auto* miExit = new QAction(QStringLiteral("Exit"), this);
    miExit->setObjectName(QStringLiteral("miExit"));
    miExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    miExit->setShortcutContext(Qt::ApplicationShortcut);
    connect(miExit, &QAction::triggered, this, &QWidget::close);
    addAction(miExit);
}

TfmMainKVELOR::~TfmMainKVELOR() {
    // A normal end: the next start need not rebuild the indexes.
    try {
        MarkRunEnded();
    } catch (...) {
    }
}

void TfmMainKVELOR::restoreAndRaise() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
}

} // namespace kv::core
