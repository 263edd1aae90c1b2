// The result dialog and the three commands as the operator sees them: the real progress window,
// check and result dialog, with the signing and password dialogs stood in for.

#include "exchange_fixture.h"

#include "core/dialogs.h"
#include "exchange/frmNewPack.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv::exchange;
using namespace kv::exchange::test;

namespace {

// The signing and password dialogs answered; everything else is the program's own.
class StandInUi : public WidgetFormingUi {
public:
    explicit StandInUi(ProgramFolder& f) : folder_(f) {}
    bool ChooseSigner(const QString&) override {
        folder_.UseOperator(ProgramFolder::kSchoolAdmin);
        return true;
    }
    kv::crypto::TfmMakeSign& Signer() override { return folder_.Dialog(); }
    bool AskPassword() override { return true; }
    QString TakePassword() override { return QStringLiteral("пароль"); }

private:
    ProgramFolder& folder_;
};

// Runs `act` on the first modal dialog of type T once it is up.
template <class T>
void whenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(d);
        }
    });
    timer->start();
}

} // namespace

TEST(FormingWindows, CommandsWithTheProgramsOwnDialogs) {
    Boxes().clear();
    BoxAnswer() = QMessageBox::Yes;
    kv::sys::setMessageHook(RecordBox);
    ProgramFolder f;
    f.BuildHierarchy();
    f.AddInstitution();
    f.SentPackages(4);
    f.AddBlock("REQ000000001", 0, 2, {{"ANK000000001", "Коваль\bІван\bПетрович"}});
    f.PutIntoPack("REQ000000001", 0, f.SignBlock("REQ000000001", 0));
    StandInUi ui(f);

    QStringList seen;
    whenModal<TfmNewPack>([&](TfmNewPack* d) {
        seen << d->windowTitle() << d->lblNumber->text() << d->lblFileName->text() << d->lblLocation->text()
             << d->btnClose->text() << QString::number(d->lblNumber->font().bold());
        QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
        d->grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/TfmNewPack.png"));
        QTest::mouseClick(d->btnClose, Qt::LeftButton);
    });
    ASSERT_TRUE(FormNewPack(f.Dm(), ui)) << BoxTexts().join('|').toStdString();
    const QString file = QDir(kv::core::ExportDir).filePath("SCHO___5.rkv");
    EXPECT_EQ(seen, QStringList({"Новий пакет", "Створено пакет номер 5", "Назва файлу: " + file,
                                 "Знаходиться в каталозі: " + kv::core::ExportDir, "Закрити", "1"}));
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();

    // Formed again: the question, then the dialog with the same number.
    seen.clear();
    whenModal<TfmNewPack>([&](TfmNewPack* d) {
        seen << d->lblNumber->text();
        d->btnClose->click();
    });
    ASSERT_TRUE(FormSentPack(f.Dm(), ui, 5));
    EXPECT_EQ(seen, QStringList{"Створено пакет номер 5"});
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(NewPackNumber, 6);

    // The check asks the password once.
    Boxes().clear();
    whenModal<kv::core::TfrmPassword>([](kv::core::TfrmPassword* d) {
        EXPECT_FALSE(d->txtConfirm->isVisible());
        d->txtPassword->setText("пароль");
        d->buttonOk->click();
    });
    CheckSentPack(ui, 5);
    EXPECT_EQ(BoxTexts(), QStringList{"Пакет коректний"});
    kv::sys::setMessageHook(nullptr);
    delete fmNewPack;
    fmNewPack = nullptr;
}
