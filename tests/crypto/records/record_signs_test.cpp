#include "records_fixture.h"

#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "platform/db/table.h"
#include "platform/system/versioninfo.h"

namespace kv::crypto::records::test {
namespace {

const TRequestKey kKey{"REQ000000001", 1, Ts("2004-03-01 10:00:00")};

class RecordSigns : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    dm->tblRequest.insert({{"Request_id", kKey.RequestId}, {"Update_id", 1}, {"Update_time", kKey.UpdateTime},
                           {"School_id", 42}, {"Oper", "1"}, {"Okr", 5}, {"Spec_name", QStringLiteral("Хімія")},
                           {"History", "0"}});
    dm->tblAnketa.insert({{"Request_id", kKey.RequestId}, {"Update_id", 1}, {"Update_time", kKey.UpdateTime},
                          {"Anketa_id", "ANK000000001"}, {"Oper", "0"}, {"Pib", QStringLiteral("Іваненко")},
                          {"Photo", QByteArray("\xFF\xD8\x00\x00\x10\xFF\xD9", 7)}, {"History", "0"}});
  }
  // Signs the request version as the signing does and stores the Sign_id.
  QString SignRequestVersion() {
    // The Sign_id is part of the signed text: stored first, as the stamp does.
    const QString id = "SIGNR0000001";
    dm->tblRequest.update({{"Sign_id", id}}, {"Request_id"}, {kKey.RequestId});
    SqlSignSource source(dm->dbKVELOR);
    QByteArray text;
    GetRequestSignText(source, kKey, text);
    TableSignSink sink(dm->tblSign);
    return SaveSign(*dialog, sink, text, kKey.UpdateTime, {}, id);
  }
  bool Check() {
    SqlSignSource source(dm->dbKVELOR);
    const QString signId = dm->tblRequest.firstInRange({kKey.RequestId})->value("Sign_id").toString();
    return CheckRequestSign({kKey, signId, "cap"}, source, source, false);
  }
};

TEST_F(RecordSigns, SaveSignStoresTheRowWithCallerOrDefaultValues) {
  TableSignSink sink(dm->tblSign);
  const QString fresh = SaveSign(*dialog, sink, "text", {}, {}, {});
  EXPECT_EQ(fresh.size(), 12);
  const auto row = dm->tblSign.locate({"SIGN_ID"}, {fresh});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->value("AGENT_ID").toString(), kAlice);
  EXPECT_EQ(row->value("PROGRAM_VERSION").toString(), sys::ProgramVersionTag());
  EXPECT_EQ(row->value("SIGN_VALUE").toString().size(), 128);
  EXPECT_LE(qAbs(row->value("SIGN_DATE").toDateTime().secsTo(QDateTime::currentDateTime())), 5);

  EXPECT_EQ(SaveSign(*dialog, sink, "text", Ts("2001-02-03 04:05:06"), "KV0079", "GIVEN0000001"), "GIVEN0000001");
  const auto given = dm->tblSign.locate({"SIGN_ID"}, {"GIVEN0000001"});
  EXPECT_EQ(given->value("SIGN_DATE").toDateTime(), Ts("2001-02-03 04:05:06"));
  EXPECT_EQ(given->value("PROGRAM_VERSION").toString(), "KV0079");
  // A duplicate id is the layer's error.
  EXPECT_THROW(SaveSign(*dialog, sink, "text", {}, {}, "GIVEN0000001"), KvError);
}

TEST_F(RecordSigns, SaveSignStoresNothingWhenTheKeyPairDoesNotMatch) {
  TableSignSink sink(dm->tblSign);
  const QString y = dialog->russMain->PublicKey();
  ASSERT_TRUE(dialog->russMain->GenerateKeys());
  dialog->russMain->SetPublicKey(y);  // the secret key of another pair
  EXPECT_THROW(SaveSign(*dialog, sink, "text", {}, {}, {}), KvError);
  dialog->russMain->ClearSecretKey();
  EXPECT_THROW(SaveSign(*dialog, sink, "text", {}, {}, {}), KvError);
  EXPECT_EQ(dm->tblSign.count(), 0);
}

