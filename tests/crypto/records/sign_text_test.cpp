// Golden signed texts written out by hand from the rules: letter, then the non-null values in list
// order with nothing between them, dates as dd.mm.yyyy hh:nn:ss, photo bytes as they are.

#include "records_fixture.h"

#include "crypto/records/package_sign_source.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "platform/paradox/table_writer.h"

#include <QFile>

namespace kv::crypto::records::test {
namespace {

namespace px = kv::paradox;

const QByteArray kPhoto("\xFF\xD8\x00\x01\x00\xFF\xD9", 7);
const TRequestKey kKey{"REQ000000001", 0, Ts("2003-12-31 14:05:09")};

QByteArray GoldenRequest() {
  return "RREQ0000000010" "31.12.2003 14:05:09" "42" "SIGN00000001" "0" "2" "20.06.2003 00:00:00" + Cp("Фізика") +
         Cp("11-А") + "1";
}
QByteArray GoldenAnketa1() {
  return "AANK000000001" "0" + Cp("Іваненко Іван") + "0" "01.02.1990 00:00:00" "1" "0" + Cp("АБ") + "123456" + kPhoto +
         "0" + Cp("Гуртожиток №5, кімната 12");
}
QByteArray GoldenAnketa2() { return "AANK000000002" "2" + Cp("Петренко") + "1"; }

class SignText : public RecordsTest {
 protected:
  void FillRequest() {
    dm->tblRequest.insert({{"Request_id", kKey.RequestId}, {"Update_id", 0}, {"Update_time", kKey.UpdateTime},
                           {"School_id", 42}, {"Sign_id", "SIGN00000001"}, {"Oper", "0"}, {"Okr", 2},
                           {"Certificated", Dt("2003-06-20")}, {"Spec_name", QStringLiteral("Фізика")},
                           {"Group_name", QStringLiteral("11-А")}, {"Forma", "1"}, {"Note", "not signed"},
                           {"Pack_out", 7}, {"History", "1"}});
    // Inserted out of order: the text follows Anketa_id.
    dm->tblAnketa.insert({{"Request_id", kKey.RequestId}, {"Update_id", 0}, {"Update_time", kKey.UpdateTime},
                          {"Anketa_id", "ANK000000002"}, {"Oper", "2"}, {"Pib", QStringLiteral("Петренко")},
                          {"Sex", "1"}, {"History", "0"}});
    dm->tblAnketa.insert({{"Request_id", kKey.RequestId}, {"Update_id", 0}, {"Update_time", kKey.UpdateTime},
                          {"Anketa_id", "ANK000000001"}, {"Oper", "0"}, {"Pib", QStringLiteral("Іваненко Іван")},
                          {"Sex", "0"}, {"Birthday", Dt("1990-02-01")}, {"Dp_class", "1"}, {"Pers_doc_type", "0"},
                          {"Pers_doc_seria", QStringLiteral("АБ")}, {"Pers_doc_num", "123456"}, {"Photo", kPhoto},
                          {"Payment", "0"}, {"HostelNumber", QStringLiteral("Гуртожиток №5, кімната 12")},
                          {"History", "0"}});
  }
};

TEST_F(SignText, RequestVersionIsItsRPartThenEveryQuestionnaireInIdOrder) {
  FillRequest();
  SqlSignSource source(dm->dbKVELOR);
  QByteArray text;
  GetRequestSignText(source, kKey, text);
  EXPECT_EQ(text, GoldenRequest() + GoldenAnketa1() + GoldenAnketa2());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SignText, BlockWithoutQuestionnairesIsTheRPartAlone) {
  FillRequest();
  dm->tblAnketa.remove({"Request_id"}, {kKey.RequestId});
  SqlSignSource source(dm->dbKVELOR);
  QByteArray text;
  GetRequestSignText(source, kKey, text);
  EXPECT_EQ(text, GoldenRequest());
}

TEST_F(SignText, MissingVersionLeavesTheTextAndSaysSo) {
  SqlSignSource source(dm->dbKVELOR);
  QByteArray text = "kept";
  GetRequestSignText(source, kKey, text);
  EXPECT_EQ(text, "kept");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].second, QStringLiteral("Заявку не знайдено у базі даних!"));
}

