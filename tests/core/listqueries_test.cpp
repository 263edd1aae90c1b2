#include <algorithm>
#include "dmudata_fixture.h"

#include "core/listqueries.h"
#include "platform/db/sqltext.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QLabel>
#include <QRegularExpression>

using namespace kv::core;
using kv::db::ListQuery;

namespace {
const QDateTime T1 = QDateTime(QDate(2024, 1, 10), QTime(9, 0));
const QDateTime T2 = QDateTime(QDate(2024, 2, 10), QTime(9, 0));

QStringList ids(const ListQuery& q, const char* field = "Request_id") {
    QStringList out;
    for (int i = 0; i < q.rowCount(); ++i) out << q.row(i).value(field).toString();
    return out;
}

// The person's-name request filter as the request filter dialog builds it.
TRequestFilter pibFilter(const QString& typed) {
    TRequestFilter f;
    f.Pib = typed;
    f.ExtraTables = ", anketa a";
    f.JoinCondition = " and r.request_id = a.request_id";
    f.Condition = " and lower(a.pib) like :PibMask and r.Oper<>'2'";
    f.Params = {{"PibMask", MakeLikeMask(typed)}};
    return f;
}

QString g_lastMessage;
QMessageBox::StandardButton recordMessage(kv::sys::MsgKind, const QString& text) {
    g_lastMessage = text;
    return QMessageBox::Ok;
}
} // namespace

class ListQueriesTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // R1: school 1, two blocks; R2: school 1, cancelled; R3: school 2; R4: school 2, signed.
        addRequest("R1", 0, T1, 1, "0", "1", "Група 100% гуманітарна");
        addRequest("R1", 1, OpenUpdateTime(), 1, "1", "0", "Група 100% гуманітарна");
        addRequest("R2", 0, T1, 1, "2", "0");
        addRequest("R3", 0, T2, 2, "0", "0", "1000");
        addRequest("R4", 0, T2, 2, "0", "0", {}, "SIG1");
        addAnketa("R1", 1, OpenUpdateTime(), "A1", "О'Браєн Пол Іванович");
        addAnketa("R1", 1, OpenUpdateTime(), "A2", "Андрієнко Ганна");
        addAnketa("R1", 1, OpenUpdateTime(), "A3", "Скасована Особа", "2");
        addAnketa("R1", 0, T1, "A1", "О'Браєн Пол", "0", "1");
        addAnketa("R3", 0, T2, "A4", "Коваль Іван");
        addAnketa("R4", 0, T2, "A5", "50% Знижка");
    }
    ListQuery requestList() { return ListQuery(dm.dbKVELOR, {"select distinct r.* from request r"}, "qryRequest"); }
    ListQuery anketaList() {
        return ListQuery(dm.dbKVELOR,
                         {"select Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, History from Anketa",
                          "where history='0' and oper<>'2' and request_id="},
                         "qryAnketa");
    }
};

TEST_F(ListQueriesTest, RequestListWithoutFilterLeavesCancelledOut) {
    ListQuery q = requestList();
    BuildRequestSQL("", 0, q, nullptr, true, "", "");
    EXPECT_EQ(q.line(4), "");  // institution 0: every institution
    EXPECT_EQ(q.line(7), "");  // no sort, no filter: no ORDER BY of its own
    EXPECT_EQ(q.lines().size(), 8);
    auto got = ids(q);
    got.sort();
    EXPECT_EQ(got, (QStringList{"R1", "R3", "R4"}));

    BuildRequestSQL("", 2, q, nullptr, true, "", "and r.sign_id is null", QString("Request_id"));
    EXPECT_EQ(ids(q), QStringList{"R3"});
    BuildRequestSQL("", 0, q, nullptr, false, "", "", QString("Update_id"));
    EXPECT_EQ(q.line(7), "ORDER BY Update_id COLLATE CP1251");
    EXPECT_EQ(q.rowCount(), 4);  // both versions of R1, not the cancelled R2
    EXPECT_THROW(BuildRequestSQL("", 0, q, nullptr, true, "", "", QString("Okr; drop table Request")), kv::KvError);
    EXPECT_FALSE(q.controlsDisabled());
}

TEST_F(ListQueriesTest, RequestListReopensOnTheRequestTheUserStoodOn) {
    ListQuery q = requestList();
    q.setLine(8, "ORDER BY Request_id");  // design text after line 7 is kept
    BuildRequestSQL("R4", 0, q, nullptr, true, "", "");
    EXPECT_EQ(ids(q), (QStringList{"R1", "R3", "R4"}));
    EXPECT_EQ(q.current()->value("Request_id").toString(), "R4");
    BuildRequestSQL("", 0, q, nullptr, true, "", "");
    EXPECT_EQ(q.current()->value("Request_id").toString(), "R4");
    BuildRequestSQL("gone", 0, q, nullptr, true, "", "");
    EXPECT_EQ(q.currentIndex(), 0);
}

