#pragma once
// libzip's error codes mapped onto ours (inside the layer only).

#include <string>
#include <zip.h>

#include "platform/zip/zip_error.h"

namespace kv::zip::detail {

ZipErrorCode codeOfLibzipError(int zipErr);
// Throws ZipError with `what` and libzip's own text.
[[noreturn]] void throwLibzipError(zip_error_t* error, const std::string& what);

} // namespace kv::zip::detail
