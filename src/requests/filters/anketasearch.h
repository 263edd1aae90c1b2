#pragma once
// The questionnaire search of the hierarchy tree, as an operation: the typed name, the options
// WholeWords and CaseSensitive and the place (0 the current request, 1 the current institution,
// 2 all institutions) become the search list, a list of current, not cancelled questionnaire
// versions with the columns of their request version.
//
// The name is bound as a parameter and compared with the stored name as it is shown (the parts
// separated by spaces), upper-cased by code page 1251 unless CaseSensitive is set.

#include "platform/db/listquery.h"
#include "requests/requestops.h"

#include <QString>

#include <functional>

class QWidget;

namespace kv::requests::filters {

enum SearchPlaceKind { spCurrentRequest = 0, spCurrentSchool = 1, spAllSchools = 2 };

struct AnketaSearch {
    QString text;
    bool wholeWords = false;
    bool caseSensitive = false;
    int place = spAllSchools;
    VersionKey request;  // place 0: the request version the tree's request list stands on
    int schoolId = 0;    // place 1: the tree's current institution
};

// Columns of the request version in the search list, beside the questionnaire's own.
inline const QString kReqUpdateId = QStringLiteral("Req_Update_id");
inline const QString kReqUpdateTime = QStringLiteral("Req_Update_time");

// The search list's text and parameters; the list is left closed.
void PrepareAnketaSearch(kv::db::ListQuery& list, const AnketaSearch& search);

// The request version a search row belongs to.
VersionKey SearchRowRequest(const QSqlRecord& row);

inline const QString kAnketaNotFound = QStringLiteral("Анкету не знайдено.");

// Runs the search into `list`. Nothing found: "Анкету не знайдено.". Place 0: the request window
// of the first row's request version. Places 1 and 2: `showResults` (the results window over the
// list). True when something was found.
bool RunAnketaSearch(kv::db::ListQuery& list, const AnketaSearch& search, const std::function<void()>& showResults);

} // namespace kv::requests::filters
