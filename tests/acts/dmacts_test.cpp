// The acts data module on a real program folder: opening and recovery, the upgrade of an older
// act table, acts and their documents, the filters, the name routines and the stored addressee.

#include "acts_fixture.h"

#include "platform/system/inifile.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace kv::acts;
using namespace kv::acts::test;

namespace {

// SetUp only adds the institution; RetOrder does not exist yet at that point, so a test can open
// the module on a fresh folder, build an older table first, or have AddAct create the tables.
class Acts : public ::testing::Test {
protected:
    ActsFolder f;
    void SetUp() override { f.AddInstitution(); }
    kv::sys::IniFile ini() { return kv::sys::IniFile(ActsIniFileName()); }
};

TEST_F(Acts, FirstOpeningCreatesBothTablesWithoutRebuildAndFlagsTheRun) {
    ASSERT_FALSE(f.Db().hasTable("RetOrder"));
    {
        // The inner block sets the module's lifetime: StartApp has to be true while the module is
        // open, and the destructor at the closing brace has to clear it.
        TdmActs dm(f.Db());
        EXPECT_TRUE(dm.Rebuilt().isEmpty());
        EXPECT_EQ(f.Db().tableDef("RetOrder").primaryIndex()->fields, QStringList{"Request_id"});
        EXPECT_EQ(f.Db().tableDef("Returns").primaryIndex()->fields, (QStringList{"Request_id", "Anketa_id"}));
        EXPECT_TRUE(ini().readBool("Acts", "StartApp", false));
    }
    // The default is the opposite of the expected value, here and in the check above, so a missing
    // StartApp key fails both checks instead of passing by accident.
    EXPECT_FALSE(ini().readBool("Acts", "StartApp", true));
}

TEST_F(Acts, UncleanCloseRebuildsBothIndexesCleanOneNot) {
    { TdmActs dm(f.Db()); }
    { TdmActs dm(f.Db()); EXPECT_TRUE(dm.Rebuilt().isEmpty()); }
    ini().writeBool("Acts", "StartApp", true);  // the run before ended without closing the module
    TdmActs dm(f.Db());
    // The clean close has cleared StartApp and the line above sets it again by hand, so the next
    // constructor takes the run for a broken one and reports both tables, RetOrder first.
    EXPECT_EQ(dm.Rebuilt(), (QStringList{"RetOrder", "Returns"}));
}

TEST_F(Acts, OlderActTableGainsTheThreeColumnsOnce) {
    kv::db::TableDef old = RetOrderDef();
    // Keeps the first seven field definitions, so the upgrade has to add three to reach the ten
    // checked below.
    old.fields = old.fields.mid(0, 7);
    f.Db().createTable(old);
    // The row goes in before the upgrade so that the last check can show that existing data
    // survives it.
    f.Db().exec("insert into RetOrder (Request_id, Okr, School_id) values ('OLDACT000001', 0, 7)");
    { TdmActs dm(f.Db()); }
    const auto& def = f.Db().tableDef("RetOrder");
    ASSERT_EQ(def.fields.size(), 10);
    EXPECT_EQ(def.field("School_Person_Post")->size, 100);
    // The constructor has already upgraded the table, so a direct second call finds nothing to add
    // and returns false.
    EXPECT_FALSE(UpgradeRetOrder(f.Db()));
    EXPECT_EQ(f.ActValue("OLDACT000001", "Okr").toInt(), 0);
}

TEST_F(Acts, CreateRetypeDeleteAndDocuments) {
    TdmActs dm(f.Db());
    ASSERT_EQ(dm.Schools().size(), 1u);
    EXPECT_EQ(dm.Schools()[0].name, "Ліцей №7");
    QString id;
    // CreateAct hands the new id back through its second argument and makes the new act the
    // current one, which the type and document calls below rely on.
    dm.CreateAct(kActReclamation, id);
    ASSERT_EQ(id.size(), 12);
    ASSERT_NE(dm.CurrentAct(), nullptr);
    EXPECT_EQ(dm.CurrentAct()->id, id);
    EXPECT_EQ(dm.ActTypeText(), "рекламація");
    EXPECT_TRUE(dm.Editable);
    EXPECT_EQ(dm.CurrentAct()->created.time().msec(), 0);
    dm.ChangeActType(kActReturn);
    EXPECT_EQ(dm.ActTypeText(), "повернення");

    dm.OpenReturns(id);
    QLineEdit fam, name;
    // The surnames are entered in reverse alphabetical order, so finding Антоненко in row 0 shows
    // that Returns() does not follow the order of entry.
    for (const char* s : {"Шевченко", "Антоненко"}) {
        dm.AppendReturn(id, 1);
        dm.SetReturnValue("Pers_doc_seria", "АВ");
        dm.SetReturnValue("Pers_doc_num", "1");
        fam.setText(QString::fromUtf8(s));
        name.setText("Т.Г.");
        dm.SaveReturnPib(&fam, &name);
    }
    ASSERT_EQ(dm.Returns().size(), 2);
    EXPECT_EQ(dm.Returns()[0].value("NormalPIB").toString(), "Антоненко Т.Г.");
    // The document was appended with type 1, and the short name comes from the dictionary row with
    // Okr_id 1 that the folder inserts.
    EXPECT_EQ(dm.Returns()[0].value("Short_name").toString(), "Атестат");
    dm.RefreshRetOrder();
    EXPECT_EQ(dm.GetReturnCount(), 2);

    dm.SetCurrentReturn(0);
    dm.DeleteReturn(id);
    // DeleteReturn works on the current row, so the index is set anew: after the first deletion
    // the remaining document is at 0.
    dm.SetCurrentReturn(0);
    dm.DeleteReturn(id);
    EXPECT_EQ(dm.GetReturnCount(), 0);
    // Removing the last document must not remove the act itself.
    EXPECT_TRUE(dm.CurrentAct() != nullptr);

    // This row goes straight into the table, past the module, so that DeleteAct has a document to
    // take along with the act.
    f.AddDoc(id, "DOCUMENT0001", "Х" + QString(QChar(8)) + "Ю.");
    dm.DeleteAct();
    EXPECT_TRUE(dm.Acts().empty());
    EXPECT_EQ(CountReturns(f.Db(), id), 0);
}

TEST_F(Acts, EditingAStoredDocumentKeepsItsKeyAndCancelLeavesItAlone) {
    TdmActs dm(f.Db());
    f.AddAct("ACT000000001", 0, 1);
    dm.RefreshRetOrder();
    // AddAct builds the document key from "D", the first five characters of the act id and a
    // six-digit index: "D" + "ACT00" + "000000".
    ASSERT_TRUE(dm.EditReturn("ACT000000001", "DACT00000000"));
    EXPECT_FALSE(dm.ReturnRowModified());
    dm.SetReturnValue("Reason", "Інша");
    EXPECT_TRUE(dm.ReturnRowModified());
    // SetReturnValue changes only the row being edited; after the cancel the table still holds the
    // reason that AddDoc wrote.
    dm.CancelReturn();
    EXPECT_EQ(f.Db().scalar("select Reason from Returns").toString(), "Помилка");
    EXPECT_FALSE(dm.EditReturn("ACT000000001", "NOSUCHDOC001"));
}

TEST_F(Acts, FilterKindsAndAnExcludedCurrentActLeavesTheFirst) {
    f.AddAct("ACTNEW000001", 0, 1, QDateTime(QDate(2005, 1, 1), QTime(9, 0)));
    f.AddAct("ACTSIG000001", 0, 1, QDateTime(QDate(2005, 1, 2), QTime(9, 0)));
    f.AddAct("ACTSNT000001", 1, 1, QDateTime(QDate(2005, 1, 3), QTime(9, 0)));
    // Together the two updates give three states: no signature, signature only, and signature with
    // package. The unsent filter keeps the first two, the sent filter only the act with a Pack_ID.
    f.Db().exec("update RetOrder set Sign_id='SIGN00000001' where Request_id<>'ACTNEW000001'");
    f.Db().exec("update RetOrder set Pack_ID='PACK00000001' where Request_id='ACTSNT000001'");
    TdmActs dm(f.Db());
    auto ids = [&] {
        QStringList out;
        for (const auto& a : dm.Acts()) out << a.id;
        return out;
    };
    EXPECT_EQ(ids(), (QStringList{"ACTNEW000001", "ACTSIG000001", "ACTSNT000001"}));
    // Makes the packed act current first, so that the next filter excludes it and the module has
    // to fall back to the first act still listed.
    dm.LocateAct("ACTSNT000001");
    dm.SetFilter(kFilterUnsent);
    EXPECT_EQ(ids(), (QStringList{"ACTNEW000001", "ACTSIG000001"}));
    EXPECT_EQ(dm.CurrentAct()->id, "ACTNEW000001");
    EXPECT_TRUE(dm.Editable);
    dm.SetFilter(kFilterSent);
    EXPECT_EQ(ids(), QStringList{"ACTSNT000001"});
    // Editable follows the current act: true on the unsigned one above, false now that the filter
    // has moved to a signed one.
    EXPECT_FALSE(dm.Editable);
}

TEST(ActPib, SplitAndCompose) {
    const QChar b(8);
    // With the separator, the text is cut there and full names shrink to initials, while "ТГ"
    // stays as typed. Without it the first space cuts. A lone word leaves the surname empty and
    // yields "Ш.Ш.".
    struct Case {
        QString pib, surname, initials;
    } cases[] = {
        {"Шевченко" + QString(b) + "Тарас Григорович", "Шевченко", "Т.Г."},
        {"Шевченко" + QString(b) + "Т.Г.", "Шевченко", "Т.Г."},
        {"Шевченко" + QString(b) + "ТГ", "Шевченко", "ТГ"},
        {"", "", ""},
        {"Шевченко", "", "Ш.Ш."},
        {"Шевченко Тарас Григорович", "Шевченко", "Т.Г."},
        {"Шевченко" + QString(b) + "   Т.Г.", "Шевченко", "Т.Г."},
    };
    for (const auto& c : cases) {
        QString s, i;
        SplitActPib(c.pib, s, i);
        EXPECT_EQ(s, c.surname) << c.pib.toStdString();
        EXPECT_EQ(i, c.initials) << c.pib.toStdString();
    }
    // Positions count from one and 0 means none found. The separator at index 2 gives 3 and wins
    // over the later space; without a separator, the space at index 3 gives 4.
    EXPECT_EQ(PibSeparatorPos("АБ" + QString(b) + "В Г"), 3);
    EXPECT_EQ(PibSeparatorPos("АБВ Г"), 4);
    EXPECT_EQ(PibSeparatorPos("АБВ"), 0);
    QLineEdit fam, name;
    fam.setText("  Квітка   Основ'яненко ");
    name.setText(" Г.Ф. ");
    // Composing trims both parts and folds inner runs of spaces, and it also writes the tidied
    // surname back into the line edit, as the next check shows.
    EXPECT_EQ(ComposeActPib(&fam, &name), "Квітка Основ'яненко" + QString(b) + "Г.Ф.");
    EXPECT_EQ(fam.text(), "Квітка Основ'яненко");
    EXPECT_EQ(PibForDisplay("Квітка" + QString(b) + "Г.Ф."), "Квітка Г.Ф.");
}

TEST_F(Acts, AddresseeFromAnEmptyStoreAndAfterItWasWritten) {
    ini().writeString("Acts", "ProducerHead", "Петренко П.П.");
    ActRecord stored, shown;
    ReadInfoTo(stored);
    EXPECT_EQ(stored, (ActRecord{kNoData, kNoData, kNoData}));
    // With nothing stored, the name comes from ProducerHead in the ini file and the post and
    // organisation from built-in defaults. Once WriteInfoTo has run, the stored values win over
    // ProducerHead.
    ApplyDefaultAddressee(stored, shown);
    EXPECT_EQ(shown, (ActRecord{"Директор", "Петренко П.П.", "ДП \"Зорелан\""}));
    WriteInfoTo({"Начальник", "Іванов І.І.", "Завод"});
    ReadInfoTo(stored);
    ApplyDefaultAddressee(stored, shown);
    EXPECT_EQ(shown, (ActRecord{"Начальник", "Іванов І.І.", "Завод"}));
}

TEST_F(Acts, QuotedValuesRoundTripThroughAnIniFile) {
    kv::sys::IniFile file(ActsIniFileName());
    // Paired and one-sided quotes must come back unchanged, though they could be mistaken for the
    // ini file's own quoting. A new IniFile does the reading.
    for (const QString v : {"\"в лапках\"", "'в апострофах'", "\"лише зліва", "звичайний"}) {
        IniWriteString(file, "Acts", "Value", v);
        QString back;
        IniReadString(kv::sys::IniFile(ActsIniFileName()), "Acts", "Value", back, "нема");
        EXPECT_EQ(back, v);
    }
    QString missing;
    IniReadString("\\Software\\VOR TEL\\KVELOR\\Acts", "InfoTo", "DirPib", missing, "нема");
    EXPECT_EQ(missing, "нема");
}

TEST_F(Acts, SchoolHeadComesFromTheInstitution) {
    f.SetHead("Директор", "Коваль О.О.", "Ліцей №7 м. Києва");
    // The act carries kSchoolId by default, the same institution whose row SetHead has just
    // updated; GetSchoolHead is given only the act id and has to find the institution through it.
    f.AddAct("ACT000000001", 0, 0);
    ActRecord r;
    GetSchoolHead(f.Db(), "ACT000000001", r);
    EXPECT_EQ(r, (ActRecord{"Директор", "Коваль О.О.", "Ліцей №7 м. Києва"}));
}

} // namespace
