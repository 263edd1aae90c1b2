#pragma once
// A grid's model over the rows of a list query: stored columns by name, calculated ones by a
// function of the row. The query keeps the rows; the model only reads them.

#include "platform/db/listquery.h"

#include <QAbstractTableModel>

#include <functional>

namespace kv::requests {

struct GridColumn {
    QString field;   // the column's field name (a calculated one has its own name)
    QString title;
    std::function<QString(const QSqlRecord&)> calc;  // empty: the stored field as text
    QString sortField;  // what a click on the title orders by (empty: the field itself)
};

class ListQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListQueryModel(kv::db::ListQuery& query, QObject* parent = nullptr);

    void setColumns(QList<GridColumn> columns);
    const QList<GridColumn>& columns() const { return columns_; }
    kv::db::ListQuery& query() const { return query_; }
    // Call after the query was reopened.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    kv::db::ListQuery& query_;
    QList<GridColumn> columns_;
};

// A date read from a list row (stored text or QDate) in dd.mm.yyyy form.
QString DateCellText(const QVariant& v);

} // namespace kv::requests
