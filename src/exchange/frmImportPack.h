#pragma once
// The package import window: the received package's sender, its main operator and the operator
// who sent it, its number and time, its institutions, request versions and questionnaires with
// photos; the authorisation of a new node and "Прийняти пакет", which runs the merge. Made once
// at start; every close empties IMPORT/WORK.

#include "exchange/packmerge.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace kv::exchange {

class TfmImportPack : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Вміст пакету, що приймається");

    explicit TfmImportPack(QWidget* parent = nullptr);
    ~TfmImportPack() override;

    // Prepares the package in ImportWorkDir and shows the window modally; false when it could not
    // be read (its error shown). The folder's files are deleted in every case.
    bool ShowPackage(const QString& caption);
    // Prepares the package without showing the window (ShowPackage and the tests); throws KvError.
    void Prepare();
    // Closes the package and empties ImportWorkDir.
    void Release();

    // The state of the package shown.
    QString NodeOut, SendAgent, CreatedText, MainAgentId;
    int PackNum = 0;
    bool ImportDone = false;

    void OpenPackRequests();
    void LoadAnketa(const QString& keepAnketaId = {});
    bool CheckAllSigns();
    ReceivedPackage* Package() { return pack_.get(); }

    // The merge's boxes and dialogs (tests put their own).
    std::function<std::unique_ptr<MergeUi>(QWidget*)> makeUi;

    QTabWidget* pages = nullptr;
    QLabel* lblNodeStatus = nullptr;
    QWidget* pnlAutorize = nullptr;
    QPushButton* btnAutorize = nullptr;
    QPlainTextEdit* memNodeProps = nullptr;
    QPlainTextEdit* memMainAgent = nullptr;
    QPlainTextEdit* memSentAgent = nullptr;
    QLabel* lblPackNumber = nullptr;
    QLabel* lblPackTime = nullptr;
    QTableWidget* rxdbgZaklad = nullptr;
    QPlainTextEdit* memZakladProps = nullptr;
    QLabel* lblZaklad = nullptr;
    QTableWidget* rxdbgRequest = nullptr;
    QPlainTextEdit* memRequestProps = nullptr;
    QLabel* lblRequest = nullptr;
    QTableWidget* rxdbgAnketa = nullptr;
    QPlainTextEdit* memAnketaProps = nullptr;
    QLabel* lblAnketa = nullptr;
    QGroupBox* gbPhoto = nullptr;
    QLabel* imgPhoto = nullptr;
    QLabel* labelAnketaTotal = nullptr;
    QLabel* labelRequestTotal = nullptr;
    QCheckBox* checkUncheckSign = nullptr;
    QPushButton* bbtnOk = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void closePackage();
    void showStatus();
    void authorise();
    void accept() override;
    void schoolChanged();
    void requestChanged();
    void anketaChanged();

    std::unique_ptr<ReceivedPackage> pack_;
    int schoolId_ = -1;
    bool following_ = true;
    QByteArray photo_;
};

extern TfmImportPack* fmImportPack;
TfmImportPack& ImportPackWindow();

// The window at start (the long-lived window "TfmImportPack") and the receipt's hand-over.
void RegisterImportPack();

} // namespace kv::exchange
