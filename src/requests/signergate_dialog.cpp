#include "signergate_dialog.h"

#include "gates.h"

#include "crypto/signing/frmMakeSign.h"

#include <QDialog>

namespace kv::requests {
namespace {

class SigningDialogGate : public SignerGate {
public:
    bool Execute(const QString& /*signCaption: the dialog keeps its own caption*/) override {
        auto* dialog = kv::crypto::fmMakeSign;
        return dialog && dialog->Execute() == QDialog::Accepted;
    }
    QString AgentId() const override { return kv::crypto::fmMakeSign ? kv::crypto::fmMakeSign->SignAgentId : QString(); }
};

} // namespace

void UseSigningDialogAsSigner() {
    static SigningDialogGate gate;
    SetSignerGate(&gate);
}

} // namespace kv::requests
