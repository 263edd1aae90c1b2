#pragma once
// Small pieces the acts windows share: their grids, actions and placement.

#include <QKeySequence>
#include <QStringList>

class QAction;
class QTableWidget;
class QWidget;

namespace kv::acts {

// A read-only grid of whole rows; one title hides the header.
QTableWidget* ActGrid(QWidget* parent, const QStringList& titles, bool multiSelection = false);
// An action of the window whose hint repeats its caption.
QAction* ActAction(QWidget* owner, const QString& caption, const QKeySequence& key = {});
void CentreOnScreen(QWidget* w);

} // namespace kv::acts
