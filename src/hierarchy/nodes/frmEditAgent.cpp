/*
 * Runs an operator edit from showing the row to storing it, signed or unsigned. Edit resets the
 * state of the showing and runs the dialog; onGenerate saves the old key file before a new one is
 * made; onOk decides who signs, and store does the writing. Accepting and rejecting both end in
 * done, which puts the key files back unless the edit was accepted with its signing finished.
 * SelfSignPending links these last steps: it stays set when the main operator's own signing was
 * not completed, so Accepted alone does not mean that the row was stored.
 */
#include "hierarchy/nodes/frmEditAgent.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/records/record_signs.h"
#include "crypto/signing/frmMakeSign.h"
#include "crypto/signing/key_file.h"
#include "hierarchy/frmOperatorPage.h"
#include "hierarchy/nodes/nodeops.h"
#include "hierarchy/nodes/nodeversions.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "requests/window/pibnames.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::hierarchy {

TfmEditAgent* fmEditAgent = nullptr;

TfmEditAgent& EditAgentDialog() {
    if (!fmEditAgent) fmEditAgent = new TfmEditAgent;
    return *fmEditAgent;
}

namespace {
const QString kMsgNoMainOperator =
    QStringLiteral("На даному вузлі ще не задано головного оператора.\rЗробити цього оператора головним?");

bool marked(const QString& caption, QChar mark) { return caption.startsWith(mark); }

QString nodeAdminOf(kv::db::Database& db, const QString& nodeId) {
    // Only versions with History '0' count, and among several the lowest Sign_id decides. An empty
    // result means that there is no such row or that it names no operator.
    QSqlQuery q = db.exec(QStringLiteral("select Node_admin from Node where Node_Id=:n and History='0' order by Sign_id limit 1"),
                          {{QStringLiteral("n"), nodeId}});
    return q.next() ? q.value(0).toString() : QString();
}
} // namespace

TfmEditAgent::TfmEditAgent(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmEditAgent"));
    setWindowTitle(QStringLiteral("Редагування реквізитів оператора"));
    page = new TfrmOperatorPage(this);
    bbtnOk = new QPushButton(QStringLiteral("Добре"), this);
    bbtnOk->setObjectName(QStringLiteral("bbtnOk"));
    bbtnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbtnOk);
    buttons->addWidget(bbtnCancel);
    layout->addLayout(buttons);
    connect(page, &TfrmOperatorPage::changed, this, [this] {
        // OK needs no tab marked '?' and at least one marked '*'. With '*' on the first tab and
        // '?' on the second it stays off; with '*' and an unmarked caption it comes on.
        bbtnOk->setEnabled(!marked(page->tabs->tabText(0), '?') && !marked(page->tabs->tabText(1), '?') &&
                           (marked(page->tabs->tabText(0), '*') || marked(page->tabs->tabText(1), '*')));
    });
    connect(page, &TfrmOperatorPage::generateRequested, this, &TfmEditAgent::onGenerate);
    connect(bbtnOk, &QPushButton::clicked, this, &TfmEditAgent::onOk);
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    bbtnOk->setEnabled(false);
}

void TfmEditAgent::CheckEnablePost() { page->CheckChanges(); }

int TfmEditAgent::Edit(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QSqlRecord& row, Mode mode, bool keyPage) {
    dm_ = &dm;
    signer_ = &signer;
    row_ = row;
    mode_ = mode;
    // The dialog object is reused, so what an earlier showing left must go: an old generated_
    // would let onOk skip the signing prompt, and an old storedKey_ would look like a stored row
    // after a cancel.
    generated_ = false;
    kept_.clear();
    storedKey_.clear();
    page->LoadAgent(row);
    page->tabs->setTabVisible(1, keyPage);
    page->StoreValues();
    SelfSignPending = false;
    const int result = exec();
    NewOperator = false;
    return result;
}

