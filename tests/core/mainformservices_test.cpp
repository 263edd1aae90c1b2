#include "core/appsettings.h"
#include "core/backupcopy.h"
#include "core/dmudata.h"
#include "core/mainformservices.h"
#include "core/mainwindow.h"
#include "core/packagereceipt.h"
#include "core/util.h"

#include "platform/db/transaction.h"
#include "platform/paradox/paradox.h"
#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"
#include "platform/zip/zip_writer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace kv::core;

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
QStringList g_messages;
bool g_answerYes = true;
QMessageBox::StandardButton record(kv::sys::MsgKind, const QString& text) {
    g_messages << text;
    return g_answerYes ? QMessageBox::Yes : QMessageBox::No;
}

class MainFormServices : public ::testing::Test {
protected:
    void SetUp() override {
        SetFolderGlobals(home.path());
        ini = std::make_unique<kv::sys::IniFile>(home.filePath("kvelor.ini"));
        IniFile = ini.get();
        QDir().mkpath(ImportDir);
        kv::sys::setMessageHook(record);
        g_messages.clear();
        g_answerYes = true;
        mainFormHooks() = MainFormHooks{};
    }
    void TearDown() override {
        mainFormHooks() = MainFormHooks{};
        kv::sys::setMessageHook(nullptr);
        IniFile = nullptr;
    }
    // The data module over DATA with one signature row, S1.
    void openWithOneSignature(TdmData& dm) {
        QDir().mkpath(DataDir);
        dm.Open(DataDir);
        dmData = &dm;
        dm.CreateTableIfMissing("tblSign");
        dm.tblSign.insert({{"SIGN_ID", "S1"}, {"AGENT_ID", "A1"}, {"SIGN_VALUE", QString(128, 'F')}, {"PROGRAM_VERSION", "KV2100"}});
    }
    QTemporaryDir home;
    std::unique_ptr<kv::sys::IniFile> ini;
};
} // namespace

TEST(ImportKind, ByExtension) {
    struct Case { const char* name; ImportKind kind; };
    const Case cases[] = {
        {"/a/AB12___7.rkv", ImportKind::Package}, {"/a/AB12___7.RKV", ImportKind::Package},
        {"/a/AB12___7.001", ImportKind::Package}, {"/a/old.ZIP", ImportKind::OldPackage},
        {"/a/nd.db", ImportKind::DosData},        {"/a/list.Txt", ImportKind::TextFile},
        {"/a/pack.002", ImportKind::None},        {"/a/rkv", ImportKind::Package},
        {"/a/README", ImportKind::None},          {"/a/x.tar.zip", ImportKind::OldPackage},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportKindOf(c.name), c.kind) << c.name;
}

TEST_F(MainFormServices, ImportDispatchAndTheLastFolder) {
    const QString other = home.filePath("cd");
    QDir().mkpath(other);
    QStringList seen;
    QString offered;
    auto& hooks = mainFormHooks();
    hooks.importText = [&](QWidget*, const QString& f) {
        seen << "text:" + QFileInfo(f).fileName();
        QDir().mkpath(ImportWorkDir);  // an importer makes its work folder
    };
    hooks.chooseImportFile = [&](QWidget*, const QString& initial) {
        offered = initial;
        return other + "/list.txt";
    };
    ImportCommand(nullptr);
    EXPECT_EQ(offered, ImportDir);
    EXPECT_EQ(seen, QStringList{"text:list.txt"});
    EXPECT_FALSE(QFileInfo::exists(ImportWorkDir));  // emptied after the importer
    EXPECT_FALSE(IniFile->valueExists("PATH", "lastimport"));  // a single import leaves it alone

    hooks.chooseImportFile = [&](QWidget*, const QString& initial) {
        offered = initial;
        return other + "/pack.rkv";
    };
    ImportCommand(nullptr);
    EXPECT_EQ(offered, other);  // the folder of the first file
    EXPECT_EQ(IniFile->readString("PATH", "lastimport"), other);
    EXPECT_EQ(g_messages, QStringList{kImportNotAvailable});  // packages have no importer yet

    hooks.chooseImportFile = [](QWidget*, const QString&) { return QString(); };  // cancelled
    QDir().mkpath(ImportWorkDir);
    ImportCommand(nullptr);
    EXPECT_FALSE(QFileInfo::exists(ImportWorkDir));

    // The package check shares the dialog: its file gives the next import's folder.
    const QString checked = home.filePath("EXPORT/sent");
    QDir().mkpath(checked);
    writeFile(checked + "/AB12___7.rkv", "not a package");
    chooseCheckFileHook() = [&](QWidget*, const QString&) { return checked + "/AB12___7.rkv"; };
    CheckPackCommand(nullptr);
    chooseCheckFileHook() = nullptr;
    hooks.chooseImportFile = [&](QWidget*, const QString& initial) {
        offered = initial;
        return QString();
    };
    ImportCommand(nullptr);
    EXPECT_EQ(offered, checked);
    EXPECT_EQ(IniFile->readString("PATH", "lastimport"), checked);
}