TEST_F(ListQueriesTest, RequestFilterWithQuotesAndPercentSigns) {
    ListQuery q = requestList();
    TRequestFilter f = pibFilter("о'браєн пол");
    BuildRequestSQL("", 0, q, &f, true, "", "", QString("Request_id"));
    EXPECT_EQ(q.line(2), ", anketa a");
    EXPECT_EQ(q.line(3), "where r.history='0'");
    EXPECT_EQ(q.line(7), " and lower(a.pib) like :PibMask and r.Oper<>'2' ORDER BY Request_id COLLATE CP1251");
    EXPECT_EQ(ids(q), QStringList{"R1"});

    f = pibFilter("' or '1'='1");
    BuildRequestSQL("", 0, q, &f, true, "", "");
    EXPECT_TRUE(q.isEmpty());

    // "%" typed in a name stays the LIKE wildcard it always was: "100%" finds "100% ..." and "1000".
    TRequestFilter g;
    g.Condition = " and lower(r.group_name) like :GroupMask";
    g.Params = {{"GroupMask", MakeLikeMask("100%")}};
    BuildRequestSQL("", 0, q, &g, true, "", "", QString("Request_id"));
    EXPECT_EQ(ids(q), (QStringList{"R1", "R3"}));
    g.Params = {{"GroupMask", MakeLikeMask("ГРУПА 100% ГУМАНІТАРНА")}};
    BuildRequestSQL("", 0, q, &g, true, "", "");
    EXPECT_EQ(ids(q), QStringList{"R1"});

    // With a filter, cancelled requests follow the filter's own condition.
    TRequestFilter cancelled;
    cancelled.Condition = " and r.Oper='2'";
    BuildRequestSQL("", 1, q, &cancelled, true, "", "");
    EXPECT_EQ(ids(q), QStringList{"R2"});
}

TEST_F(ListQueriesTest, QuestionnaireListSortsByPibAndKeepsPosition) {
    ListQuery q = anketaList();
    BuildAnketaSQL("R1", "", q, nullptr);
    EXPECT_EQ(q.line(7), "ORDER BY Pib COLLATE CP1251");
    EXPECT_EQ(ids(q, "Anketa_id"), (QStringList{"A2", "A1"}));
    q.setCurrentIndex(1);
    BuildAnketaSQL("R1", "", q, nullptr, QString("Anketa_id"));
    EXPECT_EQ(ids(q, "Anketa_id"), (QStringList{"A1", "A2"}));
    EXPECT_EQ(q.current()->value("Anketa_id").toString(), "A1");
    BuildAnketaSQL("R1\" or \"1\"=\"1", "", q, nullptr);
    EXPECT_TRUE(q.isEmpty());

    TAnketaFilter f;
    f.Condition = " and lower(pib) like :PibMask";
    f.Params = {{"PibMask", MakeLikeMask("О'БРАЄН")}};
    BuildAnketaSQL("R1", "", q, &f);
    EXPECT_EQ(q.line(3), f.Condition);
    EXPECT_EQ(ids(q, "Anketa_id"), QStringList{"A1"});
    f.Params = {{"PibMask", MakeLikeMask("50%")}};
    BuildAnketaSQL("R4", "", q, &f);
    EXPECT_EQ(ids(q, "Anketa_id"), QStringList{"A5"});
}

// Ukrainian letters outside the run А-Я of the code page, and small first letters, in their places.
const QStringList kUkrainianOrder = {"абрамов", "Гнатюк", "ґава", "Ґедз", "Еней", "Єрмак", "Иваненко",
                                     "Іванов", "Їжак", "Шевченко\bіван", "Шевченко\bТарас", "Яковенко"};

TEST_F(ListQueriesTest, NamesSortInUkrainianAlphabeticalOrder) {
    for (int i = kUkrainianOrder.size() - 1; i >= 0; --i)
        addAnketa("R9", 1, OpenUpdateTime(), QString("N%1").arg(i, 2, 10, QChar('0')), kUkrainianOrder[i]);
    ListQuery q = anketaList();
    BuildAnketaSQL("R9", "", q, nullptr);
    EXPECT_EQ(ids(q, "Pib"), kUkrainianOrder);
    BuildAnketaSQL("R9", "", q, nullptr, QString("Anketa_id"));  // a column of codes keeps its own order
    EXPECT_EQ(ids(q, "Pib"), kUkrainianOrder);

    QStringList names = kUkrainianOrder;
    std::reverse(names.begin(), names.end());
    SortNames(names);
    EXPECT_EQ(names, kUkrainianOrder);
}

