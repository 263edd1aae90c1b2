// The data path window over a database the test writes: what every page lists, which commands
// are offered, and what the commands change.

#include "../exchange_fixture.h"

#include "core/mainservices.h"
#include "core/mainwindow.h"
#include "crypto/records/resign_version.h"
#include "exchange/datapath/datapathops.h"
#include "exchange/datapath/frmDataPath.h"
#include "exchange/datapath/frmFilterPackOut.h"
#include "requests/broadcasts.h"
#include "requests/gates.h"
#include "requests/requestops.h"
#include "requests/filters/datebox.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv::exchange::datapath {
namespace {

using test::ProgramFolder;
using test::Ts;

const QString R1 = "R00000000001", R2 = "R00000000002", R3 = "R00000000003", R4 = "R00000000004", R5 = "R00000000005",
              R6 = "R00000000006", R7 = "R00000000007", R8 = "R00000000008", R9 = "R00000000009", RA = "R0000000000A",
              RB = "R0000000000B", RC = "R0000000000C";

// "R..:u" of every row of a list, in its order.
QStringList Keys(const db::ListQuery& q) {
    QStringList out;
    for (int i = 0; i < q.rowCount(); ++i)
        out << q.row(i).value("Request_id").toString() + ':' + q.row(i).value("Update_id").toString();
    return out;
}
QStringList Names(const db::ListQuery& q) {
    QStringList out;
    for (int i = 0; i < q.rowCount(); ++i) out << q.row(i).value("Nname").toString();
    return out;
}

class DataPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys::setMessageHook(&test::RecordBox);
        test::Boxes().clear();
        test::BoxAnswer() = QMessageBox::Yes;
        // the dictionaries the requisites read
        for (const auto& t : core::schema::Tables())
            if (t.origin == core::schema::Origin::Dictionary) folder.Dm().CreateTableIfMissing(t.component);
        folder.BuildHierarchy();
        folder.AddInstitution(7);
        folder.AddInstitution(8);
        folder.Db().exec("update School set Nname='Школа №8' where School_id=8 and History='0'");
        crypto::records::SetSignerChoice([this] {
            folder.UseOperator(ProgramFolder::kSchoolAdmin);
            return true;
        });
        dataPathDialogs().chooseSigner = [this](const QString& caption) {
            captions << caption;
            if (!signerOk) return false;
            folder.UseOperator(resigner);
            return true;
        };
        requests::SetChildWindowsSource([] { return QList<QWidget*>{}; });
    }
    void TearDown() override {
        window.reset();
        crypto::records::SetSignerChoice({});
        dataPathDialogs() = DataPathDialogs{};
        requests::SetChildWindowsSource({});
        sys::setMessageHook(nullptr);
    }

    QDateTime Signed(const QString& id, int u, int school = 7, const QString& oper = "0") {
        folder.AddBlock(id, u, 1, {{QStringLiteral("A%1%2").arg(id.right(4)).arg(u, 7, 10, QChar('0')), "Петренко\bІван\bІванович"}}, school,
                        oper);
        return folder.SignBlock(id, u);
    }
    // An older block steps back behind the newer one.
    void Older(const QString& id, int u) {
        folder.Db().exec("update Request set History='1' where Request_id=:r and Update_id=:u", {{"r", id}, {"u", u}});
    }
    void SendPack(int pack, const QDateTime& when, const QString& signOut) {
        folder.Db().exec("update Pack set Sent=:s, Sign_out=:o where Node_out=:n and Pack_num=:p",
                         {{"s", db::isoDateTime(when)}, {"o", signOut}, {"n", folder.CurrentNode()}, {"p", pack}});
        NewPackNumber = GetNewPackNumber(folder.Db());
    }

    // School 7: R1 open, R2 signed, R3 in the new package, R4 sent in package 1, R5 a cancelled open
    // block, R6 carried by the new package in blocks 0 (older) and 1, R7 sent in block 0 with
    // signed blocks 1 and 2, R8 signed block 0 with an open block 1, RA signed. School 8: R9 open, RB
    // signed and in the new package, RC signed.
    void Populate() {
        folder.AddBlock(R1, 0, 1, {{"A00000000001", "Коваль\bОлег\bПетрович"}});
        Signed(R2, 0);
        NewPackNumber = GetNewPackNumber(folder.Db());  // 1
        folder.PutIntoPack(R4, 0, Signed(R4, 0));
        folder.PutIntoPack(R7, 0, Signed(R7, 0));
        SendPack(1, Ts("2004-02-10 15:30:00"), "SIGNOUT00001");  // now 2
        Older(R7, 0);
        Signed(R7, 1);
        Older(R7, 1);
        Signed(R7, 2);
        folder.PutIntoPack(R3, 0, Signed(R3, 0));
        folder.AddBlock(R5, 0, 1, {{"A00000000005", "Бондар\bІра\bІванівна"}}, 7, "2");
        folder.PutIntoPack(R6, 0, Signed(R6, 0));
        Older(R6, 0);
        folder.PutIntoPack(R6, 1, Signed(R6, 1));
        Signed(R8, 0);
        Older(R8, 0);
        folder.AddBlock(R8, 1, 1, {{"A00000000008", "Мороз\bАнна\bІванівна"}});
        Signed(RA, 0);
        folder.AddBlock(R9, 0, 1, {{"A00000000009", "Шевчук\bОля\bІванівна"}}, 8);
        folder.PutIntoPack(RB, 0, Signed(RB, 0, 8));
        Signed(RC, 0, 8);
    }
    TfmDataPath& Open() {
        window = std::make_unique<TfmDataPath>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1100, 760);
        return *window;
    }
    void Show(int page) {
        window->pgcDataPath->setCurrentIndex(page);
        QApplication::processEvents();
    }
    QDateTime AsDateTimeOf(const QString& id, int u) {
        return db::dateTimeFromStored(
            folder.Db().scalar("select Update_time from Request where Request_id=:r and Update_id=:u", {{"r", id}, {"u", u}}));
    }
    QStringList PackOut(const QString& id) {
        return folder.Column("select coalesce(Pack_out,'-') from Request where Request_id=:r order by Update_id", {{"r", id}});
    }
    QStringList Pkcont(const QString& id) {
        return folder.Column("select Pack_num || ':' || Update_id from Pkcont where Request_id=:r order by Pack_num, Update_id", {{"r", id}});
    }
    int Row(const db::ListQuery& q, const QString& id) {
        for (int i = 0; i < q.rowCount(); ++i)
            if (q.row(i).value("Request_id").toString() == id) return i;
        return -1;
    }

    ProgramFolder folder;
    std::unique_ptr<TfmDataPath> window;
    QStringList captions;
    bool signerOk = true;
    QString resigner = ProgramFolder::kSchoolAdmin;
};