TEST_F(MainFormServices, BackupThenRestoreGivesBackTheFiles) {
    writeFile(home.filePath("DATA/kvelor.sqlite"), "database v1");
    writeFile(home.filePath("DATA/Region.DB"), "regions");
    writeFile(home.filePath("KEY/ABCDEFGH.KEY"), "key file");
    int closed = 0, opened = 0;
    mainFormHooks().closeAllDatasets = [&] { ++closed; };
    mainFormHooks().openAllDatasets = [&] { ++opened; };
    ResStoreCommand(nullptr);
    ASSERT_TRUE(QFileInfo::exists(ResCopyFile));
    EXPECT_EQ(g_messages.last(), QStringLiteral("Резервну копію зроблено! Назва файлу - \"%1\"").arg(ResCopyFile));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(opened, 1);

    writeFile(home.filePath("DATA/kvelor.sqlite"), "database v2, changed after the copy");
    writeFile(home.filePath("DATA/new.tmp"), "made later");
    ResRestoreCommand(nullptr);
    EXPECT_TRUE(g_messages[g_messages.size() - 2].startsWith(QStringLiteral("Ві дійсно бажаєте відновити базу даних з копії, створеної ")));
    EXPECT_EQ(g_messages.last(), QStringLiteral("База даних відновлена з резервної копії успішно!"));
    EXPECT_EQ(readFile(home.filePath("DATA/kvelor.sqlite")), "database v1");
    EXPECT_EQ(readFile(home.filePath("KEY/ABCDEFGH.KEY")), "key file");
    EXPECT_FALSE(QFileInfo::exists(home.filePath("DATA/new.tmp")));
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("RESCOPY/restore.tmp")));
}

TEST_F(MainFormServices, ReplacingACopyAsksFirst) {
    writeFile(home.filePath("DATA/kvelor.sqlite"), "v1");
    WriteBackupCopy(AppDir, ResCopyFile);
    const QByteArray first = readFile(ResCopyFile);
    writeFile(home.filePath("DATA/kvelor.sqlite"), "v2 is longer");
    writeFile(home.filePath("RESCOPY/resprev.zip"), "stale");
    g_answerYes = false;
    ResStoreCommand(nullptr);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages[0].startsWith(QStringLiteral("У каталозі \"%1\" вже існує резервна копія бази, створена ").arg(ResCopyDir)));
    EXPECT_TRUE(g_messages[0].endsWith(QStringLiteral(". Замінити її?")));
    EXPECT_EQ(readFile(ResCopyFile), first);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("RESCOPY/resprev.zip")));
    g_answerYes = true;
    ResStoreCommand(nullptr);
    EXPECT_NE(readFile(ResCopyFile), first);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("RESCOPY/resprev.zip")));
}

