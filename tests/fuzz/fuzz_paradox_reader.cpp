// Fuzz entry point of the Paradox reader. Input: 4 bytes (little-endian) giving the length of the
// .DB part, the .DB bytes, then the .MB bytes. Anything but a ParadoxError is a finding.

#include "platform/paradox/paradox_error.h"
#include "platform/paradox/paradox_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t dbLen = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    if (dbLen > size - 4) dbLen = size - 4;
    const char* p = reinterpret_cast<const char*>(data) + 4;
    std::string_view db(p, dbLen), mb(p + dbLen, size - 4 - dbLen);
    try {
        auto t = kv::paradox::ParadoxTable::parse("fuzz.db", db, mb);
        size_t bytes = 0;
        for (const auto& row : t)
            for (const auto& v : row)
                if (v.kind() == kv::paradox::Value::Kind::Bytes) bytes += v.asBytes().size();
        (void)bytes;
    } catch (const kv::paradox::ParadoxError&) {
    }
    return 0;
}
