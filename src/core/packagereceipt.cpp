#include "packagereceipt.h"

#include "mainformservices.h"

#include "dialogs.h"
#include "dmudata.h"
#include "mainservices.h"
#include "mytypes.h"
#include "util.h"

#include "crypto/component/Cryptography.h"
#include "crypto/component/libUnZip.h"
#include "crypto/component/package_files.h"

#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "platform/zip/zip_reader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kv::core {

ShowImportPackFn& showImportPackHook() {
    static ShowImportPackFn hook;
    return hook;
}

StartOldImportFn& startOldImportHook() {
    static StartOldImportFn hook;
    return hook;
}

namespace {
// The bad-CRC handler of the older-product unpacking: the package is refused.
struct OldPackageListener : kv::zip::ZipListener {
    QString archive;
    QWidget* parent = nullptr;
    bool unzipOk = true;
    bool onBadCrc(const kv::zip::ZipEntry&) override {
        unzipOk = false;
        kv::sys::showError(parent, QStringLiteral("Пакет ") + archive + QStringLiteral(" пошкоджений! Його прийняття неможливе"));
        return true;  // the other entries are unpacked; the import does not start
    }
};
} // namespace

void ImportOld(QWidget* parent, const QString& fileName) {
    QDir().mkpath(ImportWorkDir);
    OldPackageListener listener;
    listener.archive = fileName;
    listener.parent = parent;
    try {
        auto reader = kv::zip::ZipReader::open(QFile::encodeName(fileName).toStdString(), &listener);
        reader.extractAll(QFile::encodeName(ImportWorkDir).toStdString());
    } catch (const std::exception&) {
        if (listener.unzipOk)
            kv::sys::showError(parent, QStringLiteral("Пакет ") + fileName + QStringLiteral(" пошкоджений! Його прийняття неможливе"));
        return;
    }
    if (!listener.unzipOk) return;
    if (kv::sys::findFileNoCase(ImportWorkDir, QStringLiteral("request.db")).isEmpty() ||
        kv::sys::findFileNoCase(ImportWorkDir, QStringLiteral("diplom.db")).isEmpty()) {
        kv::sys::showError(parent, QStringLiteral("Даний файл не є пакетом з заявками!"));
        return;
    }
    const auto& start = startOldImportHook();
    if (!start) {
        kv::sys::showInfo(parent, QStringLiteral("Імпорт даних цього виду ще не доступний."));
        return;
    }
    if (start(parent, ImportWorkDir)) kv::sys::showInfo(parent, QStringLiteral("Імпортування даних завершено"));
}

std::function<QString(QWidget*, const QString&)>& chooseCheckFileHook() {
    static std::function<QString(QWidget*, const QString&)> hook;
    return hook;
}

namespace {
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Every file of `folder` whose name is `base` followed by any extension (the package's volumes).
QStringList filesOfPackage(const QString& folder, const QString& base) {
    QStringList out;
    const QString prefix = base + '.';
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(prefix, Qt::CaseInsensitive) || name.compare(base, Qt::CaseInsensitive) == 0) out << name;
    return out;
}

void removeDecryptedVolumes(const QString& chosenFile) {
    const QString base = QFileInfo(kv::crypto::StripExt(chosenFile)).fileName();
    for (const QString& name : filesOfPackage(TempDir, base)) QFile::remove(kv::sys::joinPath(TempDir, name));
}
} // namespace

QString UnZipStatusText(int status) {
    switch (status) {
    case kv::crypto::uzIncomplete: return QStringLiteral("Файл не повний");
    case kv::crypto::uzBadPassword: return QStringLiteral("Невірний пароль");
    case kv::crypto::uzBadCrc: return QStringLiteral("Невірна контрольна сума");
    case kv::crypto::uzException: return QStringLiteral("Exception");
    default: return {};
    }
}

bool MakeVolumesWritable(const QString& chosenFile) {
    const QFileInfo chosen(chosenFile);
    const QString base = QFileInfo(kv::crypto::StripExt(chosenFile)).fileName();
    for (const QString& name : filesOfPackage(chosen.absolutePath(), base)) {
        const QString ext = name.size() > base.size() ? name.mid(base.size() + 1).toUpper() : QString();
        bool digits = true;
        for (QChar c : ext) digits = digits && c.isDigit();
        if (ext != QLatin1String("RKV") && !digits) continue;
        const QString path = kv::sys::joinPath(chosen.absolutePath(), name);
        QFile f(path);
        if (f.permissions() & QFileDevice::WriteOwner) continue;
        if (!f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser)) return false;
    }
    return true;
}

bool DecryptPackage(const QString& fileName, const QString& password, QString& outFolder) {
    outFolder = TempDir;
    kv::crypto::TCrypto crypto;
    return crypto.DecodeArchive(fileName, TempDir, password);
}