TEST_F(RecordSigns, RequestVersionSignsAndAnyChangedByteFails) {
  SignRequestVersion();
  EXPECT_TRUE(Check());
  struct Change {
    const char* table;
    const char* field;
    QVariant value;
  };
  const std::vector<Change> changes = {
      {"Request", "School_id", 43},
      {"Request", "Spec_name", QStringLiteral("Хімія ")},
      {"Request", "Okr", 6},
      {"Anketa", "Pib", QStringLiteral("Іваненкo")},  // Latin o
      {"Anketa", "Photo", QByteArray("\xFF\xD8\x00\x01\x10\xFF\xD9", 7)},
      {"Anketa", "Oper", "2"},
  };
  for (const Change& c : changes) {
    kv::db::Table t(dm->dbKVELOR, c.table);
    const auto before = t.firstInRange({kKey.RequestId})->value(c.field);
    t.update({{c.field, c.value}}, {"Request_id"}, {kKey.RequestId});
    EXPECT_FALSE(Check()) << c.table << "." << c.field;
    t.update({{c.field, before}}, {"Request_id"}, {kKey.RequestId});
    EXPECT_TRUE(Check()) << c.table << "." << c.field;
  }
  // A changed signature digit.
  const QString signId = dm->tblRequest.firstInRange({kKey.RequestId})->value("Sign_id").toString();
  QString sig = dm->tblSign.locate({"SIGN_ID"}, {signId})->value("SIGN_VALUE").toString();
  sig[70] = sig[70] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  dm->tblSign.update({{"SIGN_VALUE", sig}}, {"SIGN_ID"}, {signId});
  EXPECT_FALSE(Check());
  EXPECT_TRUE(Messages().empty());  // a failed verification shows nothing
}

TEST_F(RecordSigns, RequestSignerLookups) {
  SignRequestVersion();
  SqlSignSource source(dm->dbKVELOR);
  // No signature row.
  EXPECT_FALSE(CheckRequestSign({kKey, "NOSUCHSIGN00", "cap"}, source, source, true));
  EXPECT_EQ(Messages().back().second, QStringLiteral("Неможливо знайти підпис для заявки \"cap\""));
  Messages().clear();
  EXPECT_FALSE(CheckRequestSign({kKey, "NOSUCHSIGN00", "cap"}, source, source, false));
  EXPECT_TRUE(Messages().empty());
  // Every row of the signer is an old version: R2 even with messages off.
  dm->tblAgent.update({{"HISTORY", "1"}}, {"AGENT_ID"}, {kAlice});
  EXPECT_FALSE(Check());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].second,
            QStringLiteral("Неможливо знайти запис про оператора, що підписав заявку \"cap\""));
  // An empty History on the last row makes it the signer.
  dm->tblAgent.update({{"HISTORY", QVariant()}}, {"AGENT_ID"}, {kAlice});
  EXPECT_TRUE(Check());
}