TEST_F(MainFormServices, ADamagedOrIncompleteCopyLeavesTheDatabaseAsItWas) {
    writeFile(home.filePath("DATA/kvelor.sqlite"), "the operator's database");
    // A copy without the database file.
    writeFile(home.filePath("other/KEY/A.KEY"), "k");
    kv::zip::ZipWriter w;
    w.addFile(QFile::encodeName(home.filePath("other/KEY/A.KEY")).toStdString(), "key/A.KEY");
    QDir().mkpath(ResCopyDir);
    w.write(QFile::encodeName(ResCopyFile).toStdString());
    ResRestoreCommand(nullptr);
    EXPECT_EQ(g_messages.last(), QStringLiteral("Помилка відновлення бази даних з резервної копії!"));
    EXPECT_EQ(readFile(home.filePath("DATA/kvelor.sqlite")), "the operator's database");
    // A damaged archive.
    WriteBackupCopy(AppDir, ResCopyFile);
    QByteArray bytes = readFile(ResCopyFile);
    bytes[52] = char(bytes[52] ^ 0x55);  // inside the deflated data of "DATA/kvelor.sqlite" (header 30 + 18)
    writeFile(ResCopyFile, bytes);
    writeFile(home.filePath("DATA/kvelor.sqlite"), "changed since");
    EXPECT_THROW(RestoreBackupCopy(AppDir, ResCopyFile, kDatabaseFile), kv::KvError);
    EXPECT_EQ(readFile(home.filePath("DATA/kvelor.sqlite")), "changed since");
    // An entry whose CRC does not match: the command names the damaged copy before it reports
    // the failed restore.
    WriteBackupCopy(AppDir, ResCopyFile);
    bytes = readFile(ResCopyFile);
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    for (qsizetype at : {qsizetype(14), central + 16}) bytes[at] = char(bytes[at] ^ 0x01);
    writeFile(ResCopyFile, bytes);
    writeFile(home.filePath("DATA/kvelor.sqlite"), "changed since");
    g_messages.clear();
    ResRestoreCommand(nullptr);
    EXPECT_EQ(g_messages.mid(1), (QStringList{"Пакет " + ResCopyFile + " пошкоджений! Його прийняття неможливе",
                                              "Помилка відновлення бази даних з резервної копії!"}));
    EXPECT_EQ(readFile(home.filePath("DATA/kvelor.sqlite")), "changed since");
    writeFile(ResCopyFile, "not a zip");
    EXPECT_THROW(RestoreBackupCopy(AppDir, ResCopyFile, kDatabaseFile), kv::KvError);
    EXPECT_EQ(readFile(home.filePath("DATA/kvelor.sqlite")), "changed since");
}

TEST_F(MainFormServices, BackupAndRestoreOfTheDatabaseRows) {
    TdmData dm;
    openWithOneSignature(dm);
    RegisterMainFormServices();  // the data module closes and opens around the copy
    ResStoreCommand(nullptr);
    EXPECT_TRUE(dm.IsOpen());
    dm.tblSign.insert({{"SIGN_ID", "S2"}, {"AGENT_ID", "A1"}, {"SIGN_VALUE", QString(128, 'E')}, {"PROGRAM_VERSION", "KV2100"}});
    dm.tblSign.remove({"SIGN_ID"}, {"S1"});
    ResRestoreCommand(nullptr);
    EXPECT_EQ(g_messages.last(), QStringLiteral("База даних відновлена з резервної копії успішно!"));
    ASSERT_TRUE(dm.IsOpen());
    const auto rows = dm.tblSign.range();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("SIGN_ID").toString(), "S1");
    // No journal beside the restored database.
    for (const QString& f : QDir(DataDir).entryList(QDir::Files)) EXPECT_FALSE(f.endsWith("-journal")) << f.toStdString();
    dm.Close();
    dmData = nullptr;
}

