#pragma once
// The program's MDI frame: its menu, speed bar, node label and the handling of child windows.

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolButton;

namespace kv::core {

inline const QString kMainCaption = QStringLiteral("Програма для створення заявок на виготовлення документів про освіту");

class TfmMainKVELOR : public QMainWindow {
    Q_OBJECT
public:
    enum class TileMode { Horizontal, Vertical };

    explicit TfmMainKVELOR(QWidget* parent = nullptr);
    ~TfmMainKVELOR() override;

    QMdiArea* mdiArea() const { return mdi_; }
    // The MDI children from the first to the last (later broadcasts walk them backwards).
    QList<QWidget*> childWindows() const;
    // Wraps `child` in an MDI window that is freed when closed, and shows it.
    QMdiSubWindow* addChild(QWidget* child);
    void tile();
    TileMode tileMode() const { return tileMode_; }
    void refreshCommands();  // enables the commands whose windows exist

    QLabel* lblNodeName = nullptr;
    QWidget* pnlSpeedBar = nullptr;

    // Menus and commands, named after their components.
    QMenu *miFile, *miData, *miAdmin, *miResCopy, *mnuCheckAnketa, *miWindows, *miHelp;
    QAction *miClose, *miExit, *miTree, *mnZaklady, *miDataPath, *miImport, *miNodes, *miResStore, *miResRestore,
        *mnuReindex, *mnuCheckPhoto, *mnuCheckDeleted, *mnuCheckPack, *mnuReturn, *mnuFixData, *mnuClearBase, *miCascade,
        *miArrangeHorizontal, *miArrangeVertical, *miMinimizeAll, *miCloseAll, *miAbout;
    QToolButton *sbTree, *sbZaklad, *sbDataPath, *sbImport, *sbNodes, *sbHelp, *sbExit;

    // The open data path and nodes windows, cleared when they close.
    QPointer<QWidget> DataPathWindow;
    QPointer<QWidget> NodePropsWindow;

public slots:
    // The answer to "WM_KVELORMaximize" from a second start: restore, maximise, raise.
    void restoreAndRaise();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildMenu();
    void buildSpeedBar();
    void fillWindowList();
    void showSingle(QPointer<QWidget>& slot, const std::function<QWidget*(QWidget*)>& factory, bool tileAfter);

    QMdiArea* mdi_ = nullptr;
    TileMode tileMode_ = TileMode::Horizontal;
    QList<QAction*> windowListActions_;
};

// An MDI child made outside the main window's own commands: added to the main window's area, or
// shown on its own (freed when closed) while there is no main window.
void ShowChildWindow(QWidget* child);

// The main caption followed by "  (версія <file version>)" when the version block can be read.
QString MainWindowCaption();

// The support address that the about box shows: [PARAM] SupportEmail of kvelor.ini.
QString SupportEmail();

} // namespace kv::core
