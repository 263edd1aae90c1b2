/*
 * Drives the hierarchy window against a small set of institutions, districts, faculties and
 * requests, from node expansion and the request list through menus, pasting and signing to the
 * layout. TreeTest fills the tables before a window is opened; a test then reaches a node by its
 * captions with walk() and puts the request list on a row with choose(). Message boxes are
 * recorded in fixture::asked, which tests compare and clear between steps. Rows changed by direct
 * SQL send no broadcast, so the tests call the refresh themselves. Hooks, signer and paste buffer
 * are global, and TearDown puts them back.
 */
#include "requests_fixture.h"

#include "core/bootstrap_cleanup.h"
#include "core/listqueries.h"
#include "core/mainservices.h"
#include "core/mainwindow.h"
#include "core/mytypes.h"
#include "crypto/records/sign_requests.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/tree/frmTree.h"
#include "hierarchy/tree/requestlist.h"
#include "hierarchy/tree/treehooks.h"
#include "hierarchy/tree/treeops.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "requests/broadcasts.h"
#include "requests/gates.h"
#include "requests/filters/SerchRes.h"
#include "requests/filters/Search.h"
#include "requests/window/anketabufferops.h"
#include "requests/window/frmRequest.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace kv::hierarchy;
namespace rq = kv::requests;

namespace {

// The folder is created here because saving an image does not create missing folders.
QString outputDir() {
    const QString dir = QStringLiteral(KV_BUILD_DIR) + "/tests/output";
    QDir().mkpath(dir);
    return dir;
}

// Takes direct children only. A collapsed node that can be expanded yields one empty caption, that
// of its placeholder.
QStringList captions(QTreeWidgetItem* node) {
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) out << node->child(i)->text(0);
    return out;
}

} // namespace

// Owns the windows and the signer of a test, so that a test that stops at a failed assertion still
// gets them removed in TearDown.
class TreeTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        kv::core::AppDir = home.path();
        auto& d = dm.dbKVELOR;
        // Institution 7 comes from the base fixture, so it is updated, not inserted. It has no
        // district, which makes it the one institution directly under region 01.
        d.exec("update School set Region_id='01', Ministry_id='M1', Type=3 where School_id=7");
        // The rows differ on purpose: 8 is in district D1 without a ministry, 9 in D2 with
        // ministry M1 and the two-digit type 12, 10 in region 02 with no district. The counts
        // expected in ExpansionCases follow from this.
        dm.tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Гімназія №8"}, {"Region_id", "01"},
                             {"District_id", "D1"}, {"Type", 3}, {"History", "0"}});
        dm.tblSchool.insert({{"School_id", 9}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Училище №9"}, {"Region_id", "01"},
                             {"District_id", "D2"}, {"Ministry_id", "M1"}, {"Type", 12}, {"History", "0"}});
        dm.tblSchool.insert({{"School_id", 10}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Школа №10"}, {"Region_id", "02"},
                             {"Type", 3}, {"History", "0"}});
        d.exec("insert into Region (REGION_ID, REGION_NAME) values ('01', 'Область А'), ('02', 'Область Б')");
        d.exec("insert into District (DISTRICT_ID, REGION_ID, DISTRICT_NAME) values ('D1', '01', 'Район Перший'), "
               "('D2', '01', 'Район Другий')");
        d.exec("insert into Ministry (MINISTRY_ID, MINISTRY_NAME) values ('M1', 'Міністерство освіти')");
        dm.tblNZtyp.insert({{"NZtyp_id", 3}, {"NZTyp_name", "Школа"}});
        dm.tblNZtyp.insert({{"NZtyp_id", 12}, {"NZTyp_name", "ПТУ (училище)"}});
        for (int okr : {11, 12})
            dm.tblOkr.insert({{"Okr_id", okr}, {"Okr_name", QStringLiteral("Квиток %1").arg(okr)}, {"Short_name", "кв."}});
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Фізичний"}, {"History", "0"}});
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F2"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Хімічний"}, {"History", "0"}});
        // Requests 1 and 2 share type 2 but not the faculty, 3 is of type 11 with Forma 0, and 4
        // belongs to institution 10 and has no faculty. Tests tell them apart by these values.
        request("R00000000001", 7, 2, "F1");
        request("R00000000002", 7, 2, "F2");
        request("R00000000003", 7, 11, "F1", "0");
        request("R00000000004", 10, 5, {});
        // Questionnaire ids take the last three digits of the request: R00000000001 gives 001A1.
        // The parts of the name are separated by a backspace character.
        for (const char* r : {"R00000000001", "R00000000002", "R00000000003"})
            person(r, QString(r).right(3) + "A1", "Іваненко\bІван\bІванович", "0", "0");
        person("R00000000001", "001A2", "Петренко\bПетро\bПетрович", "0", "0");
        // Broadcasts find their windows through this source. It skips windows already deleted, and
        // it captures the fixture, so TearDown has to replace it before the fixture goes.
        rq::SetChildWindowsSource([this] {
            QList<QWidget*> out;
            for (const auto& w : windows)
                if (w) out << w.data();
            return out;
        });
        kv::core::AnketaBuffer.clear();
    }
    void TearDown() override {
        // Windows are deleted first, while the hooks, the signer and the database they may use
        // still exist. A window that is already gone gives a null pointer, and deleting that does
        // nothing.
        for (const auto& w : windows) delete w.data();
        rq::SetChildWindowsSource({});
        kv::core::AnketaBuffer.clear();
        rq::requestWindowHooks() = {};
        treeReportHooks() = {};
        SetResignerChoice({});
        SetBadSignAsker({});
        kv::crypto::records::SetSignerChoice({});
        // Cleared before signer.reset(), so that the global pointer does not outlive the dialog.
        kv::crypto::fmMakeSign = nullptr;
        signer.reset();
        RequestsTest::TearDown();
    }

    // Writes one block of a request. The default time open() marks a block not yet signed, and an
    // empty faculty is stored as null, not as empty text.
    void request(const QString& id, int school, int okr, const QString& faculty, const QVariant& forma = {}, int updateId = 0,
                 const QDateTime& time = open(), const QString& oper = "0") {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", updateId}, {"Update_time", time}, {"School_id", school},
                              {"Oper", oper}, {"Okr", okr}, {"Certificated", QDate(2024, 6, 28)}, {"History", "0"},
                              {"Faculty_id", faculty.isEmpty() ? QVariant() : QVariant(faculty)}, {"Forma", forma},
                              {"Graduated", QDate(2024, 6, 1)}, {"Group_name", "11-А"}});
    }
    // The block number and time must equal those of the request's block that the questionnaire
    // belongs to. The document number is the id padded to six characters, so 001A1 gives 0001A1
    // and differs from person to person.
    void person(const QString& request, const QString& id, const QString& pib, const QString& payment, const QString& dp,
                int updateId = 0, const QDateTime& time = open()) {
        dm.tblAnketa.insert({{"Request_id", request}, {"Update_id", updateId}, {"Update_time", time}, {"Anketa_id", id},
                             {"Oper", "0"}, {"Pib", pib}, {"Sex", "0"}, {"Birthday", QDate(2006, 3, 14)}, {"Dp_class", dp},
                             {"Pers_doc_type", "0"}, {"Pers_doc_seria", "АБ"}, {"Pers_doc_num", id.right(6).rightJustified(6, '0')},
                             {"Study_begin", QDate(2020, 9, 1)}, {"Study_end", QDate(2024, 6, 1)}, {"Payment", payment},
                             {"History", "0"}});
    }
    // The window is really shown, because several tests ask isVisible(), which is false for the
    // children of a hidden window. Adding it to the list makes it reachable for broadcasts and
    // leaves its deletion to TearDown.
    TfmTree* openTree() {
        auto* w = new TfmTree;
        w->resize(1100, 700);
        w->show();
        windows << QPointer<QWidget>(w);
        return w;
    }
    // Compares the beginning of the caption, since an expanded folder gets its count appended:
    // "Регіони" has to match "Регіони (2)" too. A miss is reported with the captions that are
    // there.
    QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& prefix) {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0).startsWith(prefix)) return parent->child(i);
        ADD_FAILURE() << "no child " << prefix.toStdString() << " among " << captions(parent).join(", ").toStdString();
        return nullptr;
    }
    // Returns null without reporting a failure; walk() passes the null on to its caller.
    QTreeWidgetItem* top(TfmTree* w, const QString& prefix) {
        for (int i = 0; i < w->tvTree->topLevelItemCount(); ++i)
            if (w->tvTree->topLevelItem(i)->text(0).startsWith(prefix)) return w->tvTree->topLevelItem(i);
        return nullptr;
    }
    // Expands the path of captions from a top-level node; the last node is chosen.
    QTreeWidgetItem* walk(TfmTree* w, const QStringList& path, bool choose = true) {
        QTreeWidgetItem* n = top(w, path.first());
        for (int i = 1; n && i < path.size(); ++i) {
            // Children are read when a node expands, so the next caption cannot be found before
            // this. The last node of the path is left as it is.
            n->setExpanded(true);
            n = child(n, path[i]);
        }
        if (n && choose) w->ChooseNode(n);
        return n;
    }
    // Sorted, so that tests compare which requests are shown and not their order.
    QStringList listed(TfmTree* w) {
        QStringList out;
        for (int i = 0; i < w->RequestList().rowCount(); ++i) out << w->RequestList().row(i).value("Request_id").toString();
        out.sort();
        return out;
    }
    // The list's position and the grid's current row and selection are set one after the other,
    // since the window works with both. The result is false when the request is not listed or the
    // window did not follow.
    bool choose(TfmTree* w, const QString& id) {
        if (!w->RequestList().locate("Request_id", id)) return false;
        w->rxdbgRequest->setCurrentIndex(w->RequestModel().index(w->RequestList().currentIndex(), 0));
        w->rxdbgRequest->selectRow(w->RequestList().currentIndex());
        return w->CurRequestId() == id;
    }
    // A signing dialog with a fresh key pair of a recorded operator.
    void makeSigner() {
        signer = std::make_unique<kv::crypto::TfmMakeSign>();
        kv::crypto::fmMakeSign = signer.get();
        // The key pair is new in each run, so tests compare signature values with one another and
        // not with constants.
        ASSERT_TRUE(signer->russMain->GenerateKeys());
        signer->SignAgentId = "ALICE0000001";
        // The agent's row carries the public half of the key, against which signatures made with
        // this dialog can be checked.
        dm.tblAgent.insert({{"AGENT_ID", "ALICE0000001"}, {"SIGN_ID", "SIGNA0000001"}, {"NODE_ID", kv::core::CurrentNodeId},
                            {"PIB", "Аліна"}, {"PUBLIC_KEY", signer->russMain->PublicKey()}, {"HISTORY", "0"}});
        // Both operator choices are answered with yes in code, so no dialog has to be operated
        // during signing and re-signing.
        kv::crypto::records::SetSignerChoice([] { return true; });
        SetResignerChoice([] { return true; });
    }
    // Signs the request's open block without the value checks; its new key.
    rq::VersionKey signBlock(const QString& id) {
        // Signing gives the block a real time in place of open(). The key is rebuilt with that
        // time, as the old one no longer names the block.
        const QDateTime t = kv::crypto::records::StampAndSignBlock({id, 0, open()}, false);
        return {id, 0, t};
    }
    // Gives an empty string when no row matches, because value() of a list accepts a missing
    // index.
    QString signId(const QString& id) { return column("select Sign_id from Request where Request_id=:R", {{"R", id}}).value(0); }
    QString signValue(const QString& sign) { return column("select SIGN_VALUE from Sign where SIGN_ID=:S", {{"S", sign}}).value(0); }

    QList<QPointer<QWidget>> windows;
    std::unique_ptr<kv::crypto::TfmMakeSign> signer;
};

