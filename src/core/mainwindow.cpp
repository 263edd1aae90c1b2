#include "mainwindow.h"

#include "dialogs.h"
#include "mytypes.h"
#include "mainservices.h"
#include "options.h"
#include "util.h"

#include "platform/system/commands.h"
#include "platform/system/inifile.h"
#include "platform/system/versioninfo.h"

#include <QApplication>

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::core {

QString MainWindowCaption() {
    kv::sys::TFileVersionInfo info;
    if (!kv::sys::ReadVersionInfo(info)) return kMainCaption;
    return kMainCaption + QStringLiteral("  (версія ") + info.FileVersion + ')';
}

QString SupportEmail() {
    static const QString kDefault = QStringLiteral("support@kvelor.example");
    if (!IniFile) return kDefault;
    return IniFile->readString(QStringLiteral("PARAM"), QStringLiteral("SupportEmail"), kDefault);
}

TfmMainKVELOR::TfmMainKVELOR(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("TfmMainKVELOR"));
    setWindowTitle(MainWindowCaption());
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildSpeedBar();
    layout->addWidget(pnlSpeedBar);
    mdi_ = new QMdiArea(central);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setBackground(QBrush(Qt::gray));
    layout->addWidget(mdi_, 1);
    setCentralWidget(central);
    buildMenu();
    refreshCommands();
}

TfmMainKVELOR::~TfmMainKVELOR() {
    // A normal end: the next start need not rebuild the indexes.
    try {
        MarkRunEnded();
    } catch (...) {
    }
}

