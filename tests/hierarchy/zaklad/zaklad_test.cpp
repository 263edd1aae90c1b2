/*
 * Drives the institution list window, the structure dialog and the database operations behind them
 * through their public widgets, then checks the tables, grids and messages that result. The
 * fixture wires global pointers and hooks to the test's own database and home directory before a
 * window is made, and drops them again once the windows are deleted. Text prompts are answered
 * from a shared queue, while questions and messages are collected in fixture::asked. Where a click
 * opens a modal dialog, a zero-delay timer is queued first, because the click returns only after
 * that dialog is closed.
 */
#include "requests_fixture.h"

#include "core/mainservices.h"
#include "core/startup.h"
#include "core/util.h"
#include "hierarchy/frmSearchZaklad.h"
#include "hierarchy/tree/frmTree.h"
#include "hierarchy/zaklad/frmZakladList.h"
#include "hierarchy/zaklad/frmZakladStruct.h"
#include "hierarchy/zaklad/zakladops.h"
#include "platform/system/error.h"
#include "requests/broadcasts.h"
#include "requests/filters/frmSearchRequest.h"
#include "requests/frmEditRequest.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"
#include "requests/window/listquerymodel.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>
#include <zip.h>

using namespace kv::hierarchy;
namespace rq = kv::requests;

namespace {

QString outputDir() {
    // mkpath also succeeds when the directory is already there, so tests may call this in any
    // order.
    const QString dir = QStringLiteral(KV_BUILD_DIR) + "/tests/output";
    QDir().mkpath(dir);
    return dir;
}

// One archive member. With link set, data is not file content but the path the symbolic link
// points to.
struct RawEntry {
    std::string name;
    std::string data;
    bool link = false;
};

// Written by libzip itself, which stores any name it is given.
void makeZip(const QString& path, const std::vector<RawEntry>& entries) {
    int err = 0;
    // ZIP_TRUNCATE drops whatever an earlier call left at the same path, so a test can reuse one
    // archive name for several cases.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const RawEntry& e : entries) {
        // The final 0 leaves the buffer owned by the caller, and libzip reads it only when the
        // archive is closed. The entries must therefore stay alive and unchanged until zip_close;
        // iterating by reference ensures that, while a copy per loop turn would leave dangling
        // pointers.
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_CP437);
        ASSERT_GE(idx, 0) << e.name;
        // A zip made on Unix keeps the file mode in the upper 16 bits of the external attributes,
        // hence the shift. S_IFLNK in that mode is what turns the entry into a symbolic link.
        if (e.link) zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    // The archive is written out here, not by the calls above. A failed ASSERT in this helper ends
    // the helper alone; the calling test is marked failed but runs on.
    ASSERT_EQ(zip_close(za), 0);
}

// Subdirectories are left out, and a directory that does not exist gives an empty list, so an
// empty result does not prove that the directory is there.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }

// Reads through the grid's model rather than the query, so the result is what the user sees, in
// the order shown.
QStringList gridTexts(QTableView* grid, int column = 0) {
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, column).data().toString();
    return out;
}

// The answers the input boxes give, in order; each call records its caption and the text it held.
QStringList inputAnswers;
QStringList inputAsked;

} // namespace

// Fixture for the tests below. They count on institution 7, 'Ліцей №7', being present from the
// base fixture, and SetUp adds institution 8, whose name sorts before it. Unfiltered lists
// therefore start with two rows, 8 first.
class ZakladTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        // Application and import paths are moved under the test's home directory, so unpacking and
        // clearing the work folder touch nothing else.
        kv::core::AppDir = home.path();
        kv::core::ImportWorkDir = home.filePath("IMPORT/WORK");
        // The windows and dialogs take no database argument here; this global is how they come to
        // work on the fixture's tables. It must be set before a window opens.
        kv::core::dmData = &dm;
        dm.tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Гімназія №8"}, {"History", "0"}});
        inputAnswers.clear();
        inputAsked.clear();
        // Stands in for the text input box. Returning false means the user cancelled, so a test
        // that queues no answer gets a cancelled prompt, not a blocked one.
        SetStructInputHook([](const QString& caption, const QString&, QString& value) {
            // Recorded before the queue is looked at, so cancelled prompts show up in inputAsked
            // as well. A prompt for a new faculty gives "Новий факультет|", with nothing after the
            // bar because the box starts empty.
            inputAsked << caption + "|" + value;
            if (inputAnswers.isEmpty()) return false;
            value = inputAnswers.takeFirst();
            return true;
        });
        // Change notifications find the open windows through this source, so a window that should
        // receive them has to be in the windows list. The lambda holds this, which is why TearDown
        // has to clear it before the fixture goes away.
        rq::SetChildWindowsSource([this] {
            QList<QWidget*> out;
            for (const auto& w : windows)
                if (w) out << w.data();
            return out;
        });
        fmZakladStruct = new TfmZakladStruct;
    }
    void TearDown() override {
        // Windows go first, while the database and hooks they may still use are in place. A
        // QPointer whose widget is already gone yields null, and deleting null does nothing.
        for (const auto& w : windows) delete w.data();
        delete fmZakladStruct;
        // Tests may replace or delete the dialog themselves, so the global has to be either valid
        // or null when TearDown begins; a dangling value would be deleted twice.
        fmZakladStruct = nullptr;
        rq::SetChildWindowsSource({});
        SetStructInputHook({});
        zakladListHooks() = {};
        rq::requestWindowHooks() = {};
        kv::core::dmData = nullptr;
        RequestsTest::TearDown();
    }

    // Inserts a request row directly, bypassing the application's own checks. The defaults make a
    // current, unsigned request with no faculty; history "1" makes an old version, and a signId
    // ties the row to a signature added with addSign.
    void request(const QString& id, int school, const QVariant& faculty = {}, int updateId = 0,
                 const QDateTime& time = open(), const QString& history = "0", const QString& signId = {}) {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", updateId}, {"Update_time", time}, {"School_id", school},
                              {"Oper", "0"}, {"Okr", 2}, {"Certificated", QDate(2023, 6, 30)}, {"History", history},
                              {"Faculty_id", faculty}, {"Sign_id", signId}});
    }
    // The faculty date is fixed at 2021-01-01. Operations that identify a faculty by date as well
    // as id, such as DeleteFaculty, must be given that same date.
    void faculty(int school, const QString& id, const QString& name) {
        dm.tblFaculty.insert({{"School_id", school}, {"Faculty_id", id}, {"Faculty_date", QDate(2021, 1, 1)}, {"Fname", name},
                              {"History", "0"}});
    }
    // An empty QVariant for the faculty is bound as SQL NULL, which makes the group belong to the
    // institution as a whole.
    void group(int school, const QVariant& faculty, const QString& id, const QString& name) {
        dm.dbKVELOR.exec("insert into Groups (School_id, Faculty_id, Group_id, Group_name) values (:S, :F, :G, :N)",
                         {{"S", school}, {"F", faculty}, {"G", id}, {"N", name}});
    }
    // Opens a list and hands it to the fixture for deletion. The result is null when opening is
    // refused, and then nothing is added to windows, so the size of that list counts the windows
    // really opened.
    TfmZakladList* openList(int school = -1, const QString& requestId = {}) {
        TfmZakladList* w = OpenZakladList(school, requestId);
        if (w) {
            w->resize(900, 620);
            windows << QPointer<QWidget>(w);
        }
        return w;
    }
    // The institution, faculty and page are set before show, since the dialog loads its data for
    // them when it appears. It is shown without a modal loop, so the test goes on at once and can
    // work the buttons directly. Hiding clears GroupFac, so it is passed anew for each opening.
    TfmZakladStruct& openStruct(int school, int page, const QString& groupFac = {}) {
        auto& d = *fmZakladStruct;
        d.SchoolId = school;
        d.GroupFac = groupFac;
        d.pgcZakladStruct->setCurrentIndex(page);
        d.show();
        return d;
    }

    // Guarded pointers, since a window may be destroyed before TearDown; the entry then turns null
    // instead of dangling.
    QList<QPointer<QWidget>> windows;
};

