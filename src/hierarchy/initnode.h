#pragma once
// The first-start wizard's rules and its finishing, outside the windows: the node names of the
// four node types, the number edit's digits, and the one transaction that writes the operator,
// the node, both signatures and, for an institution node, the institution.

#include "platform/db/table.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <optional>

namespace kv::core { class TdmData; }
namespace kv::crypto { class TfmMakeSign; }

namespace kv::hierarchy {

enum class NodeType { Institution = 0, Faculty = 1, DistrictCentre = 2, RegionalCentre = 3 };

// "Ф-т " + faculty + ", " + institution, without the prefix when the faculty's name already
// begins with "факультет" or "ф-т" in any letter case.
QString FacultyNodeName(const QString& faculty, const QString& institution);
// The name with " (dd.mm.yyyy hh:mm:ss)" after it, the whole cut to the field's 200 characters.
QString WithDatePart(const QString& name, const QDateTime& when);
// The typed number without the characters that are not digits 0 to 9; `removed` how many went.
QString DigitsOnly(const QString& typed, int& removed);

// The value of a field of a row in memory (names without regard to case); invalid when absent.
QVariant FieldValue(const kv::db::FieldValues& row, const QString& name);
void SetFieldValue(kv::db::FieldValues& row, const QString& name, const QVariant& value);

// Finishing the wizard: NodeAdmin, the node's Node_admin and the signing dialog's operator become
// the operator's AGENT_ID; the operator row is written and signed, the node row written and
// signed, and for an institution node the registry row copied into School and its versions
// re-marked. One transaction: on a failure (KvError) nothing is written and the globals stay.
void FinishFirstStart(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, kv::db::FieldValues& node,
                      kv::db::FieldValues& agent, const std::optional<QSqlRecord>& institution);

} // namespace kv::hierarchy