void TfmMainKVELOR::buildMenu() {
    QMenuBar* bar = menuBar();
    auto menu = [bar](const QString& title, const char* name) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [this](QMenu* m, const QString& text, const char* name) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto& s = mainServices();
    // Every command shows what it throws in the error box; the program goes on.
    auto guarded = [this](std::function<void()> command) {
        return [this, command] { kv::sys::runCommand(this, command); };
    };

    miFile = menu(QStringLiteral("&Файл"), "miFile");
    miClose = item(miFile, QStringLiteral("Ви&хід"), "miClose");
    connect(miClose, &QAction::triggered, this, &QWidget::close);
    // The hidden "Exit" command, reachable only through Alt+X.
    miExit = new QAction(QStringLiteral("Exit"), this);
    miExit->setObjectName(QStringLiteral("miExit"));
    miExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    miExit->setShortcutContext(Qt::ApplicationShortcut);
    addAction(miExit);
    connect(miExit, &QAction::triggered, this, &QWidget::close);

    miData = menu(QStringLiteral("&Дані"), "miData");
    miTree = item(miData, QStringLiteral("&Ієрархія даних"), "miTree");
    connect(miTree, &QAction::triggered, this, guarded([this, &s] {
        if (!s.createTree) return;
        addChild(s.createTree(nullptr));
        tileMode_ = TileMode::Horizontal;
        tile();
    }));
    mnZaklady = item(miData, QStringLiteral("&Навчальні заклади"), "mnZaklady");
    connect(mnZaklady, &QAction::triggered, this, guarded([this, &s] { if (s.openZakladList) s.openZakladList(this); }));
    miDataPath = item(miData, QStringLiteral("&Контроль проходження"), "miDataPath");
    connect(miDataPath, &QAction::triggered, this, guarded([this, &s] { showSingle(DataPathWindow, s.createDataPath, true); }));
    miImport = item(miData, QStringLiteral("І&мпорт даних"), "miImport");
    connect(miImport, &QAction::triggered, this, guarded([this, &s] { if (s.import) s.import(this); }));

    miAdmin = menu(QStringLiteral("&Адміністрування"), "miAdmin");
    miNodes = item(miAdmin, QStringLiteral("&Вузли та оператори"), "miNodes");
    connect(miNodes, &QAction::triggered, this, guarded([this, &s] { showSingle(NodePropsWindow, s.createNodeProps, false); }));
    miResCopy = miAdmin->addMenu(QStringLiteral("&Резервне копіювання"));
    miResCopy->setObjectName(QStringLiteral("miResCopy"));
    miResStore = item(miResCopy, QStringLiteral("&Зробити копію"), "miResStore");
    connect(miResStore, &QAction::triggered, this, guarded([this, &s] { if (s.resStore) s.resStore(this); }));
    miResRestore = item(miResCopy, QStringLiteral("&Відновити базу з копії"), "miResRestore");
    connect(miResRestore, &QAction::triggered, this, guarded([this, &s] { if (s.resRestore) s.resRestore(this); }));
    // Opening the submenu offers the restore only when a backup copy exists.
    connect(miResCopy, &QMenu::aboutToShow, this, [this, &s] {
        miResRestore->setEnabled(s.resRestore && !ResCopyFile.isEmpty() && QFileInfo::exists(ResCopyFile));
    });
    mnuReindex = item(miAdmin, QStringLiteral("Переіндексація всіх таблиць"), "mnuReindex");
    connect(mnuReindex, &QAction::triggered, this, guarded([this, &s] { if (s.reindex) s.reindex(this); }));
    mnuCheckAnketa = miAdmin->addMenu(QStringLiteral("Перевірка анкет"));
    mnuCheckAnketa->setObjectName(QStringLiteral("mnuCheckAnketa"));
    mnuCheckPhoto = item(mnuCheckAnketa, QStringLiteral("Фото"), "mnuCheckPhoto");
    connect(mnuCheckPhoto, &QAction::triggered, this, guarded([this, &s] { if (s.checkAnketa) s.checkAnketa(this, 0); }));
    mnuCheckDeleted = item(mnuCheckAnketa, QStringLiteral("Вилучені/Фінансування"), "mnuCheckDeleted");
    connect(mnuCheckDeleted, &QAction::triggered, this, guarded([this, &s] { if (s.checkAnketa) s.checkAnketa(this, 1); }));
    mnuCheckPack = item(miAdmin, QStringLiteral("Перевірка пакетів"), "mnuCheckPack");
    connect(mnuCheckPack, &QAction::triggered, this, guarded([this, &s] { if (s.checkPack) s.checkPack(this); }));
    miAdmin->addSeparator()->setObjectName(QStringLiteral("N1"));
    mnuReturn = item(miAdmin, QStringLiteral("Повернення документів"), "mnuReturn");
    connect(mnuReturn, &QAction::triggered, this, guarded([this, &s] { if (s.showActRequest) s.showActRequest(this); }));
    mnuFixData = item(miAdmin, QStringLiteral("Виправлення бази даних"), "mnuFixData");
    connect(mnuFixData, &QAction::triggered, this, guarded([this, &s] { if (s.showFixForm) s.showFixForm(this); }));
    // No operator reaches the archiving of outdated requests: the item is there but not shown.
    mnuClearBase = item(miAdmin, QStringLiteral("Архівування неактуальних заявок ..."), "mnuClearBase");
    mnuClearBase->setVisible(false);
    connect(mnuClearBase, &QAction::triggered, this, guarded([this, &s] { if (s.clearBase) s.clearBase(this); }));

    miWindows = menu(QStringLiteral("&Вікна"), "miWindows");
    miCascade = item(miWindows, QStringLiteral("&Каскад"), "miCascade");
    connect(miCascade, &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
    miArrangeHorizontal = item(miWindows, QStringLiteral("Впорядкувати &горизонтально"), "miArrangeHorizontal");
    connect(miArrangeHorizontal, &QAction::triggered, this, guarded([this] { tileMode_ = TileMode::Horizontal; tile(); }));
    miArrangeVertical = item(miWindows, QStringLiteral("Впорядкувати &вертикально"), "miArrangeVertical");
    connect(miArrangeVertical, &QAction::triggered, this, guarded([this] { tileMode_ = TileMode::Vertical; tile(); }));
    miMinimizeAll = item(miWindows, QStringLiteral("&Мінімізувати всі"), "miMinimizeAll");
    connect(miMinimizeAll, &QAction::triggered, this, guarded([this] {
        const auto list = mdi_->subWindowList(QMdiArea::CreationOrder);
        for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->showMinimized();
    }));
    miCloseAll = item(miWindows, QStringLiteral("&Закрити всі"), "miCloseAll");
    connect(miCloseAll, &QAction::triggered, this, guarded([this] {
        const auto list = mdi_->subWindowList(QMdiArea::CreationOrder);
        for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->close();
    }));
    connect(miWindows, &QMenu::aboutToShow, this, &TfmMainKVELOR::fillWindowList);

    miHelp = menu(QStringLiteral("До&помога"), "miHelp");
    miAbout = item(miHelp, QStringLiteral("&Про програму"), "miAbout");
    connect(miAbout, &QAction::triggered, this, guarded([this] { ShowAbout(SupportEmail(), this); }));
}

void TfmMainKVELOR::buildSpeedBar() {
    pnlSpeedBar = new QWidget(this);
    pnlSpeedBar->setObjectName(QStringLiteral("pnlSpeedBar"));
    pnlSpeedBar->setFixedHeight(29);
    auto button = [this](const char* name, int left, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pnlSpeedBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 2, 25, 25);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        return b;
    };
    sbTree = button("sbTree", 2, QStringLiteral("Ієрархія даних"), QStyle::SP_DirHomeIcon);
    sbZaklad = button("sbZaklad", 27, QStringLiteral("Навчальні заклади"), QStyle::SP_FileDialogListView);
    sbDataPath = button("sbDataPath", 52, QStringLiteral("Контроль проходження даних"), QStyle::SP_ArrowUp);
    sbImport = button("sbImport", 77, QStringLiteral("Імпорт даних"), QStyle::SP_DialogOpenButton);
    sbNodes = button("sbNodes", 108, QStringLiteral("Вузли та оператори"), QStyle::SP_DriveNetIcon);
    sbHelp = button("sbHelp", 139, QStringLiteral("Допомога"), QStyle::SP_DialogHelpButton);
    sbExit = button("sbExit", 170, QStringLiteral("Вихід"), QStyle::SP_DialogCloseButton);
    lblNodeName = new QLabel(pnlSpeedBar);
    lblNodeName->setObjectName(QStringLiteral("lblNodeName"));
    lblNodeName->move(205, 8);
    QFont bold = lblNodeName->font();
    bold.setBold(true);
    lblNodeName->setFont(bold);
    QPalette p = lblNodeName->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblNodeName->setPalette(p);
    connect(sbTree, &QToolButton::clicked, this, [this] { miTree->trigger(); });
    connect(sbZaklad, &QToolButton::clicked, this, [this] { mnZaklady->trigger(); });
    connect(sbDataPath, &QToolButton::clicked, this, [this] { miDataPath->trigger(); });
    connect(sbImport, &QToolButton::clicked, this, [this] { miImport->trigger(); });
    connect(sbNodes, &QToolButton::clicked, this, [this] { miNodes->trigger(); });
    // No help file is set: the help button does nothing.
    connect(sbExit, &QToolButton::clicked, this, &QWidget::close);
}