TEST_F(TreeTest, ExpansionCases) {
    TfmTree* w = openTree();
    EXPECT_EQ(w->windowTitle(), "Ієрархія даних");
    EXPECT_GE(w->minimumWidth(), 100);
    EXPECT_GE(w->minimumHeight(), 200);
    // The folders at the top are institutions, regions, ministries and types.
    ASSERT_EQ(w->tvTree->topLevelItemCount(), 4);
    struct Case {
        QStringList path;
        QString caption;      // of the last node after expansion
        QStringList children;
    };
    // The cases run in one window from first to last, so folders opened by an earlier case stay
    // open and already show their counts. Paths may shorten a caption: "Райони" finds "Райони з НЗ
    // районного підпорядкування (2)".
    const Case cases[] = {
        // top level: every current institution, no district condition
        {{"Навчальні заклади"}, "Навчальні заклади (4)", {"Гімназія №8", "Училище №9", "Школа №10", "Ліцей №7"}},
        {{"Регіони"}, "Регіони (2)", {"Область А", "Область Б"}},
        {{"Регіони", "Область А"}, "Область А",
         {"Навчальні заклади", "Райони з НЗ районного підпорядкування", "Міністерства", "Типи навчальних закладів"}},
        // a region's own institutions: only those without a district
        {{"Регіони", "Область А", "Навчальні заклади"}, "Навчальні заклади (1)", {"Ліцей №7"}},
        {{"Регіони", "Область А", "Райони"}, "Райони з НЗ районного підпорядкування (2)", {"Район Другий", "Район Перший"}},
        {{"Регіони", "Область А", "Райони", "Район Перший", "Навчальні заклади"}, "Навчальні заклади (1)", {"Гімназія №8"}},
        {{"Регіони", "Область А", "Міністерства"}, "Міністерства (1)", {"Міністерство освіти"}},
        // the subordination rule: under a regions folder only the institutions without a district count
        {{"Регіони", "Область А", "Типи навчальних закладів"}, "Типи навчальних закладів (1)", {"Школа"}},
        {{"Регіони", "Область А", "Райони", "Район Другий", "Типи навчальних закладів"}, "Типи навчальних закладів (1)",
         {"ПТУ (училище)"}},
        // a type code above 9 keeps both digits
        {{"Типи навчальних закладів"}, "Типи навчальних закладів (2)", {"Школа", "ПТУ (училище)"}},
        {{"Типи навчальних закладів", "ПТУ"}, "ПТУ (училище) (1)", {"Училище №9", "Регіони", "Міністерства"}},
        {{"Навчальні заклади", "Ліцей №7"}, "Ліцей №7", {"Факультети", "Типи документів"}},
        {{"Навчальні заклади", "Ліцей №7", "Факультети"}, "Факультети (2)", {"Фізичний", "Хімічний"}},
        {{"Навчальні заклади", "Ліцей №7", "Типи документів"}, "Типи документів (2)", {"Атестат", "Квиток 11"}},
        {{"Міністерства", "Міністерство освіти"}, "Міністерство освіти", {"Навчальні заклади", "Регіони", "Типи навчальних закладів"}},
    };
    for (const Case& c : cases) {
        QTreeWidgetItem* n = walk(w, c.path, false);
        ASSERT_TRUE(n) << c.path.join("/").toStdString();
        n->setExpanded(true);
        QStringList got = captions(n), want = c.children;
        // For this folder the case checks the set of names; the alphabetical order has a test of
        // its own.
        if (c.path.size() == 1 && c.path[0] == "Навчальні заклади") {
            got.sort();
            want.sort();
        }
        EXPECT_EQ(n->text(0), c.caption) << c.path.join("/").toStdString();
        EXPECT_EQ(got, want) << c.path.join("/").toStdString();
    }
    // an institution without faculties cannot be expanded; a type node's record keeps "12"
    EXPECT_EQ(walk(w, {"Навчальні заклади", "Гімназія №8"}, false)->childCount(), 0);
    QTreeWidgetItem* ptu = walk(w, {"Типи навчальних закладів", "ПТУ"}, false);
    EXPECT_EQ(w->NodeRec(ptu)->type, "12");
    // collapse: the caption with its own parentheses comes back exactly, and the next expansion reloads
    ptu->setExpanded(false);
    EXPECT_EQ(ptu->text(0), "ПТУ (училище)");
    // The loaded children are dropped and one empty child is left, which keeps the expand sign on
    // the node.
    EXPECT_EQ(ptu->childCount(), 1);
    EXPECT_EQ(ptu->child(0)->text(0), "");
    dm.tblSchool.insert({{"School_id", 11}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Училище №11"}, {"Type", 12}, {"History", "0"}});
    ptu->setExpanded(true);
    EXPECT_EQ(ptu->text(0), "ПТУ (училище) (2)");
}

// Names sort by the Ukrainian alphabet (І after И, Є after Е), not by code points.
TEST_F(TreeTest, InstitutionsAndDistrictsFollowTheAlphabet) {
    auto& d = dm.dbKVELOR;
    d.exec("delete from School");
    // By code points і (U+0456) comes after о (U+043E), so "Бориспільська" would precede
    // "Білоцерківський". The ids are in neither order, and a separate district for each
    // institution gives all three districts something to hold.
    for (const auto& [id, name] : {std::pair{1, "Бориспільська гімназія"}, {2, "Білоцерківський технікум"}, {3, "Бахмацька школа"}})
        dm.tblSchool.insert({{"School_id", id}, {"School_date", QDate(2020, 1, 1)}, {"Nname", name}, {"Region_id", "01"},
                             {"District_id", "D" + QString::number(id)}, {"History", "0"}});
    d.exec("delete from District");
    // The expected order is the reverse of the ids, so sorting by DISTRICT_ID would be noticed.
    d.exec("insert into District (DISTRICT_ID, REGION_ID, DISTRICT_NAME) values ('D1', '01', 'Обухівський'), "
           "('D2', '01', 'Іршавський'), ('D3', '01', 'Євпаторійський')");
    TfmTree* w = openTree();
    QTreeWidgetItem* all = walk(w, {"Навчальні заклади"}, false);
    all->setExpanded(true);
    EXPECT_EQ(captions(all), (QStringList{"Бахмацька школа", "Білоцерківський технікум", "Бориспільська гімназія"}));
    QTreeWidgetItem* districts = walk(w, {"Регіони", "Область А", "Райони"}, false);
    districts->setExpanded(true);
    EXPECT_EQ(captions(districts), (QStringList{"Євпаторійський", "Іршавський", "Обухівський"}));
}

TEST_F(TreeTest, EmptyInstitutionTableShowsNoExpandSigns) {
    dm.dbKVELOR.exec("delete from School");
    TfmTree* w = openTree();
    // No child at all means no placeholder, and so no expand sign.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w->tvTree->topLevelItem(i)->childCount(), 0) << i;
    // with institutions but none under a ministry, only "Міністерства" stays closed
    dm.tblSchool.insert({{"School_id", 1}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Перша"}, {"History", "0"}});
    // A second window is opened so that its signs are worked out after the insert. The new
    // institution has no ministry, which leaves that folder without a placeholder.
    TfmTree* w2 = openTree();
    EXPECT_EQ(top(w2, "Навчальні заклади")->childCount(), 1);
    EXPECT_EQ(top(w2, "Міністерства")->childCount(), 0);
}

TEST_F(TreeTest, ChosenNodeSetsTheRequestList) {
    TfmTree* w = openTree();
    // the first folder is chosen at start: every institution's current requests
    EXPECT_EQ(w->CurSchoolId(), -1);
    // Request 4 is listed although it belongs to institution 10, so the list is not limited to one
    // institution here.
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000002", "R00000000003", "R00000000004"}));
    EXPECT_FALSE(w->mnuAddRequest->isEnabled());
    EXPECT_FALSE(w->buttonAddRequest->isEnabled());
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    EXPECT_EQ(w->CurSchoolId(), 7);
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000002", "R00000000003"}));
    EXPECT_TRUE(w->mnuAddRequest->isEnabled());
    walk(w, {"Навчальні заклади", "Ліцей №7", "Факультети", "Фізичний"});
    EXPECT_EQ(w->CurFacultyId(), "F1");
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000003"}));
    // a refresh keeps the faculty
    rq::NotifyRequestStatus(-1, {}, 0, {}, 0, false);
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000003"}));
    // The condition has a parameter in place of the id, so its value must be bound again whenever
    // the query is rebuilt.
    EXPECT_EQ(w->DodUmova(), "and r.faculty_id=:TreeFacultyId");
    // the institution lifts it
    w->ChooseNode(walk(w, {"Навчальні заклади", "Ліцей №7"}, false));
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000002", "R00000000003"}));
    // a region: every current request, no adding
    walk(w, {"Регіони", "Область А"});
    EXPECT_EQ(w->CurSchoolId(), -1);
    // The list is not narrowed to the region: request 4 of region 02 is among the four.
    EXPECT_EQ(listed(w).size(), 4);
    EXPECT_FALSE(w->mnuAddRequest->isEnabled());
    // calculated columns of a row
    ASSERT_TRUE(choose(w, "R00000000001"));
    const int row = w->RequestList().currentIndex();
    // Reads through the model as the grid does, so calculated columns are tested together with
    // their lookup.
    auto cell = [&](int c) { return w->RequestModel().data(w->RequestModel().index(row, c)).toString(); };
    // The two questionnaires are 001A1 and 001A2, added in SetUp.
    EXPECT_EQ(cell(0), "2");
    EXPECT_EQ(cell(3), "атест.");
    // The row stores F1; the model turns it into the name from the Faculty table.
    EXPECT_EQ(cell(4), "Фізичний");
    EXPECT_EQ(w->RequestModel().headerData(0, Qt::Horizontal).toString(), "Анкет");
}

TEST_F(TreeTest, PasteInstitutionIntoAnotherDistrict) {
    TfmTree* w = openTree();
    // nothing copied
    QTreeWidgetItem* d1 = walk(w, {"Регіони", "Область А", "Райони", "Район Перший", "Навчальні заклади"});
    // The paste item is re-evaluated when the popup opens, so the handler is called after each
    // change of node, before its state is read.
    w->popupTreePopup();
    EXPECT_FALSE(w->popupPasteSchool->isEnabled());
    walk(w, {"Регіони", "Область А", "Навчальні заклади", "Ліцей №7"});
    EXPECT_TRUE(w->popupCopySchool->isEnabled());
    // Copying only remembers the institution; the table is not touched until the paste.
    w->CopySchool();
    // the same district (none) and another region refuse; another district of the region takes it
    w->ChooseNode(walk(w, {"Регіони", "Область А", "Навчальні заклади"}, false));
    w->popupTreePopup();
    EXPECT_FALSE(w->popupPasteSchool->isEnabled());
    walk(w, {"Регіони", "Область Б", "Навчальні заклади"});
    w->popupTreePopup();
    EXPECT_FALSE(w->popupPasteSchool->isEnabled());
    d1 = walk(w, {"Регіони", "Область А", "Райони", "Район Перший", "Навчальні заклади"});
    // Opened beforehand, so that the paste has to refresh a folder that is already on screen: its
    // count goes from 1 to 2 below.
    d1->setExpanded(true);
    EXPECT_EQ(d1->text(0), "Навчальні заклади (1)");
    w->popupTreePopup();
    ASSERT_TRUE(w->popupPasteSchool->isEnabled());
    // a failure other than the key shows its own text and writes nothing
    dm.dbKVELOR.exec("create trigger no_school before insert on School begin select raise(abort, 'disk full'); end");
    // The trigger stops the insert with an error that is not a key violation, which must not be
    // reported as an existing institution.
    w->PasteSchoolCmd();
    ASSERT_EQ(fixture::asked.size(), 1);
    EXPECT_TRUE(fixture::asked[0].contains("disk full")) << fixture::asked[0].toStdString();
    EXPECT_EQ(column("select count(*) from School where School_id=7"), QStringList{"1"});
    dm.dbKVELOR.exec("drop trigger no_school");
    fixture::asked.clear();
    w->PasteSchoolCmd();
    EXPECT_TRUE(fixture::asked.isEmpty()) << fixture::asked.join("|").toStdString();
    EXPECT_EQ(captions(d1), (QStringList{"Гімназія №8", "Ліцей №7"}));
    EXPECT_EQ(d1->text(0), "Навчальні заклади (2)");
    // The paste adds a second current row for the new district and leaves the original current
    // too. It does not move the institution.
    EXPECT_EQ(column("select count(*) from School where School_id=7 and History='0'"), QStringList{"2"});
    // a second paste on the same day hits the key
    w->PasteSchoolCmd();
    EXPECT_EQ(fixture::asked, QStringList{"Такий заклад вже існує."});
    EXPECT_EQ(column("select count(*) from School where School_id=7"), QStringList{"2"});
    // the start-up's registry pass keeps both rows as they are
    const QStringList rows = column("select School_date || District_id from School where School_id=7 and District_id is not null");
    // Runs the pass on an institution with two current rows, the state that a paste leaves behind.
    kv::core::SyncSchools(dm);
    EXPECT_EQ(column("select School_date || District_id from School where School_id=7 and District_id is not null"), rows);
    EXPECT_EQ(column("select count(*) from School where School_id=7"), QStringList{"2"});
}

TEST_F(TreeTest, RequestMenuFollowsTheStatus) {
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    ASSERT_TRUE(choose(w, "R00000000001"));
    // The flags are the expected enabled states of sign, open for change, re-sign, check, delete
    // and edit, followed by the caption of the delete command.
    struct Case {
        const char* name;
        rq::RequestStatus s;
        bool sign, change, resign, check, del, edit;
        const char* delCaption;
    };
    // "Вилучити" is expected for status 0 alone; the other statuses here turn the same command
    // into "Скасувати". A cancelled request can be signed but not edited, a changed one allows
    // both.
    const Case cases[] = {
        // every bit but 1: with rows in the list, only opening for change and the check stay on
        {"creation", -2, false, true, false, true, false, false, "Скасувати заявку"},
        {"new", 0, true, false, false, false, true, true, "Вилучити заявку"},
        {"signed", 2, false, true, true, true, false, false, "Скасувати заявку"},
        {"sent", 2 | 4 | 8, false, true, false, true, false, false, "Скасувати заявку"},
        {"cancelled", 256 | 16, true, false, false, false, false, false, "Скасувати заявку"},
        {"changed", 256 | 32, true, false, false, false, true, true, "Скасувати заявку"},
    };
    for (const Case& c : cases) {
        // The status is passed in directly, so combinations are tested that the rows in the table
        // do not have.
        w->SetRequestMenu(c.s);
        EXPECT_EQ(w->mnuSignRequest->isEnabled(), c.sign) << c.name;
        EXPECT_EQ(w->mnuUnsignRequest->isEnabled(), c.change) << c.name;
        EXPECT_EQ(w->mnuResignRequest->isEnabled(), c.resign) << c.name;
        EXPECT_EQ(w->mnuCheckSign->isEnabled(), c.check) << c.name;
        EXPECT_EQ(w->mnuDelRequest->isEnabled(), c.del) << c.name;
        EXPECT_EQ(w->mnuEditRequest->isEnabled(), c.edit) << c.name;
        EXPECT_EQ(w->btnEditRequest->isEnabled(), c.edit) << c.name;
        EXPECT_EQ(w->mnuDelRequest->text(), c.delCaption) << c.name;
        EXPECT_EQ(w->popSignRequest->isEnabled(), c.sign) << c.name;
        EXPECT_EQ(w->popUnsignRequest->text(), "Змінити заявку") << c.name;
    }
    // several rows: plural captions, a sent one re-signs with the others
    w->SelectRequestRows({0, 1, 2});
    // The same status 14 left re-signing off in the "sent" case above; with three rows selected
    // the command is on.
    w->SetRequestMenu(2 | 4 | 8);
    EXPECT_EQ(w->mnuResignRequest->text(), "Перепідписати заявки");
    EXPECT_TRUE(w->mnuResignRequest->isEnabled());
    EXPECT_EQ(w->mnuCheckSign->text(), "Перевірити підписи");
    EXPECT_EQ(w->mnuUnsignRequest->text(), "Змінити заявки");
    EXPECT_TRUE(w->mniUpdatePrivileg->isEnabled());
    // Editing works on one request, so a selection of several turns it off whatever the status.
    EXPECT_FALSE(w->mnuEditRequest->isEnabled());
    // Takes the selection anew, after which the group title ends with the number 3.
    w->requestRowChanged();
    EXPECT_TRUE(w->gbRequest->title().endsWith("(3)")) << w->gbRequest->title().toStdString();
    EXPECT_FALSE(w->mnuOpenRequest->isEnabled());
    // the privilege fix alone: an unsigned ID-card request of full-time study only
    ASSERT_TRUE(choose(w, "R00000000003"));
    EXPECT_TRUE(w->mniUpdatePrivileg->isEnabled());
    EXPECT_TRUE(w->mnuOpenRequest->isEnabled());
    ASSERT_TRUE(choose(w, "R00000000001"));
    // Request 1 is of type 2, to which the privilege fix does not apply, while request 3 above is
    // of type 11 with Forma 0.
    EXPECT_FALSE(w->mniUpdatePrivileg->isEnabled());
    // Choosing a row works out the menu from the request's own status and replaces what
    // SetRequestMenu forced before.
    EXPECT_TRUE(w->mnuSignRequest->isEnabled());
    EXPECT_EQ(w->mnuDelRequest->text(), "Вилучити заявку");
}

TEST_F(TreeTest, LowerPaneCommandsAndColumns) {
    // Builds a request with two blocks: block 0 signed and moved to history, then block 1 open
    // with Oper 1. The questionnaire belongs to block 1, so it carries the same number and time.
    request("R00000000005", 7, 12, "F1", "1", 0, ts("2024-01-01 10:00:00"));
    dm.dbKVELOR.exec("update Request set Sign_id='X', History='1' where Request_id='R00000000005'");
    request("R00000000005", 7, 12, "F1", "1", 1, open(), "1");
    person("R00000000005", "005A1", "Сидоренко\bСидір\bСидорович", "0", "0", 1, open());
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    // The lower pane is opened first, because the visibility checks below cannot succeed inside a
    // hidden pane.
    w->sbAnketa->setChecked(true);
    EXPECT_TRUE(w->pgcAnketa->isVisible());
    ASSERT_TRUE(choose(w, "R00000000001"));
    EXPECT_EQ(w->AnketaList().rowCount(), 2);
    EXPECT_TRUE(w->btnAddAnketa->isEnabled());
    EXPECT_TRUE(w->btnEditAnketa->isEnabled());
    EXPECT_FALSE(w->rxdbgAnketa->isColumnHidden(1));  // "Відзнака" for type 2
    EXPECT_FALSE(w->gbPhoto->isVisible());
    EXPECT_FALSE(w->sbShowHistory->isEnabled());  // only block 0
    EXPECT_FALSE(w->mnuIncludeToApdate->isEnabled());
    // a changed request: history and "all questionnaires into the last block"
    ASSERT_TRUE(choose(w, "R00000000005"));
    // Request 5 is of type 12, where this column is hidden and the photo is shown, the opposite of
    // type 2 above.
    EXPECT_TRUE(w->rxdbgAnketa->isColumnHidden(1));
    EXPECT_TRUE(w->gbPhoto->isVisible());
    EXPECT_TRUE(w->sbShowHistory->isEnabled());
    EXPECT_TRUE(w->mnuIncludeToApdate->isEnabled());
    // The window works with the latest block, number 1, not with the signed block 0.
    EXPECT_EQ(w->CurUpdateId(), 1);
    w->sbShowHistory->setChecked(true);
    EXPECT_EQ(w->pgcAnketa->currentIndex(), 1);
    EXPECT_EQ(w->HistoryList().rowCount(), 2);
    EXPECT_TRUE(w->btnCancelBlock->isEnabled());  // the last, unsigned block
    // The history starts with the newest block, so row 1 is the signed block 0, which cannot be
    // cancelled.
    w->rxdbgBlock->setCurrentIndex(w->rxdbgBlock->model()->index(1, 0));
    EXPECT_FALSE(w->btnCancelBlock->isEnabled());
    // hiding the lower pane raises the history button
    w->sbAnketa->setChecked(false);
    EXPECT_FALSE(w->sbShowHistory->isChecked());
    // the text submenu stays hidden; import follows "Нова анкета"
    w->sbAnketa->setChecked(true);
    ASSERT_TRUE(choose(w, "R00000000002"));
    dm.dbKVELOR.exec("update Request set Sign_id='S1' where Request_id='R00000000002'");
    // The signature row is given the current node's id, so the request counts as signed at this
    // node.
    addSign("S1", kv::core::CurrentNodeId);
    // The update above went past the window, so the row is read again before the popup is checked.
    w->requestRowChanged();
    // Called as if the popup had opened, since its items are brought up to date at that moment.
    w->requestPopupShown();
    EXPECT_FALSE(w->miOtherBases->menuAction()->isVisible());
    EXPECT_FALSE(w->miImportText->isEnabled());
    EXPECT_FALSE(w->btnAddAnketa->isEnabled());
    EXPECT_FALSE(w->btnEditAnketa->isEnabled());
    ASSERT_TRUE(choose(w, "R00000000001"));
    w->requestPopupShown();
    EXPECT_TRUE(w->miImportText->isEnabled());
    EXPECT_TRUE(w->miAddAnketa->isVisible());
}

TEST_F(TreeTest, RefreshesReachEveryTreeOnce) {
    TfmTree* a = openTree();
    TfmTree* b = openTree();
    // The global pointer refers to the tree created last.
    EXPECT_EQ(fmTree, b);
    walk(a, {"Навчальні заклади", "Ліцей №7"});
    walk(b, {"Навчальні заклади", "Школа №10"});
    a->sbAnketa->setChecked(true);
    ASSERT_TRUE(choose(a, "R00000000001"));
    // Both rows are inserted without a notice, so neither list shows its new request until a
    // broadcast reaches it.
    request("R00000000006", 7, 2, {});
    request("R00000000007", 10, 2, {});
    // another institution does nothing to the first tree
    rq::NotifyRequestStatus(10, {}, 0, {}, 0, false);
    // The notice names institution 10: the tree on 7 keeps 3 rows although a fourth exists, and
    // the other goes from 1 to 2.
    EXPECT_EQ(a->RequestList().rowCount(), 3);
    EXPECT_EQ(b->RequestList().rowCount(), 2);
    // -1 rebuilds both
    rq::NotifyRequestStatus(-1, {}, 0, {}, 0, false);
    EXPECT_EQ(a->RequestList().rowCount(), 4);
    EXPECT_EQ(a->CurRequestId(), "R00000000001");  // stays on its request
    // a change made through a tree's own questionnaire list is not reloaded by its broadcast
    person("R00000000001", "001A3", "Коваль\bОлег\bІванович", "0", "0");
    // The list passed here is taken as the source of the change and is skipped, so it still shows
    // 2 rows; with null the next call reloads it to 3.
    rq::RefreshAllRequestCont("R00000000001", &a->AnketaList());
    EXPECT_EQ(a->AnketaList().rowCount(), 2);
    rq::RefreshAllRequestCont("R00000000001", nullptr);
    EXPECT_EQ(a->AnketaList().rowCount(), 3);
    // a paste in a request window refreshes the trees' counts
    auto* rw = new rq::TfmRequest("R00000000006");
    windows << QPointer<QWidget>(rw);
    rw->show();
    ASSERT_TRUE(choose(a, "R00000000001"));
    kv::core::AnketaBuffer.clear();
    // Copies the first questionnaire of request 1 into the global buffer, from which the request
    // window pastes into request 6.
    rq::CopyAnketas(a->AnketaList(), {0});
    const QString before = a->labelAnketaCount->text();
    rw->PasteCmd();
    EXPECT_NE(a->labelAnketaCount->text(), before);
    // The total is for institution 7: three in request 1, one each in requests 2 and 3, and the
    // pasted one in request 6.
    EXPECT_EQ(a->labelAnketaCount->text(), "Анкет: 6");
    // closing the newest tree clears the global reference
    b->close();
    // The pointer becomes null although the older tree is still open; it does not fall back to
    // that tree.
    EXPECT_EQ(fmTree, nullptr);
}

TEST_F(TreeTest, DragAndDropBetweenTreeAndRequestWindow) {
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    w->sbAnketa->setChecked(true);
    ASSERT_TRUE(choose(w, "R00000000001"));
    auto* other = new rq::TfmRequest("R00000000003");
    auto* same = new rq::TfmRequest("R00000000001");
    windows << QPointer<QWidget>(other) << QPointer<QWidget>(same);
    QMimeData fromTree;
    // The grid's data type carries the id of the source request, by which a window recognises its
    // own rows.
    fromTree.setData(rq::kAnketaGridMime, w->CurRequestId().toUtf8());
    EXPECT_TRUE(other->AcceptsDrag(&fromTree));
    // A window refuses a drag that comes from the request it shows itself, even if another window
    // started it.
    EXPECT_FALSE(same->AcceptsDrag(&fromTree));
    QMimeData fromOther;
    fromOther.setData(rq::kAnketaGridMime, QByteArray("R00000000003"));
    EXPECT_TRUE(w->AcceptsDrag(&fromOther));
    EXPECT_FALSE(w->AcceptsDrag(&fromTree));
    QMimeData plain;
    plain.setText("R00000000003");
    // The text is the id of an acceptable request, so the refusal rests on the data type and not
    // on the content.
    EXPECT_FALSE(w->AcceptsDrag(&plain));
    // a signed request takes no drop
    dm.dbKVELOR.exec("update Request set Sign_id='S1' where Request_id='R00000000001'");
    addSign("S1", kv::core::CurrentNodeId);
    // Makes the window read the signature just set, as the acceptance depends on the status of the
    // current request.
    w->requestRowChanged();
    EXPECT_FALSE(w->AcceptsDrag(&fromOther));
}

TEST_F(TreeTest, SearchThroughTheTreeCommand) {
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    // SearchCmd blocks in a modal dialog. The timer is set beforehand and fires inside the
    // dialog's own event loop, where it types the name and presses OK.
    auto search = [&](const QString& name) {
        QTimer::singleShot(0, [name] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<rq::filters::TfrmSearch*>(t); d && d->isVisible()) {
                    d->txtPib->setText(name);
                    d->buttonOk->click();
                }
        });
        w->SearchCmd();
    };
    search("Неіснуючий");
    EXPECT_EQ(fixture::asked, QStringList{"Анкету не знайдено."});
    fixture::asked.clear();
    search("Петренко");
    EXPECT_TRUE(fixture::asked.isEmpty());
    EXPECT_EQ(w->SearchList().rowCount(), 1);
    rq::filters::TfrmSearchResult* results = nullptr;
    // SearchCmd returns no window, so the results are looked up among the top-level widgets and
    // then handed to the fixture for deletion.
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<rq::filters::TfrmSearchResult*>(t)) results = r;
    ASSERT_TRUE(results);
    windows << QPointer<QWidget>(results);
}

TEST_F(TreeTest, ResignKeepsTheSignatureRow) {
    makeSigner();
    // The key holds the time of signing and is used again below to find the same version after the
    // re-signing.
    const rq::VersionKey key = signBlock("R00000000002");
    const QString sign = signId("R00000000002");
    const QString oldValue = signValue(sign);
    const QString date = column("select SIGN_DATE from Sign where SIGN_ID=:S", {{"S", sign}}).value(0);
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    ASSERT_TRUE(choose(w, "R00000000002"));
    ASSERT_TRUE(w->mnuResignRequest->isEnabled());
    w->ResignCmd();
    // Re-signing replaces the value inside the same signature: the id and SIGN_DATE stay, and
    // there is still one row.
    EXPECT_EQ(signId("R00000000002"), sign);
    EXPECT_NE(signValue(sign), oldValue);
    EXPECT_EQ(column("select SIGN_DATE from Sign where SIGN_ID=:S", {{"S", sign}}).value(0), date);
    EXPECT_EQ(column("select count(*) from Sign where SIGN_ID=:S", {{"S", sign}}), QStringList{"1"});
    EXPECT_TRUE(CheckVersionSign(*rq::FindRequestVersion(key), false));
    // a failure while storing leaves the old row
    const QString kept = signValue(sign);
    // The trigger aborts the insert of the new signature row. That the old value is still there
    // afterwards shows the replacement to be all or nothing.
    dm.dbKVELOR.exec("create trigger no_sign before insert on Sign begin select raise(abort, 'disk full'); end");
    EXPECT_THROW(ResignVersion(key, sign), kv::KvError);
    EXPECT_EQ(signValue(sign), kept);
    // cancelling the operator choice changes nothing
    dm.dbKVELOR.exec("drop trigger no_sign");
    SetResignerChoice([] { return false; });
    w->ResignCmd();
    EXPECT_EQ(signValue(sign), kept);
}

TEST_F(TreeTest, CheckOffersToResign) {
    makeSigner();
    signBlock("R00000000001");
    signBlock("R00000000002");
    const QString s1 = signId("R00000000001"), s2 = signId("R00000000002");
    // the first one no longer matches its signature
    dm.dbKVELOR.exec("update Anketa set Pib='Змінений' where Request_id='R00000000001' and Anketa_id='001A1'");
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    ASSERT_TRUE(choose(w, "R00000000001"));
    // Answers the one question about the invalid signature, so nothing is re-signed in this first
    // part.
    fixture::answers = {QMessageBox::No};
    w->CheckSignCmd();
    // Two messages: the question about request 1 and the closing one.
    ASSERT_EQ(fixture::asked.size(), 2);
    EXPECT_EQ(fixture::asked[0], "Підпис заявки \"НЗ: Ліцей №7\n\r" +
                                     rq::GetRequestCaption(*rq::FindRequestVersion(rq::KeyOf(*w->RequestList().current())), false) +
                                     "\" недостовірний! Перепідписати заявку?");
    EXPECT_EQ(fixture::asked[1], "Перевірку закінчено.");
    // several rows: Yes also re-signs the valid row after it; No leaves it
    QStringList questions;
    // No comes first because it leaves request 1 invalid for the second pass, whereas Yes repairs
    // it.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        dm.dbKVELOR.exec("update Anketa set Pib=Pib || 'x' where Request_id='R00000000001' and Anketa_id='001A1'");
        const QString v2 = signValue(s2);
        // With several rows the question goes through this function and not through the recorded
        // message boxes, so the texts are collected separately.
        SetBadSignAsker([&, answer](const QString& text) {
            questions << text;
            return answer;
        });
        fixture::asked.clear();
        // The selection holds one invalid, one valid and one unsigned request.
        w->SelectRequestRows({0, 1, 2});
        w->CheckSignCmd();
        EXPECT_EQ(fixture::asked.last(), "Перевірку закінчено.");
        // Request 2 is valid in both passes, so a new value can only come from the Yes given for
        // request 1.
        EXPECT_EQ(signValue(s2) != v2, answer == QMessageBox::Yes);
        // The version key needs the stored Update_time, which signing has changed from open(), so
        // it is read from the table.
        EXPECT_EQ(CheckVersionSign(*rq::FindRequestVersion({"R00000000001", 0, rq::AsDateTime(dm.tblRequest.range({"R00000000001"}).first().value("Update_time"))}), false),
                  answer == QMessageBox::Yes);
    }
    // One question in each pass: after Yes the valid request is re-signed without asking again.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(signId("R00000000001"), s1);
}

