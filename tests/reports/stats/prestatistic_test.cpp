// The period dialog: its default period, its captions by node kind and when OK may be pressed.

#include "reports/stats/PreStatistic.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kv::reports::stats;

namespace {

// The period starts on the latest 1 September that is not after today and ends on the same day a
// year later. So 31.08.2003 still gives 01.09.2002 to 01.09.2003, and one day later both ends move
// on by a year. The dates around New Year must not move it: 31.12.2003 and 01.01.2004 give the
// same period.
TEST(PreStatistic, DefaultPeriodTurnsOnTheFirstOfSeptember) {
    const struct {
        QDate today, from, to;
    } cases[] = {
        {QDate(2003, 8, 31), QDate(2002, 9, 1), QDate(2003, 9, 1)},
        {QDate(2003, 9, 1), QDate(2003, 9, 1), QDate(2004, 9, 1)},
        {QDate(2004, 1, 1), QDate(2003, 9, 1), QDate(2004, 9, 1)},
        {QDate(2003, 12, 31), QDate(2003, 9, 1), QDate(2004, 9, 1)},
    };
    for (const auto& c : cases) {
        // Today is passed in, so the expected dates do not depend on the clock of the machine that
        // runs the test.
        TfrmPreStatistic form(nullptr, c.today);
        EXPECT_EQ(form.dateFrom->date(), c.from) << c.today.toString().toStdString();
        EXPECT_EQ(form.dateTo->date(), c.to) << c.today.toString().toStdString();
    }
}

// The institutions node and the region node share one set of captions and the district has its
// own. Kind 7 stands for a kind without captions and must leave the three labels empty.
TEST(PreStatistic, CaptionsFollowTheNodeKind) {
    const struct {
        int kind;
        const char *managment, *major, *boohg;
    } cases[] = {
        {kNodeInstitutions, "Назва обласного управління освіти і науки:", "Начальник обласного управління освіти і науки",
         "Головний бухгалтер обласного управління освіти і науки"},
        {kNodeRegion, "Назва обласного управління освіти і науки:", "Начальник обласного управління освіти і науки",
         "Головний бухгалтер обласного управління освіти і науки"},
        {kNodeDistrict, "Назва районного (міського) відділу освіти і науки:",
         "Начальник районого (міського) відділу освіти і науки",
         "Головний бухгалтер районого (міського) відділу освіти і науки"},
        {7, "", "", ""},
    };
    for (const auto& c : cases) {
        // A new form for each kind, so a caption left by the previous case cannot satisfy the
        // check.
        TfrmPreStatistic form;
        AdaptPreStatistic(form, c.kind);
        EXPECT_EQ(form.labelManagment->text(), QString::fromUtf8(c.managment)) << c.kind;
        EXPECT_EQ(form.labelMajor->text(), QString::fromUtf8(c.major)) << c.kind;
        EXPECT_EQ(form.labelBoohg->text(), QString::fromUtf8(c.boohg)) << c.kind;
        EXPECT_FALSE(form.buttonOk->isEnabled()) << c.kind;
    }
}

TEST(PreStatistic, InstitutionAsksOnlyThePeriod) {
    TfrmPreStatistic form;
    // ShowPreStatistic blocks until the dialog closes, so the checks are queued beforehand and run
    // inside its event loop. The click on OK at the end is what lets the call return.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.height(), 110);
        // OK is enabled although the text fields are empty: they are hidden for an institution, so
        // they must not hold the button back.
        EXPECT_TRUE(form.buttonOk->isEnabled());
        for (QWidget* w : std::initializer_list<QWidget*>{form.txtManagment, form.txtMajor, form.txtBoohg, form.txtResp,
                                                          form.txtPhone, form.labelManagment, form.labelPhone})
            EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(form.dateFrom->isVisible());
        QTest::mouseClick(form.buttonOk, Qt::LeftButton);
    });
    EXPECT_EQ(ShowPreStatistic(form, kNodeInstitution), QDialog::Accepted);
}

TEST(PreStatistic, OkNeedsTheFourTextsAndCancelRunsNothing) {
    TfrmPreStatistic form;
    AdaptPreStatistic(form, kNodeDistrict);
    QLineEdit* required[] = {form.txtManagment, form.txtMajor, form.txtBoohg, form.txtResp};
    // The button is checked before each field is typed into, so it has to stay disabled with none,
    // one, two and three of the four texts present.
    for (QLineEdit* e : required) {
        EXPECT_FALSE(form.buttonOk->isEnabled());
        QTest::keyClicks(e, QStringLiteral("Text"));
    }
    EXPECT_TRUE(form.buttonOk->isEnabled());   // the phone is optional
    // Emptying a single required field later must disable OK again, so the rule has to be applied
    // on each change and not just once.
    form.txtMajor->clear();
    EXPECT_FALSE(form.buttonOk->isEnabled());
    form.txtMajor->setText(QStringLiteral("Петренко"));
    form.txtPhone->setText(QStringLiteral("123"));
    const PreStatisticValues v = form.values();
    EXPECT_EQ(v.major, QStringLiteral("Петренко"));
    EXPECT_EQ(v.phone, QStringLiteral("123"));
    EXPECT_EQ(v.dateTo, form.dateTo->date());

    // By now the form is filled and OK could be pressed, so the Rejected result comes from the
    // Cancel button alone.
    QTimer::singleShot(0, [&] { QTest::mouseClick(form.buttonCancel, Qt::LeftButton); });
    EXPECT_EQ(ShowPreStatistic(form, kNodeDistrict), QDialog::Rejected);
}

} // namespace

namespace {

TEST(PreStatistic, Screenshots) {
    const QString dir = QStringLiteral(KV_BUILD_DIR) + QStringLiteral("/tests/output");
    QDir().mkpath(dir);
    // One picture of the form with captions and one of the short form. They are saved for viewing
    // and compared with nothing; the test fails only if a file cannot be written.
    for (int kind : {kNodeDistrict, kNodeInstitution}) {
        TfrmPreStatistic form(nullptr, QDate(2003, 8, 31));
        AdaptPreStatistic(form, kind);
        form.show();
        EXPECT_TRUE(form.grab().save(dir + QStringLiteral("/prestatistic_kind%1.png").arg(kind)));
    }
}

} // namespace
