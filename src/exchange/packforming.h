#pragma once
// Forming request packages: this node's package being composed turned into a signed, archived
// and encrypted package in EXPORT, stamped as sent with the next number opened; a sent package
// formed again from the node's tables with its first signature; and the check of a sent package.
//
// Forming is all or nothing. One transaction holds the stamps of the package's Pack row, its
// Sign_out row and the row of the next number; it commits only once the archive has passed its
// check and has been encrypted. The volumes are made, checked and encrypted in ExportWorkDir and
// move into EXPORT only then; a failure rolls back and leaves EXPORT as it was.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kv::core { class TdmData; class TfrmSplash; }
namespace kv::crypto { class TfmMakeSign; }

namespace kv::exchange {

// What forming shows and asks: the signing dialog, the password dialog, the progress window, the
// archive check and the result dialog. Message boxes go through the program's message boxes.
class FormingUi {
public:
    virtual ~FormingUi() = default;
    // The signing dialog with its sign button captioned `caption`; true with the operator's keys
    // loaded into Signer().
    virtual bool ChooseSigner(const QString& caption) = 0;
    virtual kv::crypto::TfmMakeSign& Signer() = 0;
    // The package password typed twice; true with the password then given by TakePassword.
    virtual bool AskPassword() = 0;
    virtual QString TakePassword() = 0;

    // The progress window: opened with a caption (empty: its default), an action line with or
    // without the gauges, the request and questionnaire gauges, hidden and shown around boxes.
    virtual void ProgressOpen(const QString&) {}
    virtual void ProgressAction(const QString&, bool /*gauges*/) {}
    virtual void ProgressRequests(int /*position*/, int /*maximum*/) {}
    virtual void ProgressAnketas(int /*position*/, int /*maximum*/) {}
    virtual void ProgressShown(bool) {}
    virtual void ProgressClose() {}

    // The archive check of the main window: 0 good, else its failure code.
    virtual int CheckArchive(const QString& fileName) = 0;
    // The result dialog "Новий пакет".
    virtual void ShowNewPack(int packNumber, const QString& fileName, const QString& location) = 0;
};

// The real dialogs: fmMakeSign, the password dialog, TfrmSplash, CheckPackage and TfmNewPack.
class WidgetFormingUi : public FormingUi {
public:
    explicit WidgetFormingUi(QWidget* parent = nullptr);
    ~WidgetFormingUi() override;
    bool ChooseSigner(const QString& caption) override;
    kv::crypto::TfmMakeSign& Signer() override;
    bool AskPassword() override;
    QString TakePassword() override;
    void ProgressOpen(const QString& caption) override;
    void ProgressAction(const QString& action, bool gauges) override;
    void ProgressRequests(int position, int maximum) override;
    void ProgressAnketas(int position, int maximum) override;
    void ProgressShown(bool shown) override;
    void ProgressClose() override;
    int CheckArchive(const QString& fileName) override;
    void ShowNewPack(int packNumber, const QString& fileName, const QString& location) override;

private:
    QWidget* parent_;
    kv::core::TfrmSplash* progress_ = nullptr;
    kv::core::TfrmSplash* previousSplash_ = nullptr;
};

// What the data path window does around forming; it registers these when it opens.
struct FormingHooks {
    std::function<void(bool enabled)> setWindowEnabled;
    std::function<void(int packNumber)> refreshSentPack;  // the sent-packages list, positioned there
    // After the next number was opened: the new-package tab's caption and its content.
    std::function<void(int newPackNumber)> refreshNewPack;
};
FormingHooks& formingHooks();

// One forming: CreatePack builds the package tables and the archive, FinishPack checks it,
// stamps, encrypts, moves it into EXPORT and reports.
class PackForming {
public:
    PackForming(kv::core::TdmData& dm, FormingUi& ui, QString password);
    ~PackForming();

    // `signOut` empty: a new package; else the Sign_out of the sent package formed again, with its
    // signer `sendAgent` and its stored Sent `created`. True when the archive was written.
    bool CreatePack(int packNum, const QString& signOut, const QString& sendAgent, const QString& created);
    // Called only after CreatePack returned true; true when the package is in EXPORT.
    bool FinishPack();

    const QString& PackFileName() const { return packFileName_; }

private:
    struct State;
    bool createPack(int packNum, const QString& signOut, const QString& sendAgent, const QString& created);
    void discard();
    kv::core::TdmData& dm_;
    FormingUi& ui_;
    QString password_;
    QString packFileName_;
    bool isNewPack_ = true;
    QString packSignOut_;
    int packNum_ = 0;
    std::unique_ptr<State> state_;
};

// The three commands of the data path window.
// "Сформувати пакет": package NewPackNumber.
bool FormNewPack(kv::core::TdmData& dm, FormingUi& ui);
// "Сформувати пакет повторно": the sent package `packNum`.
bool FormSentPack(kv::core::TdmData& dm, FormingUi& ui, int packNum);
// "Перевірка пакета": the archive check of the sent package `packNum`.
void CheckSentPack(FormingUi& ui, int packNum);

// Message texts the forming shows.
inline const QString kMsgPackDestroyed = QStringLiteral("Пакет буде знищено. Необхідно сформувати повторно.");

} // namespace kv::exchange
