#include "signing_fixture.h"

#include "crypto/signing/key_file.h"
#include "crypto/signing/node_agents.h"
#include "crypto/ui/RndSensor.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace kv::crypto::test {
namespace {

void Draw(TRandomSensor& pad, int lines) {
  QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(10, 10));
  for (int i = 0; i < lines; ++i) {
    QMouseEvent move(QEvent::MouseMove, QPointF(12 + i * 7 % 400, 5 + i * 3 % 60), pad.mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pad, &move);
  }
  QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(20, 20));
}

QTreeWidgetItem* ItemOf(QTreeWidget* tree, const QString& agentId) {
  QTreeWidgetItemIterator it(tree);
  for (; *it; ++it)
    if (ItemKey(*it).startsWith(agentId)) return *it;
  return nullptr;
}

class SignDialog : public SigningTest {
 protected:
  void SetUp() override {
    SigningTest::SetUp();
    alicePublic_ = MakeOperator(maker_, kAlice, "Аліна", "alice");
    bobPublic_ = MakeOperator(maker_, kBob, "Бобко", "bob");
  }
  // Shows the dialog, chooses the operator and goes to the key page.
  void ToKeyPage(TfmMakeSign& d, const QString& agentId) {
    d.show();
    ASSERT_NE(ItemOf(d.SignAgentTreeView, agentId), nullptr);
    d.SignAgentTreeView->setCurrentItem(ItemOf(d.SignAgentTreeView, agentId));
    QTest::mouseClick(d.btnNext, Qt::LeftButton);
    ASSERT_EQ(d.nbMakeSign->currentWidget(), d.pageKey);
  }
  void Sign(TfmMakeSign& d, const QString& password) {
    QTest::keyClicks(d.edtPassword, password);
    if (d.panelSensor->isVisible()) Draw(*d.RandomSensor, 25);
    ASSERT_TRUE(d.btnSign->isEnabled());
    QTest::mouseClick(d.btnSign, Qt::LeftButton);
  }

  // Execute, closing the dialog should it be shown; whether it was.
  std::pair<int, bool> ExecuteNoticingTheDialog(TfmMakeSign& d) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      QWidget* w = QApplication::activeModalWidget();
      shown = w == &d;
      if (w) w->close();
    });
    const int result = d.Execute();
    QApplication::processEvents();
    return {result, shown};
  }

  TfmMakeSign maker_;
  QString alicePublic_, bobPublic_;
};

TEST_F(SignDialog, AgentPageFindsTheKeyFile) {
  TfmMakeSign d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Підписування даних"));
  d.show();
  EXPECT_EQ(d.nbMakeSign->currentWidget(), d.pageAgent);
  EXPECT_EQ(d.height(), kSignFormHeight);
  EXPECT_FALSE(d.btnNext->isEnabled());
  EXPECT_TRUE(d.btnNext->isDefault());
  // The main operator's group (whose row is missing) and the signed operators.
  EXPECT_EQ(d.SignAgentTreeView->topLevelItemCount(), 2);
  d.SignAgentTreeView->setCurrentItem(d.SignAgentTreeView->topLevelItem(0));
  EXPECT_EQ(d.SKeyFileEdit->text(), QString());
  EXPECT_FALSE(d.btnNext->isEnabled());
  d.SignAgentTreeView->setCurrentItem(ItemOf(d.SignAgentTreeView, kBob));
  EXPECT_EQ(d.SKeyFileEdit->text(), QStringLiteral("BOB00000.KEY"));
  EXPECT_TRUE(d.btnNext->isEnabled());

  // Missing in both places.
  QFile::rename(KeyFolder() + "/BOB00000.KEY", dir_.filePath("BOB00000.KEY"));
  QTest::mouseClick(d.btnNext, Qt::LeftButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Error, QStringLiteral("Файл BOB00000.KEY не знайдено!\rПеревірте "
                                                                       "наявність дискети з секретним ключем у дисководі")));
  EXPECT_EQ(d.nbMakeSign->currentWidget(), d.pageAgent);

  // On the diskette, named in lower case; a double click acts as "Далі >".
  QDir().mkpath(driveA_);
  QFile::rename(dir_.filePath("BOB00000.KEY"), driveA_ + "/bob00000.key");
  emit d.SignAgentTreeView->itemDoubleClicked(d.SignAgentTreeView->currentItem(), 0);
  EXPECT_EQ(d.nbMakeSign->currentWidget(), d.pageKey);
  EXPECT_EQ(d.SignAgentLabel->text(), QStringLiteral("Бобко"));
  EXPECT_TRUE(d.btnSign->isDefault());
  EXPECT_TRUE(d.memKeyInfo->toPlainText().startsWith("AGENT_ID=" + kBob));
}

