#include "requests_fixture.h"

#include "core/comboboxa.h"
#include "core/mytypes.h"
#include "platform/text/qt_text.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "requests/broadcasts.h"
#include "requests/changeblocks.h"
#include "requests/gates.h"
#include "requests/photocodec.h"
#include "requests/window/anketaphoto.h"
#include "requests/window/frmAnketa.h"
#include "requests/window/frmRequest.h"
#include "requests/window/listquerymodel.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace kv::requests;

namespace {

QByteArray samplePhoto(QColor colour) {
    QImage img(192, 240, QImage::Format_RGB888);
    img.fill(QColor(230, 230, 225));
    QPainter p(&img);
    p.setBrush(colour);
    p.drawEllipse(46, 30, 100, 120);
    p.drawRect(26, 160, 140, 80);
    p.end();
    return EncodeJpeg(img);
}

QString outputDir() {
    const QString dir = QStringLiteral(KV_BUILD_DIR) + "/tests/output";
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class WindowTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        for (int okr : {1, 7, 11, 12, 13})
            dm.tblOkr.insert({{"Okr_id", okr}, {"Okr_name", QStringLiteral("Документ %1").arg(okr)}, {"Short_name", "д"}});
        dm.dbKVELOR.exec("create table fn0 (NAME varchar(30), FL varchar(1), COUNTSEX integer)");
        dm.dbKVELOR.exec("insert into fn0 values ('Олег',  'О', 5), ('Остап', 'О', 9), ('Іван', 'І', 20)");
        editor = new TfmAnketa;
        fmAnketa = editor;
        SetAnketaEditor(editor);
        SetChildWindowsSource([this] {
            QList<QWidget*> out;
            for (const auto& w : windows)
                if (w) out << w.data();
            return out;
        });
        kv::core::AnketaBuffer.clear();
    }
    void TearDown() override {
        for (const auto& w : windows) delete w.data();
        SetChildWindowsSource({});
        SetAnketaEditor(nullptr);
        fmAnketa = nullptr;
        delete editor;
        kv::core::AnketaBuffer.clear();
        RequestsTest::TearDown();
    }

    void addRequestOkr(const QString& id, int okr, int updateId = 0, const QDateTime& time = open(), const QString& signId = {},
                       const QString& oper = "0", const QString& history = "0") {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", updateId}, {"Update_time", time}, {"School_id", 7},
                              {"Oper", oper}, {"Okr", okr}, {"Certificated", QDate(2024, 6, 28)}, {"History", history},
                              {"Sign_id", signId}, {"Group_name", "11-А"}});
    }
    void addPerson(const QString& request, const QString& id, const QString& pib, const QString& dp = "0",
                   const QByteArray& photo = {}, int updateId = 0, const QDateTime& time = open(), const QString& oper = "0",
                   const QString& seria = "AB", const QString& number = {}) {
        dm.tblAnketa.insert({{"Request_id", request}, {"Update_id", updateId}, {"Update_time", time}, {"Anketa_id", id},
                             {"Oper", oper}, {"Pib", pib}, {"Sex", "0"}, {"Birthday", QDate(2006, 3, 14)}, {"Dp_class", dp},
                             {"Pers_doc_type", "1"}, {"Pers_doc_seria", seria},
                             {"Pers_doc_num", number.isEmpty() ? id.right(6) : number}, {"Payment", "0"},
                             {"Photo", photo.isEmpty() ? QVariant() : QVariant(photo)}, {"History", "0"}});
    }
    TfmRequest* openWindow(const QString& id) {
        auto* w = new TfmRequest(id);
        w->resize(1000, 640);
        w->show();
        windows << QPointer<TfmRequest>(w);
        return w;
    }
    // What to do in the editor once it shows.
    void inEditor(std::function<void(TfmAnketa&)> f) {
        QTimer::singleShot(0, [this, f] {
            ASSERT_TRUE(editor->isVisible());
            f(*editor);
            if (editor->isVisible()) editor->reject();
        });
    }
    QSqlRecord only(const QString& request) {
        const auto rows = dm.tblAnketa.range({request});
        EXPECT_EQ(rows.size(), 1);
        return rows.isEmpty() ? QSqlRecord() : rows.first();
    }

    TfmAnketa* editor = nullptr;
    QList<QPointer<TfmRequest>> windows;
};

