// The signing dialog's form and its steps: choosing the operator, finding the key file, the
// password and the drawing.

#include "crypto/signing/frmMakeSign.h"

#include "core/util.h"
#include "crypto/component/secure_wipe.h"
#include "crypto/signing/agent_source.h"
#include "crypto/signing/key_file.h"
#include "crypto/signing/key_folders.h"
#include "crypto/signing/node_agents.h"
#include "crypto/ui/RndSensor.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>

namespace kv::crypto {
namespace {

constexpr int kFormWidth = 470;

QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w) {
  auto* l = new QLabel(text, parent);
  // Never narrower or lower than the text in the window's font.
  l->setGeometry(x, y, std::max(w, l->fontMetrics().horizontalAdvance(text) + 2), std::max(16, l->sizeHint().height()));
  return l;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(x, y, 100, 27);
  return b;
}

// The existing key file of that name in the folder, whatever the case of its name.
QString FindKeyFile(const QString& folder, const QString& name) {
  const QString path = sys::findFileNoCase(folder, name);
  return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

TfmMakeSign* fmMakeSign = nullptr;

namespace {
QList<TfmMakeSign*>& LiveDialogs() {
  static QList<TfmMakeSign*> dialogs;
  return dialogs;
}
}  // namespace

void ForgetKeptPassword(const QString& agentId, const QString& keyFile) {
  for (TfmMakeSign* d : LiveDialogs()) d->DropKeptKeyIf(agentId, keyFile);
}

void TfmMakeSign::DropKeptKeyIf(const QString& agentId, const QString& keyFile) {
  const bool sameFile = !keyFile_.isEmpty() && QFileInfo(keyFile_).absoluteFilePath() == QFileInfo(keyFile).absoluteFilePath();
  if (!sameFile && (keptAgentId_.isEmpty() || keptAgentId_ != agentId.left(12))) return;
  if (!keptAgentId_.isEmpty()) ClearSessionPassword();
  keptAgentId_.clear();
  keptPublicKey_.clear();
  keptKeyLines_.clear();
  keyLines_.clear();
  keyFile_.clear();
}

TfmMakeSign::TfmMakeSign(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmMakeSign"));
  setWindowTitle(QStringLiteral("Підписування даних"));
  setModal(true);
  LiveDialogs().append(this);
  russMain = new TCrypto(this);
  russMain->setObjectName(QStringLiteral("russMain"));
  nbMakeSign = new QStackedWidget(this);
  nbMakeSign->setObjectName(QStringLiteral("nbMakeSign"));
  nbMakeSign->setGeometry(0, 0, kFormWidth, kSignFormHeightWithPad);
  BuildAgentPage();
  BuildKeyPage();
  connect(nbMakeSign, &QStackedWidget::currentChanged, this, [this] { OnPageChange(); });
  setFixedSize(kFormWidth, kSignFormHeight);
  OnPageChange();
}

TfmMakeSign::~TfmMakeSign() {
  Wipe(passwordKey_);
  LiveDialogs().removeAll(this);
  if (fmMakeSign == this) fmMakeSign = nullptr;
}

void TfmMakeSign::BuildAgentPage() {
  pageAgent = new QWidget;
  pageAgent->setObjectName(QStringLiteral("Agent"));
  Label(pageAgent, QStringLiteral("Вкажіть оператора, від імені якого здійснюється підпис:"), 8, 8, 450);
  SignAgentTreeView = new QTreeWidget(pageAgent);
  SignAgentTreeView->setObjectName(QStringLiteral("SignAgentTreeView"));
  SignAgentTreeView->setHeaderHidden(true);
  SignAgentTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SignAgentTreeView->setGeometry(8, 28, 454, 150);
  // The key-file label wraps to as many lines as its text needs; the list above gives up the room.
  QLabel* keyFileLabel =
      Label(pageAgent, QStringLiteral("Файл з секретним ключем оператора (необхідно вставити відповідну дискету):"), 8,
            186, 454);
  keyFileLabel->setWordWrap(true);
  const int keyFileLabelHeight = keyFileLabel->heightForWidth(454);
  keyFileLabel->setGeometry(8, 204 - keyFileLabelHeight, 454, keyFileLabelHeight);
  SignAgentTreeView->setFixedHeight(std::min(150, 204 - keyFileLabelHeight - 4 - 28));
  SKeyFileEdit = new QLineEdit(pageAgent);
  SKeyFileEdit->setObjectName(QStringLiteral("SKeyFileEdit"));
  SKeyFileEdit->setReadOnly(true);
  SKeyFileEdit->setGeometry(8, 206, 454, 22);
  btnCancel = Button(pageAgent, "btnCancel", QStringLiteral("Відмова"), 254, 244);
  btnNext = Button(pageAgent, "btnNext", QStringLiteral("Далі >"), 362, 244);
  btnNext->setEnabled(false);
  nbMakeSign->addWidget(pageAgent);

  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnNext, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(SignAgentTreeView, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChange(); });
  connect(SignAgentTreeView, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnNext->isEnabled()) OnNext();
  });
}