TEST_F(SignText, OperatorAndNode) {
  dm->tblAgent.insert({{"AGENT_ID", "BOB000000001"}, {"SIGN_ID", "SIGNB0000001"}, {"NODE_ID", "NODE00000001"},
                       {"PERS_DOC_TYPE", "0"}, {"PERS_DOC_SERIA", QStringLiteral("КВ")}, {"PERS_DOC_NUM", "654321"},
                       {"BIRTHDAY", Ts("1970-05-04 00:00:00")}, {"IPN", "1234567890"}, {"SEX", "1"},
                       {"PIB", QStringLiteral("Бобко")}, {"POST", "1"}, {"PUBLIC_KEY", "ABCD"},
                       {"CREATED", Ts("2004-01-02 03:04:05")}, {"HISTORY", "0"}});
  dm->tblNode.insert({{"Node_Id", "NODE00000001"}, {"Sign_id", "SIGNN0000001"}, {"ParentNode", "NODE00000000"},
                      {"Node_Name", QStringLiteral("Вузол")}, {"Node_Email", "a@b"}, {"Region_id", "26"},
                      {"Ministry_id", "01"}, {"Node_admin", "ALICE0000001"}, {"Node_status", "0"}, {"History", "0"}});
  SqlSignSource source(dm->dbKVELOR);
  QByteArray agent, node;
  AgentSignText(source, "BOB000000001", "SIGNB0000001", agent);
  NodeSignText(source, "NODE00000001", "SIGNN0000001", node);
  EXPECT_EQ(agent, "OBOB000000001NODE000000010" + Cp("КВ") + "654321" "04.05.1970 00:00:00" "1234567890" "1" +
                       Cp("Бобко") + "1" "ABCD" "02.01.2004 03:04:05");
  EXPECT_EQ(node, "NNODE00000001" + Cp("Вузол") + "2601ALICE0000001");

  QByteArray missing;
  AgentSignText(source, "NOBODY", "X", missing);
  EXPECT_TRUE(missing.isEmpty());
  EXPECT_EQ(Messages().back().second, QStringLiteral("Оператора не знайдено у базі даних!"));
}

// ---- the package copies of an unpacked package, read from their Paradox files

px::FieldDef A(const char* n, int size) { return {n, px::FieldType::Alpha, size}; }
px::FieldDef F(const char* n, px::FieldType t, int size = 0) { return {n, t, size ? size : px::fixedFieldSize(t).value_or(0)}; }
px::Value S(const QByteArray& b) { return b.isEmpty() ? px::Value::null() : px::Value::bytes(b.toStdString()); }
px::Value S(const char* utf8) { return S(Cp(utf8)); }
px::Value D(int y, int m, int d) { return px::Value::date(y, m, d); }
px::Value T(int y, int m, int d, int hh, int mm, int ss) {
  return px::Value::timestamp({y, m, d}, (int64_t(hh) * 3600 + mm * 60 + ss) * 1000);
}
px::Value I(int64_t v) { return px::Value::integer(v); }
px::Value N() { return px::Value::null(); }

