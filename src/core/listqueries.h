#pragma once
// The SQL of the list windows. A list query is designed in numbered lines; these operations
// rewrite some of them (which versions, institution, filter pieces, sort order), bind every value
// that comes from outside as a parameter, and reopen the query on the row the user stood on.
//
// Request lists: line 0 selects from "request r" (e.g. "select distinct r.* from request r");
// lines 1 to 7 are written here: 1 first extra text, 2 filter tables, 3 WHERE, 4 institution,
// 5 second extra text, 6 filter join, 7 filter condition and ORDER BY.
// Questionnaire lists: line 1 ends with "request_id="; line 2 gets the request, line 3 the filter
// condition, line 7 the ORDER BY.

#include "core/filters.h"
#include "platform/db/listquery.h"

#include <QString>

#include <optional>

class QLabel;

namespace kv::core {

// Parameter names the operations bind.
inline const QString kListSchoolParam = QStringLiteral("ListSchoolId");
inline const QString kListRequestParam = QStringLiteral("ListRequestId");

// What the data path window tells the list builders while it exists (it registers itself).
class DataPathLists {
public:
    virtual ~DataPathLists() = default;
    virtual const kv::db::ListQuery* SentPackSchoolQuery() const = 0;  // its qrySentPackZaklad
    virtual const kv::db::ListQuery* NewPackSchoolQuery() const = 0;   // its qryNewPackZaklad
    // Pack_num of the row its list of sent packages stands on; nothing when that list is empty.
    virtual std::optional<int> CurrentSentPackNumber() const = 0;
    virtual int NewPackNumber() const = 0;
};
void SetDataPathLists(DataPathLists* lists);  // nullptr when the window goes
DataPathLists* GetDataPathLists();

void BuildRequestSQL(QString requestId, int schoolId, kv::db::ListQuery& query, const TRequestFilter* filter,
                     bool actualOnly, const QString& extraText1, const QString& extraText2,
                     const std::optional<QString>& sortField = std::nullopt);

void BuildAnketaSQL(const QString& requestId, QString anketaId, kv::db::ListQuery& query, const TAnketaFilter* filter,
                    const std::optional<QString>& sortField = std::nullopt);

// "Анкет: " and the number of current questionnaires of the requests the list shows, counted
// with the list's own text (cut at its ORDER BY) and parameters. Throws KvError.
QString AnketaTotalCaption(const kv::db::ListQuery& requestList);
// Sets the label to AnketaTotalCaption; an error is shown in a plain box and the label stays.
void ShowAnketaCount(const kv::db::ListQuery& requestList, QLabel* label);

void RebuildQueryFilter(int unused, kv::db::ListQuery& query, const TSchoolFilter* filter, int line);

void OpenSchoolQuery(kv::db::ListQuery& query, const TRequestFilter* filter, int line, int schoolId);

} // namespace kv::core