void TfmEditAgent::keepKeyFileAside(const QString& folder) {
    const QString agentId = row_.value(QStringLiteral("AGENT_ID")).toString();
    const QString dir = kv::sys::toSlashes(folder);
    QString path = kv::sys::findFileNoCase(dir, kv::crypto::KeyFileName(agentId));
    if (path.isEmpty()) path = kv::sys::joinPath(dir, kv::crypto::KeyFileName(agentId));
    // After one generation the file in this folder holds a generated key, not the original, so a
    // path already kept is not read again.
    for (const KeptFile& k : kept_)
        if (k.path == path) return;  // the first one of this showing is the one to put back
    KeptFile kept{path, std::nullopt};
    QFile f(path);
    if (f.exists()) {
        // An existing file that cannot be read stops the generation here, before it could be
        // overwritten without a copy.
        if (!f.open(QIODevice::ReadOnly)) throw KvError(QStringLiteral("Помилка читання файлу %1").arg(QDir::toNativeSeparators(path)));
        kept.bytes = f.readAll();
    }
    kept_.push_back(std::move(kept));
}

void TfmEditAgent::restoreKeyFiles() {
    const QString agentId = row_.value(QStringLiteral("AGENT_ID")).toString();
    for (const KeptFile& k : kept_) {
        if (!k.bytes) {
            QFile::remove(k.path);
        } else {
            QFile f(k.path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                // Access is narrowed to the owner before the key bytes are written.
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                f.write(*k.bytes);
            }
        }
        kv::crypto::ForgetKeptPassword(agentId, k.path);
    }
    kept_.clear();
}

void TfmEditAgent::onGenerate() {
    if (!signer_) return;
    try {
        const QString folder = page->ChosenKeyFolder();
        keepKeyFileAside(folder);
        if (page->GenerateKeyFor(*signer_, folder, NewOperator)) generated_ = true;
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
    }
    CheckEnablePost();
}

void TfmEditAgent::done(int result) {
    // When the self-signing prompt is declined, onOk still accepts although nothing was stored. A
    // newly generated key file would then not match the operator's row in the database, so it is
    // undone just as on a cancel.
    if (result != QDialog::Accepted || SelfSignPending) restoreKeyFiles();
    kept_.clear();
    QDialog::done(result);
}

// Writes the edited row as the mode says, then signs it when `how` asks: "main" makes him the
// node's main operator, "self" the main operator signs himself. One transaction.
void TfmEditAgent::store(const QString& how) {
    auto& db = dm_->dbKVELOR;
    const QString agentId = row_.value(QStringLiteral("AGENT_ID")).toString();
    const QString sourceSign = row_.value(QStringLiteral("SIGN_ID")).toString();
    kv::db::FieldValues all = page->AgentRow();
    static const QStringList edited{QStringLiteral("POST"),           QStringLiteral("SEX"),          QStringLiteral("BIRTHDAY"),
                                    QStringLiteral("PIB"),            QStringLiteral("PERS_DOC_TYPE"), QStringLiteral("PERS_DOC_SERIA"),
                                    QStringLiteral("PERS_DOC_NUM"),   QStringLiteral("PUBLIC_KEY"),   QStringLiteral("CREATED")};
    kv::db::FieldValues values;
    for (auto [f, v] : all) {
        if (!edited.contains(f)) continue;
        // Invalid dates and empty texts become null values, so a cleared field is not stored as an
        // empty string.
        if (v.typeId() == QMetaType::QDateTime && !v.toDateTime().isValid()) v = QVariant();
        if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) v = QVariant();
        values.append({f, v});
    }
    const QStringList key{QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID")};
    kv::db::Transaction tx(db);
    if (mode_ == Mode::New) {
        kv::db::FieldValues row{{QStringLiteral("AGENT_ID"), agentId},
                                {QStringLiteral("SIGN_ID"), kUnsignedSignId},
                                {QStringLiteral("NODE_ID"), row_.value(QStringLiteral("NODE_ID"))},
                                {QStringLiteral("HISTORY"), QStringLiteral("0")}};
        row.append(values);
        dm_->tblAgent.insert(row);
    } else {
        // For a new version, AppendUnsignedVersion first adds the unsigned row that the update
        // below fills with the edited fields. InPlace goes straight to the update, so its row must
        // already carry kUnsignedSignId.
        if (mode_ == Mode::NewVersion && !AppendUnsignedVersion(db, AgentVersions(), agentId, sourceSign))
            throw KvError(kv::crypto::records::kMsgAgentNotInDb);
        dm_->tblAgent.update(values, key, {agentId, kUnsignedSignId});
    }
    QString signId = kUnsignedSignId;
    if (!how.isEmpty()) {
        // Signing comes after the edited values are written, so it covers the final row. It also
        // gives the new sign id, which replaces kUnsignedSignId in storedKey_.
        signId = SignAgentInPlace(*dm_, *signer_, agentId, kUnsignedSignId);
        if (signId.isEmpty()) throw KvError(kv::crypto::records::kMsgAgentNotInDb);
        if (how == QLatin1String("main")) SetNodeAdmin(*dm_, *signer_, agentId);
    }
    // The source row becomes history inside the same transaction, so a failure leaves it as the
    // current version.
    if (mode_ == Mode::NewVersion)
        dm_->tblAgent.update({{QStringLiteral("HISTORY"), QStringLiteral("1")}}, key, {agentId, sourceSign});
    tx.commit();
    // Set after the commit, so a failed store does not leave the global naming an operator who was
    // not saved as main.
    if (how == QLatin1String("main")) kv::core::NodeAdmin = agentId;
    storedKey_ = agentId + signId;
}