TEST_F(WindowTest, AddsQuestionnairePerDocumentType) {
    struct Case { int okr; int items; bool idCard; QString dp; };
    const Case cases[] = {{1, 2, false, "1"}, {2, 3, false, "2"}, {7, 2, false, "1"}, {11, 0, true, "4"}, {12, 0, true, "4"}, {13, 0, false, "0"}};
    for (const auto& c : cases) {
        const QString id = QStringLiteral("REQ%1").arg(c.okr, 9, 10, QLatin1Char('0'));
        addRequestOkr(id, c.okr);
        TfmRequest* w = openWindow(id);
        ASSERT_TRUE(w->btAddAnketa->isEnabled());
        inEditor([&](TfmAnketa& e) {
            EXPECT_EQ(e.cbDpClass->count(), c.items);
            EXPECT_EQ(e.gbDpClass->isVisibleTo(&e), c.items > 0);
            EXPECT_EQ(e.nbPages->currentIndex(), c.idCard ? 1 : 0);
            EXPECT_EQ(e.cbPrivilege->isVisibleTo(&e), c.idCard);
            EXPECT_EQ(e.memNotes->isVisibleTo(&e), c.idCard);
            // Required captions of a new questionnaire.
            EXPECT_TRUE(e.gbSex->title().startsWith("? "));
            EXPECT_TRUE(e.lblLn->text().startsWith("? "));
            EXPECT_TRUE(e.lblFn->text().startsWith("? "));
            EXPECT_TRUE(e.gbBirthday->title().startsWith("? "));
            EXPECT_TRUE(e.gbDoc->title().startsWith("? "));
            EXPECT_FALSE(e.btOk->isEnabled());
            e.LnEdit->setEditText("петренко");
            EXPECT_EQ(e.LnEdit->currentText(), "Петренко");  // capitalised as typed
            EXPECT_FALSE(e.btOk->isEnabled());
            e.fnEdit->setEditText("Остап");
            // Enabled with the name alone, while sex and birthday are still missing.
            EXPECT_TRUE(e.btOk->isEnabled());
            EXPECT_TRUE(e.gbSex->title().startsWith("? "));
            e.cbSex->setCurrentIndex(0);
            EXPECT_FALSE(e.gbSex->title().startsWith("? "));
            e.edBirthday->setText("14.03.2006");
            e.cbDocType->setCurrentIndex(0);
            e.edSeria->setText(QStringLiteral("ав"));  // Cyrillic look-alikes
            EXPECT_EQ(e.edSeria->text(), "AB");
            e.edNumber->setText("123456");
            e.edIpn->setText("3012345678");
            if (c.items) e.cbDpClass->setCurrentIndex(c.items - 1);
            if (c.idCard) {
                e.cbPrivilege->setChecked(true);
                e.memNotes->setPlainText("гурт. 5");
            }
            QTest::mouseClick(e.btOk, Qt::LeftButton);
            EXPECT_FALSE(e.isVisible());
        });
        QTest::mouseClick(w->btAddAnketa, Qt::LeftButton);
        const QSqlRecord r = only(id);
        EXPECT_EQ(r.value("Pib").toString(), QString("Петренко") + QChar(8) + "Остап" + QChar(8)) << c.okr;
        EXPECT_EQ(r.value("Dp_class").toString(), c.dp) << c.okr;
        EXPECT_EQ(r.value("Sex").toString(), "0");
        EXPECT_EQ(r.value("Pers_doc_type").toString(), "1");
        EXPECT_EQ(r.value("Pers_doc_seria").toString(), "AB");
        EXPECT_EQ(r.value("Birthday").toDate(), QDate(2006, 3, 14));
        EXPECT_EQ(r.value("Oper").toString(), "0");
        EXPECT_EQ(r.value("History").toString(), "0");
        EXPECT_EQ(r.value("HostelNumber").toString(), c.idCard ? "гурт. 5" : "");
        EXPECT_EQ(w->AnketaList().rowCount(), 1);
    }
}

TEST_F(WindowTest, SameDocumentInBlockRefusedAndCancelKeepsNothing) {
    addRequestOkr("R00000000001", 2);
    addPerson("R00000000001", "A00000000001", QString("Коваль") + QChar(8) + "Іван" + QChar(8), "0", {}, 0, open(), "0", "AB", "555");
    TfmRequest* w = openWindow("R00000000001");
    bool refused = false;
    inEditor([&](TfmAnketa& e) {
        e.LnEdit->setEditText("Шевчук");
        e.fnEdit->setEditText("Іван");
        e.edSeria->setText("AB");
        e.edNumber->setText("555");
        QTest::mouseClick(e.btAdd, Qt::LeftButton);  // "Додати" refused too: no new questionnaire
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        refused = e.isVisible();
        EXPECT_EQ(e.LnEdit->currentText(), "Шевчук");
    });
    QTest::mouseClick(w->btAddAnketa, Qt::LeftButton);
    EXPECT_TRUE(refused);
    EXPECT_EQ(fixture::asked.count(QStringLiteral("Така анкета вже існує.")), 2);
    EXPECT_EQ(dm.tblAnketa.count({"R00000000001"}), 1);
}

