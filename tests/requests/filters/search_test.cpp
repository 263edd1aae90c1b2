#include <QApplication>
#include <QToolButton>
#include <QHeaderView>
#include <QDir>
#include <QMdiSubWindow>
#include <QMdiArea>
#include "filters_fixture.h"

#include "requests/changeblocks.h"
#include "requests/filters/SerchRes.h"
#include "requests/filters/anketasearch.h"
#include "requests/gates.h"

#include <QPushButton>
#include <QTableWidget>

using namespace kv::requests;
using namespace kv::requests::filters;

class SearchTest : public FiltersTest {
protected:
    void SetUp() override {
        FiltersTest::SetUp();
        // R1 has an older signed block with a different name and a later open block; the current
        // questionnaire versions stay in block 0.
        addAnketa("R2", 0, open(), "A22", "2", "0", "Іваненко\bОлег");  // cancelled
        addAnketa("R2", 0, open(), "A23", "0", "1", "Іваненко\bСтарий"); // older version
    }
    QStringList found(const QString& text, bool whole, bool caseSensitive, int place = spAllSchools, int school = 0) {
        kv::db::ListQuery q(dm.dbKVELOR);
        AnketaSearch s{text, whole, caseSensitive, place, {"R1", 0, open()}, school};
        PrepareAnketaSearch(q, s);
        q.open();
        QStringList out;
        for (int i = 0; i < q.rowCount(); ++i) out << q.row(i).value("Anketa_id").toString();
        return out;
    }
};

