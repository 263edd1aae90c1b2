#pragma once
// Signing a signed request version again with the operator chosen last in the signing dialog.
// The version keeps its signature's SIGN_ID and SIGN_DATE: the new signature is made first, then
// it replaces the old Sign row in one transaction; when signing fails the old row stays.

#include "requests/requestops.h"

#include <QString>

namespace kv::crypto::records {

// `versionTag`: the PROGRAM_VERSION the new row carries (empty: this program's). False when the
// request version or its Sign row is missing (nothing changed).
bool ResignVersion(const kv::requests::VersionKey& block, const QString& signId, const QString& versionTag);

// The PROGRAM_VERSION the Sign row `signId` carries now (empty when there is no such row).
QString KeptProgramVersion(const QString& signId);

} // namespace kv::crypto::records
