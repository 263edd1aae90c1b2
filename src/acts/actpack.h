#pragma once
// The acts package: the acts being composed (the table RetOrderForPack, which survives closing
// the window), moving acts in and out by act or by institution, and forming: every act signed
// or checked, the package's tables written into a private folder, zipped as EXPORT/NAME.akv,
// encrypted under a password, and the acts then counted as sent.

#include "acts/actsign.h"
#include "acts/dmActs.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace kv::crypto { class TCrypto; }
namespace kv::exchange { class FormingUi; }

namespace kv::acts {

// The eleven files of an acts package, as they are named in its zip.
const QStringList& ActPackEntries();

// The first free name in EXPORT (looked up without regard to case): the node's first four
// characters, the counter padded with "_" to four characters, ".akv".
QString MakeActPackName();
// Fills the package header's tag and encrypts the file in place.
bool EncryptActPack(const kv::crypto::TCrypto& crypto, const QString& file, const QString& password);
// An institution's name in the progress window: 67 characters and "..." from 70 characters on.
QString ProgressSchoolName(const QString& name);

class TdmActsDataPath {
public:
    struct SchoolRow {
        int id = 0;
        QString name;
    };
    struct ActRow {
        QString id;
        QDateTime created;
        int okr = kNoActType;
        QString signId;
        QString actType;
        int cnt = 0;
    };

    explicit TdmActsDataPath(kv::db::Database& db);  // PrepareWork
    kv::db::Database& Db() { return db_; }
    const QString PackID;

    void SetUnsentFilter(int kind);
    int UnsentFilter() const { return filter_; }
    std::vector<SchoolRow> UnsentSchools() const;
    std::vector<ActRow> UnsentActs(int schoolId) const;
    std::vector<SchoolRow> PackSchools() const;
    std::vector<ActRow> PackActs(int schoolId) const;
    int PackActCount() const;

    // True when the act moved in: it has documents and is in RetOrder.
    bool AddActToPack(const QString& actId);
    void RemoveActFromPack(const QString& actId);
    void ClearPack();

    // Replaces the signing of one act (tests inject failures here).
    std::function<QString(const QByteArray& text, const QDateTime& date, const QString& signId)> saveSign;

private:
    std::vector<ActRow> acts(const QString& sql, const kv::db::Params& p) const;
    kv::db::Database& db_;
    int filter_ = kFilterUnsent;
};

inline const QString kMsgPackNotFormed = QStringLiteral("Пакет не сформовано. Помилка: %1");

// "Сформувати пакет": true when the package is in EXPORT, encrypted; the file's path on disk in
// `file`. A failure shows its message and leaves the package as it was.
bool CreateActPack(TdmActsDataPath& dp, kv::exchange::FormingUi& ui, QString* file = nullptr);

} // namespace kv::acts
