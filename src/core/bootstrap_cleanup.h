#pragma once
// The start-up's passes over whole tables: the institutions brought in line with the state
// registry, dangling references cleared, empty codes filled. Each is a few set statements in one
// transaction.
//
// A signed version (its request row has a Sign_id with a Sign row) keeps every field its signed
// text covers: the faculty of a signed request version and the payment and distinction codes of
// the questionnaires of a signed block are left as they are, or their signatures would break.

namespace kv::core {

class TdmData;

// Deletes the institutions and registry rows whose History is set and not "0" (an empty History
// stays), then copies the 21 fields after School_id from the registry into every current
// institution that the registry has. A current institution stays current. Nothing when the
// institution table does not exist yet; a missing registry table is an error.
void SyncSchools(TdmData& dm);

// Requests whose faculty no longer exists lose their Faculty_id (signed versions aside); package
// contents whose request version is gone are deleted.
void CleanOrphans(TdmData& dm);

// Empty Payment and Dp_class of questionnaires become "0" (those of signed blocks aside).
void FillNullDefaults(TdmData& dm);

} // namespace kv::core