void TfmMakeSign::BuildKeyPage() {
  pageKey = new QWidget;
  pageKey->setObjectName(QStringLiteral("Key"));
  QLabel* agentCaption = Label(pageKey, QStringLiteral("Оператор, який здійснює підпис:"), 8, 8, 200);
  const int agentX = agentCaption->geometry().right() + 4;
  SignAgentLabel = Label(pageKey, QString(), agentX, 8, 462 - agentX);
  SignAgentLabel->setObjectName(QStringLiteral("SignAgentLabel"));
  Label(pageKey, QStringLiteral("Секретний ключ оператора:"), 8, 30, 300);
  memKeyInfo = new QPlainTextEdit(pageKey);
  memKeyInfo->setObjectName(QStringLiteral("memKeyInfo"));
  memKeyInfo->setReadOnly(true);
  memKeyInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memKeyInfo->setGeometry(8, 48, 454, 110);
  Label(pageKey, QStringLiteral("Введіть пароль:"), 8, 168, 110);
  edtPassword = new QLineEdit(pageKey);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
  edtPassword->setGeometry(120, 165, 342, 22);
  checkSavePass = new QCheckBox(QStringLiteral(" Використовувати цей пароль протягом поточного сеансу"), pageKey);
  checkSavePass->setObjectName(QStringLiteral("checkSavePass"));
  checkSavePass->setGeometry(8, 194, 454, 20);
  btnSign = Button(pageKey, "btnSign", QStringLiteral("Підписати"), 254, 222);
  btnSign->setEnabled(false);
  btnVidmova = Button(pageKey, "btnVidmova", QStringLiteral("Відмова"), 362, 222);
  lblDraw = Label(pageKey, QStringLiteral("Намалювати тут :"), 8, 262, 200);
  panelSensor = new QWidget(pageKey);
  panelSensor->setObjectName(QStringLiteral("panelSensor"));
  panelSensor->setGeometry(8, 280, 454, 70);
  RandomSensor = new TRandomSensor(panelSensor);
  RandomSensor->setObjectName(QStringLiteral("RandomSensor"));
  RandomSensor->setToolTip(QStringLiteral("Накресліть 25 ліній"));
  RandomSensor->setGeometry(0, 0, 454, 70);
  nbMakeSign->addWidget(pageKey);

  connect(btnVidmova, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnSign, &QPushButton::clicked, this, [this] { OnSign(); });
  connect(edtPassword, &QLineEdit::textChanged, this, [this] { UpdateSignButton(); });
  connect(RandomSensor, &TRandomSensor::OnStateChange, this, [this] { UpdateSignButton(); });
}

QString TfmMakeSign::SelectedKey() const { return ItemKey(SignAgentTreeView->currentItem()); }

void TfmMakeSign::showEvent(QShowEvent* event) {
  nbMakeSign->setCurrentWidget(pageAgent);
  edtPassword->clear();
  RandomSensor->Clear();
  FillTree();
  OnPageChange();
  QDialog::showEvent(event);
}

void TfmMakeSign::hideEvent(QHideEvent* event) {
  edtPassword->clear();
  AgentGroups = 3;
  PresetAgent.reset();
  QDialog::hideEvent(event);
}

void TfmMakeSign::FillTree() {
  SignAgentTreeView->clear();
  if (!PresetAgent) {
    LoadNodeAgents(SignAgentTreeView, GetAgentSource(), core::CurrentNodeId, QString(), AgentGroups);
  } else {
    auto* group = new QTreeWidgetItem(SignAgentTreeView);
    group->setText(0, QStringLiteral("Оператор"));
    const std::optional<TAgentRow> row = GetAgentSource().RowByKey(PresetAgent->left(12), PresetAgent->mid(12));
    if (row) AddOperatorItem(SignAgentTreeView, group, row->Pib, *PresetAgent);
    SignAgentTreeView->expandAll();
  }
  OnSelectionChange();
}

void TfmMakeSign::OnSelectionChange() {
  const QString key = SelectedKey();
  SKeyFileEdit->setText(key.isEmpty() ? QString() : KeyFileName(key.left(12)));
  btnNext->setEnabled(!SKeyFileEdit->text().isEmpty());
}