TEST_F(WindowTest, SameDocumentElsewhereOffersThePerson) {
    addRequestOkr("R00000000001", 11);
    addRequestOkr("R00000000002", 11);
    const QByteArray photo = samplePhoto(Qt::darkBlue);
    addPerson("R00000000001", "A00000000001", QString("Коваль") + QChar(8) + "Іван" + QChar(8) + "Петрович", "4", photo, 0,
              open(), "0", "CD", "777");
    TfmRequest* w = openWindow("R00000000002");
    inEditor([&](TfmAnketa& e) {
        QTest::keyClicks(e.edSeria, "CD");
        QTest::keyClicks(e.edNumber, "777");
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(e.edNumber, &out);
        EXPECT_TRUE(fixture::asked.contains(QStringLiteral("Така анкета вже існує. Завантажити її ?")));
        EXPECT_EQ(e.LnEdit->currentText(), "Коваль");
        EXPECT_EQ(e.mnEdit->currentText(), "Петрович");
        EXPECT_TRUE(e.cbPrivilege->isChecked());
        EXPECT_TRUE(e.cbPrivilege->isVisibleTo(&e));
        EXPECT_FALSE(e.imgPhoto->pixmap().isNull());
        EXPECT_TRUE(e.btOk->isEnabled());
        QTest::mouseClick(e.btOk, Qt::LeftButton);
    });
    QTest::mouseClick(w->btAddAnketa, Qt::LeftButton);
    const QSqlRecord r = only("R00000000002");
    EXPECT_EQ(r.value("Photo").toByteArray(), photo);
    EXPECT_EQ(r.value("Dp_class").toString(), "4");
    EXPECT_NE(r.value("Anketa_id").toString(), "A00000000001");
}

TEST_F(WindowTest, PlausibilityQuestionAndNameLists) {
    addRequestOkr("R00000000001", 2);
    TfmRequest* w = openWindow("R00000000001");
    inEditor([&](TfmAnketa& e) {
        QFocusEvent out(QEvent::FocusOut);
        const QString question = QStringLiteral("Великий інтервал часу.\r\nВи впевнені, що дата вірна?");
        e.edBirthday->setText(kv::text::dateText(QDate::currentDate().addYears(-89)));
        QApplication::sendEvent(e.edBirthday, &out);
        EXPECT_FALSE(fixture::asked.contains(question));
        e.edBirthday->setText(kv::text::dateText(QDate::currentDate().addYears(-91)));
        QApplication::sendEvent(e.edBirthday, &out);
        EXPECT_TRUE(fixture::asked.contains(question));
        // A small letter in the first name of a man: the male names of that letter, most frequent first.
        e.cbSex->setCurrentIndex(0);
        e.fnEdit->setEditText(QStringLiteral("о"));
        EXPECT_EQ(e.fnEdit->currentText(), QStringLiteral("Остап"));  // the first letter completes
        EXPECT_EQ(e.fnEdit->lineEdit()->selectedText(), QStringLiteral("стап"));
        ASSERT_EQ(e.fnEdit->count(), 2);
        EXPECT_EQ(e.fnEdit->itemText(0), "Остап");
        EXPECT_EQ(e.fnEdit->itemText(1), "Олег");
        e.fnEdit->setEditText(QStringLiteral("Оля"));
        QApplication::sendEvent(e.fnEdit, &out);
        EXPECT_TRUE(fixture::asked.contains(QStringLiteral("Такого імені в базі не існує.")));
        // A character outside code page 1251 is refused with a message; nothing is stored.
        e.LnEdit->setEditText(QStringLiteral("Ко\u0142odziej"));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        EXPECT_TRUE(e.isVisible());
        EXPECT_TRUE(fixture::asked.last().contains(QStringLiteral("Windows-1251")));
    });
    QTest::mouseClick(w->btAddAnketa, Qt::LeftButton);
    EXPECT_EQ(dm.tblAnketa.count({"R00000000001"}), 0);
}

