#pragma once
// The first start's windows joined to the data module's hooks: the institution filter made at its
// step, the node wizard on the node row in memory, and the registry import.

#include <QList>
#include <QString>
#include <QVariant>

namespace kv::core { class TdmData; }

namespace kv::hierarchy {

// Shows the node wizard on the row; true when it finished with OK (the row is written).
bool RunNodeWizard(kv::core::TdmData& dm, QList<std::pair<QString, QVariant>>& node);
void RegisterFirstStart();

} // namespace kv::hierarchy
