#include "requests_fixture.h"

#include "requests/broadcasts.h"
#include "requests/requeststatus.h"

#include "platform/system/error.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlField>
#include <QWidget>
#include <functional>

using namespace kv::requests;

namespace {

struct StatusCase {
    const char* name;
    std::function<void(RequestsTest*, const QString&)> write;
    qint32 expected;
};

} // namespace

class StatusTest : public RequestsTest {
public:
    using RequestsTest::addAnketa;
    using RequestsTest::addPack;
    using RequestsTest::addRequest;
    using RequestsTest::addSign;
};

TEST_F(StatusTest, ThroughTheLifeOfARequest) {
    const QDateTime t1 = ts("2024-01-10 10:00:00");
    const QDateTime t2 = ts("2024-02-10 10:00:00");
    const QString here = kv::core::CurrentNodeId;
    const std::vector<StatusCase> cases = {
        {"new, block 0 open", [](RequestsTest* t, const QString& id) { static_cast<StatusTest*>(t)->addRequest(id, 0, open()); }, 0},
        {"signed here", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here);
             s->addRequest(id, 0, t1, "0", "S" + id);
         }, rsSigned},
        {"in the package being composed", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here);
             s->addPack(5, QVariant());
             s->addRequest(id, 0, t1, "0", "S" + id, 5);
         }, rsSigned | rsInPack},
        {"sent", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here);
             s->addPack(3, t2);
             s->addRequest(id, 0, t1, "0", "S" + id, 3);
         }, rsSigned | rsInPack | rsSent},
        {"packed, package row missing", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here);
             s->addRequest(id, 0, t1, "0", "S" + id, 9);
         }, rsSigned | rsInPack},
        {"changed: open block 1 after a signed block 0", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here);
             s->addRequest(id, 0, t1, "0", "S" + id, {}, "1");
             s->addRequest(id, 1, open(), "1");
         }, (1 << 8) | rsChanged},
        {"open change block 3", [&](RequestsTest* t, const QString& id) {
             static_cast<StatusTest*>(t)->addRequest(id, 3, open(), "1");
         }, 800},
        {"cancelled block 2", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addRequest(id, 2, t1, "1", {}, {}, "1");
             s->addRequest(id, 2, open(), "2");
         }, (2 << 8) | rsCancelled},
        {"signed at another node", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, "OTHERNODE001");
             s->addRequest(id, 0, t1, "0", "S" + id);
         }, rsForeignSign | rsSigned},
        {"signed by an old version (no version text)", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here, QVariant());
             s->addRequest(id, 0, t1, "0", "S" + id);
         }, rsForeignSign | rsSigned},
        {"signed by version 0079", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here, "0079");
             s->addRequest(id, 0, t1, "0", "S" + id);
         }, rsForeignSign | rsSigned},
        {"signed by version 0080", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("S" + id, here, "0080");
             s->addRequest(id, 0, t1, "0", "S" + id);
         }, rsSigned},
        {"signature row missing", [&](RequestsTest* t, const QString& id) {
             static_cast<StatusTest*>(t)->addRequest(id, 0, t1, "0", "SMISSING0001");
         }, rsSigned},
        {"sent block 1 with the foreign old block 0 behind it", [&](RequestsTest* t, const QString& id) {
             auto* s = static_cast<StatusTest*>(t);
             s->addSign("F" + id, "OTHERNODE001");
             s->addSign("S" + id, here);
             s->addPack(4, t2);
             s->addRequest(id, 0, t1, "0", "F" + id, {}, "1");
             s->addRequest(id, 1, t2, "1", "S" + id, 4);
         }, (1 << 8) | rsChanged | rsSigned | rsInPack | rsSent},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("RQ%1").arg(++n, 4, 10, QChar('0'));
        c.write(this, id);
        EXPECT_EQ(GetRequestStatus(id), c.expected) << c.name;
    }
    EXPECT_EQ(GetRequestStatus("NOSUCHREQ001"), -1);
}

TEST_F(StatusTest, LastRowIsTheOpenBlockAndTextsFollowTheFlags) {
    addRequest("R1", 1, ts("2024-01-10 10:00:00"), "1", {}, {}, "1");
    addRequest("R1", 1, open(), "1");
    QSqlRecord last;
    GetRequestStatus("R1", &last);
    EXPECT_EQ(AsDateTime(last.value("Update_time")), open());
    EXPECT_EQ(GetRequestStatusText(0), "Стан заявки:  непідписана");
    EXPECT_EQ(GetRequestStatusText(rsSigned | rsInPack | rsSent), "Стан заявки:  відіслана");
    EXPECT_EQ(GetRequestStatusText(rsSigned | rsInPack), "Стан заявки:  підписана та включена у пакет для відправки");
    EXPECT_EQ(GetRequestStatusText(rsSigned), "Стан заявки:  підписана, не відіслана");
}

