#pragma once
// The tree's request list: the grid model over its list query with the calculated columns. The
// questionnaire counts are read for the rows the grid asks for, a block of rows by one grouped
// query, and the names are looked up once per value: a list of every institution's requests costs
// what the rows shown cost, not a query per row of the whole list.

#include "platform/db/listquery.h"
#include "requests/window/listquerymodel.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

namespace kv::hierarchy {

class RequestListModel : public kv::requests::ListQueryModel {
    Q_OBJECT
public:
    explicit RequestListModel(kv::db::ListQuery& query, QObject* parent = nullptr);

    // After the query was reopened: forgets the counts and names read for the old rows.
    void rebuilt();
    // The current questionnaires of the row's request ("0" when none; empty after a failed count).
    QString anketaCount(int row) const;
    // What a click on the column's title sorts by: nothing for "Анкет", an empty name for
    // "Спеціальність" (no ordering).
    std::optional<QString> sortFieldOf(int column) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Rows whose counts one query reads.
    static constexpr int kCountBlock = 64;

private:
    void readCounts(int row) const;
    QString cached(QHash<QString, QString>& cache, const QString& key, const std::function<QString()>& look) const;

    mutable QHash<QString, int> counts_;
    mutable QSet<int> blocksRead_;
    mutable bool countFailed_ = false;
    mutable QHash<QString, QString> faculties_, okrs_, specs_;
};

} // namespace kv::hierarchy
