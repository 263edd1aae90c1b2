#pragma once
// Taking in a received request package: the unpacked package brought to the current layouts and
// read into a work database beside it (attached to the program's connection as "pkg" while it is
// open), the sender's status and its authorisation, the check of every signature of the package
// against the keys this node holds, and the merge into the program's tables.
//
// The merge asks everything first (already received, the signatures, every request already
// here), then writes in one transaction with no dialog open: a failure leaves the database as it
// was.

#include "platform/db/database.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace kv::core { class TdmData; }
namespace kv::crypto { class TfmMakeSign; }

namespace kv::exchange {

inline const QString kWorkDatabaseFile = QStringLiteral("kvpack.sqlite");
inline const QString kWorkSchema = QStringLiteral("pkg");

enum class SenderStatus { NewNode, Authorised, Known, Own };

// The package unpacked in a folder, opened for the window and the merge.
class ReceivedPackage {
public:
    // Upgrades pAgent, pSign and pAnketa in the folder, reads "Pack.ini", reads the nine package
    // tables into the work database and attaches it; the sender's row gets this node as its parent
    // and the status "1". Throws KvError (a damaged table included).
    ReceivedPackage(kv::core::TdmData& dm, const QString& folder);
    ~ReceivedPackage();

    // Detaches and closes the work database (the destructor does it too).
    void Close();

    kv::core::TdmData& Dm() { return dm_; }
    kv::db::Database& Work() { return work_; }  // the package tables: pNode ... pPack
    const QString& Folder() const { return folder_; }

    QString NodeOut, SendAgent, CreatedText, MainAgentId;
    int PackNum = 0;

    SenderStatus Status() const { return status_; }
    // Looks at the sender again (after the package tables were changed); an authorisation stays.
    void UpdateStatus() {
        if (status_ != SenderStatus::Authorised) status_ = computeStatus();
    }
    // The local operator who authorised the sender in this showing (empty when none).
    const QString& Authoriser() const { return authoriser_; }

    // Whether the sender's row and its main operator's row are in the package.
    bool CanAuthorise();
    // Signs the main operator's current row in the package by the dialog's operator (whose keys
    // are loaded), replacing its signature there. False when a row is missing.
    bool Authorise(kv::crypto::TfmMakeSign& signer);

    // The main operator's current row in pAgent (its SIGN_ID), empty when there is none.
    QString MainAgentSignId();

private:
    void readTables();
    SenderStatus computeStatus();
    kv::core::TdmData& dm_;
    QString folder_;
    kv::db::Database work_;
    bool attached_ = false;
    SenderStatus status_ = SenderStatus::NewNode;
    QString authoriser_;
};

// Deletes every regular file directly in the folder, following no link; sub-folders stay.
void EmptyImportFolder(const QString& folder);

// What the merge shows and asks.
class MergeUi {
public:
    virtual ~MergeUi() = default;
    enum class Answer { Yes, No, YesToAll };
    // The signing dialog with its action captioned `caption`; true with the keys loaded into Signer().
    virtual bool ChooseSigner(const QString& caption) = 0;
    virtual kv::crypto::TfmMakeSign& Signer() = 0;
    virtual void Error(const QString& text) = 0;
    // Yes/No; `error` for the error kind, else a confirmation.
    virtual bool Ask(const QString& text, bool error) = 0;
    // Yes, No and Yes to All (error kind).
    virtual Answer AskAll(const QString& text) = 0;

    virtual void ProgressOpen(const QString&) {}
    virtual void ProgressAction(const QString&, bool /*gauges*/) {}
    virtual void ProgressRequests(int /*position*/, int /*maximum*/) {}
    virtual void ProgressAnketas(int /*position*/, int /*maximum*/) {}
    virtual void ProgressShown(bool) {}
    virtual void ProgressClose() {}
};

// The real boxes, the signing dialog fmMakeSign and TfrmSplash.
class WidgetMergeUi : public MergeUi {
public:
    explicit WidgetMergeUi(QWidget* parent = nullptr);
    ~WidgetMergeUi() override;
    bool ChooseSigner(const QString& caption) override;
    kv::crypto::TfmMakeSign& Signer() override;
    void Error(const QString& text) override;
    bool Ask(const QString& text, bool error) override;
    Answer AskAll(const QString& text) override;
    void ProgressOpen(const QString& caption) override;
    void ProgressAction(const QString& action, bool gauges) override;
    void ProgressRequests(int position, int maximum) override;
    void ProgressAnketas(int position, int maximum) override;
    void ProgressShown(bool shown) override;
    void ProgressClose() override;

private:
    QWidget* parent_;
    struct Progress;
    std::unique_ptr<Progress> progress_;
};

// The sentence a signature whose chain of signers ends at no key of this node gets.
inline const QString kUnknownSignerKey = QStringLiteral(" Ключ підписувача нашому вузлу невідомий.");

// Checks every node, operator and request signature of the package; false after a refusal.
bool CheckAllSigns(ReceivedPackage& pack, MergeUi& ui);

// The receipt text: Node_out, the number and Sent of the package's pPack row, then each
// request version in key order.
QString ReceiptText(ReceivedPackage& pack);

// Runs the merge; true when it completed (ImportDone).
bool MergePackage(ReceivedPackage& pack, MergeUi& ui, bool checkSigns);

// Called before every write of the merge's transaction (tests fail the n-th one).
std::function<void()>& mergeWriteHook();
// Rebuilds the node tree of an open nodes and operators window after a merge; empty while none.
std::function<void()>& nodeTreeRefreshHook();

} // namespace kv::exchange