TEST_F(WindowTest, ChangeAndCancelQuestionnaires) {
    // Block 0 signed and sent on, block 1 open: one questionnaire from each.
    addRequestOkr("R00000000001", 7, 0, ts("2024-01-10 10:00:00"), "S00000000001", "0", "1");
    addRequestOkr("R00000000001", 7, 1, open(), {}, "1", "0");
    addPerson("R00000000001", "A00000000001", QString("Старий") + QChar(8) + "Іван" + QChar(8), "0", {}, 0, ts("2024-01-10 10:00:00"));
    addPerson("R00000000001", "A00000000002", QString("Новий") + QChar(8) + "Олег" + QChar(8), "0", {}, 1, open());
    TfmRequest* w = openWindow("R00000000001");
    EXPECT_TRUE(w->pgcRequest->tabBar()->isVisible());  // a change block shows the history tab
    ASSERT_EQ(w->AnketaList().rowCount(), 2);
    ASSERT_TRUE(w->AnketaList().locate("Anketa_id", "A00000000001"));
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(w->AnketaList().currentIndex(), 0));
    inEditor([&](TfmAnketa& e) {
        EXPECT_FALSE(e.btOk->isEnabled());
        e.LnEdit->setEditText("Старенко");
        EXPECT_TRUE(e.lblLn->text().startsWith("* "));
        EXPECT_TRUE(e.gbPib->title().startsWith("* "));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
    });
    QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
    const auto versions = dm.tblAnketa.locate({"Request_id", "Update_id", "Anketa_id"}, {"R00000000001", 1, "A00000000001"});
    ASSERT_TRUE(versions);
    EXPECT_TRUE(versions->value("Pib").toString().startsWith("Старенко"));
    EXPECT_EQ(versions->value("Oper").toString(), "1");
    EXPECT_EQ(dm.tblAnketa.locate({"Update_id", "Anketa_id"}, {0, "A00000000001"})->value("History").toString(), "1");

    // Cancelling the one added in the open block deletes it.
    ASSERT_TRUE(w->AnketaList().locate("Anketa_id", "A00000000002"));
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(w->AnketaList().currentIndex(), 0));
    QTest::mouseClick(w->btDelAnketa, Qt::LeftButton);
    EXPECT_FALSE(dm.tblAnketa.locate({"Anketa_id"}, {"A00000000002"}));
    // Cancelling the changed one marks it cancelled; it leaves the list and the cancelled button wakes.
    ASSERT_TRUE(w->AnketaList().locate("Anketa_id", "A00000000001"));
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(w->AnketaList().currentIndex(), 0));
    QTest::mouseClick(w->btDelAnketa, Qt::LeftButton);
    EXPECT_EQ(dm.tblAnketa.locate({"Update_id", "Anketa_id"}, {1, "A00000000001"})->value("Oper").toString(), "2");
    EXPECT_EQ(w->AnketaList().rowCount(), 0);
    EXPECT_TRUE(w->speedRecycle->isEnabled());
    w->speedRecycle->setChecked(true);
    EXPECT_EQ(w->AnketaList().rowCount(), 1);
    w->speedRecycle->setChecked(false);
    EXPECT_EQ(w->AnketaList().rowCount(), 0);
}

TEST_F(WindowTest, CopyAndPasteBetweenWindows) {
    addRequestOkr("R00000000001", 2);
    addRequestOkr("R00000000002", 11);
    addRequestOkr("R00000000003", 1);
    const QByteArray photo = samplePhoto(Qt::darkGreen);
    addPerson("R00000000001", "A00000000001", QString("Бойко") + QChar(8) + "Іван" + QChar(8), "1", photo);
    addPerson("R00000000001", "A00000000002", QString("Гнатюк") + QChar(8) + "Олег" + QChar(8), "2", photo);
    addPerson("R00000000001", "A00000000003", QString("Дяк") + QChar(8) + "Остап" + QChar(8), "0", photo);
    TfmRequest* a = openWindow("R00000000001");
    TfmRequest* b = openWindow("R00000000002");
    TfmRequest* c = openWindow("R00000000003");
    EXPECT_FALSE(b->popPaste->isEnabled());  // nothing copied yet
    a->SelectAllCmd();
    a->CopyCmd();
    ASSERT_EQ(kv::core::AnketaBuffer.size(), 3u);
    b->PasteCmd();
    c->PasteCmd();
    EXPECT_EQ(b->AnketaList().rowCount(), 3);  // the broadcast refreshed the target window
    for (const QSqlRecord& r : dm.tblAnketa.range({"R00000000002"})) {
        EXPECT_FALSE(r.value("Anketa_id").toString().startsWith("A0000000000"));
        EXPECT_EQ(r.value("History").toString(), "0");
        EXPECT_EQ(r.value("Dp_class").toString(), "3");
        EXPECT_EQ(r.value("Photo").toByteArray(), photo);  // ID cards receive the photo
    }
    QStringList dpInC;
    for (const QSqlRecord& r : dm.tblAnketa.range({"R00000000003"})) {
        EXPECT_TRUE(r.isNull("Photo"));
        dpInC << r.value("Dp_class").toString();
    }
    dpInC.sort();
    EXPECT_EQ(dpInC, QStringList({"0", "0", "1"}));  // the silver medal goes only into type 2
    EXPECT_EQ(dm.tblAnketa.count({"R00000000001"}), 3);  // the copied ones stay

    // Pasting back into the block they came from asks; No stops at once.
    fixture::answers = {QMessageBox::No};
    a->PasteCmd();
    EXPECT_EQ(fixture::asked.count(QStringLiteral("Така анкета вже існує. Додати ще одну?")), 1);
    EXPECT_EQ(dm.tblAnketa.count({"R00000000001"}), 3);

    // Dragging: another request's grid is accepted, the same request's is not.
    QMimeData same, other;
    same.setData(kAnketaGridMime, "R00000000001");
    other.setData(kAnketaGridMime, "R00000000002");
    EXPECT_FALSE(a->AcceptsDrag(&same));
    EXPECT_TRUE(a->AcceptsDrag(&other));
}

