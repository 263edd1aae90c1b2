#include "core/dialogs.h"
#include "core/mainformservices.h"
#include "core/mytypes.h"
#include "core/packagereceipt.h"
#include "core/util.h"

#include "crypto/component/Cryptography.h"
#include "crypto/component/package_files.h"
#include "crypto/component/package_header.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"
#include "platform/zip/zip_writer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kv::core;

namespace {
QStringList g_messages;
QMessageBox::StandardButton record(kv::sys::MsgKind, const QString& text) {
    g_messages << text;
    return QMessageBox::Ok;
}

// Answers the next password dialog: types the password and confirms, or cancels when empty.
void answerPassword(const QString& password) {
    QTimer::singleShot(0, [password] {
        auto* d = qobject_cast<TfrmPassword*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        if (password.isEmpty()) {
            d->buttonCancel->click();
            return;
        }
        d->txtPassword->setText(password);
        d->buttonOk->click();
    });
}

class PackageReceipt : public ::testing::Test {
protected:
    void SetUp() override {
        SetFolderGlobals(home.path());
        ini = std::make_unique<kv::sys::IniFile>(home.filePath("kvelor.ini"));
        IniFile = ini.get();
        kv::sys::setMessageHook(record);
        g_messages.clear();
        showImportPackHook() = {};
        mainFormHooks() = MainFormHooks{};
    }
    void TearDown() override {
        showImportPackHook() = {};
        kv::sys::setMessageHook(nullptr);
        IniFile = nullptr;
        kv::sys::removeRunTempDir();
    }
    // A package of the 17 files (less those left out) in `folder`, cut into volumes of `volume`
    // bytes and, with a password, encrypted. Returns the path of its first volume.
    QString makePackage(const QString& folder, const QString& password, qint64 volume = 1457600,
                        const QStringList& leaveOut = {}) {
        const QString src = home.filePath("src-" + QString::number(++made));
        QDir().mkpath(src);
        QDir().mkpath(folder);
        kv::zip::ZipWriter w;
        for (const QString& f : PackFiles()) {
            if (leaveOut.contains(f)) continue;
            QFile file(src + '/' + f);
            file.open(QIODevice::WriteOnly);
            QByteArray bytes(20000, '\0');
            for (auto& b : bytes) b = char(QRandomGenerator::global()->generate());
            file.write(bytes);
            file.close();
            w.addFile(QFile::encodeName(src + '/' + f).toStdString(), f.toStdString());
        }
        const auto volumes = w.writeVolumes(QFile::encodeName(folder + "/AB12___7.rkv").toStdString(), quint64(volume));
        const QString first = QFile::decodeName(volumes.front().c_str());
        if (!password.isEmpty()) {
            kv::crypto::TCrypto crypto;
            kv::crypto::FillPackageTag(kv::crypto::PackageHeader, "KV2100");  // as the package writer does
            EXPECT_TRUE(crypto.EncodeArchive(first, password));
        }
        return kv::crypto::ResolvePackageName(first);
    }
    QStringList tempFiles() const { return QDir(TempDir).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir home;
    std::unique_ptr<kv::sys::IniFile> ini;
    int made = 0;
};
} // namespace

TEST_F(PackageReceipt, EveryCheckCode) {
    const QString out = home.filePath("EXPORT");
    // 0: a sound package, encrypted, in three volumes.
    const QString good = makePackage(out + "/good", "пароль", 120000);
    answerPassword("пароль");
    EXPECT_EQ(CheckPackage(nullptr, good), 0);
    EXPECT_TRUE(tempFiles().isEmpty());
    // 0 also for a package that is not encrypted.
    EXPECT_EQ(CheckPackage(nullptr, makePackage(out + "/plain", "")), 0);
    // 1: nothing there.
    EXPECT_EQ(CheckPackage(nullptr, out + "/none/XY12___1.rkv"), 1);
    EXPECT_EQ(g_messages.last(), QStringLiteral("Архів не знайдено"));
    // -1: the password dialog cancelled.
    answerPassword("");
    EXPECT_EQ(CheckPackage(nullptr, good), -1);
    // 3: a wrong password decrypts to bytes the unpacking refuses.
    answerPassword("не той");
    EXPECT_EQ(CheckPackage(nullptr, good), 3);
    EXPECT_TRUE(tempFiles().isEmpty());
    // 4: Pack.ini is missing; the other files are still removed.
    g_messages.clear();
    EXPECT_EQ(CheckPackage(nullptr, makePackage(out + "/short", "", 1457600, {"Pack.ini"})), 4);
    EXPECT_EQ(g_messages, QStringList{"Пакет не повній."});
    EXPECT_TRUE(tempFiles().isEmpty());
    // 2: a damaged pad count.
    const QString damaged = makePackage(out + "/damaged", "пароль");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 1);
        f.write("\x40", 1);
    }
    answerPassword("пароль");
    EXPECT_EQ(CheckPackage(nullptr, damaged), 2);
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(PackageReceipt, ReceivingThroughTheImportCommand) {
    const QString cd = home.filePath("cd");
    const QString first = makePackage(cd, "пароль", 120000);
    for (const QString& f : QDir(cd).entryList(QDir::Files))
        QFile(cd + '/' + f).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadUser);
    QStringList seenInWork;
    QString caption;
    showImportPackHook() = [&](QWidget*, const QString& c) {
        caption = c;
        seenInWork = QDir(ImportWorkDir).entryList(QDir::Files);
        return true;
    };
    RegisterMainFormServices();
    mainFormHooks().chooseImportFile = [&](QWidget*, const QString&) { return first; };
    answerPassword("пароль");
    ImportCommand(nullptr);
    EXPECT_EQ(caption, QStringLiteral("Вміст пакету, що приймається (") + first + ')');
    EXPECT_EQ(seenInWork.size(), 17);
    EXPECT_EQ(g_messages.last(), QStringLiteral("Імпорт даних завершено"));
    EXPECT_TRUE(QFileInfo(first).isWritable());  // copied from read-only media, made writable
    EXPECT_FALSE(QFileInfo::exists(ImportWorkDir));
    EXPECT_TRUE(tempFiles().isEmpty());

    // A wrong password: the unpacking fails with its status text.
    answerPassword("інший");
    ImportCommand(nullptr);
    EXPECT_TRUE(g_messages.last().startsWith(QStringLiteral("Архів пошкоджено. Данні не прийнято\r"))) << g_messages.last().toStdString();
    EXPECT_GT(g_messages.last().size(), QStringLiteral("Архів пошкоджено. Данні не прийнято\r").size());
    EXPECT_FALSE(QFileInfo::exists(ImportWorkDir));
    EXPECT_TRUE(tempFiles().isEmpty());

    // A missing middle volume.
    QFile::setPermissions(kv::crypto::VolumeName(first, 2), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(kv::crypto::VolumeName(first, 2));
    // The series now ends at its first volume, which carries no header: nothing asks for a password.
    ImportCommand(nullptr);
    EXPECT_TRUE(g_messages.last().startsWith(QStringLiteral("Архів пошкоджено. Данні не прийнято\r")));
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(PackageReceipt, ADamagedPadCountIsADecryptionError) {
    const QString first = makePackage(home.filePath("in"), "пароль");
    {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 1);
        f.write("\x09", 1);
    }
    answerPassword("пароль");
    ImportKVELOR(nullptr, first);
    EXPECT_EQ(g_messages.last(), QStringLiteral("Помилка дешифрування"));
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(PackageReceipt, OlderProductPackages) {
    const QString src = home.filePath("old");
    QDir().mkpath(src);
    for (const char* name : {"REQUEST.DB", "DIPLOM.DB", "SIGN.DB"}) {
        QFile f(src + '/' + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(3000, 'q'));
    }
    kv::zip::ZipWriter good;
    good.addFolder(QFile::encodeName(src).toStdString(), "");
    good.write(QFile::encodeName(home.filePath("old.zip")).toStdString());
    QString workSeen;
    startOldImportHook() = [&](QWidget*, const QString& dir) {
        workSeen = dir;
        return true;
    };
    ImportOld(nullptr, home.filePath("old.zip"));
    EXPECT_EQ(workSeen, ImportWorkDir);
    EXPECT_EQ(g_messages.last(), QStringLiteral("Імпортування даних завершено"));

    kv::zip::ZipWriter other;
    other.addFile(QFile::encodeName(src + "/SIGN.DB").toStdString(), "SIGN.DB");
    other.write(QFile::encodeName(home.filePath("other.zip")).toStdString());
    kv::sys::deleteTree(ImportWorkDir);
    ImportOld(nullptr, home.filePath("other.zip"));
    EXPECT_EQ(g_messages.last(), QStringLiteral("Даний файл не є пакетом з заявками!"));

    QFile bad(home.filePath("bad.zip"));
    bad.open(QIODevice::WriteOnly);
    bad.write("PK\x03\x04 this is no zip");
    bad.close();
    workSeen.clear();
    ImportOld(nullptr, home.filePath("bad.zip"));
    EXPECT_TRUE(g_messages.last().endsWith(QStringLiteral(" пошкоджений! Його прийняття неможливе")));
    EXPECT_TRUE(workSeen.isEmpty());
    startOldImportHook() = {};
}

TEST_F(PackageReceipt, ReindexingAsksRebuildsAndEnds) {
    QDir().mkpath(DataDir);
    for (const char* name : {"Region.DB", "Region.PX", "Okr.px", "Other.X01", "keep.db"}) {
        QFile f(DataDir + '/' + name);
        f.open(QIODevice::WriteOnly);
        f.write("old");
    }
    kv::zip::ZipWriter dict;
    const QString src = home.filePath("dict");
    QDir().mkpath(src);
    for (const char* name : {"Region.DB", "Region.PX", "Okr.DB", "Okr.PX"}) {
        QFile f(src + '/' + name);
        f.open(QIODevice::WriteOnly);
        f.write("fresh");
        f.close();
        dict.addFile(QFile::encodeName(src + '/' + name).toStdString(), name);
    }
    dict.write(QFile::encodeName(home.filePath("Dovidnyk.zip")).toStdString());
    QWidget main;
    main.show();
    kv::sys::setMessageHook([](kv::sys::MsgKind, const QString& t) {
        g_messages << t;
        return QMessageBox::No;
    });
    ReindexCommand(&main);
    EXPECT_EQ(g_messages.last(), QStringLiteral("Увага! Програму буде закрито. Продовжувати?"));
    EXPECT_TRUE(QFileInfo::exists(DataDir + "/Other.X01"));
    EXPECT_TRUE(main.isVisible());
    kv::sys::setMessageHook([](kv::sys::MsgKind, const QString& t) {
        g_messages << t;
        return QMessageBox::Yes;
    });
    ReindexCommand(&main);
    EXPECT_FALSE(QFileInfo::exists(DataDir + "/Other.X01"));
    QFile region(DataDir + "/Region.PX");
    region.open(QIODevice::ReadOnly);
    EXPECT_EQ(region.readAll(), QByteArray("fresh"));
    EXPECT_TRUE(QFileInfo::exists(DataDir + "/Okr.DB"));
    EXPECT_TRUE(QFileInfo::exists(DataDir + "/keep.db"));
    EXPECT_FALSE(main.isVisible());  // the program ends
}

TEST(UnZipStatus, Texts) {
    EXPECT_EQ(UnZipStatusText(1), QStringLiteral("Файл не повний"));
    EXPECT_EQ(UnZipStatusText(2), QStringLiteral("Невірний пароль"));
    EXPECT_EQ(UnZipStatusText(3), QStringLiteral("Невірна контрольна сума"));
    EXPECT_EQ(UnZipStatusText(4), QStringLiteral("Exception"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
