#include "core/comboboxa.h"
#include "core/dialogs.h"
#include "core/formbases.h"
#include "core/mytypes.h"
#include "core/preferences.h"

#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/system/versioninfo.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kv::core;

namespace {
QStringList g_messages;
QMessageBox::StandardButton recordMessage(kv::sys::MsgKind, const QString& text) {
    g_messages << text;
    return QMessageBox::Ok;
}
// Types text of any alphabet, one key event a character (QTest's own helper knows ASCII only).
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}
// Runs `act` on the modal dialog once it is shown.
void whenModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        act(w);
    });
}
} // namespace

TEST(PasswordDialog, TypedTwiceWhenAPackageIsFormed) {
    kv::sys::setMessageHook(recordMessage);
    g_messages.clear();
    PasswordText = "left over";
    TfrmPassword d(2);
    EXPECT_TRUE(PasswordText.isEmpty());
    EXPECT_TRUE(d.txtConfirm->isVisibleTo(&d));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Пароль для шифрування/дешифрування"));
    EXPECT_EQ(d.txtPassword->echoMode(), QLineEdit::Password);
    d.show();
    EXPECT_FALSE(d.buttonOk->isEnabled());
    typeText(d.txtPassword, QStringLiteral("секрет"));
    EXPECT_FALSE(d.buttonOk->isEnabled());
    typeText(d.txtConfirm, QStringLiteral("секрат"));
    EXPECT_TRUE(d.buttonOk->isEnabled());
    QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    EXPECT_EQ(g_messages, QStringList{"Невірно введено пароль."});
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.txtPassword->text().isEmpty());
    EXPECT_TRUE(d.txtConfirm->text().isEmpty());
    EXPECT_FALSE(d.buttonOk->isEnabled());
    EXPECT_TRUE(PasswordText.isEmpty());
    typeText(d.txtPassword, QStringLiteral(" пароль "));
    typeText(d.txtConfirm, QStringLiteral(" пароль "));
    QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(PasswordText, QStringLiteral(" пароль "));  // as typed
    EXPECT_EQ(TakePasswordText(), QStringLiteral(" пароль "));
    EXPECT_TRUE(PasswordText.isEmpty());
    kv::sys::setMessageHook(nullptr);
}

TEST(PasswordDialog, TypedOnceWhenAPackageIsOpened) {
    whenModal([](QWidget* w) {
        auto* d = qobject_cast<TfrmPassword*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->txtConfirm->isVisible());
        EXPECT_FALSE(d->labelConfirm->isVisible());
        typeText(d->txtPassword, QStringLiteral("abc"));
        EXPECT_TRUE(d->buttonOk->isEnabled());
        QTest::mouseClick(d->buttonOk, Qt::LeftButton);
    });
    EXPECT_EQ(ShowPasswordDialog(1), QDialog::Accepted);
    EXPECT_EQ(TakePasswordText(), QStringLiteral("abc"));
    whenModal([](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("buttonCancel"), Qt::LeftButton); });
    EXPECT_EQ(ShowPasswordDialog(1), QDialog::Rejected);
    EXPECT_TRUE(PasswordText.isEmpty());
}

TEST(QuestionBox, ButtonsKindsAndResults) {
    struct Case { const char* button; QuestionResult result; };
    for (const Case& c : {Case{"cmdOk", QuestionResult::OK}, Case{"cmdNo", QuestionResult::No},
                          Case{"cmdCancel", QuestionResult::Cancel}}) {
        whenModal([&c](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Попередження"));
            EXPECT_EQ(w->findChild<QPushButton*>("cmdOk")->text(), QStringLiteral("&Так"));
            EXPECT_EQ(w->findChild<QPushButton*>("cmdNo")->text(), QStringLiteral("&Ні"));
            EXPECT_EQ(w->findChild<QPushButton*>("cmdCancel")->text(), QStringLiteral("&Відмова"));
            EXPECT_TRUE(w->findChild<QLabel*>("imWarning")->isVisible());
            EXPECT_FALSE(w->findChild<QLabel*>("imError")->isVisible());
            QTest::mouseClick(w->findChild<QPushButton*>(c.button), Qt::LeftButton);
        });
        EXPECT_EQ(ShowQuestion("Зберегти зміни?", QuestionKind::Warning, qbOK | qbNo | qbCancel), c.result);
    }
    TfrmQuestion onlyYes("?", QuestionKind::Other, qbYes);
    EXPECT_EQ(onlyYes.windowTitle(), QStringLiteral("Питання"));
    EXPECT_FALSE(onlyYes.cmdOk->isVisibleTo(&onlyYes));
    EXPECT_FALSE(onlyYes.cmdNo->isVisibleTo(&onlyYes));
    EXPECT_FALSE(onlyYes.cmdCancel->isVisibleTo(&onlyYes));
    EXPECT_EQ(TfrmQuestion("?", QuestionKind::Confirmation, qbOK).windowTitle(), QStringLiteral("Підтвердження"));
}