TEST_F(DataPathTest, EveryPageListsTheVersionsInItsState) {
    Populate();
    auto& w = Open();
    EXPECT_EQ(fmDataPath, &w);
    EXPECT_EQ(NewPackNumber, 2);
    EXPECT_EQ(w.gbNewPackContent->title(), "Вміст нового пакету - пакету №2");
    struct Case {
        int page;
        QStringList schools, requests;  // of the first institution
    };
    const Case cases[] = {
        // the cancelled R5 is not listed without a request filter; R8's open block is
        {pgNotSigned, {"Ліцей №7", "Школа №8"}, {R1 + ":0", R8 + ":1"}},
        // current versions only: R7's signed blocks 1 and 2 show as block 2
        {pgSigned, {"Ліцей №7", "Школа №8"}, {R2 + ":0", R7 + ":2", RA + ":0"}},
        // R6 is carried in blocks 0 and 1 and shows as its newer block
        {pgNewPack, {"Ліцей №7", "Школа №8"}, {R3 + ":0", R6 + ":1"}},
        {pgSentPack, {"Ліцей №7"}, {R4 + ":0", R7 + ":0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(Names(w.SchoolList(c.page)), c.schools);
        QStringList got = Keys(w.RequestList(c.page));
        got.sort();
        EXPECT_EQ(got, c.requests);
        EXPECT_EQ(w.SchoolIdOf(c.page), 7);
    }
    EXPECT_EQ(w.lblAnketas[pgNotSigned]->text(), "Анкет: 3");  // R1, and R8 in both blocks
    EXPECT_FALSE(w.memSchool[pgSigned]->toPlainText().isEmpty());
    EXPECT_FALSE(w.memRequest[pgSigned]->toPlainText().isEmpty());
    EXPECT_EQ(w.labelPackFile->text(), "Назва файлу: " + core::MakePackFileName(folder.CurrentNode(), 1));
    EXPECT_TRUE(w.labelPackAgent->text().isEmpty());  // no Sign row of its Sign_out
    // the second institution of page 2
    w.SetCurrentSchool(pgNewPack, 1);
    EXPECT_EQ(Keys(w.RequestList(pgNewPack)), QStringList{RB + ":0"});
    // a request filter drops the Oper condition: the cancelled block is listed
    w.SetRequestFilter(pgNotSigned, std::make_unique<core::TRequestFilter>());
    QStringList filtered = Keys(w.RequestList(pgNotSigned));
    filtered.sort();
    EXPECT_EQ(filtered, (QStringList{R1 + ":0", R5 + ":0", R8 + ":1"}));
    EXPECT_TRUE(w.sbRequestUnfilter[pgNotSigned]->isEnabled());
    // the clean-up kept the content rows of the sent package
    EXPECT_EQ(Pkcont(R4), QStringList{"1:0"});
    EXPECT_EQ(Pkcont(R6), (QStringList{"2:0", "2:1"}));
}

TEST_F(DataPathTest, EmptyListsAndNoSentPackage) {
    auto& w = Open();
    for (int p : {pgNotSigned, pgSigned, pgNewPack}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(w.SchoolList(p).rowCount(), 0);
        EXPECT_EQ(w.RequestList(p).rowCount(), 0);
        EXPECT_EQ(w.SchoolIdOf(p), -1);
        EXPECT_EQ(w.lblAnketas[p]->text(), "Анкет: 0");
        EXPECT_TRUE(w.memSchool[p]->toPlainText().isEmpty());
        EXPECT_FALSE(w.btnOpenSchool[p]->isEnabled());
    }
    EXPECT_FALSE(w.bbtnClearNewPack->isEnabled());
    EXPECT_FALSE(w.bbtnCreateNewPack->isEnabled());
    EXPECT_FALSE(w.btnFormSentPack->isEnabled());
    // with no sent package, page 3 lists every institution of any package content, but no request
    window.reset();
    NewPackNumber = GetNewPackNumber(folder.Db());
    folder.PutIntoPack(R3, 0, Signed(R3, 0));
    auto& again = Open();
    EXPECT_EQ(Names(again.SchoolList(pgSentPack)), QStringList{"Ліцей №7"});
    EXPECT_EQ(again.RequestList(pgSentPack).rowCount(), 0);
    EXPECT_FALSE(again.btnCheckSentPack->isEnabled());
}

// Enabled state (+/-) and caption of every command for the shown page and the selection.
QString MenuState(TfmDataPath& w) {
    auto e = [](QAction* a) { return QString(a->isEnabled() ? "+" : "-"); };
    return e(w.mnuSignRequest) + e(w.mnuUnsignRequest) + e(w.mnuAddIntoNewPack) + e(w.mnuRemoveRequestFromNewPack) +
           e(w.mnuCheckRequestSign) + e(w.mnuOpenRequest) + e(w.mnuSelectAll) + e(w.mnuPrintStud) + " " + w.mnuSignRequest->text() +
           " | " + w.mnuAddIntoNewPack->text() + " | " + w.mnuRemoveRequestFromNewPack->text();
}

TEST_F(DataPathTest, MenuStateFollowsThePageAndTheSelection) {
    Populate();
    auto& w = Open();
    const QString sign1 = "Підписати заявку", signN = "Підписати заявки", add1 = "Занести заявку в новий пакет",
                  addN = "Занести заявки в новий пакет", rem1 = "Вилучити заявку з пакета", remN = "Вилучити заявки з пакета",
                  remDesign = "Вилучити заявки з пакета";
    enum Sel { One, Requests, Schools };
    struct Case {
        int page;
        Sel sel;
        QString state;
    };
    const Case cases[] = {
        {pgNotSigned, One, "+----++- " + sign1 + " | " + add1 + " | " + remDesign},
        {pgNotSigned, Requests, "+-----+- " + signN + " | " + add1 + " | " + remDesign},
        {pgNotSigned, Schools, "+----++- " + sign1 + " | " + add1 + " | " + remDesign},
        {pgSigned, One, "-++--++- " + sign1 + " | " + add1 + " | " + remDesign},
        {pgSigned, Requests, "-++---+- " + sign1 + " | " + addN + " | " + remDesign},
        {pgSigned, Schools, "-++---+- " + sign1 + " | " + addN + " | " + remDesign},
        {pgNewPack, One, "---+++++ " + sign1 + " | " + addN + " | " + rem1},
        {pgNewPack, Requests, "---++-++ " + sign1 + " | " + addN + " | " + remN},
        {pgNewPack, Schools, "---++-++ " + sign1 + " | " + addN + " | " + remN},
        {pgSentPack, One, "-------+ " + sign1 + " | " + addN + " | " + remN},  // captions as page 2 left them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.sel);
        Show(c.page);
        w.SelectRequests(c.page, c.sel == Requests ? QList<int>{0, 1} : QList<int>{});
        w.SelectSchools(c.page, c.sel == Schools ? QList<int>{0, 1} : QList<int>{});
        EXPECT_EQ(MenuState(w), c.state);
        if (c.page == pgSigned) {
            EXPECT_EQ(w.btnAddSignedRequestIntoNewPack->text(), w.mnuAddIntoNewPack->text());
            EXPECT_EQ(w.btnOpenSchool[pgSigned]->isEnabled(), c.sel != Schools);
            if (c.sel == Requests) EXPECT_TRUE(w.lblRequests[pgSigned]->text().endsWith(" (2)"));
        }
        if (c.page == pgNotSigned) EXPECT_EQ(w.btnSignNotSignedRequest->text(), w.mnuSignRequest->text());
        // the pop-up copies the menu
        emit w.PopupMenu->aboutToShow();
        EXPECT_EQ(w.popAddIntoNewPack->text(), w.mnuAddIntoNewPack->text());
        EXPECT_EQ(w.popRemoveRequestFromNewPack->isEnabled(), w.mnuRemoveRequestFromNewPack->isEnabled());
        EXPECT_EQ(w.popOpenRequest->isEnabled(), w.mnuOpenRequest->isEnabled());
    }
    // a page without rows offers nothing
    window.reset();
    ProgramFolder empty;
    auto& bare = Open();
    Show(pgNotSigned);
    EXPECT_EQ(MenuState(bare).left(8), "--------");
    Show(pgNewPack);
    EXPECT_EQ(MenuState(bare).left(8), "--------");
    window.reset();
    folder.Activate();
}

TEST_F(DataPathTest, AddPutsTheVersionsNotYetTravelled) {
    Populate();
    auto& w = Open();
    auto& signedList = w.RequestList(pgSigned);
    // nothing selected: the current row does not count
    w.AddCmd();
    EXPECT_EQ(PackOut(R2), QStringList{"-"});
    // R7: block 0 went with package 1; blocks 1 and 2 go into package 2
    w.SelectRequests(pgSigned, {Row(signedList, R7), Row(signedList, R2)});
    w.AddCmd();
    EXPECT_EQ(PackOut(R7), (QStringList{"1", "2", "2"}));
    EXPECT_EQ(Pkcont(R7), (QStringList{"1:0", "2:1", "2:2"}));
    EXPECT_EQ(PackOut(R2), QStringList{"2"});
    // the broadcast moved them to page 2
    QStringList pack = Keys(w.RequestList(pgNewPack));
    pack.sort();
    EXPECT_EQ(pack, (QStringList{R2 + ":0", R3 + ":0", R6 + ":1", R7 + ":2"}));
    // an open last block is never added, though block 0 is signed and unpacked
    EXPECT_FALSE(PutRequestIntoNewPack(folder.Db(), R8));
    EXPECT_EQ(PackOut(R8), (QStringList{"-", "-"}));
    // whole institutions, also while the window is closed
    window.reset();
    EXPECT_EQ(fmDataPath, nullptr);
    db::ListQuery schools(folder.Db(), SchoolListLines(pgSigned));
    core::RebuildQueryFilter(0, schools, nullptr, 3);
    ASSERT_EQ(Names(schools), (QStringList{"Ліцей №7", "Школа №8"}));
    AddSchoolsIntoNewPack(schools, {0});
    EXPECT_EQ(PackOut(RA), QStringList{"2"});
}

TEST_F(DataPathTest, RemoveAndClearTakeVersionsOutOfThePackage) {
    Populate();
    auto& w = Open();
    Show(pgNewPack);
    auto& list = w.RequestList(pgNewPack);
    // one row: every version of the request and its content rows
    w.SetCurrentRequest(pgNewPack, Row(list, R6));
    w.RemoveCmd();
    EXPECT_EQ(PackOut(R6), (QStringList{"-", "-"}));
    EXPECT_TRUE(Pkcont(R6).isEmpty());
    EXPECT_EQ(Keys(list), QStringList{R3 + ":0"});
    // a failing step leaves the database as it was
    folder.PutIntoPack(R6, 1, AsDateTimeOf(R6, 1));
    w.RefreshNewPack(-1, {}, 0, {});
    folder.Db().exec("create trigger no_delete before delete on Pkcont begin select raise(abort, 'refused'); end");
    EXPECT_THROW(RemoveRequestListFromPack(list, {0, 1}), std::exception);
    EXPECT_EQ(PackOut(R3), QStringList{"2"});
    folder.Db().exec("drop trigger no_delete");
    // clear under a request filter removes only what the filter lists; the Pack row stays
    auto only = std::make_unique<core::TRequestFilter>();
    only->Condition = " and r.Request_id=:OnlyId";
    only->Params = {{"OnlyId", R3}};
    w.SetRequestFilter(pgNewPack, std::move(only));
    test::BoxAnswer() = QMessageBox::No;
    w.ClearCmd();
    EXPECT_EQ(PackOut(R3), QStringList{"2"});
    test::BoxAnswer() = QMessageBox::Yes;
    w.ClearCmd();
    EXPECT_EQ(test::BoxTexts().last(), "Ви дійсно бажаєте очистити пакет №2?");
    EXPECT_EQ(PackOut(R3), QStringList{"-"});
    EXPECT_EQ(PackOut(R6), (QStringList{"-", "2"}));
    EXPECT_EQ(PackOut(RB), QStringList{"2"});
    EXPECT_EQ(folder.Column("select count(*) from Pack where Pack_num=2"), QStringList{"1"});
    EXPECT_EQ(GetNewPackNumber(folder.Db()), 2);
}

TEST_F(DataPathTest, UnsignAndAddFromASentPackage) {
    Populate();
    auto& w = Open();
    auto& list = w.RequestList(pgSigned);
    // the dialog refused: nothing changes
    signerOk = false;
    w.SelectRequests(pgSigned, {Row(list, R2), Row(list, RA)});
    w.UnsignCmd();
    EXPECT_EQ(captions, QStringList{"Підтвердити"});
    signerOk = true;
    w.SelectRequests(pgSigned, {Row(list, R2), Row(list, RA)});
    w.UnsignCmd();
    for (const QString& id : {R2, RA})
        EXPECT_EQ(folder.Column("select coalesce(Sign_id,'-') || ' ' || Update_time from Request where Request_id=:r", {{"r", id}}),
                  QStringList{"- " + db::isoDateTime(core::OpenUpdateTime())});
    QStringList open = Keys(w.RequestList(pgNotSigned));
    open.sort();
    EXPECT_EQ(open, (QStringList{R1 + ":0", R2 + ":0", R8 + ":1", RA + ":0"}));
    // page 3: the current institution's current version goes into the new package again
    Show(pgSentPack);
    auto& sent = w.RequestList(pgSentPack);
    w.SetCurrentRequest(pgSentPack, Row(sent, R4));
    w.AddFromSentCmd();
    EXPECT_EQ(PackOut(R4), QStringList{"2"});
    EXPECT_EQ(Pkcont(R4), (QStringList{"1:0", "2:0"}));
    EXPECT_EQ(Row(w.RequestList(pgNewPack), R4) >= 0, true);
}

TEST_F(DataPathTest, CheckSignsAgainUnderTheKeptSignature) {
    Populate();
    // R3 and R6:1 fail (their rows were changed after signing), and R6:0 too
    folder.Db().exec("update Request set Group_name='99-Я' where Request_id in (:a, :b)", {{"a", R3}, {"b", R6}});
    folder.Db().exec("update Sign set PROGRAM_VERSION='0070' where SIGN_ID=(select Sign_id from Request where Request_id=:r)", {{"r", R3}});
    auto signOf = [this](const QString& id, int u) {
        return folder.Column("select s.SIGN_ID || ' ' || s.AGENT_ID || ' ' || s.PROGRAM_VERSION || ' ' || s.SIGN_VALUE from Sign s, Request r "
                             "where s.SIGN_ID=r.Sign_id and r.Request_id=:r and r.Update_id=:u",
                             {{"r", id}, {"u", u}})
            .value(0);
    };
    const QString before3 = signOf(R3, 0), before6 = signOf(R6, 1);
    auto& w = Open();
    Show(pgNewPack);
    QStringList asked;
    QList<QMessageBox::StandardButton> answers;
    dataPathDialogs().askBadSign = [&](const QString& text) {
        asked << text;
        return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
    };
    resigner = ProgramFolder::kDistrictAdmin;
    // Abort at the first failing row: nothing signed again
    answers = {QMessageBox::Abort};
    w.CheckCmd();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.value(0).startsWith("Підпис заявки \"")) << asked.value(0).toStdString();
    EXPECT_TRUE(asked.value(0).endsWith("\" недостовірний! Перепідписати заявку?"));
    EXPECT_EQ(signOf(R3, 0), before3);
    EXPECT_EQ(test::BoxTexts().last(), "Перевірку закінчено.");
    // No to all three
    asked.clear();
    w.CheckCmd();
    EXPECT_EQ(asked.size(), 3);
    // Yes to the first, then Yes to all: no further question
    asked.clear();
    answers = {QMessageBox::Yes, QMessageBox::YesToAll};
    w.CheckCmd();
    EXPECT_EQ(asked.size(), 2);
    const QStringList after3 = signOf(R3, 0).split(' '), after6 = signOf(R6, 1).split(' ');
    EXPECT_EQ(after3.value(0), before3.split(' ').value(0));    // SIGN_ID kept
    EXPECT_EQ(after3.value(1), ProgramFolder::kDistrictAdmin);  // AGENT_ID changed
    EXPECT_EQ(after3.value(2), "0070");                         // PROGRAM_VERSION kept
    EXPECT_NE(after3.value(3), before3.split(' ').value(3));    // SIGN_VALUE changed
    EXPECT_EQ(after6.value(0), before6.split(' ').value(0));
    // now every signature verifies: no question
    asked.clear();
    w.CheckCmd();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(captions.last(), "Перепідписати");
}

TEST_F(DataPathTest, SentPackageFilter) {
    NewPackNumber = GetNewPackNumber(folder.Db());
    for (int p = 1; p <= 4; ++p) {
        folder.PutIntoPack(QStringLiteral("R0000000010%1").arg(p), 0, Signed(QStringLiteral("R0000000010%1").arg(p), 0));
        SendPack(p, Ts("2004-03-01 09:00:00").addDays(p / 2).addSecs(p * 3600), QStringLiteral("PACKSIGN000%1").arg(p));
    }
    // packages 1: 01.03 10:00, 2: 02.03 11:00, 3: 02.03 12:00, 4: 03.03 13:00; 3 and 4 sent by the district's operator
    for (int p = 1; p <= 4; ++p)
        folder.Dm().tblSign.insert({{"SIGN_ID", QStringLiteral("PACKSIGN000%1").arg(p)},
                                    {"AGENT_ID", p < 3 ? ProgramFolder::kSchoolAdmin : ProgramFolder::kDistrictAdmin},
                                    {"SIGN_DATE", Ts("2004-03-01 09:00:00")}});
    auto& w = Open();
    auto packs = [&w] {
        QStringList out;
        for (int i = 0; i < w.SentPackList().rowCount(); ++i) out << w.SentPackList().row(i).value("Pack_num").toString();
        return out;
    };
    EXPECT_EQ(packs(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_TRUE(w.labelPackAgent->text().startsWith("Хто відправив: "));
    struct Case {
        PackOutFilter f;
        QStringList expected;
    };
    const Case cases[] = {
        {{2, 3, {}, {}, {}}, {"2", "3"}},
        {{3, 0, {}, {}, {}}, {"3", "4"}},
        {{0, 0, QDate(2004, 3, 2), QDate(2004, 3, 2), {}}, {"2", "3"}},  // the end day included
        {{0, 0, {}, QDate(2004, 3, 1), {}}, {"1"}},
        {{0, 0, {}, {}, ProgramFolder::kDistrictAdmin}, {"3", "4"}},
        {{0, 2, {}, {}, ProgramFolder::kSchoolAdmin}, {"1", "2"}},
    };
    for (const Case& c : cases) {
        w.SetPackOutFilter(&c.f);
        EXPECT_EQ(packs(), c.expected) << c.f.FilterText().toStdString();
        EXPECT_TRUE(w.sbUnfilterPack->isEnabled());
    }
    w.RemoveSentPackFilterCmd();
    EXPECT_EQ(packs().size(), 4);
    EXPECT_FALSE(w.sbUnfilterPack->isEnabled());
    // the dialog: OK follows the fields, "=" copies, "Очистити" empties, the choice becomes the filter
    TfmFilterPackOut d;
    d.LoadAgents();
    EXPECT_EQ(d.AgentIds.size(), 1);  // this node's signed operators
    EXPECT_FALSE(d.bbtnOk->isEnabled());
    d.spePackNumberEnd->setValue(5);
    EXPECT_TRUE(d.bbtnOk->isEnabled());
    d.EqualNumbers();
    EXPECT_EQ(d.spePackNumberBegin->value(), 5);
    d.dtePackDateBegin->setValue(QDate(2004, 3, 2));
    d.EqualDates();
    EXPECT_EQ(d.dtePackDateEnd->value(), QDate(2004, 3, 2));
    d.cbAgent->setCurrentIndex(0);
    d.Accept();
    EXPECT_EQ(d.Filter().numberFrom, 5);
    EXPECT_EQ(d.Filter().dateTo, QDate(2004, 3, 2));
    EXPECT_EQ(d.Filter().agentId, ProgramFolder::kSchoolAdmin);
    EXPECT_TRUE(d.ByAgent());
    d.Clear();
    EXPECT_EQ(d.spePackNumberBegin->value() + d.spePackNumberEnd->value(), 0);
    EXPECT_FALSE(d.dtePackDateBegin->isSet());
    EXPECT_EQ(d.cbAgent->currentIndex(), -1);
    EXPECT_FALSE(d.bbtnOk->isEnabled());
    EXPECT_FALSE(d.bbtnClear->isEnabled());
}

TEST_F(DataPathTest, BroadcastsReachTheOpenWindow) {
    Populate();
    auto& w = Open();
    ASSERT_EQ(requests::GetDataPathRefresh(), &w);
    // what the request window's signing ends with
    const QDateTime t = folder.SignBlock(R1, 0);
    requests::NotifyRequestStatus(7, R1, 0, t, requests::dpNotSigned | requests::dpSigned, true);
    EXPECT_EQ(Row(w.RequestList(pgNotSigned), R1), -1);
    EXPECT_GE(Row(w.RequestList(pgSigned), R1), 0);
    // UpdateRequestRekv for another institution than the shown one changes nothing
    w.SetCurrentSchool(pgNotSigned, 1);
    w.UpdateRequestRekv(7, {});
    EXPECT_EQ(w.SchoolIdOf(pgNotSigned), 8);
    w.UpdateRequestRekv(8, {});
    EXPECT_EQ(w.SchoolIdOf(pgNotSigned), 7);  // reopened on its first institution
    window.reset();
    EXPECT_EQ(requests::GetDataPathRefresh(), nullptr);
    EXPECT_EQ(core::GetDataPathLists(), nullptr);
    // with the window closed the request operations still take versions out of package 2, the
    // number being the exchange's, as the program connects it
    requests::SetNewPackNumberSource(&CurrentNewPackNumber);
    requests::RemoveRequestFromPack({R3, 0, AsDateTimeOf(R3, 0)}, requests::dpNewPack, true);
    EXPECT_EQ(PackOut(R3), QStringList{"-"});
    requests::SetNewPackNumberSource(nullptr);
}

TEST_F(DataPathTest, MainMenuOpensOneWindowAndEveryPageReads) {
    Populate();
    RegisterDataPath();
    requests::SetChildWindowsSource({});
    {
        core::TfmMainKVELOR main;
        main.resize(1280, 860);
        main.show();
        ASSERT_TRUE(main.miDataPath->isEnabled());
        ASSERT_TRUE(main.sbDataPath->isEnabled());
        main.miDataPath->trigger();
        auto* first = fmDataPath;
        ASSERT_NE(first, nullptr);
        main.sbDataPath->click();
        EXPECT_EQ(fmDataPath, first);
        EXPECT_EQ(main.childWindows().size(), 1);
        for (int p = 0; p < 4; ++p) {
            first->pgcDataPath->setCurrentIndex(p);
            QApplication::processEvents();
            QDir().mkpath(QString(KV_BUILD_DIR) + "/tests/output");
            first->grab().save(QString(KV_BUILD_DIR) + QStringLiteral("/tests/output/datapath_page%1.png").arg(p));
        }
        main.mdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        EXPECT_EQ(fmDataPath, nullptr);
    }
    core::mainServices().createDataPath = {};
}

} // namespace
} // namespace kv::exchange::datapath