TEST_F(SearchTest, SurnameWithTheWholeWordAndCaseOptions) {
    struct Case {
        const char* text;
        bool whole, caseSensitive;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"іваненко", false, false, {"A11"}},
        {"іваненко", false, true, {}},
        {"Іваненко", false, true, {"A11"}},
        {"іваненко", true, false, {}},  // the whole name is asked for
        {"ІВАНЕНКО ІВАН ПЕТРОВИЧ", true, false, {"A11"}},
        {"Іваненко Іван Петрович", true, true, {"A11"}},
        {"іваненко іван петрович", true, true, {}},
        {"шевч", false, false, {"A31", "A51"}},  // ordered by name: "ШЕВЧЕНКО" before "Шевчук"
        {"о'брайен", false, false, {"A12"}},
        {"%", false, false, {}},  // no pattern: a percent sign is a letter of the name
        {"'", false, false, {"A12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(found(c.text, c.whole, c.caseSensitive), c.expected);
    }
}

TEST_F(SearchTest, PlacesNarrowToTheRequestOrTheInstitution) {
    dm.tblRequest.insert({{"Request_id", "R9"}, {"Update_id", 0}, {"Update_time", open()}, {"School_id", 8}, {"Okr", 2},
                          {"Oper", "0"}, {"History", "0"}});
    addAnketa("R9", 0, open(), "A91", "0", "0", "Шевченко\bІван");
    // Ukrainian letter order without regard to case: Іван before Тарас.
    EXPECT_EQ(found("шевч", false, false, spAllSchools), QStringList({"A91", "A31", "A51"}));
    EXPECT_EQ(found("шевч", false, false, spCurrentSchool, 7), QStringList({"A31", "A51"}));
    EXPECT_EQ(found("шевч", false, false, spCurrentRequest), QStringList());
    EXPECT_EQ(found("е", false, false, spCurrentRequest), QStringList({"A11", "A12"}));
}

TEST_F(SearchTest, NothingFoundSaysSoAndShowsNoResults) {
    kv::db::ListQuery q(dm.dbKVELOR);
    bool shown = false;
    EXPECT_FALSE(RunAnketaSearch(q, {"Нікого", false, false, spAllSchools, {}, 0}, [&] { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(fixture::asked, QStringList{"Анкету не знайдено."});
    EXPECT_TRUE(RunAnketaSearch(q, {"шевч", false, false, spAllSchools, {}, 0}, [&] { shown = true; }));
    EXPECT_TRUE(shown);
}

namespace {
struct RecordingEditor : AnketaEditor {
    QStringList shown;
    bool EditAnketa(QSqlRecord& row, bool, bool editable) override {
        shown << row.value("Anketa_id").toString() + (editable ? "+" : "-");
        row.setValue("Ipn", "1234567890");
        return editable;
    }
};
} // namespace

// The results open the questionnaire of the row chosen, through the hook, in the request's open
// block: a version of an older block is carried into it; a signed request is only shown.
TEST_F(SearchTest, ResultsOpenTheChosenQuestionnaireInTheOpenBlock) {
    // R1 moved on: block 0 signed, block 1 open; its questionnaires are still block 0's.
    dm.dbKVELOR.exec("update Request set Update_time='2024-01-10 10:00:00', Sign_id='S9', History='1' where Request_id='R1'");
    dm.dbKVELOR.exec("update Anketa set Update_time='2024-01-10 10:00:00' where Request_id='R1'");
    addSign("S9", kv::core::CurrentNodeId);
    dm.tblRequest.insert({{"Request_id", "R1"}, {"Update_id", 1}, {"Update_time", open()}, {"School_id", 7}, {"Okr", 2},
                          {"Oper", "1"}, {"History", "0"}});
    RecordingEditor editor;
    SetAnketaEditor(&editor);
    QList<std::pair<QString, int>> opened;
    searchResultHooks().changeAnketa = [&](const QString& id, const VersionKey& block, const QSqlRecord& src, const QVariant& photo,
                                           bool editable) {
        opened.append({id, block.updateId});
        return ZminAnketa(id, block, src, photo, editable, nullptr, nullptr);
    };
    kv::db::ListQuery q(dm.dbKVELOR);
    PrepareAnketaSearch(q, {"Е", false, false, spAllSchools, {}, 0});
    q.open();
    {
        TfrmSearchResult w(q);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_EQ(w.rxdbgAnketa->rowCount(), 5);  // Іваненко, О'Брайен, Петренко, ШЕВЧЕНКО, Шевчук
        w.rxdbgAnketa->setCurrentCell(1, 0);
        EXPECT_EQ(q.current()->value("Anketa_id").toString(), "A12");
        w.buttonChangeAnketa->click();
        w.rxdbgAnketa->setCurrentCell(2, 0);  // R2 is signed: shown only
        w.buttonChangeAnketa->click();
    }
    searchResultHooks().changeAnketa = nullptr;
    SetAnketaEditor(nullptr);
    EXPECT_EQ(opened, (QList<std::pair<QString, int>>{{"A12", 1}, {"A21", 0}}));
    EXPECT_EQ(editor.shown, QStringList({"A12+", "A21-"}));
    // The signed version is untouched; the change is a new version in block 1.
    EXPECT_EQ(column("select Ipn || '/' || Oper || '/' || History from Anketa where Anketa_id='A12' order by Update_id"),
              QStringList({"<null>", "1234567890/1/0"}));
    EXPECT_EQ(column("select count(*) from Anketa where Anketa_id='A12' and Update_id=0 and History='1'"), QStringList{"1"});
    EXPECT_EQ(column("select Ipn from Anketa where Anketa_id='A21'"), QStringList{"<null>"});
}

TEST_F(SearchTest, ResultsWindowOpensAtItsSizeWithNamedButtonsAndWholeTitles) {
    kv::db::ListQuery q(dm.dbKVELOR);
    PrepareAnketaSearch(q, {"Е", false, false, spAllSchools, {}, 0});
    q.open();
    QMdiArea area;
    area.resize(1100, 800);
    area.show();
    auto* w = new TfrmSearchResult(q);
    QMdiSubWindow* sub = area.addSubWindow(w);
    sub->show();
    QApplication::processEvents();
    EXPECT_GE(w->width(), 630);
    EXPECT_GE(w->height(), 440);
    EXPECT_EQ(w->spPreferences->text(), "Настройки");
    EXPECT_EQ(w->sbNonData->text(), "Неповна інформація");
    EXPECT_FALSE(w->sbNonData->isEnabled());  // no action here
    int right = 0;
    QFont bold = w->rxdbgAnketa->horizontalHeader()->font();
    bold.setBold(true);
    for (int c = 0; c < w->rxdbgAnketa->columnCount(); ++c) {
        const QString title = w->rxdbgAnketa->horizontalHeaderItem(c)->text();
        EXPECT_GE(w->rxdbgAnketa->columnWidth(c), QFontMetrics(bold).horizontalAdvance(title) + 6)
            << title.toStdString();
        right += w->rxdbgAnketa->columnWidth(c);
    }
    EXPECT_LE(right, w->rxdbgAnketa->viewport()->width());  // every title in view without scrolling
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
    EXPECT_TRUE(w->grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/search_results.png")));
}
