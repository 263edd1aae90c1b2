#include "records_fixture.h"

#include "core/checkfields.h"
#include "core/dialogs.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "platform/db/listquery.h"

#include <QFile>

#include <functional>
#include <QSqlField>
#include <QProgressBar>
#include <QPushButton>

namespace kv::crypto::records::test {
namespace {

class SignRequests : public RecordsTest {
 protected:
  // An open block 0 of document type 2 that passes every check.
  void AddBlock(const QString& id, int school = 42, int okr = 2) {
    dm->tblRequest.insert({{"Request_id", id}, {"Update_id", 0}, {"Update_time", core::OpenUpdateTime()},
                           {"School_id", school}, {"Oper", "0"}, {"Okr", okr}, {"Certificated", Dt("2020-06-20")},
                           {"Graduated", Dt("2020-06-01")}, {"Group_name", QStringLiteral("11-А")}, {"History", "0"}});
    for (const char* a : {"ANK1", "ANK2"})
      dm->tblAnketa.insert({{"Request_id", id}, {"Update_id", 0}, {"Update_time", core::OpenUpdateTime()},
                            {"Anketa_id", QString::fromLatin1(a)}, {"Oper", "0"}, {"Pib", QStringLiteral("Петренко")},
                            {"Sex", "1"}, {"Birthday", Dt("2003-04-05")}, {"Dp_class", "1"}, {"Pers_doc_type", "0"},
                            {"Pers_doc_seria", QStringLiteral("АБ")}, {"Pers_doc_num", "123456"}, {"Payment", "0"},
                            {"Study_begin", Dt("2016-09-01")}, {"Study_end", Dt("2020-06-01")}, {"History", "0"}});
  }
  QSqlRecord Request(const QString& id) { return *dm->tblRequest.lastInRange({id}); }
  bool Verifies(const QString& id) {
    const QSqlRecord r = Request(id);
    SqlSignSource source(dm->dbKVELOR);
    return CheckRequestSign({{id, r.value("Update_id").toInt(), r.value("Update_time").toDateTime()},
                             r.value("Sign_id").toString(), "c"},
                            source, source, true);
  }
  QByteArray Log() {
    QFile f(home.filePath("SignLog.txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
};

TEST_F(SignRequests, SignRequestStampsTheBlockAndSignsItInOneGo) {
  AddBlock("REQ1");
  dm->tblAnketa.update({{"History", QVariant()}}, {"Anketa_id"}, {"ANK2"});  // a left-over row
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  SignRequest("REQ1", 0, false, core::OpenUpdateTime());
  EXPECT_TRUE(Messages().empty());
  const QSqlRecord r = Request("REQ1");
  const QDateTime t = r.value("Update_time").toDateTime();
  EXPECT_GE(t, before);
  EXPECT_EQ(t.time().msec(), 0);
  EXPECT_TRUE(r.value("Graduated").isNull());
  const QString signId = r.value("Sign_id").toString();
  EXPECT_EQ(signId.size(), 12);
  EXPECT_EQ(dm->tblSign.locate({"SIGN_ID"}, {signId})->value("SIGN_DATE").toDateTime(), t);
  const auto anketas = dm->tblAnketa.range({"REQ1", 0, t});
  ASSERT_EQ(anketas.size(), 2);
  for (const auto& a : anketas) {
    EXPECT_TRUE(a.value("Study_begin").isNull());
    EXPECT_TRUE(a.value("Study_end").isNull());
  }
  EXPECT_EQ(anketas[0].value("Oper").toString(), "0");
  EXPECT_EQ(anketas[1].value("Oper").toString(), "2");  // cancelled by the stamp
  EXPECT_EQ(dm->tblAnketa.count({"REQ1", 0, core::OpenUpdateTime()}), 0);
  EXPECT_TRUE(Verifies("REQ1"));
  EXPECT_EQ(Notifications(), 2);
}

// The text signed from the rows read for the checks is the text of the block the database holds
// after the stamp: photos with zero bytes, a questionnaire the stamp cancels, study dates cleared
// or kept.
TEST_F(SignRequests, SignedTextIsTheStampedBlockAsStored) {
  QByteArray photo("\xFF\xD8\0\0photo\0", 10);
  for (bool clearStudy : {true, false}) {
    const QString id = clearStudy ? QStringLiteral("CLEAR") : QStringLiteral("KEEP");
    AddBlock(id);
    dm->tblAnketa.update({{"Photo", photo}, {"HostelNumber", QStringLiteral("к. 5")}}, {"Request_id", "Anketa_id"}, {id, "ANK1"});
    dm->tblAnketa.update({{"History", QVariant()}}, {"Request_id", "Anketa_id"}, {id, "ANK2"});
    const TBlockRows rows = ReadBlock({id, 0, core::OpenUpdateTime()});
    const QDateTime t = StampAndSignBlock(rows, clearStudy);
    const QSqlRecord r = Request(id);
    EXPECT_EQ(r.value("Update_time").toDateTime(), t);
    QByteArray text;
    SqlSignSource source(dm->dbKVELOR);
    GetRequestSignText(source, {id, 0, t}, text);
    EXPECT_TRUE(text.contains(photo));
    EXPECT_TRUE(text.contains(text::toCp1251(r.value("Sign_id").toString())));
    EXPECT_EQ(text.contains("01.09.2016 00:00:00"), !clearStudy);
    const auto sign = dm->tblSign.locate({"SIGN_ID"}, {r.value("Sign_id")});
    ASSERT_TRUE(sign);
    EXPECT_TRUE(dialog->russMain->VerifySign(text, dialog->russMain->PublicKey(), sign->value("SIGN_VALUE").toString()));
    EXPECT_EQ(dm->tblAnketa.range({id, 0, t})[1].value("Oper").toString(), "2");
    EXPECT_TRUE(Verifies(id));
    photo += char(clearStudy);
  }
}

// Rows read before the stamp that no longer match the block refuse the stamp, and nothing changes.
TEST_F(SignRequests, StampOfRowsNoLongerInTheDatabaseChangesNothing) {
  struct Change { const char* what; std::function<void(core::TdmData&)> apply; };
  const Change changes[] = {
      {"questionnaire added", [](core::TdmData& d) {
         d.tblAnketa.insert({{"Request_id", "REQ1"}, {"Update_id", 0}, {"Update_time", core::OpenUpdateTime()},
                             {"Anketa_id", "ANK3"}, {"Oper", "0"}, {"History", "0"}});
       }},
      {"questionnaire removed", [](core::TdmData& d) { d.tblAnketa.remove({"Anketa_id"}, {"ANK2"}); }},
      {"request removed", [](core::TdmData& d) { d.tblRequest.remove({"Request_id"}, {"REQ1"}); }},
  };
  for (const Change& c : changes) {
    dm->dbKVELOR.exec("delete from \"Anketa\"");
    dm->dbKVELOR.exec("delete from \"Request\"");
    AddBlock("REQ1");
    dm->tblAnketa.update({{"History", QVariant()}}, {"Anketa_id"}, {"ANK1"});
    const TBlockRows rows = ReadBlock({"REQ1", 0, core::OpenUpdateTime()});
    c.apply(*dm);
    const qint64 before = dm->tblAnketa.count({"REQ1", 0, core::OpenUpdateTime()});
    EXPECT_THROW(StampAndSignBlock(rows, true), KvError) << c.what;
    EXPECT_EQ(dm->tblAnketa.count({"REQ1", 0, core::OpenUpdateTime()}), before) << c.what;
    EXPECT_EQ(dm->dbKVELOR.scalar("select count(*) from \"Anketa\" where \"Oper\"='2'").toInt(), 0) << c.what;
    EXPECT_EQ(dm->tblSign.count(), 0) << c.what;
  }
}

TEST_F(SignRequests, AFailedSignatureLeavesTheBlockOpen) {
  AddBlock("REQ1");
  dialog->russMain->ClearSecretKey();
  EXPECT_THROW(SignRequest("REQ1", 0, false, core::OpenUpdateTime()), KvError);
  const QSqlRecord r = Request("REQ1");
  EXPECT_EQ(r.value("Update_time").toDateTime(), core::OpenUpdateTime());
  EXPECT_TRUE(r.value("Sign_id").isNull());
  EXPECT_FALSE(r.value("Graduated").isNull());
  EXPECT_EQ(dm->tblAnketa.count({"REQ1", 0, core::OpenUpdateTime()}), 2);
  EXPECT_EQ(dm->tblSign.count(), 0);
}

TEST_F(SignRequests, SignRequestRefusalsAreMessagesAndWriteNothing) {
  dm->tblRequest.insert({{"Request_id", "EMPTY"}, {"Update_id", 0}, {"Update_time", core::OpenUpdateTime()},
                         {"School_id", 1}, {"Oper", "0"}, {"Okr", 2}});
  SignRequest("EMPTY", 0, false, core::OpenUpdateTime());
  SignRequest("NONE", 3, false, core::OpenUpdateTime());
  AddBlock("T15", 42, 15);
  SignRequest("T15", 0, false, core::OpenUpdateTime());
  AddBlock("BADSEX");
  dm->tblAnketa.update({{"Sex", "7"}}, {"Request_id", "Anketa_id"}, {"BADSEX", "ANK2"});
  SignRequest("BADSEX", 0, false, core::OpenUpdateTime());
  AddBlock("BADOPER");
  dm->tblRequest.update({{"Oper", "5"}}, {"Request_id"}, {"BADOPER"});
  SignRequest("BADOPER", 0, false, core::OpenUpdateTime());
  const QString caption = bridge::GetRequestCaption(Request("BADOPER"));
  ASSERT_EQ(Messages().size(), 5u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Information, kMsgNoAnketas));
  EXPECT_EQ(Messages()[1], Message(sys::MsgKind::Information, QStringLiteral("Заявку не знайдено")));
  EXPECT_EQ(Messages()[2].first, sys::MsgKind::Error);
  EXPECT_EQ(Messages()[2].second, kMsgRequiredFields + QChar(13) + QStringLiteral("Невідомий документ") + QChar(13) +
                                      QStringLiteral(" заявки ") + bridge::GetRequestCaption(Request("T15")));
  EXPECT_EQ(Messages()[3], Message(sys::MsgKind::Plain, QStringLiteral("Анкета 'Петренко'\n\rSex=7. Поле 'Стать' має бути в диапазоні 0..1")));
  EXPECT_EQ(Messages()[4], Message(sys::MsgKind::Plain, QStringLiteral("Заявка '") + caption +
                                                            QStringLiteral("'\n\rOper=5. Поле 'Oper' має бути в диапазоні 0..2")));
  EXPECT_EQ(dm->tblSign.count(), 0);
  EXPECT_EQ(Notifications(), 0);
}

TEST_F(SignRequests, CancelledQuestionnaireIsSkippedByOneButCheckedByTheBatch) {
  AddBlock("REQ1");
  dm->tblAnketa.update({{"Oper", "2"}, {"Sex", "7"}}, {"Anketa_id"}, {"ANK2"});
  SignRequest("REQ1", 0, false, core::OpenUpdateTime());
  EXPECT_FALSE(Request("REQ1").value("Sign_id").isNull());

  AddBlock("REQ2");
  dm->tblAnketa.update({{"Oper", "2"}, {"Sex", "7"}}, {"Request_id", "Anketa_id"}, {"REQ2", "ANK2"});
  kv::db::ListQuery grid(dm->dbKVELOR, {"select * from \"Request\" where \"Request_id\"='REQ2'"});
  grid.open();
  records::SignRequests(grid, {0}, false);
  EXPECT_TRUE(Request("REQ2").value("Sign_id").isNull());
}

TEST_F(SignRequests, RefusalTable) {
  const QDate today(2024, 3, 15);
  QSqlRecord r;
  for (const char* f : {"Oper", "Certificated", "Termin", "Forma"}) r.append(QSqlField(f));
  auto request = [&](QVariant oper, QVariant cert, QVariant termin, QVariant forma) {
    r.setValue("Oper", oper);
    r.setValue("Certificated", cert);
    r.setValue("Termin", termin);
    r.setValue("Forma", forma);
    return RequestValueRefusal(r, today);
  };
  EXPECT_EQ(request("0", Dt("1934-03-15"), Dt("2034-03-15"), "2"), QString());  // both bounds inclusive
  EXPECT_EQ(request("", {}, {}, {}), QStringLiteral("Oper=. Поле 'Oper' має бути в диапазоні 0..2"));
  EXPECT_EQ(request("3", {}, {}, {}), QStringLiteral("Oper=3. Поле 'Oper' має бути в диапазоні 0..2"));
  EXPECT_EQ(request("1", Dt("1934-03-14"), {}, {}),
            QStringLiteral("Certificated=14.03.1934. Значення поля 'Дата видачи' не вірне"));
  EXPECT_EQ(request("1", {}, Dt("2034-03-16"), {}), QStringLiteral("Termin=16.03.2034. Значення поля 'Дійсний до' не вірне"));
  EXPECT_EQ(request("1", Dt("2020-01-01"), Dt("2020-01-01"), {}), QString());
  EXPECT_EQ(request("1", Dt("2020-01-02"), Dt("2020-01-01"), {}), QStringLiteral("'Дата видачи' не може бути більше 'Дійсний до'"));
  EXPECT_EQ(request("1", {}, {}, "3"), QStringLiteral("Forma=3. Поле 'Forma' має бути в диапазоні 0..2"));

  QSqlRecord a;
  for (const char* f : {"Oper", "Sex", "Birthday", "Dp_class", "Pers_doc_type", "Ipn", "Payment"}) a.append(QSqlField(f));
  struct Case {
    const char* field;
    QVariant value;
    int okr;
    QString refusal;
  };
  const std::vector<Case> cases = {
      {"Oper", "9", 2, "Oper=9. Поле 'Oper' має бути в диапазоні 0..2"},
      {"Sex", "", 2, "Sex=. Поле 'Стать' має бути в диапазоні 0..1"},
      {"Birthday", Dt("1934-03-15"), 2, ""},
      {"Birthday", Dt("2034-03-15"), 2, ""},
      {"Birthday", Dt("1934-03-14"), 2, "BirthDay=14.03.1934. Поле 'Дата народження' містить невірне значення"},
      {"Birthday", Dt("2034-03-16"), 2, "BirthDay=16.03.2034. Поле 'Дата народження' містить невірне значення"},
      {"Dp_class", "2", 2, ""},
      {"Dp_class", "2", 3, "Dp_Class=2. Поле 'Відзнака' містить невірне значення"},
      {"Dp_class", "1", 11, "Dp_Class=1. Поле 'Пільги' містить невірне значення"},
      {"Dp_class", "4", 12, ""},
      {"Pers_doc_type", "3", 2, "Pers_Doc_Type=3. Поле 'Тип документа' має бути в диапазоні 0..2"},
      {"Ipn", "123456789", 2, "IPN=123456789. Поле 'Ідентифікаційний код' містить невірне значення"},
      {"Ipn", "12345678901", 2, "IPN=12345678901. Поле 'Ідентифікаційний код' містить невірне значення"},
      {"Ipn", "12345 7890", 2, "IPN=12345 7890. Поле 'Ідентифікаційний код' містить невірне значення"},
      {"Ipn", "1234567890", 2, ""},
      {"Payment", "2", 2, "Payment=2. Поле 'Фінінсування' має бути в диапазоні 0, 1"},
  };
  for (const Case& c : cases) {
    a.setValue("Oper", "0");
    a.setValue("Sex", "1");
    a.setValue("Birthday", QVariant());
    a.setValue("Dp_class", c.okr == 11 || c.okr == 12 ? "3" : "0");
    a.setValue("Pers_doc_type", "1");
    a.setValue("Ipn", QVariant());
    a.setValue("Payment", "1");
    a.setValue(c.field, c.value);
    EXPECT_EQ(AnketaValueRefusal(a, c.okr, today), c.refusal) << c.field << " " << c.value.toString().toStdString();
  }
}

TEST_F(SignRequests, DocumentTypesWithoutRuleAreRefusedByTheRequiredFieldCheck) {
  for (int okr : {9, 10, 15}) {
    const QString id = QStringLiteral("T%1").arg(okr);
    AddBlock(id, 42, okr);
    QString message;
    EXPECT_FALSE(core::CheckRequestFields(Request(id), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Невідомий документ") + QChar(13) + QStringLiteral(" заявки ")));
  }
  AddBlock("OK");
  dm->tblAnketa.update({{"Pers_doc_num", QVariant()}}, {"Request_id", "Anketa_id"}, {"OK", "ANK2"});
  QString message;
  EXPECT_FALSE(core::CheckRequestFields(Request("OK"), message));
  EXPECT_TRUE(message.startsWith(QStringLiteral("Відсутні дані в полі \"Номер документа\"") + QChar(13) +
                                 QStringLiteral(" анкети Петренко") + QChar(13) + QStringLiteral(" заявки ")));
}

TEST_F(SignRequests, BatchSignsWhatPassesLogsTheRestAndNeverOffersToStop) {
  AddBlock("GOOD");
  AddBlock("BADREQ");
  dm->tblRequest.update({{"Forma", "7"}}, {"Request_id"}, {"BADREQ"});
  AddBlock("BADANK");
  dm->tblAnketa.update({{"Ipn", "12"}}, {"Request_id", "Anketa_id"}, {"BADANK", "ANK1"});
  AddBlock("T15", 42, 15);
  const QString capReq = bridge::GetRequestCaption(Request("BADREQ"));
  const QString capAnk = bridge::GetRequestCaption(Request("BADANK"));
  const QString capT15 = bridge::GetRequestCaption(Request("T15"));

  std::vector<std::pair<bool, int>> seen;  // cancel button visible, upper gauge
  SetSignProgressHook([&](const core::TfrmSplash& s) {
    seen.push_back({s.buttonCancel->isVisible(), s.progresRequest->value()});
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Підписуються заявки"));
    EXPECT_EQ(core::frmSplash, &s);  // the shared window, which a signature question hides
  });
  kv::db::ListQuery grid(dm->dbKVELOR, {"select * from \"Request\" order by \"Request_id\""});
  grid.open();  // BADANK, BADREQ, GOOD, T15
  grid.setCurrentIndex(1);
  records::SignRequests(grid, {0, 1, 2, 2, 3}, false);  // GOOD twice: the second is skipped

  EXPECT_FALSE(Request("GOOD").value("Sign_id").isNull());
  EXPECT_TRUE(Request("GOOD").value("Graduated").isNull());
  EXPECT_TRUE(Verifies("GOOD"));
  EXPECT_EQ(dm->tblSign.count(), 1);
  EXPECT_EQ(grid.currentIndex(), 1);
  EXPECT_FALSE(grid.controlsDisabled());
  ASSERT_FALSE(seen.empty());
  for (const auto& s : seen) EXPECT_FALSE(s.first);
  EXPECT_EQ(seen.back().second, 5);
  EXPECT_EQ(core::frmSplash, nullptr);
  EXPECT_EQ(Notifications(), 2);

  const QByteArray expected =
      text::toCp1251(capAnk + "\r\n" + QStringLiteral("Анкета 'Петренко'") + "\r\n" +
                     QStringLiteral("IPN=12. Поле 'Ідентифікаційний код' містить невірне значення") + "\r\n\r\n" +
                     capReq + "\r\n" + QStringLiteral("Forma=7. Поле 'Forma' має бути в диапазоні 0..2") + "\r\n\r\n" +
                     kMsgRequiredFields + "\r" + QStringLiteral("Невідомий документ") + "\r" +
                     QStringLiteral(" заявки ") + capT15 + "\r\n\r\n");
  EXPECT_EQ(Log(), expected);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Plain, QStringLiteral("B файлі '") + home.filePath("SignLog.txt") +
                                                            QStringLiteral("' міститься інформація про непідписані заявки")));
}

TEST_F(SignRequests, BatchWithNothingRefusedLeavesAnEmptyLogAndNoMessage) {
  QFile old(home.filePath("SignLog.txt"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("previous run");
  old.close();
  kv::db::ListQuery grid(dm->dbKVELOR, {"select * from \"Request\""});
  grid.open();
  records::SignRequests(grid, {}, false);
  EXPECT_EQ(Log(), QByteArray());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SignRequests, CancelledOperatorChoiceWritesNothing) {
  AddBlock("GOOD");
  SetSignerChoice([] { return false; });
  kv::db::ListQuery grid(dm->dbKVELOR, {"select * from \"Request\""});
  grid.open();
  records::SignRequests(grid, {0}, false);
  EXPECT_FALSE(QFile::exists(home.filePath("SignLog.txt")));
  EXPECT_TRUE(Request("GOOD").value("Sign_id").isNull());
}

TEST_F(SignRequests, SchoolsBatchKeepsStudyDatesAndStopsAnInstitutionOnAnEmptyFirstBlock) {
  AddBlock("A1", 1);
  AddBlock("B1", 2);
  dm->tblRequest.insert({{"Request_id", "B0"}, {"Update_id", 0}, {"Update_time", core::OpenUpdateTime()},
                         {"School_id", 2}, {"Oper", "0"}, {"Okr", 2}, {"History", "0"}});
  AddBlock("C1", 3);
  std::vector<std::pair<int, int>> gauges;
  SetSignProgressHook([&](const core::TfrmSplash& s) {
    EXPECT_FALSE(s.buttonCancel->isVisible());
    gauges.push_back({s.progresRequest->value(), s.progresRequest->maximum()});
  });
  kv::db::ListQuery query(dm->dbKVELOR, {"select distinct r.* from request r"}, "queryNoneSignedSchool");
  query.setLine(8, "ORDER BY r.Request_id");
  SignSchoolsRequests(query, {1, 2, 3});
  EXPECT_FALSE(Request("A1").value("Sign_id").isNull());
  EXPECT_FALSE(Request("A1").value("Graduated").isNull());
  const QSqlRecord a1 = Request("A1");
  for (const auto& a : dm->tblAnketa.range({"A1", 0, a1.value("Update_time")})) EXPECT_FALSE(a.value("Study_begin").isNull());
  EXPECT_TRUE(Verifies("A1"));
  EXPECT_TRUE(Request("B0").value("Sign_id").isNull());
  EXPECT_TRUE(Request("B1").value("Sign_id").isNull());  // after B0 in the list: the institution ended
  EXPECT_FALSE(Request("C1").value("Sign_id").isNull());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Information, kMsgNoAnketas));
  EXPECT_EQ(gauges.back(), std::make_pair(3, 3));
  EXPECT_EQ(Log(), QByteArray());
}

}  // namespace
}  // namespace kv::crypto::records::test
