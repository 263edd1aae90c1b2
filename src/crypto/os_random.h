#pragma once
// Bytes from the operating system's random source.

#include <cstddef>

namespace kv::crypto {

// Fills buf with count bytes from getrandom (or /dev/urandom where getrandom is missing). A system
// that gives neither ends the process: no secret may come from anything weaker.
void OsRandomBytes(void* buf, std::size_t count);

}  // namespace kv::crypto
