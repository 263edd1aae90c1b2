/*
 * Gives the request print tests their data and stands between them and the screen. Set-up stores
 * one institution with its faculty and installs a preview hook; a test then adds request and
 * questionnaire rows and either fills a form directly or calls a print entry. In the second case
 * onDialog must be queued first, because the entry blocks in a modal dialog; the report then
 * reaches the hook, which lays it out into laidOut and counts it in previews.
 */
#pragma once
// A fresh database with an institution (two versions), faculties, operators, and helpers that
// write requests and questionnaires; the report fonts are pinned from their files, and the
// preview is replaced by a catcher of the laid-out pages.

#include "platform/report/layout.h"
#include "report_test_support.h"
#include "reports/prereport.h"
#include "requests_fixture.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

class ReportsTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        // A function-local static runs its initialiser once per process, so the fonts are pinned
        // for the first test and later ones reuse them.
        static const bool pinned = [] {
            kv::report::test::pinFontFiles("liberation2", {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf"});
            kv::report::test::pinFontFiles("liberation2", {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"});
            return true;
        }();
        (void)pinned;
        // Two versions of institution 20: the 2019 one has History "1", the 2021 one "0". Their
        // names differ, so a test can tell which version was read.
        addSchool(20, QDate(2019, 9, 1), "Стара назва коледжу", "1");
        addSchool(20, QDate(2021, 9, 1), "Київський коледж зв'язку", "0");
        dm.tblFaculty.insert({{"School_id", 20}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)},
                              {"Fname", "Економічний"}, {"History", "0"}});
        previews = 0;
        // The hook captures this, so it must not outlive the test object; TearDown takes it out
        // before the base class cleans up.
        kv::reports::SetReportPreview([this](kv::report::Report& r) {
            ++previews;
            laidOut = kv::report::layoutReport(r);
            if (onPreview) onPreview(r);
            return laidOut.pageCount() > 0;
        });
    }
    void TearDown() override {
        kv::reports::SetReportPreview({});
        RequestsTest::TearDown();
    }

    // Rname holds the genitive form that the request sentences quote; it is the same in both
    // versions, unlike Zname.
    void addSchool(int id, const QDate& date, const QString& zname, const QString& history, int type = 5) {
        dm.tblSchool.insert({{"School_id", id}, {"School_date", date}, {"Nname", zname}, {"Zname", zname},
                             {"Rname", "Київського коледжу зв'язку"}, {"Rectorat", "Дирекція"}, {"Dir_post", "Директор"},
                             {"Dir_pib", "Петренко Петро Петрович"}, {"Type", type}, {"Resp_pib", "Сидоренко С.С."},
                             {"Resp_phone", "234-56-78"}, {"History", history}});
    }
    void setSchoolType(int id, int type) {
        dm.dbKVELOR.exec("update School set Type=:t where School_id=:id", {{"t", type}, {"id", id}});
    }
    // A request row; `extra` sets or replaces fields.
    void addReq(const QString& id, int okr, kv::db::FieldValues extra = {}, int updateId = 1, const QString& history = "0",
                int school = 20) {
        // Block 0 takes the open time; a numbered block gets 1 May 2024 plus its number in days,
        // so block 1 is dated 2 May and higher numbers are later.
        kv::db::FieldValues v{{"Request_id", id}, {"Update_id", updateId},
                              {"Update_time", updateId == 0 ? open() : ts("2024-05-01 10:00:00").addDays(updateId)},
                              {"School_id", school}, {"Oper", "0"}, {"Okr", okr}, {"History", history}};
        // Later entries of extra win over earlier ones with the same name, so a caller may put a
        // default first and override it.
        for (auto& e : extra) {
            bool replaced = false;
            for (auto& f : v)
                if (f.first == e.first) { f.second = e.second; replaced = true; }
            if (!replaced) v << e;
        }
        dm.tblRequest.insert(v);
    }
    void addPers(const QString& request, const QString& id, const QString& pib, int updateId = 1, const QString& dp = "0",
                 const QString& payment = "0", const QString& oper = "0", const QString& history = "0") {
        dm.tblAnketa.insert({{"Request_id", request}, {"Update_id", updateId},
                             {"Update_time", updateId == 0 ? open() : ts("2024-05-01 10:00:00").addDays(updateId)},
                             {"Anketa_id", id}, {"Oper", oper}, {"Pib", pib}, {"Sex", "1"}, {"Birthday", QDate(2004, 2, 3)},
                             {"Dp_class", dp}, {"Pers_doc_type", "1"}, {"Pers_doc_seria", "КА"}, {"Pers_doc_num", "123456"},
                             {"Payment", payment}, {"History", history}});
    }

    // Runs `f` on the pre-print dialog once it is shown modally.
    static void onDialog(std::function<void(kv::reports::TfrmPreReport&)> f) {
        // The zero timer fires inside the dialog's own event loop. If another widget or none is
        // modal at that moment, the call queues itself again until the pre-print dialog is active.
        QTimer::singleShot(0, [f] {
            auto* d = qobject_cast<kv::reports::TfrmPreReport*>(QApplication::activeModalWidget());
            if (!d) return onDialog(f);
            f(*d);
        });
    }

    static QString outputDir() {
        const QString dir = QStringLiteral(KV_BUILD_DIR) + "/tests/output";
        QDir().mkpath(dir);
        return dir;
    }

    int previews = 0;
    kv::report::LaidOutReport laidOut;
    std::function<void(kv::report::Report&)> onPreview;
};
