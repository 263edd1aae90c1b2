#pragma once
// The tree's operations on data: pasting a copied institution into another district, the
// privilege fix of ID-card questionnaires, and re-signing or checking a signed request version.
// Each works in one transaction and throws KvError with the message to show.

#include "hierarchy/tree/treenode.h"
#include "requests/requestops.h"

#include <QMessageBox>

#include <functional>

namespace kv::hierarchy {

inline const QString kMsgSchoolExists = QStringLiteral("Такий заклад вже існує.");
inline const QString kMsgCheckDone = QStringLiteral("Перевірку закінчено.");

// Whether "Вставити заклад" may paste `copied` under the chosen node.
bool CanPasteSchool(const TTreeNodeRec& chosen, const std::optional<TTreeNodeRec>& copied);

// Inserts a copy of the institution row (`copied`'s number and date) dated `today`, in the chosen
// node's district. False when the source row is gone (nothing written). A row of that number and
// date already there: KvError "Такий заклад вже існує."; another failure: its own KvError.
bool PasteSchool(const TTreeNodeRec& copied, const TTreeNodeRec& chosen, const QDate& today);

// The privilege fix of one request version by its study form ("0" full-time, "1" extramural;
// other forms are left alone). Full-time first copies the current questionnaires into the block.
// One transaction. True when the form was one of the two.
bool FixPrivileges(const kv::requests::VersionKey& block, const QVariant& forma);

// How the re-signing operator is chosen: by default the signing dialog with its button captioned
// "Перепідписати". Tests set their own; empty restores the dialog.
using ResignerChoice = std::function<bool()>;
void SetResignerChoice(ResignerChoice choice);
bool ChooseResigner();

// Signs the version again with the operator chosen last, keeping SIGN_ID and SIGN_DATE: the new
// signature is made first and replaces the old Sign row in one transaction. False when the
// request version or its Sign row is missing (nothing changed).
bool ResignVersion(const kv::requests::VersionKey& block, const QString& signId);

// The signature check of one version against the Sign and Agent tables.
bool CheckVersionSign(const QSqlRecord& requestRow, bool showMessages);

// "Підпис заявки "НЗ: <name>\n\r<caption>" недостовірний! Перепідписати заявку?".
QString BadSignQuestion(const QSqlRecord& requestRow);

// The question of a check over several rows (Yes, No, Abort, Yes to all); tests answer it.
using BadSignAsker = std::function<QMessageBox::StandardButton(const QString& text)>;
void SetBadSignAsker(BadSignAsker asker);
QMessageBox::StandardButton AskBadSign(QWidget* parent, const QString& text);

} // namespace kv::hierarchy