TEST_F(RecordSigns, OperatorAndNodeSignAndVerify) {
  dm->tblAgent.insert({{"AGENT_ID", "BOB000000001"}, {"SIGN_ID", "Null"}, {"NODE_ID", "NODE00000001"},
                       {"PIB", QStringLiteral("Бобко")}, {"PUBLIC_KEY", "ABCD"}, {"HISTORY", "0"}});
  dm->tblNode.insert({{"Node_Id", "NODE00000001"}, {"Sign_id", "Null"}, {"Node_Name", QStringLiteral("Вузол")},
                      {"History", "0"}});
  SqlSignSource source(dm->dbKVELOR);
  TableSignSink sink(dm->tblSign);
  const QString agentSign = SignAgent(*dialog, source, "BOB000000001", "Null", sink);
  const QString nodeSign = SignNode(*dialog, source, "NODE00000001", "Null", sink);
  ASSERT_EQ(agentSign.size(), 12);
  dm->tblAgent.update({{"SIGN_ID", agentSign}}, {"AGENT_ID"}, {"BOB000000001"});
  dm->tblNode.update({{"Sign_id", nodeSign}}, {"Node_Id"}, {"NODE00000001"});
  EXPECT_TRUE(CheckAgentSign("BOB000000001", agentSign, QStringLiteral("Бобко"), source, true));
  EXPECT_TRUE(CheckNodeSign("NODE00000001", nodeSign, QStringLiteral("Вузол"), source));

  dm->tblAgent.update({{"PUBLIC_KEY", "ABCE"}}, {"AGENT_ID"}, {"BOB000000001"});
  EXPECT_FALSE(CheckAgentSign("BOB000000001", agentSign, QStringLiteral("Бобко"), source, true));
  EXPECT_EQ(Messages().back().second, QStringLiteral("Підпис оператора \"Бобко\" не відповідає дійсності"));
  dm->tblNode.update({{"Node_admin", "X"}}, {"Node_Id"}, {"NODE00000001"});
  EXPECT_FALSE(CheckNodeSign("NODE00000001", nodeSign, QStringLiteral("Вузол"), source));

  // Lookups: A1 only with messages on; N1 always.
  Messages().clear();
  EXPECT_FALSE(CheckAgentSign("BOB000000001", "NOSIGN", QStringLiteral("Бобко"), source, false));
  EXPECT_FALSE(std::any_of(Messages().begin(), Messages().end(),
                           [](const Message& m) { return m.second.startsWith(QStringLiteral("Не знайдено підпис")); }));
  EXPECT_FALSE(CheckNodeSign("NODE00000001", "NOSIGN", QStringLiteral("Вузол"), source));
  EXPECT_EQ(Messages().back().second, QStringLiteral("Не знайдено підпис для вузла Вузол"));
}

TEST_F(RecordSigns, SignerIsTheLastCurrentRowInKeyOrderAndKeyLengthChoosesTheScheme) {
  dm->tblNode.insert({{"Node_Id", "NODE00000001"}, {"Sign_id", "Null"}, {"Node_Name", QStringLiteral("Вузол")}});
  SqlSignSource source(dm->dbKVELOR);
  TableSignSink sink(dm->tblSign);
  const QString nodeSign = SignNode(*dialog, source, "NODE00000001", "Null", sink);
  dm->tblNode.update({{"Sign_id", nodeSign}}, {"Node_Id"}, {"NODE00000001"});
  // A later current row of the signer, in key order, with a key of 200 characters: it is the one
  // taken, and a 200-character key fails.
  dm->tblAgent.insert({{"AGENT_ID", kAlice}, {"SIGN_ID", "SIGNZ9999999"}, {"PUBLIC_KEY", QString(200, 'A')},
                       {"HISTORY", "0"}});
  EXPECT_FALSE(CheckNodeSign("NODE00000001", nodeSign, QStringLiteral("Вузол"), source));
  // An earlier one in key order is not taken.
  dm->tblAgent.update({{"SIGN_ID", "SIGNA0000000"}}, {"SIGN_ID"}, {"SIGNZ9999999"});
  EXPECT_TRUE(CheckNodeSign("NODE00000001", nodeSign, QStringLiteral("Вузол"), source));
  // Not current: not a signer in the main tables.
  dm->tblAgent.update({{"HISTORY", "1"}}, {"SIGN_ID"}, {kAliceSign});
  dm->tblAgent.update({{"SIGN_ID", "SIGNZ9999999"}}, {"SIGN_ID"}, {"SIGNA0000000"});
  EXPECT_FALSE(CheckNodeSign("NODE00000001", nodeSign, QStringLiteral("Вузол"), source));

  const QString y = dialog->russMain->PublicKey();
  QString sig;
  ASSERT_TRUE(dialog->russMain->MakeSign(QByteArray("x"), dialog->russMain->SecretKey(), sig));
  EXPECT_TRUE(VerifyWithSignerKey("x", y, sig));
  EXPECT_FALSE(VerifyWithSignerKey("x", y + "0", sig));
  EXPECT_FALSE(VerifyWithSignerKey("x", QString(200, 'A'), sig));
  EXPECT_FALSE(VerifyWithSignerKey("x", y.left(128), sig));  // as an old key: not its signature
}

}  // namespace
}  // namespace kv::crypto::records::test
