#include "platform/report/data_source.h"

#include "platform/report/report_error.h"

namespace kv::report {

QVariant ReportDataSource::value(int row, const QString& field) const {
    const int f = fieldIndex(field);
    if (f < 0) throw ReportError(QStringLiteral("Поле \"%1\" не знайдено").arg(field));
    if (row < 0 || row >= rowCount()) throw ReportError(QStringLiteral("Запис %1 поза межами даних").arg(row + 1));
    return value(row, f);
}

RecordDataSource::RecordDataSource(QStringList fields) : fields_(std::move(fields)) {}

void RecordDataSource::appendRow(QVariantList values) {
    if (values.size() != fields_.size())
        throw ReportError(QStringLiteral("Запис має %1 значень замість %2").arg(values.size()).arg(fields_.size()));
    rows_.push_back(std::move(values));
}

int RecordDataSource::fieldIndex(const QString& name) const {
    for (qsizetype i = 0; i < fields_.size(); ++i)
        if (fields_[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

QVariant RecordDataSource::value(int row, int field) const {
    if (row < 0 || size_t(row) >= rows_.size() || field < 0 || field >= fields_.size()) return {};
    return rows_[size_t(row)][field];
}

ModelDataSource::ModelDataSource(const QAbstractItemModel* model, int role) : model_(model), role_(role) {}

int ModelDataSource::rowCount() const { return model_ ? model_->rowCount() : 0; }

int ModelDataSource::fieldIndex(const QString& name) const {
    if (!model_) return -1;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QVariant ModelDataSource::value(int row, int field) const {
    if (!model_ || row < 0 || row >= model_->rowCount() || field < 0 || field >= model_->columnCount()) return {};
    return model_->index(row, field).data(role_);
}

} // namespace kv::report
