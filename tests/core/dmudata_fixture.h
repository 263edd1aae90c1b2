#pragma once
// A data module on a fresh database in a temporary program folder, with every table the program
// creates, and a few helpers to fill it.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        dataDir = home.filePath("DATA");
        QDir().mkpath(dataDir);
        dm.Open(dataDir);
        for (const auto& t : kv::core::schema::Tables())
            if (t.origin != kv::core::schema::Origin::Dictionary) dm.CreateTableIfMissing(t.component);
    }

    static QDateTime ts(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), "yyyy-MM-dd hh:mm:ss"); }

    void addRequest(const QString& id, int updateId, const QDateTime& time, int school, const QString& oper = "0",
                    const QString& history = "1", const QString& group = {}, const QString& signId = {}) {
        dm.tblRequest.insert({{"Request_id", id}, {"Update_id", updateId}, {"Update_time", time}, {"School_id", school},
                              {"Oper", oper}, {"Okr", 2}, {"History", history}, {"Group_name", group}, {"Sign_id", signId}});
    }
    void addAnketa(const QString& request, int updateId, const QDateTime& time, const QString& id, const QString& pib,
                   const QString& oper = "0", const QString& history = "0") {
        dm.tblAnketa.insert({{"Request_id", request}, {"Update_id", updateId}, {"Update_time", time}, {"Anketa_id", id},
                             {"Oper", oper}, {"Pib", pib}, {"History", history}});
    }
    QStringList column(const QString& sql, const kv::db::Params& p = {}) {
        QStringList out;
        QSqlQuery q = dm.dbKVELOR.exec(sql, p);
        while (q.next()) out << (q.isNull(0) ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }

    QTemporaryDir home;
    QString dataDir;
    kv::core::TdmData dm;
};
