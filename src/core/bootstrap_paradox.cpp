#include "core/bootstrap_paradox.h"

#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QDateTime>

namespace kv::core {

using kv::paradox::FieldType;
using kv::paradox::Value;

namespace {

kv::text::CodePage codePageOf(int codePage) {
    return codePage == 866 ? kv::text::CodePage::Cp866 : kv::text::CodePage::Cp1251;
}

QDate qdateOfDays(int32_t days) {
    const auto d = kv::paradox::dateFromDays(days);
    return QDate(d.year, d.month, d.day);
}

QDateTime qdateTimeOfMs(int64_t ms) {
    if (ms < 0) return {};
    const int64_t days = ms / kv::paradox::kMsPerDay;
    if (days > INT32_MAX) return {};
    return QDateTime(qdateOfDays(int32_t(days)), QTime::fromMSecsSinceStartOfDay(int(ms % kv::paradox::kMsPerDay)));
}

[[noreturn]] void noForm(const Value& v, const QString& where, const char* wanted) {
    throw KvError(QStringLiteral("%1: значення типу %2 не можна записати як %3")
                      .arg(where, QString::fromLatin1(kv::paradox::valueKindName(v.kind())), QString::fromLatin1(wanted)));
}

} // namespace

QString ParadoxFieldName(const kv::paradox::FieldDef& field, int codePage) {
    return kv::text::fromCodePage(codePageOf(codePage), field.name);
}

int ParadoxFieldIndex(const kv::paradox::ParadoxTable& table, const QString& name) {
    const auto& fields = table.fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (ParadoxFieldName(fields[i], table.codePage()).compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

std::optional<kv::db::FieldDef> LayerField(const kv::paradox::FieldDef& f, int codePage) {
    const QString name = ParadoxFieldName(f, codePage);
    switch (f.type) {
    case FieldType::Alpha: return kv::db::alpha(name, f.size);
    case FieldType::Short:
    case FieldType::Logical: return kv::db::shortInt(name);
    case FieldType::Long:
    case FieldType::AutoInc: return kv::db::longInt(name);
    case FieldType::Date: return kv::db::date(name);
    case FieldType::Timestamp: return kv::db::timestamp(name);
    case FieldType::Memo:
    case FieldType::FmtMemo: return kv::db::memo(name, std::max(0, f.size - kv::paradox::kBlobPointerSize));
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::Ole:
    case FieldType::Bytes: return kv::db::blob(name);
    default: return std::nullopt;
    }
}

QVariant ParadoxToVariant(const Value& v, const kv::db::FieldDef& target, int codePage, const QString& where) {
    if (v.isNull()) return {};
    using LT = kv::db::FieldType;
    switch (target.type) {
    case LT::Alpha:
    case LT::Memo:
        if (v.kind() == Value::Kind::Bytes) return kv::text::fromCodePage(codePageOf(codePage), v.asBytes());
        if (v.kind() == Value::Kind::Int) return QString::number(v.asInt());
        noForm(v, where, "текст");
    case LT::LongInt:
    case LT::ShortInt:
        if (v.kind() == Value::Kind::Int) return QVariant::fromValue<qlonglong>(v.asInt());
        noForm(v, where, "ціле число");
    case LT::Date:
        if (v.kind() == Value::Kind::Date) return qdateOfDays(v.asDays());
        if (v.kind() == Value::Kind::Timestamp) return qdateTimeOfMs(v.asTimestampMs()).date();
        noForm(v, where, "дату");
    case LT::Timestamp:
        if (v.kind() == Value::Kind::Timestamp) return qdateTimeOfMs(v.asTimestampMs());
        if (v.kind() == Value::Kind::Date) return QDateTime(qdateOfDays(v.asDays()), QTime(0, 0));
        noForm(v, where, "дату й час");
    case LT::Blob:
        if (v.kind() == Value::Kind::Bytes) return QByteArray::fromStdString(v.asBytes());
        noForm(v, where, "двійкові дані");
    }
    noForm(v, where, "поле");
}

Value ConvertParadoxValue(const Value& v, FieldType target, const QString& where) {
    if (v.isNull()) return v;
    switch (target) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FmtMemo:
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::Bytes:
        if (v.kind() == Value::Kind::Bytes) return v;
        break;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        if (v.kind() == Value::Kind::Int) return v;
        break;
    case FieldType::Date:
        if (v.kind() == Value::Kind::Date) return v;
        if (v.kind() == Value::Kind::Timestamp) return Value::days(int32_t(v.asTimestampMs() / kv::paradox::kMsPerDay));
        break;
    case FieldType::Timestamp:
        if (v.kind() == Value::Kind::Timestamp) return v;
        if (v.kind() == Value::Kind::Date) return Value::timestamp(int64_t(v.asDays()) * kv::paradox::kMsPerDay);
        break;
    default: break;
    }
    noForm(v, where, kv::paradox::fieldTypeName(target));
}

} // namespace kv::core
