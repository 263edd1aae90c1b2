/*
 * Puts the institution filter, the node wizard and the registry import into the hooks of kv::core,
 * through which the first start calls them.
 */
#include "hierarchy/firststart.h"

#include "core/bootstrap.h"
#include "core/mytypes.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/frmImportZaklad.h"
#include "hierarchy/frmInitNode.h"
#include "hierarchy/frmSearchZaklad.h"
#include "platform/system/error.h"

namespace kv::hierarchy {

bool RunNodeWizard(kv::core::TdmData& dm, QList<std::pair<QString, QVariant>>& node) {
    // The wizard takes the signing window by reference, so a null pointer has to be stopped before
    // it is dereferenced below.
    if (!kv::crypto::fmMakeSign) throw KvError(QStringLiteral("Не створено вікно підписування даних"));
    TfmInitNode wizard(dm, *kv::crypto::fmMakeSign, node);
    return wizard.exec() == QDialog::Accepted;
}

void RegisterFirstStart() {
    kv::core::schoolFilterDialogHook() = [](kv::core::TdmData&) { CreateSearchZaklad(); };
    auto& hooks = kv::core::firstStartHooks();
    hooks.runNodeWizard = RunNodeWizard;
    hooks.runSchoolImport = RunSchoolImport;
}

} // namespace kv::hierarchy