// ---------------------------------------------------------------- operations

TEST_F(ZakladTest, GroupsOfTheWholeInstitutionLiveUnderANullFaculty) {
    auto& db = dm.dbKVELOR;
    faculty(7, "F1", "Фізичний");
    const QString a = AddGroup(db, 7, {}, "10-А");
    const QString b = AddGroup(db, 7, {}, "10-Б");  // a second NULL faculty under the same key
    // Same name as the first group but under a faculty: the rename and delete below must leave
    // this one alone.
    const QString f = AddGroup(db, 7, "F1", "10-А");
    EXPECT_EQ(a.size(), 12);
    EXPECT_EQ(column("select Group_name from Groups where School_id=7 and Faculty_id is null order by Group_name"),
              QStringList({"10-А", "10-Б"}));
    // In SQL a comparison with NULL by the equals sign matches no row. Renaming and deleting with
    // an empty faculty therefore work only if the operations test for null explicitly, which the
    // next checks show.
    RenameGroup(db, 7, {}, a, "11-А");
    DeleteGroup(db, 7, {}, b);
    EXPECT_EQ(column("select Group_name from Groups where Faculty_id is null"), QStringList({"11-А"}));
    EXPECT_EQ(column("select Group_name from Groups where Faculty_id='F1'"), QStringList({"10-А"}));
    DeleteGroup(db, 7, "F1", f);
    EXPECT_EQ(column("select count(*) from Groups"), QStringList({"1"}));
}

// Two rules for names: one that is too long is cut without complaint, while one with characters
// missing from code page 1251 is refused before anything is stored. Here 255 letters become 200.
TEST_F(ZakladTest, NamesKeepTwoHundredCharactersAndRefuseWhatCp1251Lacks) {
    auto& db = dm.dbKVELOR;
    const QString longName = QString(255, QChar(u'ф'));
    const QString id = AddFaculty(db, 7, longName);
    EXPECT_EQ(column("select length(Fname) from Faculty where Faculty_id=:F", {{"F", id}}), QStringList({"200"}));
    EXPECT_EQ(column("select History || '/' || coalesce(Faculty_code, 'null') from Faculty"), QStringList({"0/null"}));
    // Adding a faculty, adding a group and renaming a faculty are all tried, so the encoding rule
    // is checked on each of these paths. Reaching ADD_FAILURE means the write returned without
    // throwing.
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { AddFaculty(db, 7, "Факультет 名"); }, [&] { AddGroup(db, 7, {}, "Клас ☺"); },
             [&] { RenameFaculty(db, 7, id, QDate::currentDate(), "名"); }}) {
        try {
            write();
            ADD_FAILURE() << "accepted";
        } catch (const kv::KvError& e) {
            EXPECT_EQ(e.message(), kNameNotCp1251);
        }
    }
    // The counts show that the refused additions left no partial row: one faculty from the valid
    // call above and no groups. The length after them shows that the refused rename kept the old
    // name.
    EXPECT_EQ(column("select count(*) from Faculty"), QStringList({"1"}));
    EXPECT_EQ(column("select count(*) from Groups"), QStringList({"0"}));
    EXPECT_EQ(column("select length(Fname) from Faculty"), QStringList({"200"}));
}

// A faculty counts as used if a request refers to its id, even when that request is an old version
// and belongs to another institution. Faculty F1 is held that way by a request of institution 8.
TEST_F(ZakladTest, AFacultyInUseStaysAndADeletedOneLeavesItsGroups) {
    auto& db = dm.dbKVELOR;
    faculty(7, "F1", "Фізичний");
    faculty(7, "F2", "Хімічний");
    group(7, "F2", "G1", "Х-1");
    request("R00000000001", 8, "F1", 0, ts("2023-01-01 10:00:00"), "1");  // an old version of another institution
    try {
        DeleteFaculty(db, 7, "F1", QDate(2021, 1, 1));
        ADD_FAILURE();
    } catch (const kv::KvError& e) {
        EXPECT_EQ(e.message(), kFacultyHasRequests);
    }
    // The date is given as text here and as a QDate above. Both forms have to match the stored
    // date, or this call would find no row to delete.
    DeleteFaculty(db, 7, "F2", QString("2021-01-01"));
    EXPECT_EQ(column("select Faculty_id from Faculty"), QStringList({"F1"}));
    // The group keeps the id of a faculty that no longer exists. Code reading Groups must
    // therefore not assume that a matching Faculty row is there.
    EXPECT_EQ(column("select Faculty_id from Groups"), QStringList({"F2"}));
}