TEST_F(StatusTest, ButtonsByStatus) {
    QPushButton edit, del, sign;
    SetRequestButtons(0, &edit, &del, &sign);
    EXPECT_TRUE(edit.isEnabled() && del.isEnabled() && sign.isEnabled());
    EXPECT_EQ(del.text(), "Вилучити заявку");
    SetRequestButtons(800, &edit, &del, &sign);
    EXPECT_EQ(del.text(), "Скасувати заявку");
    EXPECT_TRUE(del.isEnabled());
    SetRequestButtons(rsSigned, &edit, &del, &sign);
    EXPECT_FALSE(edit.isEnabled() || del.isEnabled() || sign.isEnabled());
    SetRequestButtons((2 << 8) | rsCancelled, &edit, &del, &sign);
    EXPECT_FALSE(edit.isEnabled() || del.isEnabled());
    EXPECT_TRUE(sign.isEnabled());
    SetRequestButtons(-1, &edit, &del, &sign);
    EXPECT_FALSE(edit.isEnabled() || del.isEnabled() || sign.isEnabled());
}

TEST_F(StatusTest, CaptionPiecesAndRequiredColumns) {
    dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Хімічний"}});
    QSqlRecord r;
    for (const char* f : {"certificated", "okr", "Group_name", "Spec_name", "Forma", "Print_type", "faculty_id", "school_id", "oper"})
        r.append(QSqlField(QLatin1String(f)));
    r.setValue("okr", 2);
    r.setValue("Group_name", "11-А");
    r.setValue("Forma", "1");
    r.setValue("Print_type", "2");
    r.setValue("faculty_id", "F1");
    r.setValue("school_id", 7);
    r.setValue("oper", 2);
    EXPECT_EQ(GetRequestCaption(r, true), "(Ск) атест.; група 11-А; форма навч: заочна; Дубл_кат; ф-т Хімічний");
    r.setValue("certificated", QDate(2023, 6, 30));
    EXPECT_EQ(GetRequestCaption(r, false), "30.06.2023; атест.; група 11-А; форма навч: заочна; Дубл_кат; ф-т Хімічний");
    QSqlRecord bare;
    bare.append(QSqlField("okr"));
    EXPECT_THROW(GetRequestCaption(bare, false), kv::KvError);
}

TEST_F(StatusTest, RekvLinesWithCountsAndSigner) {
    addSign("SIG000000001", kv::core::CurrentNodeId);
    addRequest("R1", 0, ts("2024-01-10 10:00:00"), "0", "SIG000000001");
    dm.tblAnketa.insert({{"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", ts("2024-01-10 10:00:00")},
                         {"Anketa_id", "A1"}, {"Oper", "0"}, {"Dp_class", "1"}, {"History", "0"}});
    addAnketa("R1", 0, ts("2024-01-10 10:00:00"), "A2");
    const auto row = dm.tblRequest.firstInRange({"R1"});
    QStringList lines;
    GetRequestRekv(*row, lines, {&dm.tblSign, &dm.tblAgent, &dm.tblFaculty, &dm.tblSchool, true, false, true, {}});
    EXPECT_EQ(lines, (QStringList{"Навчальний заклад: Ліцей №7", "Тип документа: Атестат", "Дата видачі: 30.06.2023",
                                  "Всього анкет - 2, з них із золотою медаллю - 1", "Підпис: Оператор, 10.01.2024 10:00:00"}));
    GetRequestRekv(QSqlRecord(), lines, {});
    EXPECT_TRUE(lines.isEmpty());
}