TEST_F(SignDialog, EveryLabelShowsItsWholeText) {
  TfmMakeSign d;
  d.show();
  QApplication::processEvents();
  for (QWidget* page : {d.pageAgent, d.pageKey}) {
    for (QLabel* l : page->findChildren<QLabel*>()) {
      if (l->text().isEmpty()) continue;
      const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
      EXPECT_GE(l->height(), needed) << l->text().toStdString();
      if (!l->wordWrap()) EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
      EXPECT_LE(l->geometry().bottom(), page->height()) << l->text().toStdString();
    }
  }
  // The wrapped key-file label lies between the operator list and the file's edit.
  QLabel* keyFile = nullptr;
  for (QLabel* l : d.pageAgent->findChildren<QLabel*>())
    if (l->text().contains(QStringLiteral("дискету"))) keyFile = l;
  ASSERT_NE(keyFile, nullptr);
  EXPECT_LE(d.SignAgentTreeView->geometry().bottom(), keyFile->geometry().top());
  EXPECT_LE(keyFile->geometry().bottom(), d.SKeyFileEdit->geometry().top());
  QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
  EXPECT_TRUE(d.grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/signing_dialog.png")));
}

TEST_F(SignDialog, OldKeyStaysOnTheAgentPage) {
  source_.Agents[1].PublicKey = QString(128, 'A');
  TfmMakeSign d;
  d.show();
  d.SignAgentTreeView->setCurrentItem(ItemOf(d.SignAgentTreeView, kBob));
  QTest::mouseClick(d.btnNext, Qt::LeftButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Warning, kMsgOldKey));
  EXPECT_EQ(d.nbMakeSign->currentWidget(), d.pageAgent);
}