TEST_F(ZakladTest, AnInstitutionWithRequestsOfAnyVersionStays) {
    auto& db = dm.dbKVELOR;
    // A second version of institution 8 under an earlier date. School rows are told apart by id
    // and date together, so one version can be deleted while the other stays.
    dm.tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2019, 1, 1)}, {"Nname", "Гімназія (стара)"}, {"History", "1"}});
    request("R00000000001", 7, {}, 0, ts("2023-01-01 10:00:00"), "1");
    EXPECT_THROW(DeleteSchool(db, 7, QDate(2020, 1, 1)), kv::KvError);
    faculty(8, "F8", "Факультет");
    group(8, {}, "G8", "1-А");
    // Only the version dated 2020-01-01 goes: the 2019 row, the faculty and the group of
    // institution 8 are all still there afterwards.
    DeleteSchool(db, 8, QDate(2020, 1, 1));
    EXPECT_EQ(column("select School_id || ' ' || School_date from School order by 1"),
              QStringList({"7 2020-01-01", "8 2019-01-01"}));
    EXPECT_EQ(column("select count(*) from Faculty where School_id=8"), QStringList({"1"}));
    EXPECT_EQ(column("select count(*) from Groups where School_id=8"), QStringList({"1"}));
}

TEST_F(ZakladTest, RegistryArchivesUnpackOnlyTheRegistryAndNothingOutside) {
    const QString dir = home.filePath("IMPORT/WORK");
    const QString outside = home.filePath("outside");
    QDir().mkpath(outside);
    // registry is the expected answer of the unpacking, and files lists exactly what may remain in
    // the work folder afterwards.
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        bool registry;
        QStringList files;
    };
    // In the first case three entries go in and two come out: names match regardless of case, and
    // other.txt is skipped. In the second, rschool.px is unpacked but the answer is false, since
    // only the .db file counts as a registry. A path with ".." or a link fails the whole archive,
    // so even the harmless rschool.px beside it is not left behind.
    const std::vector<Case> cases = {
        {"upper-case names", {{"RSCHOOL.DB", "db"}, {"RSCHOOL.PX", "px"}, {"other.txt", "x"}}, true, {"RSCHOOL.DB", "RSCHOOL.PX"}},
        {"no registry", {{"rschool.px", "px"}, {"school.db", "x"}}, false, {"rschool.px"}},
        {"traversal", {{"../outside/rschool.db", "x"}, {"rschool.px", "px"}}, false, {}},
        {"link", {{"rschool.db", "../outside", true}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // No expected list holds this lower-case leftover, so unpacking has to remove it first.
        // Otherwise the "no registry" case would take the old file for a new one.
        QFile old(dir + "/rschool.db");  // an earlier registry never counts
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.close();
        const QString archive = home.filePath("r.zip");
        makeZip(archive, c.entries);
        // An exception and a plain false count the same here: what matters is that no registry is
        // reported.
        bool found = false;
        try {
            found = UnpackRegistryArchive(archive, dir);
        } catch (const kv::KvError&) {
            found = false;
        }
        EXPECT_EQ(found, c.registry);
        EXPECT_EQ(filesIn(dir), c.files);
        EXPECT_TRUE(filesIn(outside).isEmpty());
        // The archive is only read: it remains, and it is the single file directly in the home
        // directory.
        EXPECT_TRUE(filesIn(home.path()).contains("r.zip"));
        EXPECT_EQ(filesIn(home.path()).size(), 1);
    }
}

// ---------------------------------------------------------------- the list window

TEST_F(ZakladTest, OpenZakladListPositionsOrRefusesAndMakesANewWindowEachTime) {
    request("R00000000001", 8);
    request("R00000000002", 8);
    request("R00000000003", 7);
    // With no institution asked for, the window stands on the first row by name, which is 8 rather
    // than the lower id 7.
    TfmZakladList* first = openList();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Навчальні заклади");
    EXPECT_EQ(first->SchoolId, 8);  // "Гімназія" before "Ліцей"
    EXPECT_EQ(gridTexts(first->grdZaklad), QStringList({"Гімназія №8", "Ліцей №7"}));
    EXPECT_EQ(StartSchoolId, -1);

    // The id has 15 characters and is cut to its first 12, giving R00000000002, which is then
    // found among the requests of institution 8.
    TfmZakladList* second = openList(8, "R00000000002XYZ");
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(StartRequestId, "R00000000002");
    EXPECT_EQ(second->RequestList().current()->value("Request_id").toString(), "R00000000002");
    EXPECT_TRUE(second->memZaklad->toPlainText().contains("Назва у називному відмінку: Гімназія №8"));
    EXPECT_EQ(second->gbZaklad->title(), kv::core::SchoolCountCaption(1, 2));

    fixture::asked.clear();
    // An unknown institution yields a message and no window, so windows still holds two entries.
    EXPECT_EQ(openList(99), nullptr);
    EXPECT_EQ(fixture::asked, QStringList({kSchoolNotFound}));
    EXPECT_EQ(windows.size(), 2);

    // A request change reaches both lists.
    request("R00000000004", 8);
    // Both windows stand on institution 8, which now has requests 1, 2 and 4, hence three rows;
    // request 3 belongs to 7. The second window must also keep its current request while its rows
    // are read again.
    rq::NotifyRequestStatus(8, "R00000000004", 0, open(), 0, false);
    EXPECT_EQ(first->RequestList().rowCount(), 3);
    EXPECT_EQ(second->RequestList().rowCount(), 3);
    EXPECT_EQ(second->RequestList().current()->value("Request_id").toString(), "R00000000002");
}

// Registration fills two separate hook tables, one used by the main menu and one by the request
// window. Each call opens a window of its own.
TEST_F(ZakladTest, TheMenuAndTheRequestWindowReachTheList) {
    RegisterZakladWindows();
    ASSERT_TRUE(kv::core::mainServices().openZakladList);
    ASSERT_TRUE(rq::requestWindowHooks().openZakladList);
    const auto before = QApplication::topLevelWidgets().size();
    kv::core::mainServices().openZakladList(nullptr);
    rq::requestWindowHooks().openZakladList(7, QString());
    // The hooks' results are not used, so the new windows are found among the top-level widgets
    // and added to windows for TearDown to delete.
    QList<TfmZakladList*> made;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TfmZakladList*>(w)) made << l;
    ASSERT_EQ(made.size(), 2);
    EXPECT_GE(QApplication::topLevelWidgets().size(), before + 2);
    QSet<int> schools;
    for (TfmZakladList* l : made) {
        schools << l->SchoolId;
        windows << QPointer<QWidget>(l);
    }
    // The menu names no institution and lands on the first row, 8; the request window passes 7.
    EXPECT_EQ(schools, QSet<int>({7, 8}));
    // TearDown does not reset this table, so the test does; otherwise the hooks would stay set for
    // later tests.
    kv::core::mainServices() = {};
}

