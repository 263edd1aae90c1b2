#pragma once
// Two program folders for receiving: an institution node that forms packages and the district
// node above it, which already holds the region's and its own node and operator rows (copied from
// the lower folder, keys included, as the first start gives them). The merge's boxes are answered
// by the test and recorded.

#include "receiving_folders.h"

#include "core/dialogs.h"
#include "crypto/component/Cryptography.h"
#include "exchange/packmerge.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv::exchange::test {

inline void AnswerPassword(const QString& password) {
    QTimer::singleShot(0, [password] {
        auto* d = qobject_cast<kv::core::TfrmPassword*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->txtPassword->setText(password);
        d->buttonOk->click();
    });
}

class Receiving : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        BoxAnswer() = QMessageBox::Yes;
        sys::setMessageHook(RecordBox);
        child = std::make_unique<ProgramFolder>();
        child->BuildHierarchy();
        child->AddInstitution();
        child->SentPackages(4);
        parent = DistrictAbove(*child);
        child->Activate();
    }
    void TearDown() override {
        core::showImportPackHook() = {};
        mergeWriteHook() = {};
        sys::setMessageHook(nullptr);
        parent.reset();
        child.reset();
    }

    // Request R1 (type 2) with two change blocks, R2 and R3 of ID cards (11 and 12), all in the package.
    void compose() {
        auto& f = *child;
        f.Activate();
        f.AddBlock("REQ000000001", 0, 2,
                   {{"ANK000000001", "Коваль\bІван\bПетрович", "0", 20 * 1024, "Гуртожиток 2"},
                    {"ANK000000002", "Шевченко\bОлена\bІванівна"},
                    {"ANK000000003", "Бондар\bПетро\bОлегович", "0", 0}});
        f.PutIntoPack("REQ000000001", 0, f.SignBlock("REQ000000001", 0));
        f.AddBlock("REQ000000001", 1, 2,
                   {{"ANK000000001", "Коваль\bІван\bПетрович", "1"}, {"ANK000000002", "Шевченко\bОлена\bІванівна", "2"}},
                   ProgramFolder::kSchoolId, "1");
        f.PutIntoPack("REQ000000001", 1, f.SignBlock("REQ000000001", 1));
        f.AddBlock("REQ000000002", 0, 11, {{"ANK000000004", "Мельник\bАнна\bЮріївна"}});
        f.PutIntoPack("REQ000000002", 0, f.SignBlock("REQ000000002", 0));
        f.AddBlock("REQ000000003", 0, 12, {{"ANK000000005", "Ткач\bОксана\bІванівна"}, {"ANK000000006", "Ткач\bІгор\bІванович"}});
        f.PutIntoPack("REQ000000003", 0, f.SignBlock("REQ000000003", 0));
    }

    // Forms the package being composed at `from`; its first volume.
    QString form(ProgramFolder& from, const QString& signer = ProgramFolder::kSchoolAdmin) {
        from.Activate();
        TestFormingUi ui(from, signer);
        ui.password = password;
        EXPECT_TRUE(FormNewPack(from.Dm(), ui)) << BoxTexts().join('|').toStdString();
        QStringList volumes = QDir(core::ExportDir).entryList({"*.001"}, QDir::Files, QDir::Time);
        return volumes.isEmpty() ? QString() : QDir(core::ExportDir).filePath(volumes.first());
    }

    // The receipt at `to` through the main window's import: `inside` runs while the package is
    // shown (the work database open); true when it merged.
    bool receive(ProgramFolder& to, const QString& file, const std::function<bool(ReceivedPackage&)>& inside,
                 const std::function<void()>& unpacked = {}) {
        to.Activate();
        const QString copy = QDir(to.Path()).filePath(QFileInfo(file).fileName());
        QFile::remove(copy);
        QFile::copy(file, copy);
        bool merged = false;
        core::showImportPackHook() = [&](QWidget*, const QString&) {
            if (unpacked) unpacked();
            ReceivedPackage pack(to.Dm(), core::ImportWorkDir);
            merged = inside(pack);
            pack.Close();
            EmptyImportFolder(core::ImportWorkDir);
            return merged;
        };
        AnswerPassword(password);
        core::ImportKVELOR(nullptr, copy);
        core::showImportPackHook() = {};
        return merged;
    }

    QString password = QStringLiteral("пароль");
    std::unique_ptr<ProgramFolder> child, parent;
};

} // namespace kv::exchange::test