TEST_F(WindowTest, CommandsFollowTheStatus) {
    addRequestOkr("R00000000001", 2);                                         // open
    addRequestOkr("R00000000002", 2, 0, ts("2024-01-10 10:00:00"), "S00000000001");  // signed here
    addSign("S00000000001", kv::core::CurrentNodeId);
    addRequestOkr("R00000000003", 2, 0, ts("2024-01-10 10:00:00"), "S00000000002", "0", "1");
    addRequestOkr("R00000000003", 2, 1, open(), {}, "2", "0");                // cancelled in block 1
    addPerson("R00000000002", "A00000000001", QString("Бойко") + QChar(8) + "Іван" + QChar(8));
    kv::core::AnketaBuffer.push_back(std::make_unique<kv::core::TAnketa>());

    TfmRequest* open = openWindow("R00000000001");
    EXPECT_TRUE(open->btAddAnketa->isEnabled());
    EXPECT_FALSE(open->btDelAnketa->isEnabled());  // no questionnaire to delete
    NotifyRequestStatus(7, "R00000000001", 0, kv::core::OpenUpdateTime(), 0, false);  // a status refresh keeps it off
    EXPECT_FALSE(open->btDelAnketa->isEnabled());
    EXPECT_TRUE(open->popPaste->isEnabled());
    EXPECT_FALSE(open->pgcRequest->tabBar()->isVisible());  // block 0 only: no tabs
    EXPECT_FALSE(open->btSign->isEnabled());  // no signing connected yet
    EXPECT_FALSE(open->sbPrintRequest->isEnabled());  // no printouts yet

    TfmRequest* signedW = openWindow("R00000000002");
    EXPECT_TRUE(HasFlag(signedW->Status(), rsSigned));
    EXPECT_FALSE(signedW->btAddAnketa->isEnabled());
    EXPECT_FALSE(signedW->btDelAnketa->isEnabled());
    EXPECT_FALSE(signedW->btZmin->isEnabled());
    EXPECT_FALSE(signedW->popPaste->isEnabled());
    EXPECT_EQ(signedW->btZminAnketa->text(), QStringLiteral("Проглянути анкету"));  // after a status refresh
    RefreshAllRequestCont("R00000000002", nullptr);
    EXPECT_EQ(signedW->btZminAnketa->text(), QStringLiteral("Переглянути анкету"));  // after a list change
    EXPECT_TRUE(signedW->popCopy->isEnabled());
    QMimeData other;
    other.setData(kAnketaGridMime, "R00000000001");
    EXPECT_FALSE(signedW->AcceptsDrag(&other));

    TfmRequest* cancelled = openWindow("R00000000003");
    EXPECT_TRUE(HasFlag(cancelled->Status(), rsCancelled));
    EXPECT_FALSE(cancelled->btAddAnketa->isEnabled());
    EXPECT_FALSE(cancelled->popPaste->isEnabled());
    EXPECT_TRUE(cancelled->pgcRequest->tabBar()->isVisible());
    EXPECT_FALSE(cancelled->popCopy->isEnabled());  // empty list

    // A request that disappears closes its window at the next count refresh.
    dm.dbKVELOR.exec("delete from Request where Request_id='R00000000001'");
    RefreshAllRequestCount(-1, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(open->isVisible());
}

namespace {
// Answers like the fixture and, while the notice is up, takes the focus from the first-name box
// as a real message box does.
QWidget* g_nameBox = nullptr;
QMessageBox::StandardButton answerTakingFocus(kv::sys::MsgKind kind, const QString& text) {
    if (g_nameBox) {
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(g_nameBox, &out);
        QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(g_nameBox, &tab);
    }
    return fixture::answer(kind, text);
}
} // namespace

TEST_F(WindowTest, EditorAddFollowsOkAndTheNameCheckRunsOncePerLeaving) {
    addRequestOkr("R00000000001", 2);
    TfmRequest* w = openWindow("R00000000001");
    inEditor([&](TfmAnketa& e) {
        EXPECT_FALSE(e.btOk->isEnabled());
        EXPECT_FALSE(e.btAdd->isEnabled());  // an empty editor has nothing to add
        e.LnEdit->setEditText("Петренко");
        e.fnEdit->setEditText("Оля");
        EXPECT_TRUE(e.btOk->isEnabled());
        EXPECT_TRUE(e.btAdd->isEnabled());
        e.cbSex->setCurrentIndex(0);
        const QString notice = QStringLiteral("Такого імені в базі не існує.");
        struct Case { Qt::FocusReason reason; QWidget* box; int notices; };
        for (const Case& c : {Case{Qt::PopupFocusReason, e.fnEdit, 0}, Case{Qt::PopupFocusReason, e.cbSex, 0},
                              Case{Qt::ActiveWindowFocusReason, e.fnEdit, 0}, Case{Qt::TabFocusReason, e.fnEdit, 1},
                              Case{Qt::MouseFocusReason, e.cbSex, 1}}) {
            fixture::asked.clear();
            g_nameBox = c.box;
            kv::sys::setMessageHook(answerTakingFocus);
            QFocusEvent out(QEvent::FocusOut, c.reason);
            QApplication::sendEvent(c.box, &out);
            g_nameBox = nullptr;
            kv::sys::setMessageHook(fixture::answer);
            EXPECT_EQ(fixture::asked.count(notice), c.notices) << int(c.reason);
        }
    });
    QTest::mouseClick(w->btAddAnketa, Qt::LeftButton);
}

TEST_F(WindowTest, ViewerPhotoNonDataOnAnEmptyListAndThePhotoEditorsName) {
    addRequestOkr("R00000000001", 11);
    addPerson("R00000000001", "A00000000001", QString("Бойко") + QChar(8) + "Іван" + QChar(8) + "Петрович", "3",
              samplePhoto(Qt::darkBlue));
    auto& h = requestWindowHooks();
    const RequestWindowHooks saved = h;
    QSize viewed;
    QStringList reports;
    QString editorName;
    h.viewPhoto = [&](QWidget*, const QImage& picture) { viewed = picture.size(); };
    h.nonDataOptions = [](QWidget*) { return true; };
    h.nonDataReport = [&](QWidget*, const QString& requestId) { reports << requestId; };
    h.editPhoto = [&](QWidget*, const QString& name, const QByteArray&) -> std::optional<QByteArray> {
        editorName = name;
        return std::nullopt;
    };
    TfmRequest* w = openWindow("R00000000001");
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(0, 0));
    QApplication::processEvents();
    ASSERT_TRUE(w->imgPhoto->isVisible());
    QTest::mouseDClick(w->imgPhoto, Qt::LeftButton);
    EXPECT_EQ(viewed, QSize(192, 240));  // the stored photo, not the thumbnail

    inEditor([&](TfmAnketa& e) { QTest::mouseClick(e.btPhotoLoad, Qt::LeftButton); });
    QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
    EXPECT_EQ(editorName, "Бойко Іван Петрович");  // the editor adds its own caption before it

    dm.dbKVELOR.exec("delete from Anketa");
    RefreshAllRequestCont("R00000000001", nullptr);
    ASSERT_EQ(w->AnketaList().rowCount(), 0);
    w->sbNonData->click();
    EXPECT_EQ(reports, QStringList{"R00000000001"});
    h = saved;
}