TEST_F(TreeTest, PrivilegeFix) {
    // The last two fields are the Dp_class expected after the fix, for a request with Forma 0 and
    // with Forma 1.
    struct Person { const char* id; const char* payment; const char* dp; const char* full; const char* extramural; };
    // Only a Dp_class of 0 is replaced. P1 with payment 0 becomes 4 under Forma 0 and 3 under
    // Forma 1; P3 with payment 1 becomes 3 under both. The other people already have 3 or 4 and
    // keep it.
    const Person people[] = {
        {"P1", "0", "0", "4", "3"}, {"P2", "0", "3", "3", "3"}, {"P3", "1", "0", "3", "3"}, {"P4", "1", "4", "4", "4"},
        {"P5", "0", "4", "4", "4"}, {"P6", "1", "3", "3", "3"},
    };
    request("R00000000011", 7, 11, {}, "0");
    request("R00000000012", 7, 12, {}, "1");
    request("R00000000013", 7, 11, {}, "0");  // signed: skipped
    request("R00000000014", 7, 2, {}, "0");   // another type: skipped
    for (const char* r : {"R00000000011", "R00000000012", "R00000000013", "R00000000014"})
        for (const Person& p : people) person(r, QString(r).right(2) + p.id, "Особа", p.payment, p.dp);
    dm.dbKVELOR.exec("update Request set Sign_id='S9' where Request_id='R00000000013'");
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    QList<int> rows;
    // The ids have equal length, so comparing them as text picks the four requests added here and
    // leaves out those of SetUp.
    for (int i = 0; i < w->RequestList().rowCount(); ++i)
        if (w->RequestList().row(i).value("Request_id").toString() >= "R00000000011") rows << i;
    // The signed request and the one of type 2 are selected as well, so the command itself has to
    // skip them.
    w->SelectRequestRows(rows);
    w->SetRequestMenu(w->CurStatus());
    ASSERT_TRUE(w->mniUpdatePrivileg->isEnabled());
    w->PrivilegeFixCmd();
    EXPECT_EQ(fixture::asked.value(0), "Провести автоматичне встановлення пільг?");
    // Builds the questionnaire id as the loop above does: request R00000000011 and P1 give 11P1.
    auto dp = [&](const QString& r, const char* id) {
        return column("select Dp_class from Anketa where Request_id=:R and Anketa_id=:A", {{"R", r}, {"A", r.right(2) + id}}).value(0);
    };
    for (const Person& p : people) {
        EXPECT_EQ(dp("R00000000011", p.id), p.full) << p.id;
        EXPECT_EQ(dp("R00000000012", p.id), p.extramural) << p.id;
        EXPECT_EQ(dp("R00000000013", p.id), p.dp) << p.id;
        EXPECT_EQ(dp("R00000000014", p.id), p.dp) << p.id;
    }
    // The selection is dropped once the fix is done.
    EXPECT_TRUE(w->SelectedRequestRows().isEmpty());
}