int CheckPackage(QWidget* parent, const QString& fileName) {
    int result = 0;
    QString decryptedFrom;
    try {
        const QString name = kv::crypto::ResolvePackageName(fileName);
        if (name.isEmpty()) {
            kv::sys::showError(parent, QStringLiteral("Архів не знайдено"));
            return 1;
        }
        WaitCursor wait;
        QString toUnpack = name;
        kv::crypto::TCrypto crypto;
        if (crypto.IsEncrypted(name)) {
            QApplication::restoreOverrideCursor();
            const int answer = ShowPasswordDialog(1, parent);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (answer != QDialog::Accepted) return -1;
            QString out;
            const QString password = TakePasswordText();
            decryptedFrom = name;
            if (!DecryptPackage(name, password, out)) {
                removeDecryptedVolumes(name);
                return 2;
            }
            toUnpack = kv::sys::joinPath(TempDir, QFileInfo(name).fileName());
        }
        const int status = kv::crypto::UnZipArchive(toUnpack, TempDir);
        if (!decryptedFrom.isEmpty()) removeDecryptedVolumes(decryptedFrom);
        if (status != 0) {
            result = 3;
        } else {
            for (const QString& f : PackFiles()) {
                if (kv::sys::findFileNoCase(TempDir, f).isEmpty()) {
                    result = 4;
                    kv::sys::showError(parent, QStringLiteral("Пакет не повній."));
                    break;
                }
            }
        }
        for (const QString& f : PackFiles()) {
            const QString found = kv::sys::findFileNoCase(TempDir, f);
            if (!found.isEmpty()) QFile::remove(found);
        }
    } catch (...) {
        // A damaged package is never reported as sound: an unexpected error counts as a failed unpacking.
        if (!decryptedFrom.isEmpty()) removeDecryptedVolumes(decryptedFrom);
        kv::sys::showMessage(parent, kv::sys::MsgKind::Plain, kv::sys::commandErrorText(std::current_exception()));
        result = 3;
    }
    return result;
}

void ImportKVELOR(QWidget* parent, const QString& fileName) {
    const QString caption = QStringLiteral("Вміст пакету, що приймається (") + fileName + ')';
    QDir().mkpath(ImportWorkDir);
    if (!MakeVolumesWritable(fileName)) {
        kv::sys::showError(parent, QStringLiteral("Неможливо выдкрити файл з компакт диску."));
        return;
    }
    QString source = QFileInfo(fileName).absolutePath();
    const QString shortName = QFileInfo(fileName).fileName();
    int status = kv::crypto::uzException;
    {
        WaitCursor wait;
        // The decrypted volumes leave the temporary folder as soon as they are unpacked, also when
        // the unpacking throws.
        struct DecryptedVolumes {
            const QString& source;
            const QString& file;
            ~DecryptedVolumes() {
                if (source == TempDir) removeDecryptedVolumes(file);
            }
        } decryptedVolumes{source, fileName};
        kv::crypto::TCrypto crypto;
        if (crypto.IsEncrypted(fileName)) {
            QApplication::restoreOverrideCursor();
            const int answer = ShowPasswordDialog(1, parent);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (answer != QDialog::Accepted) return;
            const QString password = TakePasswordText();
            bool decrypted = false;
            try {
                decrypted = DecryptPackage(fileName, password, source);
            } catch (const std::exception&) {
                decrypted = false;
            }
            if (!decrypted) {
                kv::sys::showError(parent, QStringLiteral("Помилка дешифрування"));
                return;
            }
        }
        status = kv::crypto::UnZipArchive(kv::sys::joinPath(source, shortName), ImportWorkDir);
    }
    if (status != 0) {
        kv::sys::showInfo(parent, QStringLiteral("Архів пошкоджено. Данні не прийнято") + QChar(13) + UnZipStatusText(status));
        return;
    }
    const auto& show = showImportPackHook();
    if (!show) {
        kv::sys::showInfo(parent, QStringLiteral("Імпорт даних цього виду ще не доступний."));
        return;
    }
    if (show(parent, caption)) kv::sys::showInfo(parent, QStringLiteral("Імпорт даних завершено"));
}

void CheckPackCommand(QWidget* mainWindow) {
    const auto& choose = chooseCheckFileHook();
    const QString file = choose ? choose(mainWindow, ExportDir) : ChoosePackFile(mainWindow, ExportDir);
    if (file.isEmpty()) return;
    LastPackDialogFile() = file;  // the next import opens in its folder
    if (CheckPackage(mainWindow, file) != 0) kv::sys::showError(mainWindow, QStringLiteral("Пакет пошкоджено"));
    else kv::sys::showInfo(mainWindow, QStringLiteral("Пакет коректний"));
}

void ReindexCommand(QWidget* mainWindow) {
    if (!kv::sys::askYesNo(mainWindow, QStringLiteral("Увага! Програму буде закрито. Продовжувати?"), kv::sys::MsgKind::Warning))
        return;
    {
        WaitCursor wait;
        // The Paradox index files of the dictionaries; the archive brings them back below.
        for (const char* mask : {"*.px", "*.xg?", "*.yg?", "*.x0?", "*.y0?"})
            for (const QString& f : kv::sys::findFilesByMask(DataDir, QString::fromLatin1(mask)))
                QFile::remove(kv::sys::joinPath(DataDir, f));
        if (dmData) dmData->ReindexTables();
        const QString archive = kv::sys::findFileNoCase(AppDir, QStringLiteral("Dovidnyk.zip"));
        if (!archive.isEmpty()) {
            auto reader = kv::zip::ZipReader::open(QFile::encodeName(archive).toStdString());
            reader.extractMatching(QFile::encodeName(DataDir).toStdString(),
                                   {"District.*", "Fn?.*", "Ministry.*", "Mn?.*", "Nz*.*", "Okr.*", "Osv_Dir*.*", "Region.*",
                                    "RSchool.*", "Spec_Dir.*", "Speciality.*"});
        }
    }
    if (mainWindow) mainWindow->close();
}

void RegisterPackageServices() {
    auto& s = mainServices();
    s.checkPack = CheckPackCommand;
    s.reindex = ReindexCommand;
}

} // namespace kv::core
