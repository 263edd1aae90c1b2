#pragma once
// The start-up integrity pass over the own node's operators and over node signatures: operators
// whose keys are of the old scheme are re-keyed or unsigned, nodes whose signature does not verify
// may be re-signed. Every question offers Yes, No, Cancel, No to All and Yes to All; after an "all"
// answer the phase asks no more. A database error on one row is shown and the pass goes on. However
// it ends, the number of the package being composed is set (read only: no Pack row is appended).

#include <QMessageBox>
#include <QString>

#include <functional>

namespace kv::core { class TdmData; }

namespace kv::hierarchy {

struct IntegrityPassSteps {
    std::function<QMessageBox::StandardButton(const QString& text)> ask;
    std::function<void(const QString& agentId, const QString& signId)> reKey;
    std::function<void(const QString& nodeId, const QString& signId)> reSign;
    // Hides (false) and shows again (true) the start-up progress window around a question or dialog.
    std::function<void(bool shown)> progress;
    std::function<void(const QString& message)> showError;
};

inline QString MsgOutdatedKeys(const QString& pibText) {
    return QStringLiteral("Увага! Подальше використання ключів оператора \r") + pibText + QStringLiteral(" неможливе. Змінити їх ?");
}
inline QString MsgNodeSignInvalid(const QString& nodeName) {
    return QStringLiteral("Увага! Підпис вузла ") + nodeName + QStringLiteral("\r") + QStringLiteral("не відповідає дійсності. Перепідписати ?");
}

void RunIntegrityPass(kv::core::TdmData& dm, const IntegrityPassSteps& steps);

// The pass as the start-up runs it when it creates the operator dialog: the five-button warning,
// the dialog's repair steps, the visible progress window hidden around them.
void RunStartupIntegrityPass(kv::core::TdmData& dm);

} // namespace kv::hierarchy