TEST(VersionInfo, FourNumbers) {
    kv::sys::TFileVersionInfo v;
    kv::sys::ParseFileVersion("2.0.6.1", v);
    EXPECT_EQ(std::tuple(v.Major, v.Minor, v.Release, v.Build), std::tuple(2, 0, 6, 1));
    kv::sys::ParseFileVersion("2.0.10.1", v);
    EXPECT_EQ(v.Release, 10);
    EXPECT_THROW(kv::sys::ParseFileVersion("2.0.x.1", v), kv::KvError);
    EXPECT_THROW(kv::sys::ParseFileVersion("2.0.1", v), kv::KvError);
}

TEST(ComboBoxA, CompletesTheTypedBeginning) {
    TComboBoxA cb;
    cb.addItems({"Олександр", "Оксана", "Ольга"});
    cb.setCurrentIndex(-1);
    cb.lineEdit()->clear();
    cb.LastSelStart = 0;
    cb.show();
    typeText(cb.lineEdit(), QStringLiteral("ок"));
    EXPECT_EQ(cb.currentText(), QStringLiteral("Оксана"));  // in the item's own case
    EXPECT_EQ(cb.lineEdit()->selectedText(), QStringLiteral("сана"));
    EXPECT_EQ(cb.LastSelStart, 2);
    QTest::keyClick(cb.lineEdit(), Qt::Key_Backspace);  // removes the proposal, no new one
    EXPECT_EQ(cb.currentText(), QStringLiteral("Ок"));  // the completion took the item's case
    EXPECT_FALSE(cb.lineEdit()->hasSelectedText());
    typeText(cb.lineEdit(), QStringLiteral("с"));
    EXPECT_EQ(cb.currentText(), QStringLiteral("Оксана"));
    EXPECT_EQ(cb.lineEdit()->selectedText(), QStringLiteral("ана"));
    typeText(cb.lineEdit(), QStringLiteral("x"));  // replaces the proposal; nothing starts with it
    EXPECT_EQ(cb.currentText(), QStringLiteral("Оксx"));
}

TEST(ComboBoxA, TheFirstLetterCompletesFromItemsFilledForIt) {
    TComboBoxA cb;
    cb.show();
    // The owner fills the items of the typed first letter, as the questionnaire editor does.
    QObject::connect(&cb, &TComboBoxA::aboutToComplete, &cb, [&cb] {
        if (cb.count() == 0 && !cb.currentText().isEmpty()) {
            const QSignalBlocker quiet(&cb);
            const QString text = cb.currentText();
            cb.addItems({"Петро", "Павло"});
            cb.setCurrentIndex(-1);
            cb.setEditText(text);
        }
    });
    typeText(cb.lineEdit(), QStringLiteral("п"));
    EXPECT_EQ(cb.currentText(), QStringLiteral("Петро"));
    EXPECT_EQ(cb.lineEdit()->selectedText(), QStringLiteral("етро"));

    // A text set by the program, then selected whole and typed over: one letter completes.
    cb.setEditText(QStringLiteral("Павло"));
    cb.lineEdit()->selectAll();
    typeText(cb.lineEdit(), QStringLiteral("п"));
    EXPECT_EQ(cb.currentText(), QStringLiteral("Петро"));
}

TEST(MessageBoxes, ButtonTextsAndLineBreaks) {
    QMessageBox box(QMessageBox::Warning, "", "",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::NoToAll | QMessageBox::YesToAll);
    kv::sys::setButtonTexts(box);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Так"));  // Alt+Т, not Alt+А
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Ні"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("&Відмова"));
    QStringList accelerators;
    for (QAbstractButton* b : box.buttons()) accelerators << b->text().mid(b->text().indexOf('&') + 1, 1).toLower();
    accelerators.removeDuplicates();
    EXPECT_EQ(accelerators.size(), 5);

    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"a\n\rb", "a\nb"}, Case{"a\r\nb", "a\nb"}, Case{"a\rb", "a\nb"},
                          Case{"a\n\r\n\rb", "a\n\nb"}, Case{"a\n\nb", "a\n\nb"}})
        EXPECT_EQ(kv::sys::boxText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(TfrmQuestion("Анкету пошкоджено.\n\rВилучити ?", QuestionKind::Warning, qbOK).lblText->text(),
              QStringLiteral("Анкету пошкоджено.\nВилучити ?"));
}

TEST(ComboBoxA, NoCompletionWhileTheListIsOpenAndFirstCaps) {
    TComboBoxA cb;
    cb.addItems({"Петрович"});
    cb.show();
    cb.lineEdit()->clear();
    cb.LastSelStart = 0;
    cb.showPopup();
    typeText(cb.lineEdit(), QStringLiteral("пе"));
    EXPECT_EQ(cb.lineEdit()->text(), QStringLiteral("пе"));
    cb.hidePopup();

    TComboBoxA caps;
    caps.FirstCaps = true;
    caps.show();
    typeText(caps.lineEdit(), QStringLiteral("ґанна"));
    EXPECT_EQ(caps.lineEdit()->text(), QStringLiteral("Ґанна"));
    EXPECT_EQ(caps.lineEdit()->cursorPosition(), 5);
}