// The package receipt over a real package whose table is damaged, and over one whose photo is too
// large to hold: the import window's work (a stand-in that writes its rows in one transaction
// first) fails, the error box shows the error's text, the program goes on and no row changed.
TEST_F(MainFormServices, AnImportThatThrowsAnythingEndsInTheErrorBox) {
    TdmData dm;
    openWithOneSignature(dm);
    RegisterMainFormServices();

    writeFile(home.filePath("src/Request.DB"), QByteArray("\x02\x00\x00\x08" "damaged table header", 24));
    kv::zip::ZipWriter w;
    w.addFile(QFile::encodeName(home.filePath("src/Request.DB")).toStdString(), "Request.DB");
    const QString package = home.filePath("IMPORT/AB12___7.rkv");
    w.write(QFile::encodeName(package).toStdString());
    mainFormHooks().chooseImportFile = [&](QWidget*, const QString&) { return package; };

    std::string paradoxText;
    struct Case {
        const char* name;
        std::function<void()> read;  // what the import window does with the unpacked package
        std::function<QString()> expected;
    };
    const Case cases[] = {
        {"damaged package table",
         [&] {
             try {
                 kv::paradox::ParadoxTable::open(QFile::encodeName(ImportWorkDir + "/Request.DB").toStdString());
             } catch (const kv::paradox::ParadoxError& e) {
                 paradoxText = e.what();
                 throw;
             }
         },
         [&] { return QString::fromStdString(paradoxText); }},
        {"oversized photo", [] { throw std::bad_alloc(); }, [] { return kv::sys::kOutOfMemory; }},
        {"anything else", [] { throw 42; }, [] { return kv::sys::kUnknownError; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_messages.clear();
        showImportPackHook() = [&](QWidget*, const QString&) {
            kv::db::Transaction t(dm.dbKVELOR);
            dm.tblSign.insert({{"SIGN_ID", "S2"}, {"AGENT_ID", "A1"}, {"SIGN_VALUE", QString(128, 'E')}, {"PROGRAM_VERSION", "KV2100"}});
            c.read();
            t.commit();
            return true;
        };
        ImportCommand(nullptr);
        ASSERT_EQ(g_messages.size(), 1);
        EXPECT_EQ(g_messages[0], c.expected());
        EXPECT_FALSE(g_messages[0].isEmpty());
        const auto rows = dm.tblSign.range();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value("SIGN_ID").toString(), "S1");
        EXPECT_FALSE(QFileInfo::exists(ImportWorkDir));
    }
    showImportPackHook() = nullptr;
    dm.Close();
    dmData = nullptr;
}

// The import's and the package check's dialog: four filters, shown by name only.
TEST_F(MainFormServices, PackDialogFilters) {
    QStringList filters;
    bool hidden = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        filters = d->nameFilters();
        hidden = d->testOption(QFileDialog::HideNameFilterDetails);
        d->reject();
    });
    EXPECT_TRUE(ChoosePackFile(nullptr, home.path()).isEmpty());
    EXPECT_EQ(filters, (QStringList{"Пакет з заявками (*.rkv *.001)", "Текстовий файл (*.txt)", "Пакет \"АС Корвен\" (*.zip)",
                                    "Всі (*)"}));
    EXPECT_TRUE(hidden);
}

