#pragma once
// A data module on a fresh database with every table the program creates, the speciality
// classifier, and helpers to write request, questionnaire, signature and package rows.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/system/messages.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace fixture {

// Answers every question with the next queued answer (Yes when the queue is empty) and records
// the texts.
inline QStringList asked;
inline QList<QMessageBox::StandardButton> answers;
inline QMessageBox::StandardButton answer(kv::sys::MsgKind, const QString& text) {
    asked << text;
    return answers.isEmpty() ? QMessageBox::Yes : answers.takeFirst();
}

} // namespace fixture

class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        dataDir = home.filePath("DATA");
        QDir().mkpath(dataDir);
        dm.Open(dataDir);
        for (const auto& t : kv::core::schema::Tables()) dm.CreateTableIfMissing(t.component);
        dm.dbKVELOR.createTable({"Osv_Dir", "Osv_Dir.DB", {kv::db::alpha("ID", 2), kv::db::alpha("NAME", 100)}, {}});
        dm.dbKVELOR.createTable({"Spec_Dir", "Spec_Dir.DB",
                                 {kv::db::alpha("OSV_DIR_ID", 2), kv::db::alpha("SP_D_ID", 2), kv::db::alpha("NAME", 100)}, {}});
        kv::core::CurrentNodeId = "NODE00000001";
        kv::sys::setMessageHook(fixture::answer);
        fixture::asked.clear();
        fixture::answers.clear();
        dm.tblOkr.insert({{"Okr_id", 2}, {"Okr_name", "Атестат"}, {"Short_name", "атест."}});
        dm.tblOkr.insert({{"Okr_id", 5}, {"Okr_name", "Диплом молодшого спеціаліста"}, {"Short_name", "мол.сп."}});
        dm.tblSchool.insert({{"School_id", 7}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Ліцей №7"}, {"History", "0"}});
    }
    void TearDown() override { kv::sys::setMessageHook(nullptr); }

    static QDateTime ts(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), "yyyy-MM-dd hh:mm:ss"); }
    static QDateTime open() { return kv::core::OpenUpdateTime(); }

    void addRequest(const QString& id, int updateId, const QDateTime& time, const QString& oper = "0",
                    const QString& signId = {}, const QVariant& packOut = {}, const QString& history = "0") {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", updateId}, {"Update_time", time}, {"School_id", 7},
                              {"Oper", oper}, {"Okr", 2}, {"Certificated", QDate(2023, 6, 30)}, {"History", history},
                              {"Sign_id", signId}, {"Pack_out", packOut}});
    }
    void addAnketa(const QString& request, int updateId, const QDateTime& time, const QString& id, const QString& oper = "0",
                   const QVariant& history = "0", const QString& pib = "Іваненко") {
        dm.tblAnketa.insert({{"Request_id", request}, {"Update_id", updateId}, {"Update_time", time}, {"Anketa_id", id},
                             {"Oper", oper}, {"Pib", pib}, {"Sex", "0"}, {"History", history}});
    }
    // A signature by an operator of `node` with `version`.
    void addSign(const QString& signId, const QString& node, const QVariant& version = "KV1000") {
        const QString agent = "A" + signId.right(11);
        dm.tblAgent.insert({{"AGENT_ID", agent}, {"SIGN_ID", "K" + agent.right(11)}, {"NODE_ID", node}, {"PIB", "Оператор"}});
        dm.tblSign.insert({{"SIGN_ID", signId}, {"AGENT_ID", agent}, {"SIGN_DATE", ts("2024-01-10 10:00:00")},
                           {"PROGRAM_VERSION", version}});
    }
    void addPack(int number, const QVariant& sent) {
        dm.tblPack.insert({{"Node_out", kv::core::CurrentNodeId}, {"Pack_num", number}, {"Sent", sent}});
    }
    void addPkcont(int pack, const QString& request, int updateId, const QDateTime& time) {
        dm.tblPackContent.insert({{"Node_id", kv::core::CurrentNodeId}, {"Pack_num", pack}, {"Request_id", request},
                                  {"Update_id", updateId}, {"Update_time", time}});
    }
    QStringList column(const QString& sql, const kv::db::Params& p = {}) {
        QStringList out;
        QSqlQuery q = dm.dbKVELOR.exec(sql, p);
        while (q.next()) out << (q.isNull(0) ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }
    // Every row of the tables the operations write, as text: equal before and after means unchanged.
    QString dump() {
        QString out;
        for (const char* t : {"Request", "Anketa", "Sign", "Pkcont"}) {
            QSqlQuery q = dm.dbKVELOR.exec(QStringLiteral("select * from %1 order by 1,2,3,4").arg(QLatin1String(t)));
            while (q.next()) {
                out += QLatin1String(t) + ':';
                for (int i = 0; i < q.record().count(); ++i) out += q.value(i).toString() + '|';
                out += '\n';
            }
        }
        return out;
    }

    QTemporaryDir home;
    QString dataDir;
    kv::core::TdmData dm;
};

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join("\", \"").toStdString() << '}'; }
QT_END_NAMESPACE
