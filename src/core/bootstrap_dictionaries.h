#pragma once
// The dictionary tables of dovidnyk.zip: the Paradox files stay in DATA, where their date and size
// are compared with the archive at every start, and their rows are loaded into the database.
//
// A small catalogue (kv_dictionaries) remembers, for every table loaded, the file's time and size
// at the load and whether the program changed the rows since (triggers set the mark). A table of
// DictTables whose rows were changed counts as differing from the archive: it is extracted and
// loaded again, as a table file changed by the program was.

#include <QSet>
#include <QString>
#include <QStringList>

namespace kv::core {

class TdmData;

inline const QString kDictionaryArchive = QStringLiteral("dovidnyk.zip");
inline const QString kDictionaryCatalogue = QStringLiteral("kv_dictionaries");

// The archive in `appDir`, found without regard to case; empty when there is none.
QString FindDictionaryArchive(const QString& appDir);

// Extracts every entry of the archive into `dataDir` (overwriting). Throws KvError.
void UnpackDictionaryArchive(const QString& archive, const QString& dataDir);

// For every entry of the archive that is one of DictTables: extracts its mask when the file is
// missing in `dataDir`, differs from the entry in time (at the archive's two-second resolution) or
// size, or holds rows the program changed. Returns the upper-cased names of the tables extracted.
// Without an archive nothing is extracted.
QSet<QString> UpdateDictionaries(TdmData& dm, const QString& archive, const QString& dataDir);

// Loads into the database every dictionary table whose file is in `dataDir` and whose rows are not
// there as that file holds them (first load, a changed file, a table extracted now, a DictTables
// table changed by the program). The tables are the archive's tables, the region table and
// DictTables. A table the program creates itself is never loaded from a file. Returns the tables
// loaded.
QStringList LoadDictionaries(TdmData& dm, const QString& archive, const QString& dataDir, const QSet<QString>& extracted);

// Loads one Paradox table file into the database table of the same name, all rows in one
// transaction, and records it in the catalogue.
void LoadDictionaryTable(TdmData& dm, const QString& paradoxPath);

// Whether the program changed the rows of a loaded dictionary table since its load.
bool DictionaryRowsChanged(TdmData& dm, const QString& table);

} // namespace kv::core