TEST_F(ZakladTest, AnEmptyListDisablesTheInstitutionCommands) {
    dm.dbKVELOR.exec("delete from School");
    request("R00000000001", 7);  // a request of no listed institution is not shown
    TfmZakladList* w = openList();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->SchoolId, -1);
    // These commands need a current institution or request. The check on btnChangeRequest below
    // shows that this button does not depend on one.
    for (QPushButton* b : {w->btnNewRequest, w->btnDelZaklad, w->btnStruct, w->btnOpenRequest, w->btnSignRequest})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(w->btnChangeRequest->isEnabled());
    EXPECT_EQ(w->RequestList().rowCount(), 0);
    EXPECT_EQ(w->lblAnketaCount->text(), "Анкет: 0");
    EXPECT_TRUE(w->lblStatus->text().isEmpty());
    EXPECT_TRUE(w->memZaklad->toPlainText().isEmpty());
}

// Checks which refresh calls make the window read its rows again, which of them move the current
// request and which rewrite the institution memo. The outcome depends on the institution named and
// on whether the change came from the window's own query.
TEST_F(ZakladTest, RefreshesFollowTheirRules) {
    request("R00000000001", 8);
    request("R00000000002", 8);
    addAnketa("R00000000001", 0, open(), "A1");
    TfmZakladList* w = openList(8);
    ASSERT_TRUE(w);
    w->ChooseRequestRow(1);
    ASSERT_EQ(w->RequestList().current()->value("Request_id").toString(), "R00000000002");
    // The refresh methods are told which query made the change by its address. own is the window's
    // own query, other stands for a change made elsewhere.
    const kv::db::ListQuery* own = &w->RequestList();
    kv::db::ListQuery other(dm.dbKVELOR);
    struct Case {
        const char* name;
        std::function<void()> refresh;
        int rows;            // rows listed afterwards
        const char* stands;  // the request the list stands on
        QString memo;        // the institution memo afterwards
    };
    // Taken before the memo is overwritten with "marked". A case expecting this text therefore
    // expects the memo to be filled again.
    const QString rekv = w->memZaklad->toPlainText();
    // Request 3 is in the table but not yet in the window when a case runs, so 3 rows mean the
    // requests were read again and 2 mean the call was ignored. An institution of -1 stands for
    // all of them. Moving to the named request happens only for the own query: it lands on request
    // 3, whereas the same call from another query stays on request 2.
    const std::vector<Case> cases = {
        // The own query's change leaves the institution row change alone (the memo stays as marked).
        {"count from own query", [&] { w->RefreshRequestCount(8, own); }, 2, "R00000000002", "marked"},
        {"count from another query", [&] { w->RefreshRequestCount(8, &other); }, 3, "R00000000002", rekv},
        {"count of another institution", [&] { w->RefreshRequestCount(7, &other); }, 2, "R00000000002", "marked"},
        {"count of every institution", [&] { w->RefreshRequestCount(-1, &other); }, 3, "R00000000002", rekv},
        {"rekv from own query", [&] { w->UpdateRequestRekv(8, "R00000000003", own); }, 3, "R00000000003", "marked"},
        {"rekv from another query", [&] { w->UpdateRequestRekv(8, "R00000000001", &other); }, 3, "R00000000002", "marked"},
        {"rekv of another institution", [&] { w->UpdateRequestRekv(7, "R00000000001", own); }, 2, "R00000000002", "marked"},
        {"status of every institution", [&] { w->RefreshRequestStatus("R00000000001", -1); }, 3, "R00000000002", "marked"},
        {"status of another institution", [&] { w->RefreshRequestStatus({}, 7); }, 2, "R00000000002", "marked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the window back to two rows standing on request 2. The order matters: request 3
        // goes in after this refresh, or the window would already show it, and the memo is marked
        // last, because the refresh rewrites it.
        dm.dbKVELOR.exec("delete from Request where Request_id='R00000000003'");
        w->RefreshRequestCount(-1, &other);
        w->ChooseRequestRow(1);
        request("R00000000003", 8);
        w->memZaklad->setPlainText("marked");
        c.refresh();
        EXPECT_EQ(w->RequestList().rowCount(), c.rows);
        EXPECT_EQ(w->RequestModel().rowCount(), c.rows);
        EXPECT_EQ(w->RequestList().current()->value("Request_id").toString(), c.stands);
        EXPECT_EQ(w->memZaklad->toPlainText(), c.memo);
    }
}

// A signed request can be neither signed again nor edited, and its delete button offers
// cancelling; an unsigned one offers real deletion. Opening on the signed request and moving to
// the other covers both states in one window.
TEST_F(ZakladTest, RequestButtonsFollowTheStatusAndReachTheirOperations) {
    addSign("S00000000001", kv::core::CurrentNodeId, "KV2000");
    request("R00000000001", 8, {}, 0, ts("2024-01-10 10:00:00"), "0", "S00000000001");
    request("R00000000002", 8);
    TfmZakladList* w = openList(8, "R00000000001");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->btnSignRequest->isEnabled());
    EXPECT_FALSE(w->btnEditRequest->isEnabled());
    EXPECT_EQ(w->btnDelRequest->text(), "Скасувати заявку");
    EXPECT_EQ(w->lblStatus->text(), rq::GetRequestStatusText(rq::GetRequestStatus("R00000000001")));
    EXPECT_FALSE(w->memRequest->toPlainText().isEmpty());
    EXPECT_EQ(w->RequestModel().index(0, 1).data().toString(),
              rq::GetRequestCaption(*dm.tblRequest.firstInRange({"R00000000001"}), false));

    // Row 1 is the unsigned request, and choosing it must update the buttons without a reload of
    // the window.
    w->ChooseRequestRow(1);
    EXPECT_TRUE(w->btnSignRequest->isEnabled());
    EXPECT_TRUE(w->btnEditRequest->isEnabled());
    EXPECT_EQ(w->btnDelRequest->text(), "Вилучити заявку");
    w->btnDelRequest->click();  // the fixture answers Yes
    EXPECT_EQ(column("select count(*) from Request where Request_id='R00000000002'"), QStringList({"0"}));
    EXPECT_EQ(w->RequestList().rowCount(), 1);
    // One request is left after the deletion, so the title shows position 1 of 1.
    EXPECT_EQ(w->gbRequest->title(), kv::core::RequestCountCaption(true, 1, 1));
}