// A list query's row carries its dates as stored text; captions and descriptions read the same.
TEST_F(StatusTest, DatesOfListRowsReadLikeTableRows) {
    addSign("SIG000000001", kv::core::CurrentNodeId);
    addRequest("R1", 0, ts("2024-01-10 10:00:00"), "0", "SIG000000001");
    dm.tblRequest.update({{"Termin", QDate(2025, 7, 1)}}, {"Request_id"}, {"R1"});
    const QSqlRecord table = *dm.tblRequest.firstInRange({"R1"});
    auto asListRow = [](QSqlRecord r) {
        for (int i = 0; i < r.count(); ++i) {
            const QVariant v = r.value(i);
            if (v.typeId() == QMetaType::QDate) r.setValue(i, kv::db::isoDate(v.toDate()));
            else if (v.typeId() == QMetaType::QDateTime) r.setValue(i, kv::db::isoDateTime(v.toDateTime()));
        }
        return r;
    };
    const QSqlRecord list = asListRow(table);
    ASSERT_EQ(list.value("certificated").typeId(), QMetaType::QString);
    EXPECT_EQ(GetRequestCaption(list, false), GetRequestCaption(table, false));
    EXPECT_TRUE(GetRequestCaption(list, false).startsWith("30.06.2023; ")) << GetRequestCaption(list, false).toStdString();
    QStringList fromTable, fromList;
    const RekvSources from{&dm.tblSign, &dm.tblAgent, &dm.tblFaculty, &dm.tblSchool, true, false, true, {}};
    GetRequestRekv(table, fromTable, from);
    GetRequestRekv(list, fromList, from);
    EXPECT_EQ(fromList, fromTable);
    EXPECT_TRUE(fromList.contains("Дійсний до 01.07.2025"));

    QSqlRecord anketa;
    for (const char* f : {"pib", "Sex", "birthday", "Dp_class", "pers_doc_num", "pers_doc_seria", "pers_doc_type", "Ipn",
                          "Study_begin", "Study_end", "Payment"})
        anketa.append(QSqlField(QLatin1String(f)));
    anketa.setValue("birthday", QDate(2006, 3, 14));
    anketa.setValue("Study_begin", QDate(2019, 9, 1));
    anketa.setValue("Study_end", QDate(2024, 6, 28));
    GetAnketaRekv(anketa, {}, fromTable, nullptr, "2");
    GetAnketaRekv(asListRow(anketa), {}, fromList, nullptr, "2");
    EXPECT_EQ(fromList, fromTable);
    EXPECT_TRUE(fromList.contains("Дата народження: 14.03.2006"));
}

// ---------------------------------------------------------------- broadcasts

namespace {

QStringList g_calls;

class FakeView : public QWidget, public RequestViewRefresh {
public:
    FakeView(QString name, RequestViewKind kind) : name_(std::move(name)), kind_(kind) {}
    RequestViewKind ViewKind() const override { return kind_; }
    void NotifyRequestStatus(int school, const QString& id) override { g_calls << QStringLiteral("%1 status %2 %3").arg(name_).arg(school).arg(id); }
    void RefreshAllRequestCont(const QString& id, const kv::db::ListQuery*) override { g_calls << name_ + " cont " + id; }
    void UpdateAllRequestRekv(int school, const QString& id, const kv::db::ListQuery*) override {
        g_calls << QStringLiteral("%1 rekv %2 %3").arg(name_).arg(school).arg(id);
    }
    void RefreshAllRequestCount(int school, const kv::db::ListQuery*) override { g_calls << QStringLiteral("%1 count %2").arg(name_).arg(school); }

private:
    QString name_;
    RequestViewKind kind_;
};

class FakeDataPath : public DataPathRefresh {
public:
    void RefreshNotSigned(int s, const QString& r, int u, const QDateTime&) override { g_calls << QStringLiteral("dp notsigned %1 %2 %3").arg(s).arg(r).arg(u); }
    void RefreshSigned(int s, const QString& r, int u, const QDateTime&) override { g_calls << QStringLiteral("dp signed %1 %2 %3").arg(s).arg(r).arg(u); }
    void RefreshNewPack(int s, const QString& r, int u, const QDateTime&) override { g_calls << QStringLiteral("dp newpack %1 %2 %3").arg(s).arg(r).arg(u); }
    void UpdateRequestRekv(int s, const QString& r) override { g_calls << QStringLiteral("dp rekv %1 %2").arg(s).arg(r); }
};

class FakeRequestWindow : public QWidget, public RequestWindowView {
public:
    explicit FakeRequestWindow(QString id) : id_(std::move(id)) {}
    void NotifyRequestStatus(int, const QString&) override {}
    void RefreshAllRequestCont(const QString&, const kv::db::ListQuery*) override {}
    void UpdateAllRequestRekv(int, const QString&, const kv::db::ListQuery*) override {}
    void RefreshAllRequestCount(int, const kv::db::ListQuery*) override {}
    QString ShownRequestId() const override { return id_; }
    void ShowTicketColumns() override { ticket = true; }
    bool HistoryQueryOpen() const override { return historyOpen; }
    void ShowHistoryAt(int u, const QDateTime&) override { historyAt = u; }
    QWidget* Widget() override { return this; }
    bool ticket = false, historyOpen = false;
    int historyAt = -1;

private:
    QString id_;
};

} // namespace

