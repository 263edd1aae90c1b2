#include "platform/report/items.h"

#include "platform/report/data_source.h"
#include "platform/report/report_error.h"

namespace kv::report {

QVariant PrintContext::value(const QString& field) const {
    if (!source) throw ReportError(QStringLiteral("Звіт не має джерела даних для поля \"%1\"").arg(field));
    if (row < 0) {
        if (source->fieldIndex(field) < 0) throw ReportError(QStringLiteral("Поле \"%1\" не знайдено").arg(field));
        return {};
    }
    return source->value(row, field);
}

} // namespace kv::report