TEST_F(ZakladTest, TheInstitutionFilterNarrowsTheListUntilRemoved) {
    CreateSearchZaklad();
    TfmZakladList* w = openList();
    ASSERT_TRUE(w);
    // The click below blocks in the filter dialog until it is closed. The timer must be queued
    // before it, so that it fires inside the dialog's event loop and presses OK there.
    QTimer::singleShot(0, [] {
        fmSearchZaklad->edtFullName->setText("ліцей");
        fmSearchZaklad->btnOk->click();
    });
    w->sbFilter->click();
    // The text was typed as "ліцей" and still finds "Ліцей №7", so the name filter ignores case.
    EXPECT_EQ(gridTexts(w->grdZaklad), QStringList({"Ліцей №7"}));
    EXPECT_EQ(w->SchoolId, 7);
    ASSERT_TRUE(w->SchoolFilter());
    EXPECT_TRUE(w->sbNoFilter->isEnabled());
    EXPECT_EQ(w->gbZaklad->title(), kv::core::SchoolCountCaption(1, 1, w->SchoolFilter()->Description));
    w->sbNoFilter->click();
    EXPECT_EQ(w->ZakladList().rowCount(), 2);
    EXPECT_FALSE(w->sbNoFilter->isEnabled());
    EXPECT_EQ(w->SchoolFilter(), nullptr);
}

TEST_F(ZakladTest, TheRequestFilterNarrowsTheRequestsUntilRemoved) {
    request("R00000000001", 8);
    request("R00000000002", 8);
    // The helper gives each request Okr 2, so raising this one to 5 lets the filter tell them
    // apart. The only record counted as "Анкет" belongs to the other request.
    dm.tblRequest.update({{"Okr", 5}}, {"Request_id"}, {"R00000000002"});
    addAnketa("R00000000001", 0, open(), "A1");
    rq::filters::TfmSearchRequest dialog;
    rq::filters::fmSearchRequest = &dialog;
    TfmZakladList* w = openList(8);
    ASSERT_TRUE(w);
    int school = -1;
    QTimer::singleShot(0, [&] {
        // Read while the dialog is open: the window has to hand over its current institution
        // before showing it.
        school = dialog.SchoolId;
        dialog.SetOkr("5");
        dialog.btnOk->click();
    });
    w->sbRequestFilter->click();
    // The dialog lives on this function's stack, so the global pointer must not outlast it.
    rq::filters::fmSearchRequest = nullptr;
    EXPECT_EQ(school, 8);
    ASSERT_TRUE(w->RequestFilter());
    EXPECT_TRUE(w->sbNoRequestFilter->isEnabled());
    EXPECT_EQ(w->RequestList().rowCount(), 1);
    // Filtering hides request 1 and its record with it, so the count falls to 0. It is back to 1
    // once the filter is removed.
    EXPECT_EQ(w->lblAnketaCount->text(), "Анкет: 0");
    EXPECT_EQ(w->gbRequest->title(), kv::core::RequestCountCaption(true, 1, 1, w->RequestFilter()->Description));
    w->sbNoRequestFilter->click();
    EXPECT_EQ(w->RequestFilter(), nullptr);
    EXPECT_FALSE(w->sbNoRequestFilter->isEnabled());
    EXPECT_EQ(w->RequestList().rowCount(), 2);
    EXPECT_EQ(w->lblAnketaCount->text(), "Анкет: 1");
}

TEST_F(ZakladTest, DeletingAnInstitutionAsksAndRefusesWhileItHasRequests) {
    request("R00000000001", 7, {}, 0, ts("2023-01-01 10:00:00"), "1");  // an old version only
    faculty(8, "F8", "Факультет");
    TfmZakladList* w = openList(7);
    ASSERT_TRUE(w);
    fixture::asked.clear();
    w->btnDelZaklad->click();
    // The question comes first and the refusal second, because the check for requests is made only
    // after the user confirms. An old request version is enough to refuse.
    EXPECT_EQ(fixture::asked, QStringList({"Ви дійсно бажаєте вилучити навчальний заклад\n'Ліцей №7'?", kSchoolHasRequests}));
    EXPECT_EQ(w->ZakladList().rowCount(), 2);

    w->ChooseZakladRow(0);
    ASSERT_EQ(w->SchoolId, 8);
    // One queued No covers the first click only; the second falls back to the fixture's Yes and
    // deletes the row. The window then has to move to the remaining institution, 7.
    fixture::answers = {QMessageBox::No};
    w->btnDelZaklad->click();
    EXPECT_EQ(w->ZakladList().rowCount(), 2);
    w->btnDelZaklad->click();
    EXPECT_EQ(gridTexts(w->grdZaklad), QStringList({"Ліцей №7"}));
    EXPECT_EQ(w->SchoolId, 7);
    EXPECT_EQ(column("select count(*) from Faculty where School_id=8"), QStringList({"1"}));
}