TEST_F(TreeTest, ReportItemsUseTheHooks) {
    TfmTree* w = openTree();
    walk(w, {"Регіони", "Область А"});
    EXPECT_FALSE(w->popupRegionSchool->isEnabled());  // no statistics yet
    QStringList calls;
    // The hook refers to the local list of calls, so it must not outlive the test; TearDown
    // empties the hooks.
    treeReportHooks().regionSchoolStatistics = [&](QWidget*, int kind, const QString& region) {
        calls << QStringLiteral("region %1 %2").arg(kind).arg(region);
    };
    treeReportHooks().blankReport = [&](QWidget*, int kind, int school) { calls << QStringLiteral("blank %1 %2").arg(kind).arg(school); };
    // The node is chosen again because the items' states are set at that moment, and the hook was
    // not there the first time.
    walk(w, {"Регіони", "Область А"});
    ASSERT_TRUE(w->popupRegionSchool->isEnabled());
    EXPECT_FALSE(w->popupDistrSchool->isEnabled());
    EXPECT_FALSE(w->popBlankReport->isEnabled());
    w->popupRegionSchool->trigger();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    EXPECT_FALSE(w->popupRegionSchool->isEnabled());
    ASSERT_TRUE(w->popBlankReport->isEnabled());
    w->popBlankReport->trigger();
    // The hooks get the region's code and the institution's number from the chosen node, 01 and 7.
    EXPECT_EQ(calls, (QStringList{"region 5 01", "blank 4 7"}));
    // printing by document type through the request window's hooks
    ASSERT_TRUE(choose(w, "R00000000003"));
    EXPECT_FALSE(w->sbPrintRequest->isEnabled());
    auto& h = rq::requestWindowHooks();
    h.printCertRequest = [&](const QString& id, bool preview) { calls << "cert " + id + (preview ? " preview" : ""); };
    h.printDiplRequest = [&](const QString& id, bool) { calls << "dipl " + id; };
    // The print button was off without a hook; reading the row again lets the window notice the
    // new ones.
    w->requestRowChanged();
    ASSERT_TRUE(w->sbPrintRequest->isEnabled());
    // Request 3 is of type 11 and goes to the certificate hook, where the button asks for a
    // preview. Request 1 of type 2 goes to the diploma hook.
    w->sbPrintRequest->click();
    ASSERT_TRUE(choose(w, "R00000000001"));
    w->miPrintRequest->trigger();
    EXPECT_EQ(calls.mid(2), (QStringList{"cert R00000000003 preview", "dipl R00000000001"}));
    // the incomplete-data report: all requests
    EXPECT_FALSE(w->sbNonData->isEnabled());
    // Returning true stands for options accepted by the operator, after which the report is
    // called.
    h.nonDataOptions = [](QWidget*) { return true; };
    h.nonDataReport = [&](QWidget*, const QString& id) { calls << "nondata [" + id + "]"; };
    w->requestRowChanged();
    w->sbNonData->click();
    EXPECT_EQ(calls.last(), "nondata []");
}