TEST(FormBases, FooterModes) {
    struct Case { int mode; const char* save; bool saveShown; const char* cancel; bool zeroShown; };
    const Case cases[] = {
        {0, "Поновити", true, "Повернутися", false}, {1, "Зберегти", true, "Відмінити", false},
        {2, "Вибрати", true, "Повернутися", true},   {3, nullptr, false, "Повернутися", false},
        {4, "Експортувати", true, "Повернутися", false}};
    TfrmTemplatePBOk form;
    EXPECT_EQ(form.ButtonsMode(), 1);
    for (const auto& c : cases) {
        form.SetButtonsMode(c.mode);
        EXPECT_EQ(form.ButtonsMode(), c.mode);
        if (c.save) EXPECT_EQ(form.bbtnSave->text(), QString::fromUtf8(c.save));
        EXPECT_EQ(form.bbtnSave->isVisibleTo(&form), c.saveShown) << c.mode;
        EXPECT_EQ(form.bbtnSave->isEnabled(), c.saveShown) << c.mode;
        EXPECT_EQ(form.bbtnCancel->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(form.bbtnSelectZero->isVisibleTo(&form), c.zeroShown) << c.mode;
    }
    EXPECT_EQ(form.bbtnSelectZero->text(), QStringLiteral("Вибрати пусте"));
    // "Поновити" has no result: the form stays open and the descendant is told.
    form.SetButtonsMode(0);
    form.show();
    int saves = 0;
    QObject::connect(&form, &TfrmTemplatePBOk::saveClicked, [&] { ++saves; });
    QTest::mouseClick(form.bbtnSave, Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(form.isVisible());
    form.SetMode(7);
    EXPECT_EQ(form.Mode, 7);
}

TEST(Preferences, SavesTheFieldOr50) {
    struct Case { const char* typed; bool save; int want; };
    const Case cases[] = {{"33", true, 33}, {"", true, 50}, {"ab", true, 50}, {"33", false, 20}};
    for (const auto& c : cases) {
        Preference.TitleHeight = 20;
        TfrmPreferences d;
        EXPECT_EQ(d.edtTitleHeight->text(), "20");
        EXPECT_EQ(d.bbtnSave->text(), QStringLiteral("Зберегти"));
        EXPECT_EQ(d.bbtnCancel->text(), QStringLiteral("Відмінити"));
        // Active, so the focus leaves the field when "Зберегти" is clicked.
        d.show();
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        auto* edit = d.edtTitleHeight;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        typeText(edit, QString::fromUtf8(c.typed));
        QTest::mouseClick(c.save ? d.bbtnSave : d.bbtnCancel, Qt::LeftButton);
        EXPECT_EQ(Preference.TitleHeight, c.want) << c.typed;
        EXPECT_EQ(d.result(), c.save ? QDialog::Accepted : QDialog::Rejected);
    }
    Preference.TitleHeight = 50;
}

TEST(ProgressWindows, StopFlagsAndLayout) {
    TfrmProgressBars bars;
    EXPECT_TRUE(bars.Proceed);
    EXPECT_TRUE(bars.SingleBar);
    EXPECT_TRUE(bars.CancelShown);
    EXPECT_EQ(bars.width(), 357);
    EXPECT_EQ(bars.btnCancel->text(), QStringLiteral("Прервать"));
    const int both = bars.height();
    bars.SetCancelShown(false);
    const int single = bars.height();
    bars.SetSingleBar(false);
    EXPECT_GT(bars.height(), single);
    EXPECT_LT(single, both);
    bars.SetCancelShown(true);
    bars.show();
    QTest::mouseClick(bars.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(bars.Proceed);

    TfrmSplash splash;
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Прогрес"));
    for (bool cancel : {false, true}) {
        splash.SetCancelShown(cancel);
        EXPECT_EQ(splash.minimumSize(), splash.maximumSize()) << cancel;  // fixed size
    }
    splash.SetCancelShown(false);
    EXPECT_FALSE(splash.StopRequested);
    splash.show();
    const int narrow = splash.progresRequest->parentWidget()->width();
    EXPECT_EQ(splash.pos(), QPoint(20, 108));
    splash.SetCancelShown(true);
    EXPECT_LT(splash.progresRequest->parentWidget()->width(), narrow);
    QTest::mouseClick(splash.buttonCancel, Qt::LeftButton);
    EXPECT_TRUE(splash.StopRequested);
}

TEST(AboutBox, ShowsTheVersionBlock) {
    whenModal([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Про програму"));
        EXPECT_EQ(w->findChild<QLabel*>("lblVersion")->text(), QStringLiteral("Версия 2.1.0.0"));
        EXPECT_EQ(w->findChild<QLabel*>("lblProductName")->text(), QStringLiteral("KVELOR"));
        EXPECT_EQ(w->findChild<QLabel*>("lblEmail")->text(), QStringLiteral("support@example.org"));
        QTest::mouseClick(w->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
    });
    ShowAbout("support@example.org");
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
