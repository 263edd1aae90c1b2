#include "core/listqueries.h"

#include "core/util.h"
#include "platform/db/fielddef.h"
#include "platform/db/sqltext.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QLabel>
#include <QSqlQuery>

namespace kv::core {

using kv::db::ControlsDisabled;
using kv::db::ListQuery;

namespace {

DataPathLists* g_dataPath = nullptr;

// Names sort in Ukrainian alphabetical order; numbers and dates are not touched by a collation.
const QString kSortCollation = QStringLiteral(" COLLATE CP1251");

// The sort field is a column name of the list; nothing else may reach the ORDER BY.
QString sortName(const std::optional<QString>& sortField) {
    if (!sortField || sortField->isEmpty()) return {};
    if (!kv::db::isPlainIdentifier(*sortField, true))
        throw KvError(QStringLiteral("Неприпустиме ім'я поля сортування: %1").arg(*sortField));
    return *sortField;
}

void bindAll(ListQuery& q, const kv::db::Params& params) {
    for (const auto& [name, value] : params) q.setParam(name, value);
}

QString stripLeading(const QString& text, const QString& lead) {
    const QString t = text.trimmed();
    return t.startsWith(lead, Qt::CaseInsensitive) ? t.mid(lead.size()).trimmed() : t;
}

} // namespace

void SetDataPathLists(DataPathLists* lists) { g_dataPath = lists; }
DataPathLists* GetDataPathLists() { return g_dataPath; }

void BuildRequestSQL(QString requestId, int schoolId, ListQuery& query, const TRequestFilter* filter, bool actualOnly,
                     const QString& extraText1, const QString& extraText2, const std::optional<QString>& sortField) {
    ControlsDisabled off(query);
    if (requestId.isEmpty() && query.isOpen())
        if (const auto row = query.current()) requestId = row->value(QStringLiteral("request_id")).toString();
    const QString sort = sortName(sortField);

    query.setLine(1, extraText1);
    query.setLine(5, extraText2);
    if (schoolId > 0) {
        query.setLine(4, QStringLiteral("and r.school_id=:") + kListSchoolParam);
        query.setParam(kListSchoolParam, schoolId);
    } else {
        query.setLine(4, QString());
    }
    // The alias keeps History and Oper apart from the same columns of a filter's extra tables.
    if (filter) {
        query.setLine(3, actualOnly ? QStringLiteral("where r.history='0'") : QStringLiteral("where not r.request_id is null"));
        query.setLine(2, filter->ExtraTables);
        query.setLine(6, filter->JoinCondition);
        query.setLine(7, filter->Condition + (sort.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + sort + kSortCollation));
        bindAll(query, filter->Params);
    } else {
        query.setLine(3, actualOnly ? QStringLiteral("where r.history='0' and r.Oper<>'2'")
                                    : QStringLiteral("where not r.request_id is null and r.Oper<>'2'"));
        query.setLine(2, QString());
        query.setLine(6, QString());
        query.setLine(7, sort.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + sort + kSortCollation);
    }
    query.open();
    if (!requestId.isEmpty()) query.locate(QStringLiteral("request_id"), requestId);
}

void BuildAnketaSQL(const QString& requestId, QString anketaId, ListQuery& query, const TAnketaFilter* filter,
                    const std::optional<QString>& sortField) {
    if (anketaId.isEmpty() && query.isOpen())
        if (const auto row = query.current()) anketaId = row->value(QStringLiteral("anketa_id")).toString();
    ControlsDisabled off(query);
    const QString sort = sortName(sortField);
    query.setLine(2, ':' + kListRequestParam);
    query.setParam(kListRequestParam, requestId);
    query.setLine(3, filter ? filter->Condition : QString());
    if (filter) bindAll(query, filter->Params);
    query.setLine(7, QStringLiteral("ORDER BY ") + (sort.isEmpty() ? QStringLiteral("Pib") : sort) + kSortCollation);
    query.open();
    if (!anketaId.isEmpty()) query.locate(QStringLiteral("anketa_id"), anketaId);
}

QString AnketaTotalCaption(const ListQuery& list) {
    if (list.isEmpty()) return QStringLiteral("Анкет: 0");
    QString listText = list.text();
    if (const qsizetype cut = kv::db::findOrderBy(listText); cut >= 0) listText.truncate(cut);
    // Only the request identifiers of the list are compared, whatever columns the list selects.
    const QStringList lines = {QStringLiteral("SELECT Count(Anketa_id) AS Cnt from Anketa"),
                               QStringLiteral("where history='0' AND Oper<>'2'"),
                               QStringLiteral("AND Request_ID IN ("),
                               QStringLiteral("SELECT Request_id FROM ("),
                               listText,
                               QStringLiteral("))")};
    const QVariant n = list.database().scalar(lines.join('\n'), list.params());
    return QStringLiteral("Анкет: ") + QString::number(n.toLongLong());
}

void ShowAnketaCount(const ListQuery& list, QLabel* label) {
    QString caption;
    try {
        caption = AnketaTotalCaption(list);
    } catch (const KvError& e) {
        kv::sys::showMessage(nullptr, kv::sys::MsgKind::Plain, e.message());
        return;
    } catch (const std::exception& e) {
        kv::sys::showMessage(nullptr, kv::sys::MsgKind::Plain, QString::fromLocal8Bit(e.what()));
        return;
    }
    if (label) label->setText(caption);
}

void RebuildQueryFilter(int, ListQuery& query, const TSchoolFilter* filter, int line) {
    ControlsDisabled off(query);
    query.close();
    query.setLine(line, filter ? filter->SQLCondition : QString());
    if (filter) bindAll(query, SchoolFilterParams(*filter));
    if (const DataPathLists* dp = g_dataPath) {
        if (&query == dp->SentPackSchoolQuery()) {
            if (const auto pack = dp->CurrentSentPackNumber()) {
                query.setLine(3, QStringLiteral(" and p.node_id=:SentPackNodeId and p.pack_num=:SentPackNumber"));
                query.setParam(QStringLiteral("SentPackNodeId"), CurrentNodeId);
                query.setParam(QStringLiteral("SentPackNumber"), *pack);
            } else {
                query.setLine(3, QString());
            }
        }
        if (&query == dp->NewPackSchoolQuery()) {
            query.setLine(2, QStringLiteral(":NewPackNumber"));
            query.setParam(QStringLiteral("NewPackNumber"), dp->NewPackNumber());
        }
    }
    query.open();
}

void OpenSchoolQuery(ListQuery& query, const TRequestFilter* filter, int line, int schoolId) {
    QString text;
    if (filter) {
        if (filter->ExtraTables.trimmed().isEmpty()) {
            text = filter->ExtraTables + ' ' + filter->JoinCondition + ' ' + filter->Condition;
        } else {
            // One line cannot hold both a FROM-list part and WHERE parts; the filter's tables join
            // the listed request through a correlated subquery instead.
            text = QStringLiteral(" and exists (select 1 from %1 where 1=1 %2 %3)")
                       .arg(stripLeading(filter->ExtraTables, QStringLiteral(",")), filter->JoinCondition, filter->Condition);
        }
    }
    ControlsDisabled off(query);
    query.close();
    query.setLine(line, text);
    query.setParam(QStringLiteral("School_ID"), schoolId);
    if (filter) bindAll(query, filter->Params);
    query.open();
}

} // namespace kv::core
