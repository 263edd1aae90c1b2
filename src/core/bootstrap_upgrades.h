#pragma once
// Old table layouts brought up to date: the operator table (memo key, History), the signature
// table (PROGRAM_VERSION of 6), the questionnaire table (HostelNumber of 50) and the request
// table (Qual_Name of 250).
//
// The database name is the program's database ("KVELOR", any case) or a folder of Paradox tables,
// the folder a received package was unpacked into ("pAgent", "pSign", "pAnketa"). In the program's
// database a rebuilt table gets the program's layout in one transaction; a Paradox table is written
// anew by the Paradox layer under its own name with its index and memo files, the new files built
// in the same folder and put in place only when whole.

#include <QString>

namespace kv::core {

class TdmData;

inline const QString kDatabaseAlias = QStringLiteral("KVELOR");
bool IsProgramDatabase(const QString& databaseName);

// Each returns true when it rebuilt the table. Throws KvError.
bool UpgradeAgentTable(TdmData& dm, const QString& databaseName, const QString& tableName);
bool UpgradeSignTable(TdmData& dm, const QString& databaseName, const QString& tableName);
bool UpgradeAnketaTable(TdmData& dm, const QString& databaseName, const QString& tableName);
// The program's database only.
bool UpgradeQualNameField(TdmData& dm, const QString& databaseName, const QString& tableName);

} // namespace kv::core
