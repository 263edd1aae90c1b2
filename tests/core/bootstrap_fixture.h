#pragma once
// A program folder in a temporary directory with a small dovidnyk.zip made by the Paradox and zip
// layers, the ini file, the options object and a message recorder; start() runs one bootstrap.

#include "core/bootstrap.h"
#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/options.h"
#include "core/schema.h"
#include "core/util.h"
#include "platform/paradox/paradox.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace boot_test {

inline QStringList g_messages;
inline QMessageBox::StandardButton recordMessage(kv::sys::MsgKind, const QString& text) {
    g_messages << text;
    return QMessageBox::Ok;
}

// A Paradox field from the program's field description.
inline kv::paradox::FieldDef pxField(const kv::db::FieldDef& f) {
    using LT = kv::db::FieldType;
    using PT = kv::paradox::FieldType;
    switch (f.type) {
    case LT::Alpha: return {f.name.toStdString(), PT::Alpha, f.size, 0};
    case LT::LongInt: return {f.name.toStdString(), PT::Long, 4, 0};
    case LT::ShortInt: return {f.name.toStdString(), PT::Short, 2, 0};
    case LT::Date: return {f.name.toStdString(), PT::Date, 4, 0};
    case LT::Timestamp: return {f.name.toStdString(), PT::Timestamp, 8, 0};
    case LT::Memo: return {f.name.toStdString(), PT::Memo, f.size + 10, 0};
    case LT::Blob: return {f.name.toStdString(), PT::Blob, 11, 0};
    }
    return {};
}

inline kv::paradox::Value pxValue(const QVariant& v) {
    using kv::paradox::Value;
    if (!v.isValid() || v.isNull()) return Value::null();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return Value::integer(v.toLongLong());
    case QMetaType::QDate: return Value::date(v.toDate().year(), v.toDate().month(), v.toDate().day());
    case QMetaType::QDateTime: {
        const QDate d = v.toDateTime().date();
        return Value::timestamp({d.year(), d.month(), d.day()}, v.toDateTime().time().msecsSinceStartOfDay());
    }
    case QMetaType::QByteArray: return Value::bytes(v.toByteArray().toStdString());
    default: return Value::bytes(kv::text::toCp1251(v.toString()).toStdString());
    }
}

inline void writeParadox(const QString& path, const QList<kv::db::FieldDef>& fields, int keys, const QList<QVariantList>& rows) {
    std::vector<kv::paradox::FieldDef> defs;
    for (const auto& f : fields) defs.push_back(pxField(f));
    std::vector<std::vector<kv::paradox::Value>> out;
    for (const auto& r : rows) {
        std::vector<kv::paradox::Value> row;
        for (const auto& v : r) row.push_back(pxValue(v));
        row.resize(defs.size());
        out.push_back(row);
    }
    kv::paradox::writeTable(path.toStdString(), defs, keys, out);
}

inline QList<kv::db::FieldDef> schemaFields(const QString& table) { return kv::core::schema::FindTable(table)->def.fields; }

// The registry row of an institution: the 24 fields of RSchool.
inline QVariantList registryRow(int id, const QString& name, const QVariant& history, const QDate& date = QDate(2020, 1, 1)) {
    QVariantList r = {id, date, 0, name, "z" + name, "r" + name, "local", "rect", "post", "dir", 3, "addr", "resp", "123",
                      "456", "e@x", "www", "01", "0100", "11", "ST1", history, "SEAL", 7};
    return r;
}