// Follows the import button from choosing an archive to the refreshed list. The work folder must
// be gone afterwards whether the import ran, found no registry or was refused.
TEST_F(ZakladTest, ImportZakladUnpacksIntoWorkAndRemovesItEveryTime) {
    const QString work = kv::core::ImportWorkDir;
    const QString archive = home.filePath("registry.zip");
    QStringList seen;
    int imports = 0;
    // Both hooks replace steps that would need the user. They capture locals of this test by
    // reference, so they are valid only while it runs; TearDown discards them.
    zakladListHooks().chooseRegistryArchive = [&](QWidget*) { return archive; };
    zakladListHooks().runRegistryImport = [&](QWidget*, const QString& folder) {
        ++imports;
        // The folder's content has to be noted here, during the import, because the folder is
        // removed before the click returns.
        seen = filesIn(folder);
        EXPECT_EQ(folder, work);
        // Stands for the import's effect. The new name sorts before the others, so seeing it in
        // the first row shows that the list was read again after the import.
        dm.tblSchool.insert({{"School_id", 9}, {"School_date", QDate(2024, 1, 1)}, {"Nname", "Академія №9"}, {"History", "0"}});
        return true;
    };
    TfmZakladList* w = openList();
    ASSERT_TRUE(w);

    makeZip(archive, {{"RSCHOOL.DB", "db"}, {"RSCHOOL.PX", "px"}, {"readme.txt", "x"}});
    w->btnImport->click();
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(seen, QStringList({"RSCHOOL.DB", "RSCHOOL.PX"}));
    EXPECT_EQ(gridTexts(w->grdZaklad).first(), "Академія №9");
    EXPECT_FALSE(QDir(work).exists());

    fixture::asked.clear();
    // school.db is not a registry name, so the import hook must not run and the user gets a
    // message instead.
    makeZip(archive, {{"school.db", "db"}});
    w->btnImport->click();
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(fixture::asked, QStringList({kNoRegistryInArchive}));
    EXPECT_FALSE(QDir(work).exists());

    const QString outside = home.filePath("IMPORT");
    // From the work folder this path leads to IMPORT/rschool.db, which is why that directory is
    // checked for files. The second archive holds a link in place of the registry. Neither may
    // reach the import hook, so the count stays at 1.
    makeZip(archive, {{"../rschool.db", "x"}, {"rschool.px", "px"}});
    w->btnImport->click();
    makeZip(archive, {{"rschool.db", "../../x", true}});
    w->btnImport->click();
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(filesIn(outside).isEmpty());
    EXPECT_FALSE(QDir(work).exists());
    // Institutions 7 and 8 plus the one added by the single import.
    EXPECT_EQ(w->ZakladList().rowCount(), 3);

    // An empty path means that the user closed the file choice, so nothing is unpacked or
    // imported.
    zakladListHooks().chooseRegistryArchive = [](QWidget*) { return QString(); };
    w->btnImport->click();
    EXPECT_EQ(imports, 1);
}

TEST_F(ZakladTest, ScreenshotOfTheListWithALoadedInstitution) {
    // Fills the requisites so that the institution memo in the picture has something to show.
    dm.dbKVELOR.exec("update School set Local_name='Ліцей', Rname='Ліцею №7', Dir_post='Директор', Dir_pib='Коваленко І.П.', "
                     "Address='м. Полтава, вул. Шкільна, 7' where School_id=7");
    request("R00000000001", 7);
    addAnketa("R00000000001", 0, open(), "A1");
    addAnketa("R00000000001", 0, open(), "A2");
    TfmZakladList* w = openList(7);
    ASSERT_TRUE(w);
    w->show();
    EXPECT_EQ(w->lblAnketaCount->text(), "Анкет: 2");
    EXPECT_TRUE(w->grab().save(outputDir() + "/zaklad_list.png"));
}

// ---------------------------------------------------------------- the structure dialog

