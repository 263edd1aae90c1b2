#pragma once
// A program folder for the acts: the exchange tests' node hierarchy with its signed operators,
// the institution, the document-type dictionary, a settings store of its own, and helpers that
// add acts with documents.

#include "../exchange/exchange_fixture.h"

#include "acts/dmActs.h"
#include "platform/db/table.h"
#include "platform/system/registry.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace kv::acts::test {

using kv::exchange::test::ProgramFolder;

class ActsFolder : public ProgramFolder {
public:
    ActsFolder() {
        kv::sys::setRegistryRoot(registry_.path());
        Dm().CreateTableIfMissing(QStringLiteral("tblOkr"));
        db::Table okr(Db(), QStringLiteral("Okr"));
        if (okr.isEmpty()) {
            okr.insert({{"Okr_id", 1}, {"Okr_name", "Атестат про повну загальну середню освіту"}, {"Short_name", "Атестат"}});
            okr.insert({{"Okr_id", 2}, {"Okr_name", "Диплом бакалавра"}, {"Short_name", "Диплом"}});
        }
    }
    ~ActsFolder() { kv::sys::setRegistryRoot(QString()); }

    // An act of the institution with `docs` documents; returns its id.
    QString AddAct(const QString& id, int okr, int docs, const QDateTime& created = QDateTime(QDate(2005, 3, 1), QTime(9, 0)),
                   int schoolId = kSchoolId) {
        EnsureTables();
        db::Table(Db(), QStringLiteral("RetOrder"))
            .insert({{"Request_id", id}, {"Created", created}, {"Okr", okr}, {"School_id", schoolId}});
        for (int i = 0; i < docs; ++i)
            AddDoc(id, QStringLiteral("D%1%2").arg(id.left(5)).arg(i, 6, 10, QLatin1Char('0')),
                   QStringLiteral("Прізвище%1").arg(i) + QChar(8) + QStringLiteral("А.Б."));
        return id;
    }
    void EnsureTables() {
        if (!Db().hasTable("RetOrder")) Db().createTable(RetOrderDef());
        if (!Db().hasTable("Returns")) Db().createTable(ReturnsDef());
    }
    void AddDoc(const QString& act, const QString& anketa, const QString& pib, const QString& reason = QStringLiteral("Помилка")) {
        db::Table(Db(), QStringLiteral("Returns"))
            .insert({{"Request_id", act}, {"Anketa_id", anketa}, {"Pib", pib}, {"Pers_doc_type", 1}, {"Pers_doc_seria", "АВ"},
                     {"Pers_doc_num", "123456"}, {"Dp_class", 0}, {"Reason", reason}});
    }
    QVariant ActValue(const QString& act, const char* field) {
        return Db().scalar(QStringLiteral("select %1 from RetOrder where Request_id=:r").arg(QString::fromLatin1(field)),
                           {{QStringLiteral("r"), act}});
    }
    void SetHead(const QString& post, const QString& pib, const QString& rname) {
        Dm().tblSchool.update({{"Dir_post", post}, {"Dir_pib", pib}, {"Rname", rname}}, {"School_id", "History"}, {kSchoolId, "0"});
    }

private:
    QTemporaryDir registry_;
};

// Runs `f` on the next modal dialog of type T once it is shown.
template <class T>
void onModal(std::function<void(T&)> f, int tries = 200) {
    QTimer::singleShot(10, [f, tries] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) {
            if (tries > 0) onModal<T>(f, tries - 1);
            return;
        }
        f(*d);
    });
}

// Where the tests leave their screenshots and PDF files.
inline QString outputDir() {
    const QString dir = QStringLiteral(KV_BUILD_DIR) + "/tests/output";
    QDir().mkpath(dir);
    return dir;
}

} // namespace kv::acts::test
