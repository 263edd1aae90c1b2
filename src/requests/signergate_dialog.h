#pragma once
// The request operations obtain their signing operator from the program's signing dialog.

namespace kv::requests {

// Makes the signing dialog the signer of the request operations (called at start-up, after the
// dialog exists).
void UseSigningDialogAsSigner();

} // namespace kv::requests