// Commands that fail in the main window, each run in a child process through its menu item: the
// error box shows the error, the process goes on and the data stay as they were.
TEST_F(MainFormServices, FailingCommandsShowTheErrorAndKeepTheData) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<QAction*(TfmMainKVELOR&)> item;
        QString error;  // how the error box's text begins
    };
    const Case cases[] = {
        {"reindex with a damaged dictionary archive", [&] { writeFile(AppDir + "/Dovidnyk.zip", "not a zip archive"); },
         [](TfmMainKVELOR& w) { return w.mnuReindex; }, {}},
        {"restore of a copy whose database is garbage",
         [&] {
             writeFile(AppDir + "/copy/DATA/kvelor.sqlite", QByteArray(4096, '\x5a'));
             kv::zip::ZipWriter zip;
             zip.addFile(QFile::encodeName(AppDir + "/copy/DATA/kvelor.sqlite").toStdString(), "DATA/kvelor.sqlite");
             QDir().mkpath(ResCopyDir);
             zip.write(QFile::encodeName(ResCopyFile).toStdString());
         },
         [](TfmMainKVELOR& w) {
             emit w.miResCopy->aboutToShow();
             return w.miResRestore;
         },
         QStringLiteral("Помилка відновлення бази даних з резервної копії!")},
        {"second import with an unwritable kvelor.ini",
         [&] {
             mainFormHooks().chooseImportFile = [](QWidget*, const QString&) { return ImportDir + "/list.txt"; };
             mainFormHooks().importText = [](QWidget*, const QString&) {};
             ImportCommand(nullptr);  // the first import: the folder is written when the next one starts
             ini = std::make_unique<kv::sys::IniFile>(AppDir + "/no such folder/kvelor.ini");
             IniFile = ini.get();
         },
         [](TfmMainKVELOR& w) { return w.miImport; },
         QStringLiteral("Не вдалося записати файл ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A program folder of its own for each command.
            SetFolderGlobals(home.filePath(QString::number(&c - cases)));
            QDir().mkpath(ImportDir);
            ini = std::make_unique<kv::sys::IniFile>(AppDir + "/kvelor.ini");
            IniFile = ini.get();
            static QList<std::pair<kv::sys::MsgKind, QString>> shown;
            kv::sys::setMessageHook([](kv::sys::MsgKind kind, const QString& text) {
                shown << std::pair{kind, text};
                return QMessageBox::Yes;
            });
            TdmData dm;
            try {
                openWithOneSignature(dm);
                RegisterMainFormServices();
                RegisterPackageServices();
                c.prepare();
            } catch (...) {
                ::_exit(2);
            }
            TfmMainKVELOR w;
            w.show();
            c.item(w)->trigger();
            bool ok = w.isVisible();
            bool errorShown = false;
            for (const auto& [kind, text] : shown)
                if (kind == kv::sys::MsgKind::Error && !text.isEmpty() && text.startsWith(c.error)) errorShown = true;
            ok = ok && errorShown && dm.IsOpen();
            const auto rows = dm.IsOpen() ? dm.tblSign.range() : QList<QSqlRecord>{};
            ok = ok && rows.size() == 1 && rows[0].value("SIGN_ID").toString() == "S1";
            if (!ok) {
                std::fprintf(stderr, "visible %d, open %d, rows %d\n", int(w.isVisible()), int(dm.IsOpen()), int(rows.size()));
                for (const auto& [kind, text] : shown) std::fprintf(stderr, "%d %s\n", int(kind), qPrintable(text));
            }
            std::fflush(nullptr);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
}

// An event handler that lets an exception out (a window that does not guard its own command) no
// longer ends the program: the application object shows it.
TEST(GuardedApplication, AnExceptionLeavingAnEventHandlerIsShown) {
    struct Throwing : QObject {
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) throw kv::paradox::ParadoxError("Anketa.MB", "blob block outside the file");
            return QObject::event(e);
        }
    } receiver;
    kv::sys::setMessageHook(record);
    g_messages.clear();
    QEvent command(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &command);
    EXPECT_EQ(g_messages, QStringList{"Anketa.MB: blob block outside the file"});
    QCoreApplication::sendEvent(&receiver, &command);  // and the program goes on
    EXPECT_EQ(g_messages.size(), 2);
    kv::sys::setMessageHook(nullptr);
}

TEST(BackupStamp, TimeLeftOutAtMidnight) {
    EXPECT_EQ(BackupStampText(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), QStringLiteral("05.03.2024"));
    EXPECT_EQ(BackupStampText(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))), QStringLiteral("05.03.2024 09:07:03"));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kv::sys::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
