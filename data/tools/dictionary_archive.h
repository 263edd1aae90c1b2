#pragma once
// The program's dictionary archive: every table of dictionaryLayouts() built from its CSV source
// in `csvFolder`, with its primary index, zipped under the tables' own file names.
// All sources are checked before the archive is written, and the old archive stays until the new
// one is whole, so a bad source leaves it as it was.

#include <filesystem>

namespace kv::data {

// Throws DictionaryError for a bad or missing source, kv::zip::ZipError when the archive cannot be
// written.
void buildDictionaryArchive(const std::filesystem::path& csvFolder, const std::filesystem::path& zipFile);

} // namespace kv::data
