#pragma once
// Rows a detail band repeats over: a Qt model or a list of records. Field names are matched
// without regard to letter case, as the data sets of the printouts name them.

#include <QAbstractItemModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace kv::report {

class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;
    virtual int rowCount() const = 0;
    // -1 when the source has no such field.
    virtual int fieldIndex(const QString& name) const = 0;
    virtual QVariant value(int row, int field) const = 0;

    // Throws ReportError for an unknown field or a row outside the source.
    QVariant value(int row, const QString& field) const;
};

// Records held in memory, filled row by row.
class RecordDataSource : public ReportDataSource {
public:
    explicit RecordDataSource(QStringList fields);

    // Throws ReportError when the row does not have one value per field.
    void appendRow(QVariantList values);
    void clear() { rows_.clear(); }
    const QStringList& fields() const { return fields_; }

    int rowCount() const override { return int(rows_.size()); }
    int fieldIndex(const QString& name) const override;
    QVariant value(int row, int field) const override;
    using ReportDataSource::value;

private:
    QStringList fields_;
    std::vector<QVariantList> rows_;
};

// The rows of a model; a field is a column named by its horizontal header.
class ModelDataSource : public ReportDataSource {
public:
    explicit ModelDataSource(const QAbstractItemModel* model, int role = Qt::DisplayRole);

    int rowCount() const override;
    int fieldIndex(const QString& name) const override;
    QVariant value(int row, int field) const override;
    using ReportDataSource::value;

private:
    QPointer<const QAbstractItemModel> model_;
    int role_;
};

} // namespace kv::report
