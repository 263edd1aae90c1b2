#pragma once
// Two program folders for receiving: an institution node that forms packages and the district
// node above it, which already holds the region's and its own node and operator rows (copied from
// the lower folder, keys included, as the first start gives them). The merge's boxes are answered
// by the test and recorded.

#include "exchange_fixture.h"

#include "core/dialogs.h"
#include "crypto/component/Cryptography.h"
#include "exchange/packmerge.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv::exchange::test {

class TestMergeUi : public MergeUi {
public:
    explicit TestMergeUi(ProgramFolder& folder, QString signer) : folder_(folder), signer_(std::move(signer)) {}
    bool ChooseSigner(const QString& caption) override {
        captions << caption;
        if (!signerOk) return false;
        folder_.UseOperator(signer_);
        return true;
    }
    crypto::TfmMakeSign& Signer() override { return folder_.Dialog(); }
    void Error(const QString& text) override { boxes << "E:" + text; }
    bool Ask(const QString& text, bool) override {
        boxes << "Q:" + text;
        const bool yes = answers.isEmpty() ? defaultYes : answers.takeFirst() != Answer::No;
        return yes;
    }
    Answer AskAll(const QString& text) override {
        boxes << "A:" + text;
        return answers.isEmpty() ? (defaultYes ? Answer::Yes : Answer::No) : answers.takeFirst();
    }
    void ProgressAction(const QString& action, bool) override {
        if (!action.isEmpty()) actions << action;
    }

    bool signerOk = true;
    bool defaultYes = true;
    QList<Answer> answers;
    QStringList boxes, captions, actions;

private:
    ProgramFolder& folder_;
    QString signer_;
};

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
        parent = std::make_unique<ProgramFolder>(ProgramFolder::kDistrict);
        // The district's installation holds the region's and its own rows and keys.
        for (const char* sql : {"select * from Node where Node_Id in ('REGION000001','DISTRI000001')",
                                "select * from Agent where AGENT_ID in ('RADMIN000001','DADMIN000001')",
                                "select * from Sign where SIGN_ID in (select Sign_id from Node where Node_Id in ('REGION000001','DISTRI000001')"
                                " union select SIGN_ID from Agent where AGENT_ID in ('RADMIN000001','DADMIN000001'))"})
            copyRows(*child, *parent, sql);
        parent->Db().exec("update Node set Node_status = case Node_Id when 'DISTRI000001' then '0' else '1' end");
        for (const QString& id : {ProgramFolder::kRegionAdmin, ProgramFolder::kDistrictAdmin}) shareKey(*child, *parent, id);
        child->Activate();
    }
    void TearDown() override {
        core::showImportPackHook() = {};
        mergeWriteHook() = {};
        sys::setMessageHook(nullptr);
        parent.reset();
        child.reset();
    }

    static void copyRows(ProgramFolder& from, ProgramFolder& to, const char* sql) {
        QSqlQuery q = from.Db().exec(QString::fromLatin1(sql));
        const QString table = QString::fromLatin1(sql).section(' ', 3, 3);
        while (q.next()) {
            const QSqlRecord r = q.record();
            QStringList cols, marks;
            QVariantList values;
            for (int i = 0; i < r.count(); ++i) {
                cols << '"' + r.fieldName(i) + '"';
                marks << "?";
                values << r.value(i);
            }
            to.Db().execArgs(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(','), marks.join(',')), values);
        }
    }
    // The operator's key pair of `from` used by `to` as well.
    static void shareKey(ProgramFolder& from, ProgramFolder& to, const QString& agentId) {
        const Key key = from.KeyOf(agentId);
        to.SetKey(agentId, key);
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
