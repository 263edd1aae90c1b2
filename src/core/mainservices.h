#pragma once
// What the main window's commands call in the other subsystems. A subsystem fills its entries when
// its windows exist; a command whose entry is empty stays visible and disabled.

#include <QString>
#include <functional>

class QWidget;

namespace kv::core {

struct MainWindowServices {
    // MDI children (the frame wraps them; they are freed when closed).
    std::function<QWidget*(QWidget* parent)> createTree;      // a new hierarchy tree every time
    std::function<void(QWidget* mainWindow)> openZakladList;   // a new institution list
    std::function<QWidget*(QWidget* parent)> createDataPath;   // at most one at a time
    std::function<QWidget*(QWidget* parent)> createNodeProps;  // at most one at a time
    // Services of the main window and modal tools.
    std::function<void(QWidget* mainWindow)> import;
    std::function<void(QWidget* mainWindow)> resStore;
    std::function<void(QWidget* mainWindow)> resRestore;
    std::function<void(QWidget* mainWindow)> reindex;
    std::function<void(QWidget* mainWindow, int mode)> checkAnketa;  // 0 photos, 1 deleted versions/payment
    std::function<void(QWidget* mainWindow)> checkPack;
    std::function<void(QWidget* mainWindow)> showActRequest;
    std::function<void(QWidget* mainWindow)> showFixForm;
    // The archiving of outdated requests (its menu item is hidden).
    std::function<void(QWidget* mainWindow)> clearBase;
    // The caption of this node for the speed bar's label.
    std::function<QString()> nodeCaption;
};

MainWindowServices& mainServices();

} // namespace kv::core