void TfmMainKVELOR::refreshCommands() {
    const auto& s = mainServices();
    const std::pair<QAction*, bool> commands[] = {
        {miTree, bool(s.createTree)},         {mnZaklady, bool(s.openZakladList)}, {miDataPath, bool(s.createDataPath)},
        {miImport, bool(s.import)},           {miNodes, bool(s.createNodeProps)},  {miResStore, bool(s.resStore)},
        {miResRestore, bool(s.resRestore)},   {mnuReindex, bool(s.reindex)},       {mnuCheckPhoto, bool(s.checkAnketa)},
        {mnuCheckDeleted, bool(s.checkAnketa)}, {mnuCheckPack, bool(s.checkPack)}, {mnuReturn, bool(s.showActRequest)},
        {mnuFixData, bool(s.showFixForm)}, {mnuClearBase, bool(s.clearBase)}};
    for (const auto& [action, available] : commands) action->setEnabled(available);
    sbTree->setEnabled(miTree->isEnabled());
    sbZaklad->setEnabled(mnZaklady->isEnabled());
    sbDataPath->setEnabled(miDataPath->isEnabled());
    sbImport->setEnabled(miImport->isEnabled());
    sbNodes->setEnabled(miNodes->isEnabled());
}

void TfmMainKVELOR::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    const auto& s = mainServices();
    lblNodeName->setText(s.nodeCaption ? s.nodeCaption() : CurrentNodeName);
    lblNodeName->adjustSize();
}

QList<QWidget*> TfmMainKVELOR::childWindows() const {
    QList<QWidget*> out;
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (w->widget()) out << w->widget();
    return out;
}

QMdiSubWindow* TfmMainKVELOR::addChild(QWidget* child) {
    if (!child) return nullptr;
    QMdiSubWindow* sub = mdi_->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    child->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    return sub;
}

void TfmMainKVELOR::tile() {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized()) windows << w;
    if (windows.isEmpty()) return;
    const QRect area = mdi_->viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        windows[i]->showNormal();
        if (tileMode_ == TileMode::Horizontal) {
            const int h = area.height() / n;
            windows[i]->setGeometry(0, i * h, area.width(), h);
        } else {
            const int w = area.width() / n;
            windows[i]->setGeometry(i * w, 0, w, area.height());
        }
    }
}

void TfmMainKVELOR::showSingle(QPointer<QWidget>& slot, const std::function<QWidget*(QWidget*)>& factory, bool tileAfter) {
    if (slot) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(slot->parentWidget())) {
            sub->showNormal();
            mdi_->setActiveSubWindow(sub);
        }
    } else if (factory) {
        slot = factory(nullptr);
        addChild(slot);
    }
    if (tileAfter) tile();
}

void TfmMainKVELOR::fillWindowList() {
    for (QAction* a : windowListActions_) {
        miWindows->removeAction(a);
        a->deleteLater();
    }
    windowListActions_.clear();
    const auto list = mdi_->subWindowList(QMdiArea::CreationOrder);
    if (list.isEmpty()) return;
    windowListActions_ << miWindows->addSeparator();
    int n = 1;
    for (QMdiSubWindow* w : list) {
        QAction* a = miWindows->addAction(QStringLiteral("&%1 %2").arg(n++).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == mdi_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
        windowListActions_ << a;
    }
}

void TfmMainKVELOR::restoreAndRaise() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
}

void ShowChildWindow(QWidget* child) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TfmMainKVELOR*>(w)) {
            m->addChild(child);
            return;
        }
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->show();
}

} // namespace kv::core