TEST_F(WindowTest, LargeGridReadsOnlyTheShownPhoto) {
    addRequestOkr("R00000000001", 11);
    const QByteArray photo = samplePhoto(Qt::darkRed);
    {
        kv::db::Transaction tx(dm.dbKVELOR);
        kv::db::RowWriter writer(dm.dbKVELOR, "Anketa",
                                 {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "Sex", "Dp_class", "Photo", "History"});
        for (int i = 0; i < 5000; ++i)
            writer.write({"R00000000001", 0, open(), QStringLiteral("A%1").arg(i, 11, 10, QLatin1Char('0')), "0",
                          QStringLiteral("Особа%1").arg(i, 5, 10, QLatin1Char('0')) + QChar(8) + "Іван" + QChar(8), "0", "3",
                          photo, "0"});
        tx.commit();
    }
    const qint64 before = AnketaPhotoReads();
    TfmRequest* w = openWindow("R00000000001");
    ASSERT_EQ(w->AnketaList().rowCount(), 5000);
    w->rxdbgAnketa->scrollToBottom();
    QApplication::processEvents();
    w->rxdbgAnketa->verticalScrollBar()->setValue(2500);
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i) w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(4000 + i, 0));
    QApplication::processEvents();
    EXPECT_LE(AnketaPhotoReads() - before, 8);  // the current row's, not 5,000
    EXPECT_FALSE(w->imgPhoto->pixmap().isNull());
}