TEST_F(SignDialog, FirstSigningNeedsTwentyFiveLines) {
  TfmMakeSign d;
  ToKeyPage(d, kAlice);
  EXPECT_EQ(d.height(), kSignFormHeightWithPad);
  EXPECT_TRUE(d.panelSensor->isVisible());
  EXPECT_TRUE(d.lblDraw->isVisible());
  EXPECT_EQ(d.RandomSensor->toolTip(), QStringLiteral("Накресліть 25 ліній"));
  EXPECT_FALSE(d.btnSign->isEnabled());
  QTest::keyClicks(d.edtPassword, "alice");
  EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
  Draw(*d.RandomSensor, 24);
  EXPECT_FALSE(d.btnSign->isEnabled());
  Draw(*d.RandomSensor, 1);
  EXPECT_TRUE(d.btnSign->isEnabled());
  d.edtPassword->clear();
  EXPECT_FALSE(d.btnSign->isEnabled());
  QTest::keyClicks(d.edtPassword, "wrong");
  QTest::mouseClick(d.btnSign, Qt::LeftButton);
  EXPECT_TRUE(core::RandomInitialized);
  EXPECT_EQ(Messages().back().second, kMsgWrongPassword);
  EXPECT_TRUE(d.isVisible());  // another try
  d.edtPassword->clear();
  QTest::keyClicks(d.edtPassword, "alice");
  QTest::mouseClick(d.btnSign, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.SignAgentId, kAlice);
  EXPECT_EQ(d.russMain->PublicKey(), alicePublic_);
  EXPECT_EQ(d.russMain->SecretKey().size(), 64u);

  // The pad is not asked for again in this run.
  ToKeyPage(d, kBob);
  EXPECT_EQ(d.height(), kSignFormHeight);
  EXPECT_FALSE(d.panelSensor->isVisible());
  EXPECT_FALSE(d.lblDraw->isVisible());
  QTest::keyClicks(d.edtPassword, "b");
  EXPECT_TRUE(d.btnSign->isEnabled());
  QTest::mouseClick(d.btnVidmova, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  // Back on the agent page when shown again, password emptied.
  d.show();
  EXPECT_EQ(d.nbMakeSign->currentWidget(), d.pageAgent);
  EXPECT_TRUE(d.edtPassword->text().isEmpty());
}

TEST_F(SignDialog, OperatorMissingAtSigning) {
  TfmMakeSign d;
  ToKeyPage(d, kBob);
  source_.Agents[1].History = "1";
  Sign(d, "bob");
  EXPECT_EQ(Messages().back(), Message(sys::MsgKind::Error, kMsgAgentNotFound));
  EXPECT_TRUE(d.isVisible());
}

TEST_F(SignDialog, PresetAgentIsTheOnlyOneOffered) {
  TfmMakeSign d;
  d.PresetAgent = kBob + "SIGNED000001";
  d.show();
  ASSERT_EQ(d.SignAgentTreeView->topLevelItemCount(), 1);
  const QTreeWidgetItem* group = d.SignAgentTreeView->topLevelItem(0);
  EXPECT_EQ(group->text(0), QStringLiteral("Оператор"));
  ASSERT_EQ(group->childCount(), 1);
  EXPECT_EQ(group->child(0)->text(0), QStringLiteral("Бобко"));
  EXPECT_EQ(ItemKey(group->child(0)), kBob + "SIGNED000001");
  d.AgentGroups = 1;
  d.hide();
  EXPECT_FALSE(d.PresetAgent.has_value());
  EXPECT_EQ(d.AgentGroups, 3);
}

TEST_F(SignDialog, KeptPasswordSignsAgainWithoutTheDialog) {
  TfmMakeSign d;
  ToKeyPage(d, kAlice);
  d.checkSavePass->setChecked(true);
  Sign(d, "alice");
  ASSERT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(SessionPassword(), "alice");

  // Another operator's keys made meanwhile do not change who signs.
  QString y;
  ASSERT_TRUE(d.GenerateKey("Новий", QStringLiteral("NEWOP0000001"), "n", KeyFolder(), y));
  d.SignAgentId = QStringLiteral("NEWOP0000001");
  EXPECT_EQ(ExecuteNoticingTheDialog(d), std::make_pair(int(QDialog::Accepted), false));
  EXPECT_EQ(d.SignAgentId, kAlice);
  EXPECT_EQ(d.russMain->PublicKey(), alicePublic_);
  EXPECT_EQ(d.russMain->SecretKey().size(), 64u);

  // Asked for another operator: the dialog is shown.
  d.PresetAgent = kBob + "SIGNED000001";
  EXPECT_EQ(ExecuteNoticingTheDialog(d), std::make_pair(int(QDialog::Rejected), true));

  ClearSessionPassword();
  EXPECT_TRUE(SessionPassword().isEmpty());
}

TEST_F(SignDialog, AnotherOperatorsKeyFileSignsNothing) {
  // The twin shares Alice's key file name; her file stands in the KEY folder.
  AddAgent(kAliceTwin, "SIGNED000001", "Близнюк", alicePublic_);
  TfmMakeSign d;
  d.show();
  d.SignAgentTreeView->setCurrentItem(ItemOf(d.SignAgentTreeView, kAliceTwin));
  EXPECT_EQ(d.SKeyFileEdit->text(), QStringLiteral("ALICE000.KEY"));
  QTest::mouseClick(d.btnNext, Qt::LeftButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            Message(sys::MsgKind::Error, QStringLiteral("Файл %1 містить ключі іншого оператора (%2).\rПідпис неможливий.")
                                             .arg(QDir::toNativeSeparators(KeyFolder() + "/ALICE000.KEY"), kAlice)));
  EXPECT_EQ(d.nbMakeSign->currentWidget(), d.pageAgent);
}

TEST_F(SignDialog, KeptPasswordIsDroppedWhenTheOperatorGetsNewKeys) {
  TfmMakeSign d;
  ToKeyPage(d, kAlice);
  d.checkSavePass->setChecked(true);
  Sign(d, "alice");
  ASSERT_EQ(d.result(), QDialog::Accepted);
  ASSERT_EQ(SessionPassword(), "alice");

  // Re-keyed in the same run, even by another dialog: the kept lines would open the old key.
  QString y;
  ASSERT_TRUE(maker_.GenerateKey("Аліна", kAlice, "alice", KeyFolder(), y));
  source_.Agents[0].PublicKey = y;
  EXPECT_TRUE(SessionPassword().isEmpty());
  EXPECT_EQ(ExecuteNoticingTheDialog(d), std::make_pair(int(QDialog::Rejected), true));
}

// Alice's password is kept; the dialog then runs for Bob and ends one way or another; Alice signs
// next. Bob's key file never replaces the lines the kept password opens.
TEST_F(SignDialog, KeptPasswordKeepsItsOperatorsLines) {
  struct Case {
    const char* name;
    std::function<void(TfmMakeSign&)> forBob;
    bool aliceSkipsTheDialog;
  };
  const Case cases[] = {
      {"cancel after next", [&](TfmMakeSign& d) { ToKeyPage(d, kBob); QTest::mouseClick(d.btnVidmova, Qt::LeftButton); }, true},
      {"older key refused",
       [&](TfmMakeSign& d) {
         const QString saved = source_.Agents[1].PublicKey;
         source_.Agents[1].PublicKey = QString(128, 'A');
         d.show();
         d.SignAgentTreeView->setCurrentItem(ItemOf(d.SignAgentTreeView, kBob));
         QTest::mouseClick(d.btnNext, Qt::LeftButton);
         EXPECT_EQ(Messages().back(), Message(sys::MsgKind::Warning, kMsgOldKey));
         d.reject();
         source_.Agents[1].PublicKey = saved;
       },
       true},
      {"wrong password",
       [&](TfmMakeSign& d) {
         ToKeyPage(d, kBob);
         Sign(d, "alice");  // Alice's password on Bob's file
         EXPECT_EQ(Messages().back().second, kMsgWrongPassword);
         d.reject();
       },
       true},
      {"signed without the tick",
       [&](TfmMakeSign& d) {
         ToKeyPage(d, kBob);
         d.checkSavePass->setChecked(false);
         Sign(d, "bob");
         EXPECT_EQ(d.result(), QDialog::Accepted);
         EXPECT_EQ(d.SignAgentId, kBob);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSessionPassword();
    TfmMakeSign d;
    ToKeyPage(d, kAlice);
    d.checkSavePass->setChecked(true);
    Sign(d, "alice");
    ASSERT_EQ(d.result(), QDialog::Accepted);
    const std::string aliceSecret = d.russMain->SecretKey();
    c.forBob(d);
    Messages().clear();
    d.PresetAgent = kAlice + "SIGNED000001";
    const auto [result, shown] = ExecuteNoticingTheDialog(d);
    EXPECT_EQ(shown, !c.aliceSkipsTheDialog);
    if (c.aliceSkipsTheDialog) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_TRUE(Messages().empty());
      EXPECT_EQ(d.SignAgentId, kAlice);
      EXPECT_EQ(d.russMain->PublicKey(), alicePublic_);
      EXPECT_EQ(d.russMain->SecretKey(), aliceSecret);
      EXPECT_EQ(KeyFileValue(d.memKeyInfo->toPlainText().split('\n'), "AGENT_ID"), kAlice);
    } else {
      EXPECT_EQ(result, QDialog::Rejected);
      EXPECT_EQ(d.SignAgentId, kBob);  // nobody signs in Alice's name with Bob's keys
      EXPECT_EQ(d.russMain->PublicKey(), bobPublic_);
    }
  }
}

TEST_F(SignDialog, PasswordShowsStars) {
  TfmMakeSign d;
  ToKeyPage(d, kAlice);
  EXPECT_EQ(d.edtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, d.edtPassword), '*');
}

}  // namespace
}  // namespace kv::crypto::test