TEST_F(ListQueriesTest, AnketaCountFollowsTheList) {
    QLabel label("before");
    ListQuery q = requestList();
    ShowAnketaCount(q, &label);  // never opened: no rows, no query
    EXPECT_EQ(label.text(), "Анкет: 0");
    BuildRequestSQL("", 0, q, nullptr, true, "", "", QString("Request_id"));
    ShowAnketaCount(q, &label);
    EXPECT_EQ(label.text(), "Анкет: 4");  // A1, A2 of R1's open block; A4; A5 (not the cancelled A3)
    BuildRequestSQL("", 2, q, nullptr, true, "", "");
    EXPECT_EQ(AnketaTotalCaption(q), "Анкет: 2");
    // The filter's condition shares line 7 with the ORDER BY: only the ORDER BY is cut away.
    TRequestFilter f = pibFilter("андрієнко");
    BuildRequestSQL("", 0, q, &f, true, "", "", QString("Request_id"));
    EXPECT_EQ(AnketaTotalCaption(q), "Анкет: 2");
    TRequestFilter g;
    g.Condition = " and lower(r.group_name) like :GroupMask";
    g.Params = {{"GroupMask", MakeLikeMask("1000")}};
    BuildRequestSQL("", 0, q, &g, true, "", "", QString("Request_id"));
    EXPECT_EQ(AnketaTotalCaption(q), "Анкет: 1");

    kv::sys::setMessageHook(recordMessage);
    dm.dbKVELOR.exec("ALTER TABLE Anketa RENAME TO AnketaGone");
    ShowAnketaCount(q, &label);
    kv::sys::setMessageHook(nullptr);
    EXPECT_EQ(label.text(), "Анкет: 4");
    EXPECT_TRUE(g_lastMessage.contains("Anketa")) << g_lastMessage.toStdString();
}

TEST_F(ListQueriesTest, InstitutionListFilterBindsTheNames) {
    auto add = [&](int id, const QString& name) {
        dm.tblSchool.insert({{"School_id", id}, {"School_date", QDate(2020, 1, 1)}, {"Nname", name}, {"History", "0"}});
    };
    add(1, "Ліцей № 5");
    add(2, "ліцей 15");
    add(3, "5 ліцей");
    add(4, "Ліцей \"Ерудит\" 5'%");
    ListQuery q(dm.dbKVELOR, {"select * from School where history='0'", "", "order by School_id"}, "qryGetZaklad");
    TSchoolFilter f;
    f.FullName = "ліцей 5";
    f.SQLCondition = " and lower(Nname) like :NnameMask";
    RebuildQueryFilter(-1, q, &f, 1);
    EXPECT_EQ(ids(q, "School_id"), (QStringList{"1", "2", "4"}));
    f.FullName = "\"ерудит\" 5'%";
    RebuildQueryFilter(-1, q, &f, 1);
    EXPECT_EQ(ids(q, "School_id"), QStringList{"4"});
    RebuildQueryFilter(-1, q, nullptr, 1);
    EXPECT_EQ(q.line(1), "");
    EXPECT_EQ(q.rowCount(), 4);
}

namespace {
struct FakeDataPath : DataPathLists {
    const ListQuery* sent = nullptr;
    const ListQuery* fresh = nullptr;
    std::optional<int> sentPack;
    int newPack = 0;
    const ListQuery* SentPackSchoolQuery() const override { return sent; }
    const ListQuery* NewPackSchoolQuery() const override { return fresh; }
    std::optional<int> CurrentSentPackNumber() const override { return sentPack; }
    int NewPackNumber() const override { return newPack; }
};
} // namespace