TEST_F(TreeTest, EscClosesAndScreenshot) {
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7", "Факультети"});
    // Opens a second branch without choosing it, so the picture shows several levels of the tree.
    walk(w, {"Регіони", "Область А", "Райони"}, false)->setExpanded(true);
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    w->sbAnketa->setChecked(true);
    ASSERT_TRUE(choose(w, "R00000000001"));
    // Lets pending layout and painting finish before the window is grabbed.
    QApplication::processEvents();
    const QImage shot = w->grab().toImage();
    EXPECT_TRUE(shot.save(outputDir() + "/hierarchy_tree.png"));
    // With WA_DeleteOnClose the window may be deleted while events are processed. The guard turns
    // null then, so the last check does not touch a dead object.
    QPointer<TfmTree> guard(w);
    w->setAttribute(Qt::WA_DeleteOnClose);
    QTest::keyClick(w, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

TEST_F(TreeTest, MainWindowOpensANewTreeEachTime) {
    // The trees here are created by the main window and are not in the fixture's list, so that
    // list is withdrawn and the broadcast below has to find them in another way.
    rq::SetChildWindowsSource({});
    auto& s = kv::core::mainServices();
    // The factory is stored in a global service table. It is emptied at the end, after the inner
    // block has destroyed the main window.
    s.createTree = CreateTree;
    {
        kv::core::TfmMainKVELOR main;
        main.resize(1200, 800);
        main.show();
        ASSERT_TRUE(main.miTree->isEnabled());
        ASSERT_TRUE(main.sbTree->isEnabled());
        main.miTree->trigger();
        // The pointer is kept before the next trigger, because fmTree then moves on to the second
        // tree.
        auto* first = fmTree;
        main.miTree->trigger();
        auto* second = fmTree;
        ASSERT_TRUE(first && second && first != second);
        EXPECT_EQ(main.childWindows().size(), 2);
        EXPECT_EQ(main.tileMode(), kv::core::TfmMainKVELOR::TileMode::Horizontal);
        // their own states and clipboards
        walk(first, {"Навчальні заклади", "Ліцей №7"});
        first->CopySchool();
        EXPECT_TRUE(first->HasCopiedSchool());
        EXPECT_FALSE(second->HasCopiedSchool());
        EXPECT_EQ(first->CurSchoolId(), 7);
        EXPECT_EQ(second->CurSchoolId(), -1);
        // the request window's treeExists() finds them: a broadcast reaches both
        request("R00000000008", 7, 2, {});
        // The first tree goes from 3 to 4 requests of institution 7; the second is still on the
        // top folder and counts the requests of both institutions, 5.
        rq::RefreshAllRequestCount(-1, nullptr);
        EXPECT_EQ(first->RequestList().rowCount(), 4);
        EXPECT_EQ(second->RequestList().rowCount(), 5);
        main.mdiArea()->closeAllSubWindows();
        // Closed subwindows are deleted through the event loop, so it has to run before the global
        // pointer is checked.
        QApplication::processEvents();
        EXPECT_EQ(fmTree, nullptr);
    }
    s.createTree = {};
}

namespace {
// Confirms every unsigning as the operator would in the signing dialog.
struct ConfirmingGate : rq::SignerGate {
    // Accepts at once, so opening for change does not wait for a dialog.
    bool Execute(const QString&) override { return true; }
    // The same agent that makeSigner() records together with its public key.
    QString AgentId() const override { return "ALICE0000001"; }
};
} // namespace

TEST_F(TreeTest, SignAndOpenForChange) {
    makeSigner();
    ConfirmingGate gate;
    rq::SetSignerGate(&gate);
    // Takes the gate out even when a failed assertion leaves the test early. Being declared after
    // the gate, it is destroyed before it, so the global pointer does not dangle.
    struct Reset { ~Reset() { rq::SetSignerGate(nullptr); } } reset;
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    ASSERT_TRUE(choose(w, "R00000000001"));
    ASSERT_TRUE(w->mnuSignRequest->isEnabled());
    w->mnuSignRequest->trigger();
    const rq::RequestStatus signedStatus = rq::GetRequestStatus("R00000000001");
    ASSERT_TRUE(rq::HasFlag(signedStatus, rq::rsSigned)) << fixture::asked.join("|").toStdString();
    // the broadcast rebuilt the list on the request: now it opens for change
    EXPECT_EQ(w->CurRequestId(), "R00000000001");
    // The status shown by the window must equal the one computed from the database, which proves
    // that the signing broadcast arrived.
    EXPECT_EQ(w->CurStatus(), signedStatus);
    EXPECT_FALSE(w->mnuSignRequest->isEnabled());
    ASSERT_TRUE(w->mnuUnsignRequest->isEnabled());
    EXPECT_EQ(w->mnuUnsignRequest->shortcut(), QKeySequence(Qt::Key_F4));
    w->mnuUnsignRequest->trigger();
    EXPECT_FALSE(rq::HasFlag(rq::GetRequestStatus("R00000000001"), rq::rsSigned));
    EXPECT_TRUE(w->mnuSignRequest->isEnabled());
    // several rows: signed together, then opened for change together
    fixture::asked.clear();
    QList<int> twoRows;
    // Picks requests 1 and 2 by their type 2. Request 3 is left out and serves as the control: it
    // must stay unsigned.
    for (int i = 0; i < w->RequestList().rowCount(); ++i)
        if (w->RequestList().row(i).value("Okr").toInt() == 2) twoRows << i;
    ASSERT_EQ(twoRows.size(), 2);
    w->SelectRequestRows(twoRows);
    w->SignCmd();
    int signedRows = 0;
    // Counts over three requests, so 2 means that both selected ones were signed and the third was
    // not.
    for (const char* id : {"R00000000001", "R00000000002", "R00000000003"})
        signedRows += rq::HasFlag(rq::GetRequestStatus(id), rq::rsSigned);
    EXPECT_EQ(signedRows, 2) << fixture::asked.join("|").toStdString();
    // Signing rebuilds the list, so the rows are selected again before they are opened for change.
    w->SelectRequestRows(twoRows);
    w->SetRequestMenu(w->CurStatus());
    w->UnsignCmd();
    signedRows = 0;
    for (const char* id : {"R00000000001", "R00000000002", "R00000000003"})
        signedRows += rq::HasFlag(rq::GetRequestStatus(id), rq::rsSigned);
    EXPECT_EQ(signedRows, 0);
    // The chosen institution and its three requests survive the rebuilds caused by signing and
    // unsigning.
    EXPECT_EQ(w->CurSchoolId(), 7);
    EXPECT_EQ(w->RequestList().rowCount(), 3);
}

TEST_F(TreeTest, LayoutToggles) {
    TfmTree* w = openTree();
    EXPECT_TRUE(w->sbShowTree->isChecked());
    EXPECT_TRUE(w->sbRequestList->isChecked());
    // The header is hidden as long as the tree and the request list are both visible.
    EXPECT_FALSE(w->pnlHeader->isVisible());
    walk(w, {"Навчальні заклади", "Ліцей №7", "Факультети", "Фізичний"});
    ASSERT_TRUE(choose(w, "R00000000001"));
    w->sbShowTree->setChecked(false);
    EXPECT_FALSE(w->tvTree->isVisible());
    EXPECT_TRUE(w->pnlHeader->isVisible());
    EXPECT_EQ(w->pnlHeader->height(), 30);
    // With the tree hidden, the header has to name the institution and the faculty that were
    // chosen in it.
    EXPECT_EQ(w->lblZaklad->text(), "Навчальний заклад: Ліцей №7;  Ф-т: Фізичний");
    // The date is the request's Certificated value, 2024-06-28, followed by the short name of its
    // type.
    EXPECT_TRUE(w->lblRequest->text().startsWith("Заявка: 28.06.2024; атест.")) << w->lblRequest->text().toStdString();
    w->sbShowTree->setChecked(true);
    EXPECT_FALSE(w->pnlHeader->isVisible());
    // the request list hidden: the lower pane takes the area; hiding the lower pane brings the list back
    w->sbAnketa->setChecked(true);
    w->sbRequestList->setChecked(false);
    EXPECT_FALSE(w->gbRequest->isVisible());
    EXPECT_TRUE(w->pnlHeader->isVisible());
    w->sbAnketa->setChecked(false);
    // The two panes cannot both be off: closing the lower one switches the request list on again.
    EXPECT_TRUE(w->sbRequestList->isChecked());
    EXPECT_TRUE(w->gbRequest->isVisible());
}

TEST_F(TreeTest, RequestListSortingFiltersAndVanishedRequest) {
    TfmTree* w = openTree();
    walk(w, {"Навчальні заклади", "Ліцей №7"});
    // title clicks: stored fields by their own name, calculated ones by their source, "Анкет" not at all
    const auto& cols = w->RequestModel().columns();
    // Looks columns up by field name, so the test does not depend on their order; -1 means that
    // there is no such column.
    auto columnOf = [&](const char* field) {
        for (int i = 0; i < cols.size(); ++i)
            if (cols[i].field == QLatin1String(field)) return i;
        return -1;
    };
    // FacName is calculated and not a column of the query, so the sorting goes by the stored
    // Faculty_id.
    w->SortRequestsBy(columnOf("FacName"));
    EXPECT_TRUE(w->RequestList().line(7).endsWith("ORDER BY Faculty_id COLLATE CP1251")) << w->RequestList().line(7).toStdString();
    // Column 0 is the questionnaire count. It cannot be sorted by, and the click leaves the
    // previous order in place.
    w->SortRequestsBy(0);
    EXPECT_TRUE(w->RequestList().line(7).endsWith("ORDER BY Faculty_id COLLATE CP1251"));
    w->SortRequestsBy(columnOf("Group_name"));
    EXPECT_TRUE(w->RequestList().line(7).endsWith("ORDER BY Group_name COLLATE CP1251"));
    // This column has no source to sort by, and unlike column 0 it removes the order that was set.
    w->SortRequestsBy(columnOf("Spec_name1"));
    EXPECT_FALSE(w->RequestList().line(7).contains("ORDER BY"));
    // the quick sign filter goes through the filter dialog
    dm.dbKVELOR.exec("update Request set Sign_id='S1' where Request_id='R00000000002'");
    addSign("S1", kv::core::CurrentNodeId);
    // 2 shows the signed requests, 1 the unsigned ones and 0 lifts the filter.
    w->SetSignFilter(2);
    EXPECT_EQ(listed(w), QStringList{"R00000000002"});
    w->SetSignFilter(1);
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000003"}));
    w->SetSignFilter(0);
    EXPECT_EQ(listed(w).size(), 3);
    // a request gone between two refreshes: the list is rebuilt
    ASSERT_TRUE(choose(w, "R00000000003"));
    dm.dbKVELOR.exec("delete from Request where Request_id='R00000000003'");
    // The row is still in the loaded list but gone from the table; reading it again is what
    // reveals the loss and starts the rebuild.
    w->requestRowChanged();
    EXPECT_EQ(listed(w), (QStringList{"R00000000001", "R00000000002"}));
    EXPECT_NE(w->CurRequestId(), "R00000000003");
}

TEST_F(TreeTest, FailingCountIsReportedOncePerRebuild) {
    // Pads the number to 11 digits, so the ids are 12 characters long like the others. With
    // request 4 institution 10 then has 101 requests.
    for (int i = 0; i < 100; ++i) request(QStringLiteral("Q%1").arg(i, 11, 10, QChar('0')), 10, 2, {});
    kv::db::ListQuery list(dm.dbKVELOR, {"Select R.* from Request r"}, "qryGetRequest");
    kv::core::BuildRequestSQL("", 10, list, nullptr, true, "", "");
    RequestListModel model(list);
    ASSERT_EQ(model.rowCount(), 101);
    EXPECT_EQ(model.anketaCount(0), "0");
    // Drops the counts the model has already obtained, otherwise row 0 would still show its "0"
    // after the table is gone.
    model.rebuilt();
    // Without the table the count query fails. The rows asked for lie far apart, yet the failure
    // may be reported once.
    dm.dbKVELOR.exec("alter table Anketa rename to Anketa_away");
    for (int r : {0, 1, 70, 99}) EXPECT_EQ(model.anketaCount(r), "") << r;
    // Gives the message a chance to appear before it is counted.
    QApplication::processEvents();
    EXPECT_EQ(fixture::asked.size(), 1);
    dm.dbKVELOR.exec("alter table Anketa_away rename to Anketa");
    // A rebuild also ends the failed state, so the counts are queried again once the table is
    // back.
    model.rebuilt();
    EXPECT_EQ(model.anketaCount(70), "0");
}