class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        appDir = home.path();
        source = home.filePath("src");
        QDir().mkpath(source);
        kv::core::AppDir = appDir;
        kv::core::SetFolderGlobals(appDir);
        ini = std::make_unique<kv::sys::IniFile>(home.filePath("kvelor.ini"));
        kv::core::IniFile = ini.get();
        option = std::make_unique<kv::core::TOption>();
        kv::core::Option = option.get();
        kv::sys::setMessageHook(recordMessage);
        g_messages.clear();
        kv::core::firstStartHooks() = {};
        kv::core::CurrentNodeName = kv::core::kNodeNotSetName;
        kv::core::CurrentNodeId.clear();
        defaultTables();
    }
    void TearDown() override {
        dm.reset();
        kv::core::firstStartHooks() = {};
        kv::sys::setMessageHook(nullptr);
        kv::core::Option = nullptr;
        kv::core::IniFile = nullptr;
    }

    // The archive's tables: file name -> (fields, key count, rows).
    struct Source {
        QList<kv::db::FieldDef> fields;
        int keys = 0;
        QList<QVariantList> rows;
    };
    void defaultTables() {
        tables["Region.DB"] = {schemaFields("Region"), 0, {{"01", "Київська"}, {"02", "Львівська"}}};
        tables["District.DB"] = {schemaFields("District"), 0, {{"0100", "01", "Район"}}};
        tables["Ministry.DB"] = {schemaFields("Ministry"), 0, {{"11", "Міністерство освіти"}}};
        tables["Speciality.DB"] = {schemaFields("Speciality"), 0, {{"01", "02", "03", "Право", "1"}}};
        tables["RSchool.DB"] = {schemaFields("RSchool"), 0,
                                {registryRow(100, "Школа", "0", QDate(2021, 5, 6)), registryRow(101, "Стара", "4"),
                                 registryRow(102, "Без історії", QVariant())}};
        tables["Spec_Dir.DB"] = {{kv::db::alpha("SPEC_DIR_ID", 2), kv::db::alpha("NAME", 100)}, 1, {{"01", "Напрям"}}};
        tables["Osv_Dir.DB"] = {{kv::db::alpha("OSV_DIR_ID", 2), kv::db::alpha("NAME", 100)}, 1, {{"01", "Освіта"}}};
        tables["Okr.DB"] = {schemaFields("Okr"), 1, {{1, "Диплом бакалавра", "бак."}, {2, "Диплом магістра", "маг."}}};
        tables["NZTyp.DB"] = {schemaFields("NZTyp"), 1, {{1, "Університет"}}};
    }
    // Writes every source table (file times as they come) and zips them into dovidnyk.zip.
    void writeArchive(const std::map<QString, QDateTime>& times = {}) {
        kv::zip::ZipWriter zip;
        for (const auto& [name, t] : tables) {
            const QString path = QDir(source).filePath(name);
            writeParadox(path, t.fields, t.keys, t.rows);
            const QDateTime when = times.count(name) ? times.at(name) : QDateTime(QDate(2023, 3, 4), QTime(10, 20, 30));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
            f.close();
            zip.addFile(path.toStdString(), name.toStdString());
        }
        zip.write(QDir(appDir).filePath("dovidnyk.zip").toStdString());
    }

    kv::core::BootstrapResult start() {
        dm.reset();
        dm = std::make_unique<kv::core::TdmData>();
        kv::core::BootstrapContext ctx;
        ctx.appDir = appDir;
        ctx.setProgressCaption = [this](const QString& c) { captions << c; };
        return kv::core::RunBootstrap(*dm, ctx);
    }
    QStringList column(const QString& sql, const kv::db::Params& p = {}) {
        QStringList out;
        QSqlQuery q = dm->dbKVELOR.exec(sql, p);
        while (q.next()) out << (q.isNull(0) ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }
    QString dataFile(const QString& name) const { return QDir(appDir).filePath("DATA/" + name); }
    // Opens the database of the folder without a bootstrap, for a test to prepare its rows.
    kv::core::TdmData& openPlain() {
        dm.reset();
        dm = std::make_unique<kv::core::TdmData>();
        QDir().mkpath(QDir(appDir).filePath("DATA"));
        dm->Open(QDir(appDir).filePath("DATA"));
        return *dm;
    }

    QTemporaryDir home;
    QString appDir, source;
    std::map<QString, Source> tables;
    std::unique_ptr<kv::sys::IniFile> ini;
    std::unique_ptr<kv::core::TOption> option;
    std::unique_ptr<kv::core::TdmData> dm;
    QStringList captions;
};

} // namespace boot_test