void TfmMakeSign::OnNext() {
  const QString name = SKeyFileEdit->text();
  if (name.isEmpty()) return;
  QString path = FindKeyFile(KeyFolder(), name);
  if (path.isEmpty()) path = FindKeyFile(DriveAFolder(), name);
  if (path.isEmpty()) {
    sys::showError(this, QStringLiteral("Файл ") + name + QStringLiteral(" не знайдено!") + '\r' +
                             QStringLiteral("Перевірте наявність дискети з секретним ключем у дисководі"));
    return;
  }
  QStringList lines;
  try {
    lines = ReadKeyFile(path);
  } catch (const KvError& e) {
    sys::showError(this, e.message());
    return;
  }
  // A shared file name must not let one operator sign with another's keys.
  const QString refusal = KeyFileOwnerProblem(path, lines, SelectedKey().left(12));
  if (!refusal.isEmpty()) {
    sys::showError(this, refusal + QStringLiteral("\rПідпис неможливий."));
    return;
  }
  keyLines_ = lines;
  keyFile_ = path;
  memKeyInfo->setPlainText(keyLines_.join('\n'));
  const QTreeWidgetItem* item = SignAgentTreeView->currentItem();
  SignAgentLabel->setText(item ? item->text(0) : QString());
  if (core::CheckAgentKeyLength && !CheckAgentKey(SelectedKey())) {
    sys::showWarning(this, kMsgOldKey);
    return;
  }
  nbMakeSign->setCurrentWidget(pageKey);
  edtPassword->setFocus();
}

void TfmMakeSign::OnPageChange() {
  const bool keyPage = nbMakeSign->currentWidget() == pageKey;
  btnNext->setDefault(!keyPage);
  btnSign->setDefault(keyPage);
  padShown_ = keyPage && !core::RandomInitialized;
  panelSensor->setVisible(padShown_);
  lblDraw->setVisible(padShown_);
  setFixedHeight(padShown_ ? kSignFormHeightWithPad : kSignFormHeight);
  UpdateSignButton();
}

void TfmMakeSign::UpdateSignButton() {
  btnSign->setEnabled(!edtPassword->text().isEmpty() && (!padShown_ || RandomSensor->State()));
}

void TfmMakeSign::OnSign() {
  if (!core::RandomInitialized) {
    russMain->InitRandom(RandomSensor->GetSeedData(), RandomSensor->GetKeyData());
    core::RandomInitialized = true;
  }
  const QString key = SelectedKey();
  QString password = DeepCopy(edtPassword->text());
  bool ok = false;
  if (core::CheckAgentKeyLength) {
    SignAgentId = key.left(12);
    const std::optional<TAgentRow> row = GetAgentSource().CurrentAgent(SignAgentId);
    if (!row) {
      sys::showError(this, kMsgAgentNotFound);
    } else {
      russMain->SetPublicKey(row->PublicKey);
      ok = DoCheckPassword(keyLines_, password);
    }
  } else {
    ok = DoCheckPassword(keyLines_, password);
  }
  if (ok && checkSavePass->isChecked()) {
    KeepSessionPassword(password);
    keptAgentId_ = key.left(12);
    keptPublicKey_ = russMain->PublicKey();
    keptKeyLines_ = keyLines_;
  }
  Wipe(password);
  if (ok) accept();
}

bool TfmMakeSign::KeptOperatorAsked() {
  if (keptAgentId_.isEmpty() || keptKeyLines_.isEmpty()) return false;
  if (PresetAgent) return PresetAgent->left(12) == keptAgentId_;
  for (const TAgentGroupRows& g : NodeAgentGroups(GetAgentSource(), core::CurrentNodeId, AgentGroups))
    for (const TAgentRow& r : g.Rows)
      if (r.AgentId == keptAgentId_) return true;
  return false;
}

int TfmMakeSign::Execute() {
  if (checkSavePass->isChecked() && !SessionPassword().isEmpty() && KeptOperatorAsked()) {
    // The kept operator's own lines, whatever file a dialog loaded since.
    keyLines_ = keptKeyLines_;
    memKeyInfo->setPlainText(keyLines_.join('\n'));
    const bool ok = DoCheckPassword(keyLines_, SessionPassword());
    if (ok) {
      SignAgentId = keptAgentId_;
      russMain->SetPublicKey(keptPublicKey_);
    }
    AgentGroups = 3;
    PresetAgent.reset();
    return ok ? QDialog::Accepted : QDialog::Rejected;
  }
  return exec();
}

}  // namespace kv::crypto
