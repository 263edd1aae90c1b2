#include "requests/window/listquerymodel.h"

#include "platform/text/qt_text.h"
#include "requests/requeststatus.h"

namespace kv::requests {

ListQueryModel::ListQueryModel(kv::db::ListQuery& query, QObject* parent) : QAbstractTableModel(parent), query_(query) {}

void ListQueryModel::setColumns(QList<GridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

void ListQueryModel::reload() {
    beginResetModel();
    endResetModel();
}

int ListQueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_.isOpen() ? 0 : query_.rowCount();
}

int ListQueryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QString DateCellText(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QDate) return kv::text::dateText(v.toDate());
    const QDateTime dt = AsDateTime(v);
    if (dt.isValid()) return kv::text::dateText(dt.date());
    const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
    return d.isValid() ? kv::text::dateText(d) : v.toString();
}

QVariant ListQueryModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const QSqlRecord& row = query_.row(index.row());
    const GridColumn& c = columns_.at(index.column());
    if (c.calc) return c.calc(row);
    return row.value(c.field).toString();
}

QVariant ListQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return section < columns_.size() ? QVariant(columns_.at(section).title) : QVariant();
}

} // namespace kv::requests
