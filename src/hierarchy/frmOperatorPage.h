#pragma once
// The operator's form: the data tab (document, name, post, birth date, sex) and the key tab (the
// drawing pad, the password twice, the public key, the dates, where the key file goes). It keeps
// the values it started from and marks every caption that differs ("* ") or lacks a value ("? ").
// The first-start wizard shows it as its operator page; the operator dialog reuses it.

#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kv::crypto { class TRandomSensor; class TfmMakeSign; }
namespace kv::requests::filters { class DateBox; }

namespace kv::hierarchy {

class TfrmOperatorPage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmOperatorPage(QWidget* parent = nullptr);

    // The twelve reference values from the controls as they stand; the change check does nothing
    // before this ran.
    void StoreValues();
    // Enables "Згенерувати ключ", sets every mark, then emits changed().
    void CheckChanges();
    // The creation date is set, no tab is marked "?" and one tab is marked "*".
    bool CanFinish() const;

    // The key folder the operator chose: the drive A: folder after its message, or KEY.
    QString ChosenKeyFolder();
    // Seeds the signing dialog's generator from the pad, gives the operator a new AGENT_ID of the
    // node and a key pair written to the folder. False when the key was not made.
    bool GenerateKey(kv::crypto::TfmMakeSign& signer, const QString& nodeId, const QString& folder);

    // Shows an operator row (its whole key in the two boxes), forgets the stored values and clears
    // the passwords and the pad; the row's AGENT_ID and NODE_ID are kept for key generation.
    void LoadAgent(const QSqlRecord& row);
    // A key pair for the loaded operator, written to the folder; the creation date is set only
    // when `setCreated`. False when the key was not made (the key boxes stay).
    bool GenerateKeyFor(kv::crypto::TfmMakeSign& signer, const QString& folder, bool setCreated);

    // The operator row for writing: AGENT_ID, SIGN_ID "Null", NODE_ID, the document, PIB (surname,
    // first name, patronymic joined by code 8; the boxes get their cleaned texts), POST, the birth
    // date, SEX, PUBLIC_KEY, CREATED, EXPIRED, HISTORY "0". The series and number edits get their
    // trimmed (normalised) texts.
    QList<std::pair<QString, QVariant>> AgentRow();
    const QString& AgentId() const { return agentId_; }
    const QString& PublicKey() const { return publicKey_; }

    QTabWidget* tabs = nullptr;
    QWidget* tabData = nullptr;
    QWidget* tabKey = nullptr;
    QGroupBox* gbDoc = nullptr;
    QLabel* lblDocType = nullptr;
    QLabel* lblSeria = nullptr;
    QLabel* lblNumber = nullptr;
    QComboBox* cbDocType = nullptr;
    QLineEdit* edtSeria = nullptr;
    QLineEdit* edtNumber = nullptr;
    QGroupBox* gbPib = nullptr;
    QLabel* lblSurname = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblPatronymic = nullptr;
    QComboBox* LnEdit = nullptr;
    QComboBox* fnEdit = nullptr;
    QComboBox* mnEdit = nullptr;
    QGroupBox* gbPost = nullptr;
    QComboBox* cbPost = nullptr;
    QGroupBox* gbBirthday = nullptr;
    kv::requests::filters::DateBox* edtBirthday = nullptr;
    QGroupBox* gbSex = nullptr;
    QButtonGroup* rgSex = nullptr;
    kv::crypto::TRandomSensor* RandomSensor = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtPassword2 = nullptr;
    QGroupBox* gbPublicKey = nullptr;
    QLineEdit* edtKey1 = nullptr;
    QLineEdit* edtKey2 = nullptr;
    QGroupBox* gbExpired = nullptr;
    QCheckBox* cbExpired = nullptr;
    QLineEdit* edtExpired = nullptr;
    QPushButton* btnGenerate = nullptr;
    QGroupBox* gbCreated = nullptr;
    QLineEdit* edtCreated = nullptr;
    QButtonGroup* rgKeyPlace = nullptr;

signals:
    void changed();
    void generateRequested();

private:
    bool makeKey(kv::crypto::TfmMakeSign& signer, const QString& folder, bool setCreated);
    QStringList currentValues() const;
    int sexIndex() const;

    QStringList storedValues_;
    QString agentId_, publicKey_, nodeId_;
    QDateTime created_;
    bool checking_ = false;
};

} // namespace kv::hierarchy