TEST_F(WindowTest, Screenshots) {
    addRequestOkr("R00000000001", 11);
    const QColor colours[] = {Qt::darkBlue, Qt::darkGreen, Qt::darkRed, Qt::darkCyan};
    const char* names[] = {"Бондаренко\bОлена\bІванівна", "Коваленко\bАндрій\bПетрович", "Мельник\bОстап\bСергійович",
                           "Шевченко\bМарія\bОлегівна"};
    for (int i = 0; i < 4; ++i)
        addPerson("R00000000001", QStringLiteral("A0000000000%1").arg(i), QString::fromUtf8(names[i]).replace('\b', QChar(8)),
                  i % 2 ? "4" : "3", samplePhoto(colours[i]), 0, open(), "0", "KA", QStringLiteral("10203%1").arg(i));
    TfmRequest* w = openWindow("R00000000001");
    w->resize(1100, 700);
    QApplication::processEvents();
    ASSERT_TRUE(w->grab().save(outputDir() + "/request_window.png"));
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(0, 0));
    inEditor([&](TfmAnketa& e) {
        e.resize(e.sizeHint());
        QApplication::processEvents();
        EXPECT_TRUE(e.grab().save(outputDir() + "/anketa_editor_id_card.png"));
    });
    QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
}

TEST_F(WindowTest, NotesKeepTheirCrLfLines) {
    // ID cards show the notes; each stored value opens unmarked, and a change elsewhere keeps the notes' bytes.
    const QString cases[] = {"a", "a\r\nb", "a\r\nb\r\nc"};
    int n = 0;
    for (const QString& notes : cases) {
        const QString id = QStringLiteral("R0000000000%1").arg(++n);
        const QString person = QStringLiteral("A0000000000%1").arg(n);
        addRequestOkr(id, 11);
        addPerson(id, person, QString("Коваль") + QChar(8) + "Іван" + QChar(8), "3");
        ASSERT_EQ(dm.tblAnketa.update({{"HostelNumber", notes}}, {"Anketa_id"}, {person}), 1);
        TfmRequest* w = openWindow(id);
        ASSERT_EQ(w->AnketaList().rowCount(), 1);
        w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(0, 0));
        inEditor([&](TfmAnketa& e) {
            EXPECT_FALSE(e.lblNotes->text().startsWith("* ")) << notes.toStdString();
            EXPECT_FALSE(e.btOk->isEnabled()) << notes.toStdString();
            e.edIpn->setText("3012345678");
            QTest::mouseClick(e.btOk, Qt::LeftButton);
        });
        QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
        const QSqlRecord r = only(id);
        EXPECT_EQ(r.value("Ipn").toString(), "3012345678");
        EXPECT_EQ(r.value("HostelNumber").toString(), notes);
    }
    // Typed lines are stored with CR LF.
    addRequestOkr("R00000000009", 11);
    addPerson("R00000000009", "A00000000009", QString("Коваль") + QChar(8) + "Іван" + QChar(8), "3");
    TfmRequest* w = openWindow("R00000000009");
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(0, 0));
    inEditor([&](TfmAnketa& e) {
        e.memNotes->setFocus();
        QTest::keyClicks(e.memNotes, "x");
        QTest::keyClick(e.memNotes, Qt::Key_Return);
        QTest::keyClicks(e.memNotes, "y");
        EXPECT_TRUE(e.lblNotes->text().startsWith("* "));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
    });
    QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
    EXPECT_EQ(only("R00000000009").value("HostelNumber").toString(), "x\r\ny");
}

// The editor's JPEG is what is stored: the cut picture encoded once, never decoded and encoded again.
TEST_F(WindowTest, NewPhotoIsStoredAsTheEditorEncodedIt) {
    const QByteArray cut = samplePhoto(Qt::darkRed);
    auto& hooks = requestWindowHooks();
    const auto saved = hooks.editPhoto;
    QByteArray offered = "unset";
    hooks.editPhoto = [&](QWidget*, const QString&, const QByteArray& current) -> std::optional<QByteArray> {
        offered = current;
        return cut;
    };
    addRequestOkr("R00000000001", 2);
    addPerson("R00000000001", "A00000000001", QString("Коваль") + QChar(8) + "Іван" + QChar(8));
    TfmRequest* w = openWindow("R00000000001");
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(0, 0));
    inEditor([&](TfmAnketa& e) {
        ASSERT_TRUE(e.btPhotoLoad->isEnabled());
        QTest::mouseClick(e.btPhotoLoad, Qt::LeftButton);
        EXPECT_TRUE(e.gbPhoto->title().startsWith("* "));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
    });
    QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
    hooks.editPhoto = saved;
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(only("R00000000001").value("Photo").toByteArray(), cut);
}

