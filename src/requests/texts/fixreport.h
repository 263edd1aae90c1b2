#pragma once
// The version-history repair. A questionnaire is suspicious when it has more than two versions in
// its request and a later version's name, sex or distinction differs from the first one. The
// search of one district fills the work table FixReport (made anew by every search); the
// operator then makes an older version current again in the request's open change block.

#include "platform/db/fielddef.h"

#include <QList>
#include <QSqlRecord>
#include <QString>

namespace kv::core { class TfrmSplash; }

namespace kv::requests::texts {

inline const QString kFixTable = QStringLiteral("FixReport");
inline const QString kRegionalSchools = QStringLiteral("Навчальні заклади обласного підпорядкування");

kv::db::TableDef FixReportDef();

struct FixDistrict {
    QString id;    // empty: institutions without a district
    QString name;
};
// Districts of current institutions whose requests have more than 2 rows, by name.
QList<FixDistrict> FixDistricts();
QString DistrictCaption(const FixDistrict& d);

// Drops FixReport when it exists and creates it again, empty.
void RecreateFixReport();
// Appends the suspicious questionnaires of the district's institutions to FixReport; the number
// appended. `progress` (may be null) shows the district and the two gauges.
int SearchDistrict(const FixDistrict& district, kv::core::TfrmSplash* progress);

// The district's current institutions that have rows in FixReport (School_ID, NName), by name.
QList<QSqlRecord> FixSchools(const FixDistrict& district);
// The FixReport rows of an institution with their request's document type (Short_name, Okr), by
// request and name.
QList<QSqlRecord> FixAnketas(int schoolId);
// Every version of the questionnaire that has its request version, newest first.
QList<QSqlRecord> AnketaHistory(const QString& requestId, const QString& anketaId);

// Makes sure the request has an open change block, deciding on its last block: a new block when
// it was signed elsewhere or sent, else out of the package and unsigned, or unsigned; unsigning
// goes through the signing dialog. False when no open block results (the dialog was cancelled).
bool PrepareFixBlock(const QString& requestId);
// Copies history row `version` into the request's open block as the current version of the
// questionnaire of FixReport row `fix`. Throws KvError when no open block could be had.
void MakeVersionCurrent(const QSqlRecord& fix, const QSqlRecord& version);

} // namespace kv::requests::texts
