/*
 * Builds the grids and actions that the acts windows share, and centres a window on the screen it
 * is on.
 */
#include "acts/actsui.h"

#include <QAction>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

namespace kv::acts {

QTableWidget* ActGrid(QWidget* parent, const QStringList& titles, bool multiSelection) {
    auto* g = new QTableWidget(parent);
    g->setColumnCount(int(titles.size()));
    g->setHorizontalHeaderLabels(titles);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(multiSelection ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    if (titles.size() == 1) g->horizontalHeader()->hide();
    return g;
}

QAction* ActAction(QWidget* owner, const QString& caption, const QKeySequence& key) {
    auto* a = new QAction(caption, owner);
    a->setToolTip(caption);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // Qt matches a shortcut only when its action has been added to a widget; being the action's
    // parent is not enough for the key to work.
    owner->addAction(a);
    return a;
}

void CentreOnScreen(QWidget* w) {
    // rect() is relative to the widget itself, so its centre is half the size, and the difference
    // gives the top-left corner to move to.
    if (const QScreen* s = w->screen()) w->move(s->availableGeometry().center() - w->rect().center());
}

} // namespace kv::acts
