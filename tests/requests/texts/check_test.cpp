/*
 * Runs the questionnaire check window against the fixture's database in its two modes: 0 looks for
 * unreadable photos, 1 repairs cancelled versions and payment. A test inserts requests and
 * questionnaires, optionally sets the answers to the questions or a substitute decoder, and starts
 * the check through the button. It then compares the listed rows, the status texts, the tables and
 * the log. The check needs a turning event loop to finish, so results are read only after the
 * window is back to Idle.
 */
#include "texts_common.h"

#include "requests/texts/chkanketa.h"

#include "platform/text/qt_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <atomic>
#include <memory>

using namespace kv::requests::texts;

namespace {

// Character 8 separates the parts of a name in Pib. The window and the log show a space in its
// place, so "Битий", "Б", "Б" joined with it is expected as "Битий Б Б".
const QString S = QString(QChar(8));

class CheckTest : public TextsTest {
protected:
    void SetUp() override {
        TextsTest::SetUp();
        // The check appends to its log, so a file left by an earlier test would shift the line
        // numbers compared below.
        QFile::remove(TfrmCheckAnketa::CheckLogPath());
    }
    void TearDown() override {
        // The decoder is installed by a free function, not on a dialog, so a substitute set by one
        // test would stay in force for the next.
        SetPhotoDecoder(nullptr);
        TextsTest::TearDown();
    }
    // Presses the start button and turns the event loop until the check is Idle or 20 seconds have
    // passed. The failing assertion leaves only this helper, so the calling test still goes on to
    // its own expectations.
    void run(TfrmCheckAnketa& dialog) {
        dialog.btnStart->click();
        QElapsedTimer t;
        t.start();
        while (dialog.State() != CheckState::Idle && t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        ASSERT_EQ(dialog.State(), CheckState::Idle);
    }
    // Writes a current row into block 0 of REQ000000001, so the test has to add that request with
    // the same block and time T1. An invalid QVariant stands for a questionnaire without a photo.
    void addPhotoAnketa(const QString& id, const QString& pib, const QVariant& photo) {
        dm.tblAnketa.insert({{"Request_id", "REQ000000001"}, {"Update_id", 0}, {"Update_time", T1}, {"Anketa_id", id},
                             {"Oper", "0"}, {"Pib", pib}, {"Payment", "0"}, {"Photo", photo}, {"History", "0"}});
    }
    // The log is stored in code page 1251. A file that cannot be opened gives an empty string, the
    // same as an empty log.
    QString log() {
        QFile f(TfrmCheckAnketa::CheckLogPath());
        return f.open(QIODevice::ReadOnly) ? kv::text::fromCp1251(f.readAll()) : QString();
    }
    const QDateTime T1 = ts("2024-01-10 10:00:00");
};

// Of three questionnaires only the broken one may be listed: a good photo and a missing one both
// pass without a row. The test queues no reply itself, so the deletion rests on the fixture's
// default answer being consent.
TEST_F(CheckTest, PhotoCheckDeletesTheBrokenPhotoOnRequest) {
    addRequest("REQ000000001", 0, T1);
    addPhotoAnketa("A1", "Добрий" + S + "Д" + S + "Д", jpeg(200, 250));
    // The data starts with the two bytes that open a JPEG, then turns to text. The space after
    // \xD8 is needed: it ends the escape, which would otherwise take in the b of "broken" as a
    // further hex digit.
    addPhotoAnketa("A2", "Битий" + S + "Б" + S + "Б", QByteArray("\xFF\xD8 broken bytes"));
    addPhotoAnketa("A3", "Без" + S + "Фото" + S + "Б", QVariant());
    TfrmCheckAnketa dialog(nullptr, 0);
    EXPECT_EQ(dialog.windowTitle(), "Перевірка фотографій");
    run(dialog);
    EXPECT_EQ(dialog.RowStates(), QList<int>{kRowDeleted});
    EXPECT_EQ(dialog.RowName(0), "Битий Б Б");
    EXPECT_EQ(dialog.lvExcept->topLevelItem(0)->text(0), "вилучена");  // in words
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Анкету Битий Б Б пошкоджено.\n\rВікористання цієї анкети неможливо.\n\rВилучити ?");
    EXPECT_EQ(column("select Anketa_id from Anketa order by 1"), (QStringList{"A1", "A3"}));
    EXPECT_TRUE(dialog.btnClose->isEnabled());
}

TEST_F(CheckTest, ACutPhotoIsBrokenForThePhotoCheck) {
    addRequest("REQ000000001", 0, T1);
    const QByteArray whole = jpeg(200, 250);
    // Keeps the first two thirds, so the beginning is still a proper JPEG and only the missing
    // rest makes it broken. A check of the leading bytes alone would let it through.
    addPhotoAnketa("A1", "Обрізаний" + S + "О" + S + "О", whole.left(whole.size() * 2 / 3));
    TfrmCheckAnketa dialog(nullptr, 0);
    run(dialog);
    EXPECT_EQ(dialog.RowStates(), QList<int>{kRowDeleted});
    EXPECT_EQ(dialog.RowName(0), "Обрізаний О О");
}

TEST_F(CheckTest, AHungDecoderIsAbandonedAfterTheWatchdogAndTheCheckGoesOn) {
    addRequest("REQ000000001", 0, T1);
    addPhotoAnketa("A1", "Завис" + S + "З" + S + "З", jpeg(200, 250));
    addPhotoAnketa("A2", "Добрий" + S + "Д" + S + "Д", jpeg(200, 250));
    struct Gate {
        std::atomic<bool> release{false}, returned{false};
        std::atomic<int> calls{0};
    };
    // The lambda holds its own share of the gate, so the flags outlive the test body if the
    // abandoned worker is still reading them.
    auto gate = std::make_shared<Gate>();
    SetPhotoDecoder([gate](const QByteArray&, QString*) {
        // fetch_add returns the count before adding: the first photo gets 0 and hangs, the second
        // gets 1 and is accepted at once.
        if (gate->calls.fetch_add(1) == 0) {
            while (!gate->release.load()) QThread::msleep(5);  // never comes back while the check runs
            gate->returned = true;
            return false;
        }
        return true;
    });
    replies = {QMessageBox::No};
    TfrmCheckAnketa dialog(nullptr, 0);
    QElapsedTimer t;
    t.start();
    run(dialog);
    // The hung photo must cost at least the whole watchdog time. That time has to stay well under
    // the 20 seconds after which run() gives up.
    EXPECT_GE(t.elapsed(), kWatchdogMs);
    EXPECT_EQ(gate->calls.load(), 2);  // the next photo was checked
    EXPECT_EQ(dialog.RowStates(), QList<int>{kRowKept});
    EXPECT_EQ(dialog.panelStatus->text(), "Перевірку закінчено");
    // The abandoned worker ends later; its result reaches nobody.
    gate->release = true;
    while (!gate->returned.load()) QThread::msleep(5);
    // Gives a late result from the worker the chance to be delivered; without this turn of the
    // loop the next two expectations would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.RowStates(), QList<int>{kRowKept});
    EXPECT_EQ(column("select count(*) from Anketa"), QStringList{"2"});
}

TEST_F(CheckTest, StatesInWordsAndAFreshStatusAtEveryStart) {
    struct Case { int state; const char* word; };
    for (const Case& c : {Case{kRowChecking, "перевіряється"}, Case{kRowCorrect, "вірна"}, Case{kRowDeleted, "вилучена"},
                          Case{kRowKept, "пошкоджена"}})
        EXPECT_EQ(RowStateText(c.state), QString::fromUtf8(c.word));

    TfrmCheckAnketa dialog(nullptr, 0);
    run(dialog);  // an empty table
    EXPECT_EQ(dialog.panelStatus->text(), "Анкет для перевірки немає");
    addRequest("REQ000000001", 0, T1);
    addPhotoAnketa("A1", "Битий" + S + "Б" + S + "Б", QByteArray("\xFF\xD8 broken bytes"));
    QString errorLine;
    // The error line is read while the question is being asked, the moment the user would see it.
    // The hook refers to locals of this test, so it may be called only while they live.
    SetAnswerHook([&](const QString&, QMessageBox::StandardButtons) {
        errorLine = dialog.labelError->text();
        return QMessageBox::No;
    });
    run(dialog);
    EXPECT_EQ(errorLine, "Фотографію пошкоджено: її неможливо прочитати.");  // not the decoder's own words
    EXPECT_EQ(dialog.panelStatus->text(), "Перевірку закінчено");
    EXPECT_EQ(dialog.lvExcept->topLevelItem(0)->text(0), "пошкоджена");
    // Clicked directly and not through run(), because the expectations have to see the window
    // before the event loop turns: already Running, with the closing words of the previous run
    // wiped.
    dialog.btnStart->click();  // the run goes on in the decoder's thread
    EXPECT_EQ(dialog.State(), CheckState::Running);
    EXPECT_TRUE(dialog.panelStatus->text().isEmpty());
    while (dialog.State() != CheckState::Idle) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(dialog.panelStatus->text(), "Перевірку закінчено");

    dialog.show();
    QCoreApplication::processEvents();
    // Saving a picture does not create its folder, so the save would fail in a fresh build tree.
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/photo_check.png")));
}

TEST_F(CheckTest, DeletedVersionsAndPaymentAreRepairedAndLogged) {
    const QDateTime open = kv::core::OpenUpdateTime();
    // A request without a faculty: a cancellation carrying a wrong id, and a person without payment.
    addRequest("REQ000000002", 0, T1, "0", {}, {}, "1");
    addRequest("REQ000000002", 1, open, "1");
    const QString pib = "Петренко" + S + "Петро" + S + "Петрович";
    dm.tblAnketa.insert({{"Request_id", "REQ000000002"}, {"Update_id", 0}, {"Update_time", T1}, {"Anketa_id", "A1"},
                         {"Oper", "0"}, {"Pib", pib}, {"Payment", "0"}, {"History", "0"}});
    // This cancellation has the same name as A1 but another id. The repair has to recognise the
    // person, change WRONG to A1 and turn the row of block 0 into history.
    dm.tblAnketa.insert({{"Request_id", "REQ000000002"}, {"Update_id", 1}, {"Update_time", open}, {"Anketa_id", "WRONG"},
                         {"Oper", "2"}, {"Pib", pib}, {"Payment", "0"}, {"History", "0"}});
    dm.tblAnketa.insert({{"Request_id", "REQ000000002"}, {"Update_id", 1}, {"Update_time", open}, {"Anketa_id", "B1"},
                         {"Oper", "0"}, {"Pib", "Сидоренко" + S + "С" + S + "С"}, {"History", "0"}});
    // A re-attachment that cannot be written: the questionnaire already has a row in that block.
    addRequest("REQ000000003", 0, T1, "0", {}, {}, "1");
    addRequest("REQ000000003", 1, open, "1");
    const QString other = "Коваль" + S + "К" + S + "К";
    // C1 already has a row in blocks 0 and 1. Giving CX the id C1 in block 1 would make a second
    // such row, so the database refuses and CX stays as it was.
    for (const auto& [u, t, id, oper] : {std::tuple{0, T1, "C1", "0"}, std::tuple{1, open, "C1", "1"}, std::tuple{1, open, "CX", "2"}})
        dm.tblAnketa.insert({{"Request_id", "REQ000000003"}, {"Update_id", u}, {"Update_time", t}, {"Anketa_id", id},
                             {"Oper", oper}, {"Pib", other}, {"Payment", "1"}, {"History", u == 0 ? "1" : "0"}});

    TfrmCheckAnketa dialog(nullptr, 1);
    EXPECT_EQ(dialog.windowTitle(), "Перевірка вилучених анкет");
    run(dialog);
    // In SQL a null in a || chain makes the whole result null, so this one string also proves that
    // none of the four columns is empty.
    EXPECT_EQ(column("select Anketa_id||'/'||Update_id||'/'||Update_time||'/'||Payment from Anketa where "
                     "Request_id='REQ000000002' and Oper='2'"),
              QStringList{"A1/1/9999-12-31 00:00:00/0"});
    EXPECT_EQ(column("select History from Anketa where Request_id='REQ000000002' and Update_id=0"), QStringList{"1"});
    EXPECT_EQ(column("select Payment from Anketa where Anketa_id='B1'"), QStringList{"1"});
    EXPECT_EQ(column("select count(*) from Anketa where Anketa_id='CX'"), QStringList{"1"});
    EXPECT_TRUE(fixture::asked.join('\n').contains("UNIQUE")) << fixture::asked.join('\n').toStdString();

    const QString first = log();
    const QStringList lines = first.split("\r\n");
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"Анкети котрі виправлялись", "", "ПІБ-Петренко Петро Петрович; Заклад-Ліцей №7; "
                                                                           "Факультет-; Тип документа-атест."}));
    EXPECT_TRUE(lines[3].startsWith("ПІБ-Коваль К К; Заклад-Ліцей №7; Факультет-; Тип документа-атест. - НЕ ВИПРАВЛЕНО"));
    EXPECT_EQ(lines.mid(4, 6), (QStringList{"", "", "Зміни форми оплати", "", "ПІБ-Сидоренко С С; Заклад-Ліцей №7; "
                                                                             "Факультет-; Тип документа-атест.",
                                            QString(60, '-')}));
    EXPECT_TRUE(fixture::asked.contains("Звіт збережено в файлі " + TfrmCheckAnketa::CheckLogPath()));

    // The log is appended to; a run with nothing to repair adds the heading and the separator.
    TfrmCheckAnketa again(nullptr, 1);
    run(again);
    EXPECT_TRUE(log().startsWith(first));
    // QString::count also counts overlapping matches, so a line of 61 dashes would count twice.
    // The total of 2 therefore holds both separators to exactly 60.
    EXPECT_EQ(log().count(QString(60, '-')), 2);
}

} // namespace
