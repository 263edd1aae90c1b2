#pragma once
// One field value of a Paradox record. Text stays as raw bytes in the table's code page.
// Dates count days with 0001-01-01 as day 1 (proleptic Gregorian), times count milliseconds since
// midnight, timestamps count milliseconds on the same day count (raw / 86400000 is the date number).

#include <cstdint>
#include <string>

namespace kv::paradox {

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator==(const Date&) const = default;
};

int32_t daysFromDate(const Date& d);
Date dateFromDays(int32_t days);

constexpr int64_t kMsPerDay = 86400000;

class Value {
public:
    enum class Kind { Null, Int, Double, Date, Time, Timestamp, Bytes, Decimal };

    Value() = default;
    static Value null() { return {}; }
    static Value integer(int64_t v) { return Value(Kind::Int, v); }
    static Value boolean(bool v) { return Value(Kind::Int, v ? 1 : 0); }
    static Value number(double v) { Value r(Kind::Double, 0); r.d_ = v; return r; }
    static Value days(int32_t dayNumber) { return Value(Kind::Date, dayNumber); }
    static Value date(const Date& d) { return days(daysFromDate(d)); }
    static Value date(int y, int m, int d) { return date(Date{y, m, d}); }
    static Value time(int32_t msOfDay) { return Value(Kind::Time, msOfDay); }
    static Value timestamp(int64_t ms) { return Value(Kind::Timestamp, ms); }
    static Value timestamp(const Date& d, int64_t msOfDay) {
        return timestamp(int64_t(daysFromDate(d)) * kMsPerDay + msOfDay);
    }
    static Value bytes(std::string b) { Value r(Kind::Bytes, 0); r.s_ = std::move(b); return r; }
    // A BCD value as decimal text ("-12.50"): exact, which a double is not.
    static Value decimal(std::string text) { Value r(Kind::Decimal, 0); r.s_ = std::move(text); return r; }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }

    // Each accessor throws std::logic_error when the value is of another kind (or NULL).
    int64_t asInt() const;            // short, long, autoinc, logical (0/1)
    bool asBool() const;
    double asDouble() const;          // number, currency; also an integer or a decimal
    const std::string& asBytes() const;  // alpha, memo, blob, bytes
    int32_t asDays() const;
    Date asDate() const;              // a date, or the date part of a timestamp
    int32_t asTimeMs() const;
    int64_t asTimestampMs() const;
    const std::string& asDecimal() const;

    bool operator==(const Value& o) const {
        return kind_ == o.kind_ && i_ == o.i_ && (kind_ != Kind::Double || d_ == o.d_) && s_ == o.s_;
    }

private:
    Value(Kind k, int64_t i) : kind_(k), i_(i) {}
    [[noreturn]] void wrongKind(const char* wanted) const;

    Kind kind_ = Kind::Null;
    int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

const char* valueKindName(Value::Kind k);

} // namespace kv::paradox
