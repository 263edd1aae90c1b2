#include "platform/paradox/record_codec.h"

#include "platform/paradox/byte_order.h"

#include <cmath>
#include <cstring>

namespace kv::paradox {

namespace {

bool allZero(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Numbers, money and timestamps: a big-endian double, sign bit set for positives and every bit
// inverted for negatives, so that the bytes sort in numeric order. All zero bytes mean NULL.
double decodeDouble(const unsigned char* p) {
    uint64_t raw = getBe64(p);
    raw = (raw & 0x8000000000000000ull) ? (raw ^ 0x8000000000000000ull) : ~raw;
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
}

void encodeDouble(double d, unsigned char* p) {
    uint64_t raw;
    std::memcpy(&raw, &d, sizeof raw);
    raw = (raw & 0x8000000000000000ull) ? ~raw : (raw | 0x8000000000000000ull);
    putBe64(p, raw);
}

// BCD: byte 0 holds the sign (bit 7 set: positive), bit 6 (set: not NULL) and the decimal count;
// then 32 digits, one a nibble, inverted for negatives. A nibble above 9 ends the digits: the
// database engine leaves such noise after the precision of the double it converted.
Value decodeBcd(const FieldDef& f, const unsigned char* p) {
    if (!(p[0] & 0x40)) return Value::null();
    bool negative = !(p[0] & 0x80);
    int decimals = p[0] & 0x3f;
    if (decimals > 32) decimals = 32;
    int digits[32];
    int count = 0;
    for (int i = 0; i < 32; ++i) {
        int byte = p[1 + i / 2];
        if (negative) byte ^= 0xff;
        int nib = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0f);
        if (nib > 9) break;
        digits[count++] = nib;
    }
    int intDigits = 32 - decimals;
    std::string text;
    bool started = false;
    for (int i = 0; i < intDigits && i < count; ++i) {
        if (digits[i] != 0) started = true;
        if (started) text += char('0' + digits[i]);
    }
    if (text.empty()) text = "0";
    if (decimals > 0 && count > intDigits) {
        text += '.';
        for (int i = intDigits; i < count; ++i) text += char('0' + digits[i]);
    }
    bool zero = text.find_first_not_of("0.") == std::string::npos;
    if (negative && !zero) text.insert(text.begin(), '-');
    return Value::decimal(text);
}

std::string mismatch(const FieldDef& f, const Value& v) {
    return std::string("field ") + f.name + " (" + fieldTypeName(f.type) + ") cannot hold a " +
           valueKindName(v.kind()) + " value";
}

} // namespace

Value decodeField(const FieldDef& f, const unsigned char* p) {
    switch (f.type) {
    case FieldType::Alpha: {
        const void* nul = std::memchr(p, 0, size_t(f.size));
        size_t n = nul ? size_t(static_cast<const unsigned char*>(nul) - p) : size_t(f.size);
        if (n == 0) return Value::null();
        return Value::bytes(std::string(reinterpret_cast<const char*>(p), n));
    }
    case FieldType::Bytes:
        if (allZero(p, f.size)) return Value::null();
        return Value::bytes(std::string(reinterpret_cast<const char*>(p), size_t(f.size)));
    case FieldType::Short: {
        uint16_t raw = getBe16(p);
        if (raw == 0) return Value::null();
        return Value::integer(int16_t(raw ^ 0x8000));
    }
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Date:
    case FieldType::Time: {
        uint32_t raw = getBe32(p);
        if (raw == 0) return Value::null();
        int32_t v = int32_t(raw ^ 0x80000000u);
        if (f.type == FieldType::Date) return Value::days(v);
        if (f.type == FieldType::Time) return Value::time(v);
        return Value::integer(v);
    }
    case FieldType::Number:
    case FieldType::Currency:
        if (allZero(p, 8)) return Value::null();
        return Value::number(decodeDouble(p));
    case FieldType::Timestamp: {
        if (allZero(p, 8)) return Value::null();
        double ms = decodeDouble(p);
        // Out-of-range noise must not reach llround (undefined for it).
        if (!(std::fabs(ms) < 9.0e18)) return Value::null();
        return Value::timestamp(std::llround(ms));
    }
    case FieldType::Logical:
        if (p[0] == 0) return Value::null();
        return Value::boolean((p[0] & 0x7f) != 0);
    case FieldType::Bcd:
        return decodeBcd(f, p);
    default:
        return Value::null();  // blob fields are not decoded here
    }
}

std::string encodeField(const FieldDef& f, const Value& v, unsigned char* p) {
    std::memset(p, 0, size_t(f.size));
    if (v.isNull()) return {};
    switch (f.type) {
    case FieldType::Alpha: {
        if (v.kind() != Value::Kind::Bytes) return mismatch(f, v);
        const std::string& s = v.asBytes();
        if (s.size() > size_t(f.size))
            return "value of field " + f.name + " is " + std::to_string(s.size()) + " bytes, the field holds " +
                   std::to_string(f.size);
        if (s.find('\0') != std::string::npos) return "value of field " + f.name + " contains a NUL byte";
        std::memcpy(p, s.data(), s.size());
        return {};
    }
    case FieldType::Short:
    case FieldType::Long: {
        if (v.kind() != Value::Kind::Int) return mismatch(f, v);
        int64_t x = v.asInt();
        // The lowest value of each width is the NULL pattern once its sign bit is flipped.
        if (f.type == FieldType::Short ? (x <= -32768 || x > 32767) : (x <= INT32_MIN || x > INT32_MAX))
            return "value " + std::to_string(x) + " is out of range for field " + f.name;
        if (f.type == FieldType::Short) putBe16(p, uint16_t(x) ^ 0x8000u);
        else putBe32(p, uint32_t(x) ^ 0x80000000u);
        return {};
    }
    case FieldType::Date:
    case FieldType::Time: {
        Value::Kind want = f.type == FieldType::Date ? Value::Kind::Date : Value::Kind::Time;
        if (v.kind() != want) return mismatch(f, v);
        int64_t x = f.type == FieldType::Date ? v.asDays() : v.asTimeMs();
        if (x == INT32_MIN) return "value is out of range for field " + f.name;
        if (f.type == FieldType::Time && (x < 0 || x >= kMsPerDay))
            return "time of field " + f.name + " is not within a day";
        putBe32(p, uint32_t(int32_t(x)) ^ 0x80000000u);
        return {};
    }
    case FieldType::Number: {
        if (v.kind() != Value::Kind::Double && v.kind() != Value::Kind::Int) return mismatch(f, v);
        double d = v.asDouble();
        if (!std::isfinite(d)) return "value of field " + f.name + " is not a finite number";
        encodeDouble(d, p);
        return {};
    }
    case FieldType::Timestamp: {
        if (v.kind() != Value::Kind::Timestamp) return mismatch(f, v);
        encodeDouble(double(v.asTimestampMs()), p);
        return {};
    }
    case FieldType::Logical:
        if (v.kind() != Value::Kind::Int) return mismatch(f, v);
        p[0] = v.asInt() ? 0x81 : 0x80;
        return {};
    default:
        return std::string("field type ") + fieldTypeName(f.type) + " is not written by this program";
    }
}

} // namespace kv::paradox
