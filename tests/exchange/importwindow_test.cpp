// The package import window on the offscreen platform: its status, labels, lists and photo, and
// the receipt's hand-over through the main window's import.

#include "receiving_fixture.h"

#include "exchange/frmImportPack.h"
#include "requests/photos/frmPhotoView.h"

#include <QBuffer>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace kv::exchange;
using namespace kv::exchange::test;

namespace {

// Encodes a small picture in memory; the bytes go straight into a Photo field.
QByteArray jpeg() {
    QImage img(60, 80, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return out;
}

} // namespace

// Adds the import window to the receiving fixture. The window gets its merge interface from a
// factory, so the tests can let the signing succeed or fail through signerOk.
class ImportWindow : public Receiving {
protected:
    void SetUp() override {
        Receiving::SetUp();
        window = std::make_unique<TfmImportPack>();
        // signerOk is passed on when the interface is made, so a change between two clicks takes
        // effect with the next one created.
        window->makeUi = [this](QWidget*) {
            auto ui = std::make_unique<TestMergeUi>(*parent, ProgramFolder::kDistrictAdmin);
            ui->signerOk = signerOk;
            // The lambda's return type comes from this statement, so the pointer is turned into
            // the base type here.
            return std::unique_ptr<MergeUi>(std::move(ui));
        };
    }
    void TearDown() override {
        // The window's factory refers to the parent node, so the window goes first.
        window.reset();
        Receiving::TearDown();
    }
    std::unique_ptr<TfmImportPack> window;
    bool signerOk = true;
};

TEST_F(ImportWindow, NewNodeListsAndPhotos) {
    compose();
    const QString file = form(*child);
    // Returning false declines the package at this stage; the import itself takes place through
    // the window below.
    receive(*parent, file, [&](ReceivedPackage&) {
        // The hand-over's own package object is closed: the window reads the folder itself.
        return false;
    });
    // Unpacked again for the window.
    parent->Activate();
    // The hook takes the place of showing the window inside ImportKVELOR. It is only set here and
    // runs at the call near the end of the test, so its checks happen there.
    kv::core::showImportPackHook() = [&](QWidget*, const QString& caption) {
        window->setWindowTitle(caption);
        // Ticked on purpose before Prepare, to show that Prepare clears it.
        window->checkUncheckSign->setChecked(true);
        window->Prepare();
        window->show();
        EXPECT_FALSE(window->checkUncheckSign->isChecked());
        EXPECT_EQ(window->NodeOut, ProgramFolder::kSchoolNode);
        EXPECT_EQ(window->PackNum, 5);
        EXPECT_EQ(window->MainAgentId, ProgramFolder::kSchoolAdmin);
        EXPECT_EQ(window->lblPackNumber->text(), "Номер пакету: 5");
        EXPECT_TRUE(window->lblPackTime->text().startsWith("Час створення: "));
        EXPECT_TRUE(window->memNodeProps->toPlainText().startsWith("Назва вузла: Школа №1"));
        EXPECT_TRUE(window->memMainAgent->toPlainText().startsWith("Прізвище, ім'я та по-батькові: Шкільний Оператор Три"));
        EXPECT_TRUE(window->memSentAgent->toPlainText().contains("Хто підписав оператора: Районний Оператор Два"));

        // A new node: red, the button shown, OK disabled; a cancelled signing changes nothing.
        EXPECT_EQ(window->lblNodeStatus->text(), "Новий вузол! Щоб прийняти дані, необхідно його авторизувати ->");
        EXPECT_EQ(window->lblNodeStatus->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(window->btnAutorize->isVisible());
        EXPECT_FALSE(window->bbtnOk->isEnabled());
        // The first click has its signing refused and must leave OK disabled; the second succeeds
        // and unlocks it.
        signerOk = false;
        window->btnAutorize->click();
        EXPECT_FALSE(window->bbtnOk->isEnabled());
        signerOk = true;
        window->btnAutorize->click();
        EXPECT_EQ(window->lblNodeStatus->text(), "Вузол щойно авторизовано");
        EXPECT_EQ(window->lblNodeStatus->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_FALSE(window->btnAutorize->isVisible());
        EXPECT_EQ(window->pnlAutorize->width(), 0);
        EXPECT_TRUE(window->bbtnOk->isEnabled());

        // The lists: every version of the institution's requests; the photo box for ID cards only.
        window->pages->setCurrentIndex(1);
        EXPECT_EQ(window->rxdbgZaklad->rowCount(), 1);
        EXPECT_EQ(window->lblZaklad->text(), "Навчальний заклад 1 з 1");
        EXPECT_TRUE(window->memZakladProps->toPlainText().contains("Назва у називному відмінку: Ліцей №7"));
        EXPECT_EQ(window->rxdbgRequest->rowCount(), 4);
        // The total over all requests: 3 + 2 + 1 + 2 = 8, the same numbers as the loop below
        // collects row by row.
        EXPECT_EQ(window->labelAnketaTotal->text(), "8");
        EXPECT_EQ(window->labelRequestTotal->text(), "4");
        QStringList okrs;
        for (int r = 0; r < window->rxdbgRequest->rowCount(); ++r) {
            // Making a request current reloads the questionnaire list and shows or hides the photo
            // box, so both are read after this call.
            window->rxdbgRequest->setCurrentCell(r, 0);
            okrs << QString::number(window->rxdbgAnketa->rowCount()) + (window->gbPhoto->isVisibleTo(window.get()) ? "+photo" : "");
        }
        // Order: certificated, faculty, okr; R1's two blocks (3 and 2 questionnaires), then 11 and 12.
        EXPECT_EQ(okrs, QStringList({"3", "2", "1+photo", "2+photo"}));
        // The loop has left the last request current, hence 4 of 4.
        EXPECT_EQ(window->lblRequest->text(), "Заявка 4 з 4");
        EXPECT_EQ(window->lblAnketa->text(), "Анкета 1 з 2");
        EXPECT_FALSE(window->memRequestProps->toPlainText().isEmpty());
        EXPECT_FALSE(window->memAnketaProps->toPlainText().isEmpty());

        // A double click on the photo shows it in the viewer.
        window->Package()->Work().exec("update pAnketa set Photo=:p where Anketa_id='ANK000000005'", {{"p", jpeg()}});
        // Leaving the last request and coming back makes the window read its questionnaires again,
        // now with the photo.
        window->rxdbgRequest->setCurrentCell(2, 0);
        window->rxdbgRequest->setCurrentCell(3, 0);
        window->rxdbgAnketa->setCurrentCell(1, 0);  // by name: Ігор, then Оксана (ANK000000005)
        EXPECT_TRUE(window->imgPhoto->isVisibleTo(window.get()));
        QString viewer;
        // The double click opens a modal viewer and does not return until that is closed. The
        // timer is therefore set beforehand: it fires in the viewer's own event loop, notes the
        // title and closes it.
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                viewer = w->windowTitle();
                w->close();
            }
        });
        QTest::mouseDClick(window->imgPhoto, Qt::LeftButton);
        EXPECT_EQ(viewer, kv::requests::TfmViewPhoto::kCaption);

        QDir().mkpath(QDir::current().filePath("output"));
        window->grab().save(QDir::current().filePath("output/import_window.png"));
        window->pages->setCurrentIndex(0);
        window->grab().save(QDir::current().filePath("output/import_window_node.png"));

        window->bbtnOk->click();
        EXPECT_TRUE(window->ImportDone);
        // Released before the hook returns, because ImportKVELOR empties the work folder
        // afterwards and the window must not hold its tables.
        window->Release();
        return window->ImportDone;
    };
    const QString copy = QDir(parent->Path()).filePath(QFileInfo(file).fileName());
    // The password's answer has to be ready before the import starts, as the import asks for it.
    AnswerPassword(password);
    kv::core::ImportKVELOR(nullptr, copy);
    EXPECT_EQ(BoxTexts(), QStringList{"Імпорт даних завершено"});
    EXPECT_TRUE(QDir(kv::core::ImportWorkDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The four requests listed in the window are the four now stored at the parent.
    EXPECT_EQ(parent->Column("select count(*) from Request"), QStringList{"4"});
}

// Two openings of one package at the node that made it: first intact, then with a table spoilt
// after unpacking.
TEST_F(ImportWindow, OwnPackageAndADamagedOne) {
    compose();
    const QString file = form(*child);
    // The institution's own package read back at the institution.
    kv::core::showImportPackHook() = [&](QWidget*, const QString&) {
        window->Prepare();
        window->show();
        EXPECT_EQ(window->lblNodeStatus->text(), "Цей пакет був створений на нашому вузлі. Його прийняття замінить відповідні дані.");
        EXPECT_EQ(window->lblNodeStatus->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_FALSE(window->btnAutorize->isVisible());
        EXPECT_TRUE(window->bbtnOk->isEnabled());
        window->Release();
        // Nothing is imported, yet the work folder must be empty afterwards just as after a
        // success.
        return false;
    };
    AnswerPassword(password);
    kv::core::ImportKVELOR(nullptr, file);
    EXPECT_TRUE(QDir(kv::core::ImportWorkDir).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A damaged table: its error, nothing shown, the folder emptied.
    Boxes().clear();
    // The hook runs after unpacking, so the table can be overwritten here and the window meets the
    // damage when it opens the folder.
    kv::core::showImportPackHook() = [&](QWidget*, const QString& caption) {
        QFile f(QDir(kv::core::ImportWorkDir).filePath("pNode.db"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("not a table");
        f.close();
        return window->ShowPackage(caption);
    };
    AnswerPassword(password);
    kv::core::ImportKVELOR(nullptr, file);
    // Exactly one message: the error is reported once, not by the window and again by the import.
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(QDir(kv::core::ImportWorkDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
