/*
 * Gives each report test its own database in a temporary folder and lets it fill in only the rows
 * it needs. StatsDbTest opens the data module there, creates the tables and routes messages to
 * record(), which stores them in the shared list `shown` and answers at once. The row writers
 * insert directly into the tables, with defaults that make a current, uncancelled row of block 0.
 * A derived fixture has to call SetUp of this class before writing rows and its TearDown last.
 * Helpers for modal windows and output pictures, and printers for Qt strings, complete it.
 */
#pragma once
// A data module on a fresh database with the tables the reports read, a message hook that records
// what would be shown, and writers of institution, request and questionnaire rows.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace stats_fixture {

struct Shown {
    kv::sys::MsgKind kind;
    QString text;
};
// Inline, so all test files linked into one program share this list; SetUp empties it, and a test
// sees only its own messages.
inline QList<Shown> shown;
// Returning OK without opening a box keeps a message from blocking an unattended run.
inline QMessageBox::StandardButton record(kv::sys::MsgKind kind, const QString& text) {
    shown.append({kind, text});
    return QMessageBox::Ok;
}

inline QString pib(const char* surname, const char* name) {
    return QString::fromUtf8(surname) + kv::core::PibSeparator + QString::fromUtf8(name);
}

// Runs `run` and tells whether it opened a modal window (which is closed at once).
inline bool opensModal(const std::function<void()>& run) {
    bool opened = false;
    // Fires inside the event loop of a modal window if `run` opens one. Otherwise processEvents
    // below lets it fire before this function returns, as it refers to the local `opened`.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            opened = true;
            w->close();
        }
    });
    run();
    QApplication::processEvents();
    return opened;
}

// Lies in the build tree, so the pictures remain after the run, unlike the contents of `home`.
inline QString outputDir() {
    const QString dir = QStringLiteral(KV_BUILD_DIR) + QStringLiteral("/tests/output");
    QDir().mkpath(dir);
    return dir;
}

} // namespace stats_fixture

class StatsDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        const QString data = home.filePath(QStringLiteral("DATA"));
        QDir().mkpath(data);
        dm.Open(data);
        for (const auto& t : kv::core::schema::Tables()) dm.CreateTableIfMissing(t.component);
        kv::sys::setMessageHook(stats_fixture::record);
        stats_fixture::shown.clear();
    }
    // The hook is global; without this, later tests of other fixtures would have their messages
    // recorded too.
    void TearDown() override { kv::sys::setMessageHook(nullptr); }

    // An empty district is stored as NULL, not as an empty string. Calling this twice with one id
    // and different `date` and `history` builds the history of an institution.
    void school(int id, const QString& name, int type, const QString& region, const QString& district,
                const QString& history = QStringLiteral("0"), const QDate& date = QDate(2003, 1, 1)) {
        dm.tblSchool.insert({{"School_id", id}, {"School_date", date}, {"Nname", name}, {"Type", type},
                             {"Region_id", region}, {"District_id", district.isEmpty() ? QVariant() : QVariant(district)},
                             {"History", history}});
    }
    // Calls with the same id and another `updateId` add further blocks of one request. Empty
    // faculty and group become NULL.
    void request(const QString& id, int schoolId, int okr, const QDate& certificated, int updateId = 0,
                 const QString& oper = QStringLiteral("0"), const QString& history = QStringLiteral("0"),
                 const QString& faculty = {}, const QString& group = {}) {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", updateId}, {"Update_time", blockTime(updateId)},
                              {"School_id", schoolId}, {"Oper", oper}, {"Okr", okr}, {"Certificated", certificated},
                              {"Faculty_id", faculty.isEmpty() ? QVariant() : QVariant(faculty)},
                              {"Group_name", group.isEmpty() ? QVariant() : QVariant(group)}, {"History", history}});
    }
    // `count` questionnaires of one class and payment.
    void persons(const QString& requestId, int count, const QString& dp, const QString& payment = QStringLiteral("0"),
                 int updateId = 0, const QString& oper = QStringLiteral("0"), const QString& history = QStringLiteral("0")) {
        // The number is raised in the Anketa_id entry and used again for Pib; braced lists are
        // evaluated left to right, so both match: the first is A00000000001 with "Особа 1".
        for (int i = 0; i < count; ++i)
            dm.tblAnketa.insert({{"Request_id", requestId}, {"Update_id", updateId}, {"Update_time", blockTime(updateId)},
                                 {"Anketa_id", QStringLiteral("A%1").arg(++anketaNo_, 11, 10, QLatin1Char('0'))},
                                 {"Oper", oper}, {"Pib", QStringLiteral("Особа %1").arg(anketaNo_)}, {"Sex", "0"},
                                 {"Dp_class", dp}, {"Payment", payment}, {"History", history}});
    }
    void okrDictionary() {
        for (int okr = 1; okr <= 15; ++okr)
            dm.tblOkr.insert({{"Okr_id", okr}, {"Okr_name", QStringLiteral("Документ %1").arg(okr)},
                              {"Short_name", QStringLiteral("Д%1").arg(okr)}});
    }
    // Each block is one day later than the one before: block 0 is 10.01.2004 10:00, block 1 is
    // 11.01.2004 10:00.
    static QDateTime blockTime(int updateId) { return QDateTime(QDate(2004, 1, 10).addDays(updateId), QTime(10, 0)); }

    // Declared before `dm`, so it is destroyed after it and the folder is removed only once the
    // data module is gone.
    QTemporaryDir home;
    kv::core::TdmData dm;

private:
    // Runs on across calls, so questionnaires of different requests never share an id within a
    // test.
    int anketaNo_ = 0;
};

// GoogleTest finds PrintTo through the namespace of the argument type, so these must stand in Qt's
// own, which these macros open if Qt was built with one. They make failed comparisons show
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join("\", \"").toStdString() << '}'; }
QT_END_NAMESPACE