void WritePackage(const QString& dir, bool withHostel) {
  const std::string d = QFile::encodeName(dir).toStdString();
  px::writeTable(d + "/pRequest.DB",
                 {A("Request_id", 12), F("Update_id", px::FieldType::Long), F("Update_time", px::FieldType::Timestamp),
                  F("School_id", px::FieldType::Long), A("Sign_id", 12), A("Oper", 1), F("Okr", px::FieldType::Short),
                  F("Certificated", px::FieldType::Date), F("Termin", px::FieldType::Date),
                  F("Graduated", px::FieldType::Date), A("Spec_id", 6), A("Spec_name", 200), A("Qual_Name", 250),
                  A("Group_name", 200), A("Faculty_id", 12), A("Forma", 1), A("Note", 100),
                  F("Pack_out", px::FieldType::Long), A("History", 1)},
                 3,
                 {{S("REQ000000001"), I(0), T(2003, 12, 31, 14, 5, 9), I(42), S("SIGN00000001"), S("0"), I(2),
                   D(2003, 6, 20), N(), N(), N(), S("Фізика"), N(), S("11-А"), N(), S("1"), S("x"), I(7), S("1")}});
  std::vector<px::FieldDef> af = {A("Request_id", 12), F("Update_id", px::FieldType::Long),
                                  F("Update_time", px::FieldType::Timestamp), A("Anketa_id", 12), A("Oper", 1),
                                  A("Pib", 80), A("Sex", 1), F("Birthday", px::FieldType::Date), A("Dp_class", 2),
                                  A("Pers_doc_type", 1), A("Pers_doc_seria", 10), A("Pers_doc_num", 10), A("Ipn", 10),
                                  F("Photo", px::FieldType::Blob, 11), F("Study_begin", px::FieldType::Date),
                                  F("Study_end", px::FieldType::Date), A("Payment", 1)};
  if (withHostel) af.push_back(A("HostelNumber", 50));
  af.push_back(A("History", 1));
  std::vector<px::Value> a1 = {S("REQ000000001"), I(0), T(2003, 12, 31, 14, 5, 9), S("ANK000000001"), S("0"),
                               S("Іваненко Іван"), S("0"), D(1990, 2, 1), S("1"), S("0"), S("АБ"), S("123456"), N(),
                               px::Value::bytes(kPhoto.toStdString()), N(), N(), S("0")};
  std::vector<px::Value> a2 = {S("REQ000000001"), I(0), T(2003, 12, 31, 14, 5, 9), S("ANK000000002"), S("2"),
                               S("Петренко"), S("1"), N(), N(), N(), N(), N(), N(), N(), N(), N(), N()};
  if (withHostel) {
    a1.push_back(S("Гуртожиток №5, кімната 12"));
    a2.push_back(N());
  }
  a1.push_back(S("0"));
  a2.push_back(S("0"));
  px::writeTable(d + "/pAnketa.DB", af, 4, {a1, a2});
}

TEST_F(SignText, PackageCopiesGiveTheSameBytes) {
  QTemporaryDir pkg;
  WritePackage(pkg.path(), true);
  PackageSignSource source(pkg.path());
  QByteArray text;
  GetRequestSignText(source, kKey, text);
  EXPECT_EQ(text, GoldenRequest() + GoldenAnketa1() + GoldenAnketa2());
}

TEST_F(SignText, OlderLayoutWithoutHostelNumberGives14FieldsAndNoCancelledRows) {
  QTemporaryDir pkg;
  WritePackage(pkg.path(), false);
  PackageSignSource source(pkg.path());
  QByteArray text;
  GetRequestSignText(source, kKey, text);
  QByteArray a1 = GoldenAnketa1();
  a1.chop(Cp("Гуртожиток №5, кімната 12").size());
  EXPECT_EQ(text, GoldenRequest() + a1);

  // The same in the database: the column decides, not an error.
  FillRequest();
  dm->dbKVELOR.exec("alter table \"Anketa\" drop column \"HostelNumber\"");
  dm->dbKVELOR.layoutChanged();
  SqlSignSource sql(dm->dbKVELOR);
  QByteArray fromDb;
  GetRequestSignText(sql, kKey, fromDb);
  EXPECT_EQ(fromDb, GoldenRequest() + a1);
}

TEST_F(SignText, MissingPackageTableIsAClearError) {
  QTemporaryDir pkg;
  PackageSignSource source(pkg.path());
  QByteArray text;
  EXPECT_THROW(GetRequestSignText(source, kKey, text), KvError);
}

}  // namespace
}  // namespace kv::crypto::records::test
