#pragma once
// A signed request is never edited in place: its last block is taken out of the package and
// unsigned, or a new change block is opened after it. Questionnaires are added, changed and
// cancelled only in the request's open block; a version from an older block is copied into it.

#include "core/filters.h"
#include "platform/db/listquery.h"
#include "requests/requestops.h"

#include <QByteArray>
#include <QList>
#include <QSqlRecord>

namespace kv::requests {

using kv::core::TAnketaFilter;
using kv::core::TRequestFilter;

// What a request's last block needs before it can be changed.
enum class ChangeDecision { None, NewBlock, TakeOutAndUnsign, UnsignOnly };
ChangeDecision DecideRequestChange(qint32 status);

// Asks, then unsigns, takes out of the package and unsigns, or opens a new change block.
void PrepareRequestChange(const VersionKey& lastBlock);
// The same without questions for the selected rows of a request list (columns Request_id,
// Update_id, Update_Time); unsigned requests are skipped.
void PrepareSelectedRequestsChange(kv::db::ListQuery& list, const QList<int>& selectedRows);
// The same for every current request of an institution's faculty; left-over rows stay where they are.
void PrepareRequestsChange(const QString& facultyId, int schoolId);

// Opens block Update_id + 1 after `from` (which must exist); with `moveLeftOvers` the left-over
// questionnaire rows that no signed block covers move into it as cancelled rows; with
// `copyCurrent` the current questionnaires are copied into it. One transaction. False when the
// version was not found.
bool OpenNewBlock(const VersionKey& from, bool moveLeftOvers, bool copyCurrent);
// Copies the current questionnaires of the request's other blocks into the target block.
void CopyAnketasToBlock(const QString& requestId, int updateId, bool showProgress, const QDateTime& updateTime);
void AddAnketasToLastBlock(kv::db::ListQuery& list, const QList<int>& selectedRows);

// ---- questionnaire versions in the open block
// `openBlock` must be the request's last block, open, neither signed nor cancelled.
bool IsOpenBlock(const VersionKey& openBlock);
// Adds a questionnaire through the editor; its new id, or empty when nothing was stored.
QString AddAnketa(const VersionKey& openBlock, kv::db::ListQuery* list, const TAnketaFilter* filter);
// Changes (or, with `editable` false, shows) the questionnaire version `source` stands on.
// `source` holds the key columns and every other Anketa column but the photo; `photo` is its photo.
bool ZminAnketa(const QString& anketaId, const VersionKey& openBlock, const QSqlRecord& source, const QVariant& photo,
                bool editable, kv::db::ListQuery* list, const TAnketaFilter* filter);
bool DeleteAnketa(const QString& anketaId, const VersionKey& openBlock, const QSqlRecord& source, const QVariant& photo,
                  kv::db::ListQuery* list, const TAnketaFilter* filter);

} // namespace kv::requests
