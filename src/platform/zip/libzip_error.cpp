#include "platform/zip/libzip_error.h"

namespace kv::zip::detail {

ZipErrorCode codeOfLibzipError(int zipErr) {
    switch (zipErr) {
    case ZIP_ER_NOENT: return ZipErrorCode::NotFound;
    case ZIP_ER_CRC: return ZipErrorCode::BadCrc;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ZipErrorCode::Encrypted;
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE:
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_OPEN:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_MEMORY:
    case ZIP_ER_REMOVE:
    case ZIP_ER_TELL: return ZipErrorCode::Io;
    default: return ZipErrorCode::Damaged;
    }
}

void throwLibzipError(zip_error_t* error, const std::string& what) {
    throw ZipError(codeOfLibzipError(zip_error_code_zip(error)), what + ": " + zip_error_strerror(error));
}

} // namespace kv::zip::detail
