#include "requests/gates.h"

#include "core/listqueries.h"

namespace kv::requests {

namespace {
SignerGate* g_signer = nullptr;
RequisitesEditor* g_requisites = nullptr;
AnketaEditor* g_anketa = nullptr;
NewPackNumberSource g_newPack = nullptr;
} // namespace

void SetSignerGate(SignerGate* gate) { g_signer = gate; }
SignerGate* GetSignerGate() { return g_signer; }
void SetRequisitesEditor(RequisitesEditor* editor) { g_requisites = editor; }
RequisitesEditor* GetRequisitesEditor() { return g_requisites; }
void SetAnketaEditor(AnketaEditor* editor) { g_anketa = editor; }
AnketaEditor* GetAnketaEditor() { return g_anketa; }
void SetNewPackNumberSource(NewPackNumberSource source) { g_newPack = source; }

int NewPackNumber() {
    if (g_newPack) return g_newPack();
    // While the data path window is open it knows the number.
    if (auto* lists = kv::core::GetDataPathLists()) return lists->NewPackNumber();
    return 0;
}

} // namespace kv::requests