// The popup belongs to the form and to the grid (from the keyboard); a right press on the grid
// opens the drag menu alone. The popup keeps its own captions, and the block grid its columns.
TEST_F(WindowTest, PopupMenusAndBlockColumns) {
    addRequestOkr("R00000000001", 2, 0, ts("2024-01-10 10:00:00"), {}, "0", "1");
    addRequestOkr("R00000000001", 2, 1, open(), {}, "1", "0");
    addPerson("R00000000001", "A00000000001", QString("Коваль") + QChar(8) + "Іван" + QChar(8), "0", {}, 1, open());
    TfmRequest* w = openWindow("R00000000001");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto closeMenus = [&] {
        w->pmDrag->hide();
        w->pmRequestOper->hide();
    };
    QWidget* grid = w->rxdbgAnketa->viewport();
    QTest::mousePress(grid, Qt::RightButton, {}, QPoint(20, 10));
    QTest::mouseRelease(grid, Qt::RightButton, {}, QPoint(20, 10));
    QContextMenuEvent afterPress(QContextMenuEvent::Mouse, QPoint(20, 10), grid->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(grid, &afterPress);  // what the platform sends with the right press
    EXPECT_TRUE(w->pmDrag->isVisible());
    EXPECT_FALSE(w->pmRequestOper->isVisible());
    closeMenus();
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(5, 5));
    QApplication::sendEvent(w->rxdbgAnketa, &fromKeyboard);
    EXPECT_TRUE(w->pmRequestOper->isVisible());
    EXPECT_FALSE(w->pmDrag->isVisible());
    closeMenus();
    QContextMenuEvent onForm(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &onForm);
    EXPECT_TRUE(w->pmRequestOper->isVisible());
    EXPECT_EQ(w->miDelRequest->text(), QStringLiteral("Вилучити заявку"));
    EXPECT_EQ(w->btDel->text(), QStringLiteral("Скасувати заявку"));
    closeMenus();
    QStringList blockColumns;
    for (int c = 0; c < w->rxdbgBlock->model()->columnCount(); ++c)
        blockColumns << w->rxdbgBlock->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_FALSE(blockColumns.contains(QStringLiteral("Операція"))) << blockColumns.join(", ").toStdString();
}

// An empty stored distinction shows item 0, which differs from it: marked, and OK stores "0".
// The birthday has its drop-down calendar.
TEST_F(WindowTest, EmptyDistinctionAndTheBirthdayCalendar) {
    addRequestOkr("R00000000001", 2);
    addPerson("R00000000001", "A00000000001", QString("Коваль") + QChar(8) + "Іван" + QChar(8), "");
    ASSERT_EQ(dm.tblAnketa.update({{"Dp_class", QVariant()}}, {"Anketa_id"}, {"A00000000001"}), 1);
    TfmRequest* w = openWindow("R00000000001");
    w->rxdbgAnketa->setCurrentIndex(w->rxdbgAnketa->model()->index(0, 0));
    inEditor([&](TfmAnketa& e) {
        EXPECT_EQ(e.cbDpClass->currentIndex(), 0);
        EXPECT_TRUE(e.gbDpClass->title().startsWith("* "));
        EXPECT_TRUE(e.btOk->isEnabled());
        ASSERT_TRUE(e.btBirthdayCalendar->isEnabled());
        QMenu* menu = e.btBirthdayCalendar->menu();
        ASSERT_NE(menu, nullptr);
        auto* calendar = menu->findChild<QCalendarWidget*>();
        ASSERT_NE(calendar, nullptr);
        emit menu->aboutToShow();
        EXPECT_EQ(calendar->selectedDate(), QDate(2006, 3, 14));  // opens on the edit's date
        emit calendar->clicked(QDate(2006, 4, 2));
        EXPECT_EQ(e.edBirthday->text(), "02.04.2006");
        EXPECT_TRUE(e.gbBirthday->title().startsWith("* "));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
    });
    QTest::mouseClick(w->btZminAnketa, Qt::LeftButton);
    const QSqlRecord r = only("R00000000001");
    EXPECT_EQ(r.value("Dp_class").toString(), "0");
    EXPECT_EQ(r.value("Birthday").toDate(), QDate(2006, 4, 2));
}
