#pragma once
// The signing dialog "Підписування даних": the one way to obtain a signing operator. Execute lets
// the user choose an operator of the current node, finds that operator's key file in the KEY
// folder or on the diskette, asks for its password and, at the first signing of a run, for 25
// drawn lines that seed the key generator. On OK russMain holds the operator's keys and SignAgentId
// the operator. The dialog also makes key pairs and writes key files (GenerateKey) and tells
// whether an operator's stored key is of the current kind (CheckAgentKey). Created at start-up,
// it lives until the program ends.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

#include "crypto/component/Cryptography.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kv::crypto {

class TRandomSensor;

inline constexpr int kSignFormHeightWithPad = 356;
inline constexpr int kSignFormHeight = 289;

class TfmMakeSign : public QDialog {
  Q_OBJECT

 public:
  explicit TfmMakeSign(QWidget* parent = nullptr);
  ~TfmMakeSign() override;

  // QDialog::Accepted when an operator was chosen and its password confirmed, else Rejected. With
  // a kept password and the operator asked for being the one whose key is loaded, the dialog is not
  // shown: the kept password is checked again against that key file.
  int Execute();

  // A new key pair in russMain written to the operator's key file in the folder; publicKey gets y.
  // False after "Ошибка шифрования закрытого ключа" (no file written). KvError when the key file
  // cannot be created or belongs to another operator.
  bool GenerateKey(const QString& name, const QString& agentId, const QString& password, const QString& folder,
                   QString& publicKey);
  // SignAgentId = the text's first 12 characters; whether that operator's current row exists with
  // a public key of at least 256 characters.
  bool CheckAgentKey(const QString& operatorText);
  // The key file's full name in the folder (made with its parents unless it is the drive A:
  // folder). For writing a missing file is created empty. KvError when it does not exist then.
  void GetKeyFileName(const QString& agentId, const QString& folder, QString& fileName, bool forWriting);
  // Decrypts the key file's secret key with the password into russMain and checks it against the
  // file's HASH (or, without one, its PUBLIC_KEY). The secret key is emptied when the check fails.
  bool DoCheckPassword(const QStringList& keyLines, const QString& password);

  // Drops the kept password and key lines when the key file they came from (or any key file of
  // their operator) has just been written: they would open the keys replaced.
  void DropKeptKeyIf(const QString& agentId, const QString& keyFile);

  // The password key of the last password check.
  const std::string& PasswordKey() const { return passwordKey_; }

  TCrypto* russMain = nullptr;
  QString SignAgentId;
  uint8_t AgentGroups = 3;
  std::optional<QString> PresetAgent;  // AGENT_ID followed by SIGN_ID

  QStackedWidget* nbMakeSign = nullptr;
  QWidget* pageAgent = nullptr;
  QWidget* pageKey = nullptr;
  QTreeWidget* SignAgentTreeView = nullptr;
  QLineEdit* SKeyFileEdit = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnNext = nullptr;
  QLabel* SignAgentLabel = nullptr;
  QPlainTextEdit* memKeyInfo = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* checkSavePass = nullptr;
  QPushButton* btnSign = nullptr;
  QPushButton* btnVidmova = nullptr;
  QLabel* lblDraw = nullptr;
  QWidget* panelSensor = nullptr;
  TRandomSensor* RandomSensor = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildAgentPage();
  void BuildKeyPage();
  void FillTree();
  void OnSelectionChange();
  void OnNext();
  void OnPageChange();
  void UpdateSignButton();
  void OnSign();
  bool KeptOperatorAsked();
  QString SelectedKey() const;

  std::string passwordKey_;
  QStringList keyLines_;     // the key file loaded last
  QString keptAgentId_;      // whose key the kept password opens
  QString keptPublicKey_;
  QStringList keptKeyLines_;  // the kept operator's key file lines; other operators' never replace them
  QString keyFile_;          // where keyLines_ came from
  bool padShown_ = false;
};

// The dialog of the run, made by the start-up.
extern TfmMakeSign* fmMakeSign;

// The password kept for the rest of the run; ClearSessionPassword wipes it.
const QString& SessionPassword();
void KeepSessionPassword(const QString& password);  // wipes the one kept before
void ClearSessionPassword();

// Every signing dialog forgets a kept password that opened the operator's keys just replaced.
void ForgetKeptPassword(const QString& agentId, const QString& keyFile);

// Registers the dialog's creation (start-up step 6) and its end with the start-up.
void RegisterSigningDialog();

inline const QString kMsgWrongPassword = QStringLiteral("Введено невірний пароль");
inline const QString kMsgSecretDecryptFailed = QStringLiteral("Помилка дешифрування таємного ключа");
inline const QString kMsgSecretEncryptFailed = QStringLiteral("Ошибка шифрования закрытого ключа");
inline const QString kMsgAgentNotFound = QStringLiteral("Оператора не знайдено!");
inline const QString kMsgOldKey =
    QStringLiteral("Увага! Подальше використання ключів цього оператора\rнеможливе. Необхідно змінити їх.");

}  // namespace kv::crypto
