// The registry import: marks per institution, the lists, the import's version rules, registries
// in a folder, and the dialog's enabling and closing message.

#include "bootstrap_fixture.h"

#include "core/listqueries.h"
#include "hierarchy/frmImportZaklad.h"
#include "hierarchy/registryimport.h"

#include <QPushButton>
#include <QTimer>

using namespace boot_test;
using namespace kv::core;
using namespace kv::hierarchy;

namespace {

class RegistryImportTest : public BootstrapTest {
protected:
    void SetUp() override {
        BootstrapTest::SetUp();
        // Institution 200 in two versions, 300 with one; 102 has no History.
        tables["RSchool.DB"].rows = {registryRow(200, "Ліцей № 5", "0", QDate(2019, 1, 1)),
                                     registryRow(200, "Ліцей № 5", "0", QDate(2022, 1, 1)),
                                     registryRow(300, "Гімназія", "0", QDate(2020, 1, 1)),
                                     registryRow(102, "Без історії", QVariant())};
        writeArchive();
        ASSERT_TRUE(start().completed);
    }
    QStringList names(kv::db::ListQuery& q) {
        q.open();
        QStringList out;
        for (int i = 0; i < q.rowCount(); ++i) out << q.row(i).value("Nname").toString() + "/" + q.row(i).value("School_id").toString();
        return out;
    }
    QString writeFolderRegistry(const QList<QVariantList>& rows) {
        QDir().mkpath(ImportWorkDir);
        writeParadox(QDir(ImportWorkDir).filePath("RSCHOOL.DB"), schemaFields("RSchool"), 0, rows);
        return ImportWorkDir;
    }
};

} // namespace

TEST_F(RegistryImportTest, MarksMoveWholeInstitutionsAndImportKeepsTheNewestCurrent) {
    Registry reg(dm->dbKVELOR, "kvelor");
    EXPECT_TRUE(reg.IsOwn());
    kv::db::ListQuery present(dm->dbKVELOR, reg.PresentLines()), selected(dm->dbKVELOR, reg.SelectedLines());
    EXPECT_EQ(names(present), (QStringList{"Без історії/102", "Гімназія/300", "Ліцей № 5/200", "Ліцей № 5/200"}));
    EXPECT_TRUE(names(selected).isEmpty());
    reg.Mark(200, kMarkChosen);
    EXPECT_EQ(names(selected), (QStringList{"Ліцей № 5/200", "Ліцей № 5/200"}));
    EXPECT_EQ(names(present), (QStringList{"Без історії/102", "Гімназія/300"}));

    // The import of the older version only, with the newer already in School: both kept, the newer current.
    dm->dbKVELOR.exec("insert into School (School_id, School_date, Nname, History) values (200, '2022-01-01', 'Ліцей № 5', '0')");
    dm->dbKVELOR.exec("update RSchool set History='0' where School_id=200 and School_date='2022-01-01'");
    EXPECT_EQ(reg.Import(), 1);
    EXPECT_EQ(column("select School_date || '|' || History from School where School_id=200 order by School_date"),
              (QStringList{"2019-01-01|1", "2022-01-01|0"}));
    EXPECT_EQ(reg.Import(), 0);  // already there: only the marks again

    // Choose all under a filter: only what the filter shows.
    reg.Mark(200, kMarkNotChosen);
    TSchoolFilter f;
    f.FullName = "гімн";
    f.SQLCondition = " and lower(Nname) like :NnameMask";
    RebuildQueryFilter(0, present, &f, 1);
    reg.MarkAll(present, kMarkChosen);
    EXPECT_EQ(names(selected), QStringList{"Гімназія/300"});
    reg.MarkAll(selected, kMarkNotChosen);
    EXPECT_TRUE(names(selected).isEmpty());
}

TEST_F(RegistryImportTest, FolderRegistryIsReadIntoItsOwnTableAndGoesWithTheFolder) {
    writeFolderRegistry({registryRow(500, "Коледж", "0"), registryRow(501, "Академія", "4")});
    TfmImportZaklad dialog(*dm);
    dialog.DatabaseName = ImportWorkDir;
    bool okBefore = true;
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.qrySelectedZaklad->rowCount(), 1);
        dialog.RemoveAll();
        okBefore = dialog.btnOk->isEnabled();
        dialog.ChooseCurrent();  // the first of the list in letter order: Академія
        QDir().mkpath(QString(KV_BUILD_DIR) + "/tests/output");
        dialog.grab().save(QString(KV_BUILD_DIR) + "/tests/output/import_zaklad.png");
        dialog.Import();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(okBefore);
    EXPECT_EQ(column("select School_id from School"), QStringList{"501"});
    EXPECT_TRUE(g_messages.contains(kMsgImportDone));
    EXPECT_FALSE(QFileInfo::exists(ImportWorkDir));
    // the own registry is untouched
    EXPECT_EQ(column("select count(*) from RSchool where History='4'"), QStringList{"0"});
}

TEST_F(RegistryImportTest, UnreadableRegistriesAreRefused) {
    // a damaged file
    QDir().mkpath(ImportWorkDir);
    QFile bad(QDir(ImportWorkDir).filePath("rschool.db"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(300, 'x'));
    bad.close();
    EXPECT_THROW(Registry(dm->dbKVELOR, ImportWorkDir), kv::KvError);
    // a table without a field of School
    QList<kv::db::FieldDef> fields = schemaFields("RSchool");
    fields.removeAt(fields.indexOf(fields[16]));  // Www
    QFile::remove(bad.fileName());
    writeParadox(QDir(ImportWorkDir).filePath("rschool.db"), fields, 0, {});
    EXPECT_THROW(Registry(dm->dbKVELOR, ImportWorkDir), kv::KvError);
    // and through the dialog: the message, nothing imported
    TfmImportZaklad dialog(*dm);
    dialog.DatabaseName = ImportWorkDir;
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(g_messages.contains(kMsgRegistryOpenFailed));
    EXPECT_EQ(dm->tblSchool.count(), 0);
}
