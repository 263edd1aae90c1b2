#include "crypto/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kv::crypto {
namespace {

bool FromUrandom(unsigned char* p, std::size_t count) {
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  const bool ok = std::fread(p, 1, count, f) == count;
  std::fclose(f);
  return ok;
}

}  // namespace

void OsRandomBytes(void* buf, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buf);
  while (count > 0) {
    const ssize_t got = getrandom(p, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (FromUrandom(p, count)) return;
      std::fputs("kvelor: the system gives no random bytes\n", stderr);
      std::abort();
    }
    p += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace kv::crypto
