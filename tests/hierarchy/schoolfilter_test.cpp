// The institution filter: the condition and description it builds, what the condition finds in a
// real database, and the dialog's enabling, clearing and restoring.

#include "core/filters.h"
#include "core/listqueries.h"
#include "hierarchy/frmSearchZaklad.h"
#include "hierarchy/schoolfilter.h"
#include "platform/db/database.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::hierarchy;

// Compares the exact text of condition and description. Criteria start with " and ", so the
// condition can be appended to a query that already has a where clause, and an empty choice adds
// nothing.
TEST(SchoolFilterBuilder, ConditionAndDescriptionPerCriterion) {
    struct Case {
        SchoolFilterChoice choice;
        QString condition, description;
    };
    SchoolFilterChoice type;
    type.typeId = 3;
    type.typeText = "Ліцей";
    // The region is compared as a number, so code 1 also matches a stored '01'.
    SchoolFilterChoice regionName;
    regionName.regionCode = 1;
    regionName.regionText = "Київська";
    regionName.fullName = "ліцей 5";
    SchoolFilterChoice all;
    all.typeId = 2;
    all.typeText = "Т";
    all.regionCode = 26;
    all.regionText = "Р";
    all.districtCode = 2601;
    all.districtText = "Д";
    // The ministry code goes into the SQL as a literal, so its apostrophe has to be doubled: 1'1
    // becomes '1''1'. The three names appear as parameters instead and need no quoting.
    all.ministryCode = "1'1";
    all.ministryText = "М";
    all.fullName = "a";
    all.shortName = "b";
    all.pib = "c";
    const Case cases[] = {
        {SchoolFilterChoice{}, "", ""},
        {type, " and type=3", "Тип закладу - Ліцей"},
        {regionName, " and Cast (Region_id AS integer)=1 and lower(Nname) like :NnameMask",
         "Регіон - Київська; Повна назва - ліцей 5"},
        {all,
         " and type=2 and Cast (Region_id AS integer)=26 and Cast (district_id as integer)=2601 and ministry_id='1''1'"
         " and lower(Nname) like :NnameMask and lower(Local_name) like :LocalNameMask and lower(Dir_pib) like :DirPibMask",
         "Тип закладу - Т; Регіон - Р; Район - Д; Міністерство - М; Повна назва - a; Коротка назва - b; Директор - c"},
    };
    for (const auto& c : cases) {
        QString condition, description;
        BuildSchoolFilter(c.choice, condition, description);
        EXPECT_EQ(condition, c.condition);
        EXPECT_EQ(description, c.description);
    }
}

// Runs the built condition against real rows, which shows what the masks find and not just how the
// text looks.
class SchoolFilterDb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.open(dir.path());
        db.exec("create table RSchool (School_id integer, Nname text, Local_name text, Dir_pib text, type integer, "
                "Region_id text, District_id text, Ministry_id text, History text)");
        // The names differ in letter case, in word order and in the place of the digit 5; one has
        // an apostrophe inside.
        const char* names[] = {"Ліцей № 5", "ліцей 15", "5 ліцей", "ЛІЦЕЙ «О'Брайен»", "Гімназія"};
        int id = 1;
        for (const char* n : names)
            db.exec("insert into RSchool values (:I, :N, 'к', 'Директор', 1, '01', '0100', '11', '0')",
                    {{"I", id++}, {"N", QString::fromUtf8(n)}});
    }
    // The condition holds just the placeholder :NnameMask, so the typed name must also be put into
    // f.FullName, from which RebuildQueryFilter gets the value. Rows come by School_id, that is,
    // in the order of insertion.
    QStringList found(const QString& fullName) {
        kv::core::TSchoolFilter f;
        SchoolFilterChoice c;
        c.fullName = fullName;
        BuildSchoolFilter(c, f.SQLCondition, f.Description);
        f.FullName = fullName;
        kv::db::ListQuery q(db, {"select * from RSchool where history='0'", "", " order by School_id"});
        kv::core::RebuildQueryFilter(0, q, &f, 1);
        QStringList out;
        for (int i = 0; i < q.rowCount(); ++i) out << q.row(i).value("Nname").toString();
        return out;
    }
    // Declared before db, so that the database is destroyed first and the folder is removed after
    // it.
    QTemporaryDir dir;
    kv::db::Database db;
};

// Other text may stand between and around the words: "ліцей 5" finds "Ліцей № 5" and also "ліцей
// 15", where 5 is the end of 15. "5 ліцей" has the words in reverse and is left out. The quote and
// comment signs of the fourth search are matched as plain text and find nothing.
TEST_F(SchoolFilterDb, TypedNamesMatchWordsInOrderWithoutRegardToCase) {
    EXPECT_EQ(found("ліцей 5"), (QStringList{"Ліцей № 5", "ліцей 15"}));
    EXPECT_EQ(found("ЛІЦЕЙ 5"), (QStringList{"Ліцей № 5", "ліцей 15"}));
    EXPECT_EQ(found("о'брайен"), QStringList{"ЛІЦЕЙ «О'Брайен»"});
    EXPECT_EQ(found("' or 1=1 --"), QStringList{});
    EXPECT_EQ(found("гімназія"), QStringList{"Гімназія"});
}

TEST(SchoolFilterDialog, EnablingClearingAndRestoring) {
    TfmSearchZaklad d;  // no database: empty boxes, the edits still count
    d.cbType->addItems({"Т1", "Т2"});
    d.cbMinistry->addItems({"М"});
    // MinistryIds runs parallel to the items of cbMinistry: choosing index 0 puts '11' into the
    // condition.
    d.MinistryIds << "11";
    d.show();
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_FALSE(d.btnClear->isEnabled());
    d.edtFullName->setText("ліцей");
    EXPECT_TRUE(d.btnOk->isEnabled());
    EXPECT_TRUE(d.btnClear->isEnabled());
    d.btnClear->click();
    EXPECT_TRUE(d.edtFullName->text().isEmpty());
    EXPECT_FALSE(d.btnOk->isEnabled());
    d.cbMinistry->setCurrentIndex(0);
    // Types more than the field keeps; the record below holds 80 of the 100 characters.
    d.edtPib->setText(QString(100, 'x'));
    d.btnOk->click();
    const auto f = d.GetSchoolFilter();
    // 255 in the record stands for a box without a choice, whose own index is -1.
    EXPECT_EQ(f->ZakladTypeIndex, 255);
    EXPECT_EQ(f->RegionIndex, 255);
    EXPECT_EQ(f->DistrictIndex, 255);
    EXPECT_EQ(f->MinistryIndex, 0);
    EXPECT_EQ(f->SQLCondition, " and ministry_id='11' and lower(Dir_pib) like :DirPibMask");
    EXPECT_EQ(f->PIB.size(), 80);
    d.hide();

    // Another window without a filter sees the dialog cleared; a record brings its choices back.
    d.SchoolFilter = nullptr;
    // The dialog takes its state from SchoolFilter when shown, so it has to be hidden and shown
    // again after the pointer changes.
    d.show();
    EXPECT_EQ(d.cbMinistry->currentIndex(), -1);
    EXPECT_TRUE(d.edtPib->text().isEmpty());
    d.hide();
    // The dialog gets a plain pointer here, while f keeps the ownership of the record.
    d.SchoolFilter = f.get();
    d.show();
    EXPECT_EQ(d.cbMinistry->currentIndex(), 0);
    EXPECT_EQ(d.edtPib->text(), QString(80, 'x'));
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.grab().save(QString(KV_BUILD_DIR) + "/tests/output/search_zaklad.png");
}