TEST_F(ListQueriesTest, DataPathWindowLinesAreWrittenThroughItsHook) {
    dm.tblSchool.insert({{"School_id", 1}, {"School_date", QDate(2020, 1, 1)}, {"History", "0"}});
    dm.tblSchool.insert({{"School_id", 2}, {"School_date", QDate(2020, 1, 1)}, {"History", "0"}});
    dm.tblPackContent.insert({{"Node_id", "NODE1"}, {"Pack_num", 7}, {"Request_id", "R3"}, {"Update_id", 0}, {"Update_time", T2}});
    ListQuery sent(dm.dbKVELOR,
                   {"select distinct s.* from School s, Request r, Pkcont p where s.history='0'",
                    "", "and r.school_id=s.school_id and p.request_id=r.request_id and p.update_id=r.update_id",
                    "", "order by s.School_id"},
                   "qrySentPackZaklad");
    ListQuery fresh(dm.dbKVELOR,
                    {"select distinct s.* from School s, Request r where s.history='0' and r.school_id=s.school_id and r.pack_out=",
                     "", "", "order by s.School_id"},
                    "qryNewPackZaklad");
    FakeDataPath dp;
    dp.sent = &sent;
    dp.fresh = &fresh;
    dp.sentPack = 7;
    dp.newPack = 3;
    CurrentNodeId = "NODE1";
    SetDataPathLists(&dp);
    RebuildQueryFilter(-1, sent, nullptr, 1);
    EXPECT_EQ(sent.line(3), " and p.node_id=:SentPackNodeId and p.pack_num=:SentPackNumber");
    EXPECT_EQ(ids(sent, "School_id"), QStringList{"2"});
    dp.sentPack.reset();
    RebuildQueryFilter(-1, sent, nullptr, 1);
    EXPECT_EQ(sent.line(3), "");
    dm.tblRequest.update({{"Pack_out", 3}}, {"Request_id"}, {"R1"});
    RebuildQueryFilter(-1, fresh, nullptr, 3);
    EXPECT_EQ(fresh.line(2), ":NewPackNumber");
    EXPECT_EQ(ids(fresh, "School_id"), QStringList{"1"});
    SetDataPathLists(nullptr);
    CurrentNodeId.clear();
}

TEST_F(ListQueriesTest, SchoolRequestsWithAFilterThatNeedsTables) {
    ListQuery q(dm.dbKVELOR, {"select r.* from request r where r.history='0' and r.school_id=:School_ID", "", "order by r.request_id"},
                "qrySentPackRequest");
    OpenSchoolQuery(q, nullptr, 1, 1);
    EXPECT_EQ(ids(q), (QStringList{"R1", "R2"}));
    TRequestFilter f = pibFilter("андрієнко ганна");
    OpenSchoolQuery(q, &f, 1, 1);
    EXPECT_EQ(ids(q), QStringList{"R1"});
    TRequestFilter g;
    g.Condition = " and r.Oper='2'";
    OpenSchoolQuery(q, &g, 1, 1);
    EXPECT_EQ(ids(q), QStringList{"R2"});
}

// No list query walks the whole questionnaire table, and the request lists of one institution
// go through its index.
TEST_F(ListQueriesTest, ListQueriesUseIndexes) {
    auto plan = [&](const ListQuery& q, const QString& text) {
        QStringList steps;
        QSqlQuery p = dm.dbKVELOR.exec("EXPLAIN QUERY PLAN " + text, q.params());
        while (p.next()) steps << p.value(3).toString();
        return steps.join(" | ");
    };
    auto noAnketaScan = [](const QString& steps) {
        return !steps.contains(QRegularExpression("SCAN (Anketa|a)( |$)"));
    };
    ListQuery r = requestList();
    BuildRequestSQL("", 1, r, nullptr, true, "", "");
    QString steps = plan(r, r.text());
    EXPECT_TRUE(steps.contains("USING INDEX Request.s_id")) << steps.toStdString();

    TRequestFilter f = pibFilter("коваль");
    BuildRequestSQL("", 2, r, &f, true, "", "", QString("Request_id"));
    steps = plan(r, r.text());
    EXPECT_TRUE(noAnketaScan(steps)) << steps.toStdString();
    EXPECT_TRUE(steps.contains("SEARCH a USING INDEX")) << steps.toStdString();

    BuildRequestSQL("", 0, r, &f, true, "", "");
    steps = plan(r, r.text());
    EXPECT_TRUE(noAnketaScan(steps)) << steps.toStdString();

    ListQuery a = anketaList();
    BuildAnketaSQL("R1", "", a, nullptr);
    steps = plan(a, a.text());
    EXPECT_TRUE(steps.contains("SEARCH Anketa USING INDEX")) << steps.toStdString();

    // The count of questionnaires of a whole list looks them up by request.
    BuildRequestSQL("", 0, r, nullptr, true, "", "", QString("Request_id"));
    QString cut = r.text();
    cut.truncate(kv::db::findOrderBy(cut));
    const QString count = "SELECT Count(Anketa_id) AS Cnt from Anketa\nwhere history='0' AND Oper<>'2'\nAND Request_ID IN (\n"
                          "SELECT Request_id FROM (\n" + cut + "\n))";
    steps = plan(r, count);
    EXPECT_TRUE(noAnketaScan(steps)) << steps.toStdString();
    EXPECT_TRUE(steps.contains("SEARCH Anketa USING INDEX")) << steps.toStdString();
}
