#include "requests/filters/anketasearch.h"

#include "platform/system/messages.h"
#include "requests/broadcasts.h"
#include "requests/requeststatus.h"

namespace kv::requests::filters {

namespace {

// The shown name: the stored parts joined by spaces.
const QString kShownPib = QStringLiteral("replace(A.Pib, char(8), ' ')");

} // namespace

void PrepareAnketaSearch(kv::db::ListQuery& list, const AnketaSearch& s) {
    const QString name = s.caseSensitive ? kShownPib : QStringLiteral("upper(%1)").arg(kShownPib);
    const QString typed = s.caseSensitive ? QStringLiteral(":SearchPib") : QStringLiteral("upper(:SearchPib)");
    // instr, not LIKE: the typed text is no pattern, and LIKE would ignore the case.
    const QString match = s.wholeWords ? QStringLiteral("%1=%2").arg(name, typed)
                                       : QStringLiteral("instr(%1, %2)>0").arg(name, typed);
    QStringList lines = {
        QStringLiteral("select A.*, R.School_id, R.Sign_id, R.Okr, R.Certificated, R.Termin, R.Graduated, R.Spec_id, "
                       "R.Spec_name, R.Qual_Name, R.Group_name, R.Faculty_id, R.Forma, R.Note, R.Pack_out, "
                       "R.Update_id as Req_Update_id, R.Update_time as Req_Update_time, R.Oper as Req_Oper"),
        QStringLiteral("from Anketa A, Request R"),
        QStringLiteral("where A.Oper<>'2' and A.History='0' and R.Request_id=A.Request_id"),
        QStringLiteral("and ") + match,
    };
    list.close();
    list.setParam(QStringLiteral("SearchPib"), s.text);
    if (s.place == spCurrentRequest) {
        // The one version the tree stands on, so a questionnaire is listed once.
        lines << QStringLiteral("and R.Request_id=:SearchRequestId and R.Update_id=:SearchUpdateId and "
                                "R.Update_time=:SearchUpdateTime");
        list.setParam(QStringLiteral("SearchRequestId"), s.request.requestId);
        list.setParam(QStringLiteral("SearchUpdateId"), s.request.updateId);
        list.setParam(QStringLiteral("SearchUpdateTime"), s.request.updateTime);
    } else {
        lines << QStringLiteral("and R.History='0'");
        if (s.place == spCurrentSchool) {
            lines << QStringLiteral("and R.School_id=:SearchSchoolId");
            list.setParam(QStringLiteral("SearchSchoolId"), s.schoolId);
        }
    }
    lines << QStringLiteral("order by A.Pib collate CP1251");
    list.setLines(lines);
}

VersionKey SearchRowRequest(const QSqlRecord& row) {
    return {row.value(QStringLiteral("Request_id")).toString(), row.value(kReqUpdateId).toInt(),
            AsDateTime(row.value(kReqUpdateTime))};
}

bool RunAnketaSearch(kv::db::ListQuery& list, const AnketaSearch& search, const std::function<void()>& showResults) {
    PrepareAnketaSearch(list, search);
    list.open();
    if (list.isEmpty()) {
        kv::sys::showInfo(nullptr, kAnketaNotFound);
        return false;
    }
    if (search.place == spCurrentRequest) {
        const VersionKey key = SearchRowRequest(list.row(0));
        OpenRequest(key.requestId, key.updateId, key.updateTime);
    } else if (showResults) {
        showResults();
    }
    return true;
}

} // namespace kv::requests::filters
