#include "signergate_dialog.h"

#include "gates.h"

#include "crypto/signing/frmMakeSign.h"

#include <QDialog>
#include <QPushButton>

namespace kv::requests {
namespace {

class SigningDialogGate : public SignerGate {
public:
    bool Execute(const QString& signCaption) override {
        auto* dialog = kv::crypto::fmMakeSign;
        if (!dialog) return false;
        // The sign button names what the operator confirms ("Підтвердити" for an unsigning).
        dialog->btnSign->setText(signCaption);
        return dialog->Execute() == QDialog::Accepted;
    }
    QString AgentId() const override { return kv::crypto::fmMakeSign ? kv::crypto::fmMakeSign->SignAgentId : QString(); }
};

} // namespace

void UseSigningDialogAsSigner() {
    static SigningDialogGate gate;
    SetSignerGate(&gate);
}

} // namespace kv::requests
