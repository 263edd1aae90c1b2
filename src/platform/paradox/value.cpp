#include "platform/paradox/value.h"

#include <cstdlib>
#include <stdexcept>

namespace kv::paradox {

// Civil-date arithmetic on a 400-year era; day 1 is 0001-01-01, so 1970-01-01 is day 719163.
int32_t daysFromDate(const Date& d) {
    int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (d.month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t unixDays = era * 146097 + doe - 719468;
    return int32_t(unixDays + 719163);
}

Date dateFromDays(int32_t days) {
    int64_t z = int64_t(days) - 719163 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    return Date{int(y + (m <= 2 ? 1 : 0)), m, d};
}

const char* valueKindName(Value::Kind k) {
    switch (k) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return "integer";
    case Value::Kind::Double: return "number";
    case Value::Kind::Date: return "date";
    case Value::Kind::Time: return "time";
    case Value::Kind::Timestamp: return "timestamp";
    case Value::Kind::Bytes: return "bytes";
    case Value::Kind::Decimal: return "decimal";
    }
    return "?";
}

void Value::wrongKind(const char* wanted) const {
    throw std::logic_error(std::string("Paradox value is ") + valueKindName(kind_) + ", not " + wanted);
}

int64_t Value::asInt() const {
    if (kind_ != Kind::Int) wrongKind("an integer");
    return i_;
}

bool Value::asBool() const { return asInt() != 0; }

double Value::asDouble() const {
    if (kind_ == Kind::Double) return d_;
    if (kind_ == Kind::Int) return double(i_);
    if (kind_ == Kind::Decimal) return std::strtod(s_.c_str(), nullptr);
    wrongKind("a number");
}

const std::string& Value::asBytes() const {
    if (kind_ != Kind::Bytes) wrongKind("bytes");
    return s_;
}

int32_t Value::asDays() const {
    if (kind_ == Kind::Date) return int32_t(i_);
    if (kind_ == Kind::Timestamp) {
        int64_t d = i_ / kMsPerDay;
        if (i_ % kMsPerDay < 0) --d;
        return int32_t(d);
    }
    wrongKind("a date");
}

Date Value::asDate() const { return dateFromDays(asDays()); }

int32_t Value::asTimeMs() const {
    if (kind_ != Kind::Time) wrongKind("a time");
    return int32_t(i_);
}

int64_t Value::asTimestampMs() const {
    if (kind_ != Kind::Timestamp) wrongKind("a timestamp");
    return i_;
}

const std::string& Value::asDecimal() const {
    if (kind_ != Kind::Decimal) wrongKind("a decimal");
    return s_;
}

} // namespace kv::paradox