TEST_F(ZakladTest, StructureOpensOnTheRightGroupChoice) {
    // The groups are stored once, while the faculties are rebuilt for each case. Group G2 thus
    // refers to F2 even in the case where no faculty exists.
    group(7, {}, "G0", "Загальна");
    group(7, "F2", "G2", "Є-група");
    struct Case {
        const char* name;
        bool faculties;
        int page;
        QString groupFac;
        bool byFaculty, enabled;
        QString chosen;     // the box's text
        QStringList groups;
    };
    // Without faculties the choice is locked to the institution's own groups. With them, the first
    // by name is chosen unless GroupFac names another. When GroupFac is FX, which does not exist,
    // the faculty choice stays on but the box is blank, and the grid shows the groups without a
    // faculty.
    const std::vector<Case> cases = {
        {"no faculties", false, 1, {}, false, false, {}, {"Загальна"}},
        {"faculties, faculties page", true, 0, {}, true, true, "Ґрунтознавчий", {}},
        {"faculties, groups page", true, 1, {}, true, true, "Ґрунтознавчий", {}},
        {"the request's faculty", true, 1, "F2", true, true, "Єврейський", {"Є-група"}},
        {"a faculty not there", true, 1, "FX", true, true, {}, {"Загальна"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.dbKVELOR.exec("delete from Faculty");
        if (c.faculties) {
            // Ukrainian order: Ґ after Г, Є after Е, І after И.
            faculty(7, "F1", "Іноземних мов");
            faculty(7, "F2", "Єврейський");
            faculty(7, "F3", "Ґрунтознавчий");
            faculty(7, "F4", "Економічний");
            faculty(7, "F5", "Ядерний");
        }
        auto& d = openStruct(7, c.page, c.groupFac);
        EXPECT_EQ(d.pgcZakladStruct->currentIndex(), c.page);
        EXPECT_EQ(d.rbFaculty->isChecked(), c.byFaculty);
        EXPECT_EQ(d.rgGroupFac->isEnabled(), c.enabled);
        // isHidden tells whether the box itself was hidden. isVisible would also be false when the
        // other page is in front, as in the case that opens on page 0.
        EXPECT_EQ(!d.cbFaculty->isHidden(), c.byFaculty);
        EXPECT_EQ(d.cbFaculty->currentText(), c.chosen);
        EXPECT_EQ(gridTexts(d.grdGroup), c.groups);
        if (c.faculties) {
            QStringList box;
            for (int i = 0; i < d.cbFaculty->count(); ++i) box << d.cbFaculty->itemText(i);
            EXPECT_EQ(box, QStringList({"Ґрунтознавчий", "Економічний", "Єврейський", "Іноземних мов", "Ядерний"}));
            // FacultyIds runs parallel to the box: the id at an index belongs to the name at that
            // index. A change to the sorting has to keep both in step.
            EXPECT_EQ(FacultyIds, QStringList({"F3", "F4", "F2", "F1", "F5"}));
        }
        EXPECT_TRUE(d.QualList().isOpen());
        EXPECT_FALSE(d.pgcZakladStruct->isTabVisible(2));
        // Hiding ends a session: it forgets the requested faculty and closes the queries. The next
        // case reuses the same dialog and relies on this.
        d.hide();
        EXPECT_TRUE(d.GroupFac.isEmpty());
        EXPECT_FALSE(d.FacultyList().isOpen());
        EXPECT_FALSE(d.GroupList().isOpen());
    }
}

TEST_F(ZakladTest, FacultyCommandsAskTheirQuestionsAndKeepTheirRules) {
    // A later version of institution 7. The dialog's title shows that this one is used, not the
    // version of 2020.
    dm.tblSchool.insert({{"School_id", 7}, {"School_date", QDate(2024, 1, 1)}, {"Nname", "Ліцей №7 (новий)"}, {"History", "0"}});
    addSign("S00000000001", kv::core::CurrentNodeId, "KV2000");
    faculty(7, "F1", "Фізичний");
    request("R00000000001", 7, "F1", 0, ts("2024-01-10 10:00:00"), "0", "S00000000001");
    addPack(3, ts("2024-01-20 12:00:00"));  // signed and sent: the change opens a new block
    dm.tblRequest.update({{"Pack_out", 3}}, {"Request_id"}, {"R00000000001"});
    group(7, "F1", "G1", "Ф-1");
    auto& d = openStruct(7, 0);
    EXPECT_EQ(d.windowTitle(), "Структура закладу Ліцей №7 (новий)");

    inputAnswers = {QString(255, QChar(u'Б'))};
    d.btnAddFaculty->click();
    EXPECT_EQ(inputAsked.last(), "Новий факультет|");
    EXPECT_EQ(d.FacultyList().current()->value("Fname").toString(), QString(200, QChar(u'Б')));
    // The faculty box is on the other page, yet it has to gain the new entry at once.
    EXPECT_EQ(d.cbFaculty->count(), 2);

    // Renaming: the signed request is prepared first, even when the new name is cancelled.
    ASSERT_TRUE(d.FacultyList().locate("Faculty_id", "F1"));
    // Moving the query does not move the grid's selection, so the grid is set to the same row
    // before the button acts on it.
    d.grdFaculty->setCurrentIndex(d.grdFaculty->model()->index(d.FacultyList().currentIndex(), 0));
    fixture::asked.clear();
    ASSERT_TRUE(rq::HasFlag(rq::GetRequestStatus("R00000000001"), rq::rsSent));
    // The only queued answer was used up by the addition, so the name prompt is cancelled here.
    // The question about removing signatures is answered Yes, and the status below shows that this
    // took effect although the name stayed the same.
    d.btnEditFaculty->click();
    ASSERT_FALSE(fixture::asked.isEmpty());
    EXPECT_EQ(fixture::asked.size(), 1) << fixture::asked.join("|").toStdString();
    EXPECT_EQ(fixture::asked.first(), "Увага! Щоб змінити факультет, необхідно зняти підписи\nз усіх заявок, що містять цей факультет.\n"
                                      "Ви дійсно бажаєте змінити факультет?");
    EXPECT_EQ(inputAsked.last(), "Зміна факультету|Фізичний");
    EXPECT_EQ(rq::GetRequestStatus("R00000000001"), 256 + rq::rsChanged);
    EXPECT_EQ(column("select Fname from Faculty where Faculty_id='F1'"), QStringList({"Фізичний"}));
    // With an answer queued, the same button now stores the new name, and the current row stays on
    // F1.
    inputAnswers = {"Фізико-технічний"};
    d.btnEditFaculty->click();
    EXPECT_EQ(column("select Fname from Faculty where Faculty_id='F1'"), QStringList({"Фізико-технічний"}));
    EXPECT_EQ(d.FacultyList().current()->value("Faculty_id").toString(), "F1");

    // In use: refused with the message as it stands; a free one goes with its groups kept.
    fixture::asked.clear();
    d.btnDelFaculty->click();
    EXPECT_EQ(fixture::asked, QStringList({"Ви дійсно бажаєте вилучити факультет Фізико-технічний?", kFacultyHasRequests}));
    // Without requests the faculty is free, so the same click now succeeds.
    dm.dbKVELOR.exec("delete from Request");
    d.btnDelFaculty->click();
    EXPECT_EQ(column("select count(*) from Faculty where Faculty_id='F1'"), QStringList({"0"}));
    EXPECT_EQ(column("select Faculty_id from Groups"), QStringList({"F1"}));
    EXPECT_EQ(d.cbFaculty->count(), 1);
    d.hide();
}

TEST_F(ZakladTest, GroupCommandsWorkUnderEitherChoice) {
    faculty(7, "F1", "Фізичний");
    auto& d = openStruct(7, 1);
    // With a faculty present, the dialog starts on the faculty choice, so the first new group is
    // stored under F1.
    ASSERT_TRUE(d.rbFaculty->isChecked());
    inputAnswers = {"Ф-1"};
    d.btnAddGroup->click();
    EXPECT_EQ(inputAsked.last(), "Нова група|");
    EXPECT_EQ(column("select Faculty_id || ':' || Group_name from Groups"), QStringList({"F1:Ф-1"}));
    EXPECT_TRUE(d.btnEditGroup->isEnabled());

    // The institution's own groups are now listed, and there are none yet. The edit and delete
    // buttons need a current group and must be off; adding stays possible.
    d.rbSchool->click();
    EXPECT_FALSE(d.cbFaculty->isVisibleTo(&d));
    EXPECT_TRUE(gridTexts(d.grdGroup).isEmpty());
    EXPECT_FALSE(d.btnEditGroup->isEnabled());
    EXPECT_FALSE(d.btnDelGroup->isEnabled());
    // Two answers for two prompts: the addition takes 11-Б, and the edit then replaces it with
    // 11-В.
    inputAnswers = {"11-Б", "11-В"};
    d.btnAddGroup->click();
    d.btnEditGroup->click();
    EXPECT_EQ(inputAsked.last(), "Редагування групи|11-Б");
    EXPECT_EQ(gridTexts(d.grdGroup), QStringList({"11-В"}));
    EXPECT_EQ(column("select coalesce(Faculty_id, 'null') || ':' || Group_name from Groups order by 1"),
              QStringList({"F1:Ф-1", "null:11-В"}));
    fixture::asked.clear();
    d.btnDelGroup->click();
    EXPECT_EQ(fixture::asked, QStringList({"Ви дійсно бажаєте вилучити групу 11-В?"}));
    EXPECT_EQ(column("select Group_name from Groups"), QStringList({"Ф-1"}));

    d.rbFaculty->click();
    EXPECT_EQ(gridTexts(d.grdGroup), QStringList({"Ф-1"}));
    // A queued empty string still makes the hook return true, so it counts as a confirmed name. An
    // empty queue would cancel instead.
    inputAnswers = {""};
    d.btnEditGroup->click();  // a name confirmed empty is stored empty
    EXPECT_EQ(column("select Group_name from Groups"), QStringList({"<null>"}));
    d.hide();
}

// The tree caches what it has read, so after the structure was changed its open branches would be
// out of date. Hiding the dialog must collapse them and leave them to be read again.
TEST_F(ZakladTest, HidingTheStructureCollapsesTheTree) {
    faculty(7, "F1", "Фізичний");
    auto* tree = new TfmTree;
    windows << QPointer<QWidget>(tree);
    // Constructing the window sets the global pointer, which is how the dialog can reach the tree.
    ASSERT_EQ(fmTree, tree);
    ASSERT_GT(tree->tvTree->topLevelItemCount(), 0);
    QTreeWidgetItem* top = tree->tvTree->topLevelItem(0);
    tree->tvTree->expandItem(top);
    ASSERT_TRUE(top->isExpanded());
    auto& d = openStruct(7, 0);
    inputAnswers = {"Хімічний"};
    d.btnAddFaculty->click();
    d.hide();
    // Fetched again instead of reusing the earlier pointer, so the check holds even if hiding
    // rebuilt the items.
    top = tree->tvTree->topLevelItem(0);
    EXPECT_FALSE(top->isExpanded());
    ASSERT_EQ(top->childCount(), 1);  // the placeholder: read again at the next expansion
    EXPECT_TRUE(top->child(0)->text(0).isEmpty());
}

TEST_F(ZakladTest, TheRequisitesDialogAddsThroughTheStructureAndReloadsItsFaculties) {
    rq::TfmEditRequest editor;
    // Set before the structure window is registered and created, since the editor's callback into
    // the structure dialog is expected to be in place right after those steps.
    rq::fmEditRequest = &editor;
    RegisterZakladStruct();
    auto& hooks = kv::core::startupHooks();
    // SetUp already made a dialog. It is removed so that the registered factory builds the one
    // under test, as it would at startup.
    delete fmZakladStruct;
    fmZakladStruct = nullptr;
    for (const auto& [name, factory] : hooks.longLivedWindows)
        if (name == "TfmZakladStruct") factory();
    ASSERT_TRUE(fmZakladStruct);
    ASSERT_TRUE(editor.OpenSchoolStructure);

    faculty(7, "F1", "Фізичний");
    group(7, "F1", "G1", "Ф-1");
    QSqlRecord row = rq::EmptyRow("Request");
    row.setValue("Request_id", "R00000000001");
    row.setValue("School_id", 7);
    row.setValue("Okr", 5);
    row.setValue("Faculty_id", "F1");
    editor.SetRow(row, true);
    editor.show();
    ASSERT_EQ(editor.cbFaculty->currentData().toString(), "F1");

    int page = -1, school = -1;
    QString chosen;
    // Runs inside the modal structure dialog opened by the click below. It notes how the dialog
    // was opened, adds a faculty through the prompt hook and accepts, which lets the click return.
    QTimer::singleShot(0, [&] {
        page = fmZakladStruct->pgcZakladStruct->currentIndex();
        school = fmZakladStruct->SchoolId;
        inputAnswers = {"Біологічний"};
        fmZakladStruct->AddFaculty();
        fmZakladStruct->accept();
    });
    editor.btnAddFaculty->click();
    EXPECT_EQ(page, 0);
    EXPECT_EQ(school, 7);
    QStringList offered;
    for (int i = 0; i < editor.cbFaculty->count(); ++i) offered << editor.cbFaculty->itemText(i);
    // The new faculty must be offered without reopening the editor, while the choice stays on F1.
    EXPECT_TRUE(offered.contains("Біологічний"));
    EXPECT_EQ(editor.cbFaculty->currentData().toString(), "F1");

    // The group button must open the second page with the editor's faculty chosen, so that the new
    // group lands under F1 and shows up in the editor's box.
    QTimer::singleShot(0, [&] {
        page = fmZakladStruct->pgcZakladStruct->currentIndex();
        chosen = fmZakladStruct->ChosenFacultyId();
        inputAnswers = {"Ф-2"};
        fmZakladStruct->AddGroup();
        fmZakladStruct->accept();
    });
    editor.btnAddGroup->click();
    EXPECT_EQ(page, 1);
    EXPECT_EQ(chosen, "F1");
    QStringList groups;
    for (int i = 0; i < editor.cbGroup->count(); ++i) groups << editor.cbGroup->itemText(i);
    EXPECT_TRUE(groups.contains("Ф-2"));
    editor.hide();
    rq::fmEditRequest = nullptr;
    // Shutdown handlers run before the table is emptied, because emptying it would discard them.
    // Left in place, these global registrations would carry over to other tests.
    for (const auto& f : hooks.shutdown) f();
    hooks = {};
}

TEST_F(ZakladTest, ScreenshotsOfBothStructurePages) {
    faculty(7, "F1", "Фізико-математичний");
    faculty(7, "F2", "Історичний");
    group(7, "F2", "G1", "Історія-1");
    group(7, "F2", "G2", "Історія-2");
    auto& d = openStruct(7, 0);
    EXPECT_TRUE(d.grab().save(outputDir() + "/zaklad_struct_faculties.png"));
    d.pgcZakladStruct->setCurrentIndex(1);
    // The box is sorted by name, so index 0 is "Історичний", F2, although F1 was inserted first;
    // both groups belong to it.
    d.cbFaculty->setCurrentIndex(0);
    EXPECT_EQ(gridTexts(d.grdGroup), QStringList({"Історія-1", "Історія-2"}));
    EXPECT_TRUE(d.grab().save(outputDir() + "/zaklad_struct_groups.png"));
    d.hide();
}
