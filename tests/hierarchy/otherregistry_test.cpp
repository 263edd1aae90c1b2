// "Інший довідник навчальних закладів...": a registry archive chosen in the wizard replaces the
// registry in DATA, whatever the letter case of the names; a damaged or hostile archive brings the
// shipped registry back.

#include "bootstrap_fixture.h"

#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/frmInitNode.h"

#include <zip.h>

#include <QDirIterator>
#include <QRegularExpression>

using namespace boot_test;
using namespace kv::core;
using namespace kv::hierarchy;

namespace {

// The tests share a start-up that has completed, so DATA already holds the shipped registry when
// another archive is loaded over it. The signer and the node record exist because the TfmInitNode
// constructor takes them.
class OtherRegistryTest : public BootstrapTest {
protected:
    void SetUp() override {
        BootstrapTest::SetUp();
        writeArchive();
        ASSERT_TRUE(start().completed);
        node = {{"Node_Id", CurrentNodeId}};
        ASSERT_TRUE(QFileInfo::exists(dataFile("RSchool.DB")));
    }
    // Matches the prefix without regard to case, so on a case-sensitive file system an old
    // RSchool.DB left beside a new RSCHOOL.DB counts as two files. Index files with the same
    // prefix count too.
    QStringList registryFiles() {
        QStringList out;
        for (const QFileInfo& fi : QDir(DataDir).entryInfoList(QDir::Files))
            if (fi.fileName().startsWith("rschool", Qt::CaseInsensitive)) out << fi.fileName();
        return out;
    }
    // Names come in the order of the window's query, so comparing with this list checks the
    // sorting as well as the content.
    QStringList listed(TfmInitNode& w) {
        QStringList out;
        for (int i = 0; i < w.qrGetZaklady.rowCount(); ++i) out << w.qrGetZaklady.row(i).value("Nname").toString();
        return out;
    }
    kv::crypto::TfmMakeSign signer;
    kv::db::FieldValues node;
};

// The command goes through the system shell, so callers quote the paths themselves and can chain
// cd with zip; zero means that the chain succeeded.
int shell(const QString& command) { return std::system(command.toUtf8().constData()); }

} // namespace

TEST_F(OtherRegistryTest, UpperCaseEntriesReplaceTheRegistryWhateverItsCase) {
    // Info-ZIP under upper-case names, as another installation may have packed it.
    const QString pack = home.filePath("pack");
    QDir().mkpath(pack);
    writeParadox(QDir(pack).filePath("RSCHOOL.DB"), schemaFields("RSchool"), 0,
                 {registryRow(700, "Нова школа", "0"), registryRow(701, "Інша школа", "0")});
    // The index entry holds five bytes of text, so the import can succeed only if it does not
    // depend on a valid index.
    QFile px(QDir(pack).filePath("RSCHOOL.PX"));
    ASSERT_TRUE(px.open(QIODevice::WriteOnly));
    px.write("index");
    px.close();
    const QString archive = home.filePath("other.zip");
    ASSERT_EQ(shell(QString("cd '%1' && zip -q '%2' RSCHOOL.DB RSCHOOL.PX").arg(pack, archive)), 0);
    TfmInitNode w(*dm, signer, node);
    EXPECT_EQ(listed(w), QStringList{"Школа"});
    w.LoadOtherRegistry(archive);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    EXPECT_EQ(registryFiles().filter(QRegularExpression("\\.db$", QRegularExpression::CaseInsensitiveOption)).size(), 1);
    // Sorted by name: 701 comes before 700 because І precedes Н in the alphabet.
    EXPECT_EQ(listed(w), (QStringList{"Інша школа", "Нова школа"}));
    // Two rows mean that the database table was replaced as well; the shipped institution would
    // make it three.
    EXPECT_EQ(column("select count(*) from RSchool"), QStringList{"2"});
}

TEST_F(OtherRegistryTest, ArchiveWithoutARegistryBringsTheShippedOneBack) {
    const QString archive = home.filePath("empty.zip");
    QFile note(home.filePath("note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("x");
    note.close();
    ASSERT_EQ(shell(QString("cd '%1' && zip -q '%2' note.txt").arg(home.path(), archive)), 0);
    TfmInitNode w(*dm, signer, node);
    w.LoadOtherRegistry(archive);
    EXPECT_EQ(g_messages, QStringList{kMsgNoRegistryInArchive});
    EXPECT_EQ(listed(w), QStringList{"Школа"});
    EXPECT_EQ(registryFiles().size(), 1);
}

TEST_F(OtherRegistryTest, HostileArchiveWritesNothingOutsideData) {
    const std::string path = home.filePath("hostile.zip").toStdString();
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    static const char data[] = "evil";
    // The names climb one level, climb two, are absolute, and climb out through a subfolder. They
    // end in registry file names, so a test of the last path part alone would accept them.
    for (const char* name : {"../rschool.db", "../../rschool.px", "/tmp/rschool.db", "sub/../../rschool.db"}) {
        // With a last argument of 0 libzip does not take over the buffer and reads it as late as
        // zip_close, hence the static array. The size leaves out the terminating zero: 4 bytes.
        zip_source_t* src = zip_source_buffer(za, data, sizeof data - 1, 0);
        ASSERT_GE(zip_file_add(za, name, src, ZIP_FL_ENC_CP437), 0);
    }
    ASSERT_EQ(zip_close(za), 0);
    const QStringList before = QDir(appDir).entryList(QDir::Files);
    TfmInitNode w(*dm, signer, node);
    w.LoadOtherRegistry(QString::fromStdString(path));
    EXPECT_EQ(QDir(appDir).entryList(QDir::Files), before);
    // The size of 4 is that of the data above, so an unrelated file of this name in /tmp does not
    // fail the test.
    EXPECT_FALSE(QFileInfo::exists("/tmp/rschool.db") && QFileInfo("/tmp/rschool.db").size() == 4);
    EXPECT_EQ(g_messages, QStringList{kMsgNoRegistryInArchive});
    EXPECT_EQ(listed(w), QStringList{"Школа"});
}

TEST_F(OtherRegistryTest, RegistryWrittenByPxlibAndZippedByInfoZipImports) {
    const QString pack = home.filePath("pxpack");
    QDir().mkpath(pack);
    ASSERT_EQ(shell(QString("'%1' '%2'").arg(PXLIB_WRITE_REGISTRY, QDir(pack).filePath("RSCHOOL.DB"))), 0);
    const QString archive = home.filePath("pxlib.zip");
    ASSERT_EQ(shell(QString("cd '%1' && zip -q '%2' RSCHOOL.DB").arg(pack, archive)), 0);
    TfmInitNode w(*dm, signer, node);
    w.LoadOtherRegistry(archive);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    // The helper writes 900 "Ліцей № 1" first and 901 "Гімназія" second; the list shows them by
    // name.
    EXPECT_EQ(listed(w), (QStringList{"Гімназія", "Ліцей № 1"}));
    EXPECT_EQ(column("select School_date || '|' || Region_id from RSchool where School_id=900"), QStringList{"2021-09-01|01"});
}
