#pragma once
// "Редагування реквізитів оператора": the operator's data and, when shown, the key page where a
// new key pair is generated. The dialog edits the row in memory and writes it on OK in one
// transaction: a new operator, an unsigned row in place, or a new version of a signed row (whose
// source then gets History "1"). A key file replaced by a generation is kept aside and put back
// unless the edit is accepted. Created once at start-up, where its creation runs the integrity
// pass (integritypass.h).

#include <QByteArray>
#include <QDialog>
#include <QSqlRecord>

#include <optional>
#include <vector>

class QPushButton;

namespace kv::core { class TdmData; }
namespace kv::crypto { class TfmMakeSign; }

namespace kv::hierarchy {

class TfrmOperatorPage;

class TfmEditAgent : public QDialog {
    Q_OBJECT
public:
    explicit TfmEditAgent(QWidget* parent = nullptr);

    enum class Mode { New, InPlace, NewVersion };
    // Shows the dialog modally on the row; QDialog::Accepted when "Добре" closed it (test
    // SelfSignPending before treating the edit as stored).
    int Edit(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QSqlRecord& row, Mode mode, bool keyPage);

    // The repair steps of the integrity pass.
    void ReKeyAgent(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId, const QString& signId);
    void ReSignNode(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& nodeId, const QString& signId);

    void CheckEnablePost();
    // AGENT_ID + SIGN_ID of the row the last accepted edit stored.
    const QString& StoredKey() const { return storedKey_; }

    bool NewOperator = false;
    bool SelfSignPending = false;

    TfrmOperatorPage* page = nullptr;
    QPushButton* bbtnOk = nullptr;
    QPushButton* bbtnCancel = nullptr;

protected:
    void done(int result) override;

private:
    void onGenerate();
    void onOk();
    void store(const QString& signerRole);
    void keepKeyFileAside(const QString& folder);
    void restoreKeyFiles();

    struct KeptFile {
        QString path;
        std::optional<QByteArray> bytes;  // none: no file was there
    };
    kv::core::TdmData* dm_ = nullptr;
    kv::crypto::TfmMakeSign* signer_ = nullptr;
    QSqlRecord row_;
    Mode mode_ = Mode::InPlace;
    bool generated_ = false;
    std::vector<KeptFile> kept_;
    QString storedKey_;
};

// The dialog of the run.
extern TfmEditAgent* fmEditAgent;
TfmEditAgent& EditAgentDialog();

} // namespace kv::hierarchy