TEST_F(StatusTest, BroadcastsWalkTheChildrenFromLastToFirst) {
    FakeView tree("tree", RequestViewKind::Tree), list("list", RequestViewKind::ZakladList),
        window("window", RequestViewKind::RequestWindow);
    QWidget plain;
    FakeDataPath dp;
    SetChildWindowsSource([&] { return QList<QWidget*>{&tree, &plain, &list, &window}; });
    g_calls.clear();
    NotifyRequestStatus(7, "R1", 2, open(), dpNotSigned | dpNewPack, false);
    EXPECT_EQ(g_calls, (QStringList{"window status 7 R1", "list status 7 ", "tree status 7 "}));
    SetDataPathRefresh(&dp);
    g_calls.clear();
    NotifyRequestStatus(7, "R1", 2, open(), dpNotSigned | dpNewPack, false);
    EXPECT_EQ(g_calls.mid(3), (QStringList{"dp notsigned -1  2", "dp newpack -1  2"}));
    g_calls.clear();
    NotifyRequestStatus(7, "R1", 2, open(), dpSigned, true);
    EXPECT_EQ(g_calls.mid(3), (QStringList{"dp signed 7 R1 2"}));
    g_calls.clear();
    UpdateAllRequestRekv(7, "R1", nullptr);
    EXPECT_EQ(g_calls, (QStringList{"dp rekv 7 R1", "window rekv 7 R1", "list rekv 7 R1", "tree rekv 7 R1"}));
    g_calls.clear();
    RefreshAllRequestCount(7, nullptr);
    EXPECT_EQ(g_calls, (QStringList{"window count 7", "list count 7", "tree count 7", "dp notsigned -1  0", "dp signed -1  0"}));
    g_calls.clear();
    RefreshAllRequestCont("R1", nullptr);
    EXPECT_EQ(g_calls, (QStringList{"window cont R1", "list cont R1", "tree cont R1"}));
    SetDataPathRefresh(nullptr);
    SetChildWindowsSource({});
}

TEST_F(StatusTest, OpenRequestBringsEveryMatchForwardAndReturnsTheLastMet) {
    dm.tblRequest.insert({{"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", open()}, {"School_id", 7}, {"Okr", 15},
                          {"Oper", "0"}, {"History", "0"}});
    FakeRequestWindow first("R1"), other("R2"), second("R1");
    SetChildWindowsSource([&] { return QList<QWidget*>{&first, &other, &second}; });
    EXPECT_EQ(OpenRequest("R1", 0, open()), &first);  // walked backwards: `first` is met last
    EXPECT_TRUE(first.ticket && second.ticket);
    EXPECT_FALSE(other.ticket);
    EXPECT_EQ(OpenRequest("R1", 5, open()), nullptr);  // no such version
    first.historyOpen = true;
    OpenRequestHistory("R1", 0, open());
    EXPECT_EQ(first.historyAt, 0);
    FakeRequestWindow* made = nullptr;
    SetRequestWindowFactory([&](const QString& id) { return made = new FakeRequestWindow(id); });
    SetChildWindowsSource([] { return QList<QWidget*>{}; });
    RequestWindowView* w = OpenRequest("R1", 0, open());
    EXPECT_EQ(w, made);
    EXPECT_EQ(OpeningRequestId(), "R1");
    delete made;
    SetRequestWindowFactory({});
    SetChildWindowsSource({});
}

// In the main window's MDI area the request's sub-window comes forward: active and restored.
TEST_F(StatusTest, OpenRequestActivatesAndRestoresItsSubWindow) {
    for (const char* id : {"R1", "R2"})
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", 0}, {"Update_time", open()}, {"School_id", 7}, {"Okr", 1},
                              {"Oper", "0"}, {"History", "0"}});
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    auto* r1 = new FakeRequestWindow("R1");
    auto* r2 = new FakeRequestWindow("R2");
    QMdiSubWindow* sub1 = area.addSubWindow(r1);
    QMdiSubWindow* sub2 = area.addSubWindow(r2);
    sub1->show();
    sub2->show();
    SetChildWindowsSource([&] { return QList<QWidget*>{r1, r2}; });
    struct Case { const char* name; std::function<void()> before; };
    const Case cases[] = {
        {"behind another", [&] { area.setActiveSubWindow(sub2); }},
        {"minimised", [&] { sub1->showMinimized(); area.setActiveSubWindow(sub2); }},
    };
    for (const Case& c : cases) {
        c.before();
        ASSERT_NE(area.activeSubWindow(), sub1) << c.name;
        EXPECT_EQ(OpenRequest("R1", 0, open()), r1) << c.name;
        EXPECT_EQ(area.activeSubWindow(), sub1) << c.name;
        EXPECT_FALSE(sub1->isMinimized()) << c.name;
        EXPECT_TRUE(sub1->isVisible()) << c.name;
    }
    // Not open: the factory makes the window.
    int made = 0;
    SetRequestWindowFactory([&](const QString&) { ++made; return nullptr; });
    SetChildWindowsSource([&] { return QList<QWidget*>{r2}; });
    OpenRequest("R1", 0, open());
    EXPECT_EQ(made, 1);
    SetRequestWindowFactory({});
    SetChildWindowsSource({});
}