void TfmEditAgent::onOk() {
    if (!dm_ || !signer_) return;
    const QString agentId = row_.value(QStringLiteral("AGENT_ID")).toString();
    const QString nodeId = row_.value(QStringLiteral("NODE_ID")).toString();
    try {
        // This case is tested first, so an operator who already equals NodeAdmin still gets the
        // question when the current node's row names nobody.
        if (nodeAdminOf(dm_->dbKVELOR, nodeId).isEmpty() && nodeId == kv::core::CurrentNodeId) {
            if (kv::sys::askYesNo(this, kMsgNoMainOperator)) {
                // He signs with the keys made in this showing, else through the dialog offering him alone.
                if (generated_) {
                    signer_->SignAgentId = agentId;
                } else {
                    signer_->btnSign->setText(QStringLiteral("Підписати"));
                    signer_->PresetAgent = agentId + row_.value(QStringLiteral("SIGN_ID")).toString();
                    // A declined prompt leaves the edit dialog open with nothing written.
                    if (!PromptSigner(*signer_, SignPrompt::Execute)) return;
                }
                store(QStringLiteral("main"));
            } else {
                store(QString());
            }
        } else if (agentId == kv::core::NodeAdmin) {
            if (!page->tabs->isTabVisible(1)) kv::core::CheckAgentKeyLength = true;
            else kv::core::CheckAgentKeyLength = false;  // his stored key may still be of the old kind
            signer_->AgentGroups = 1;
            signer_->btnSign->setText(QStringLiteral("Підписати"));
            // Set before the prompt and cleared only after store succeeds. If the prompt is
            // declined, the flow still reaches accept() with the flag on, which tells done and the
            // caller that nothing was stored.
            SelfSignPending = true;
            const bool ok = PromptSigner(*signer_, SignPrompt::Shown);
            kv::core::CheckAgentKeyLength = true;
            if (ok) {
                store(QStringLiteral("self"));
                SelfSignPending = false;
            }
        } else {
            store(QString());
        }
    } catch (const KvError& e) {
        // An exception from the prompt skips the reset above, so the key length check is switched
        // back on here too. The dialog then stays open for another try.
        kv::core::CheckAgentKeyLength = true;
        kv::sys::showError(this, e.message());
        return;
    }
    accept();
}

} // namespace kv::hierarchy

namespace kv::hierarchy {

void TfmEditAgent::ReKeyAgent(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId, const QString& signId) {
    const auto row = dm.tblAgent.locate({QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID")}, {agentId, signId});
    if (!row) return;
    signer.SignAgentId = agentId;
    Edit(dm, signer, *row, Mode::NewVersion, true);
}

void TfmEditAgent::ReSignNode(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& nodeId, const QString& signId) {
    signer.btnSign->setText(QStringLiteral("Підписати"));
    if (!PromptSigner(signer, SignPrompt::Execute)) return;
    // The check comes after the prompt, so a call with an empty id still lets the user choose a
    // signer but signs no node.
    if (nodeId.isEmpty() || signId.isEmpty()) return;
    SignNodeInPlace(dm, signer, nodeId, signId);
}

} // namespace kv::hierarchy
