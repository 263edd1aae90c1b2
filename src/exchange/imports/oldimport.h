#pragma once
// A package of the older product (a zip of Paradox tables SCHOOL, REQUEST, DIPLOM, SIGN, AGENT
// and, in its later versions, FACULTY and FAC_REQUEST) unpacked in IMPORT/WORK: its tables read
// into a work database beside them together with the pair tables SCHOOL1, CompFac and CompSpec
// (attached to the program's connection as "old" while the import runs), the pairing of its
// institutions, faculties and specialities with this node's, and the transfer.
//
// The transfer asks everything first (the old signatures, the warning, the signer, every request
// already stored in the same version), then writes in one transaction: the faculties taken over,
// the requests with their questionnaires, their new signatures and the package's marker row. A
// failure leaves the database as it was and writes no marker.

#include "platform/db/database.h"

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
namespace kv::core { class TdmData; class TfrmSplash; }

namespace kv::exchange::imports {

inline const QString kOldWorkDatabaseFile = QStringLiteral("kvold.sqlite");
inline const QString kOldSchema = QStringLiteral("old");
// Pack_Num of the marker row that records a taken older-product package.
inline constexpr int kOldPackMarkerNumber = 18;

inline const QString kOldPrepareError = QStringLiteral("Помилка імпорту пакету !");
inline const QString kOldTransferError = QStringLiteral("Помилка прийому пакета");
inline const QString kOldResignWarning =
    QStringLiteral("Увага! Дані в пакеті були набрані попередньою версією програмного забезпечення АС \"Корвен\", тому їх "
                   "потрібно перепідписати Вашим підписом. Продовжувати імпорт?");
inline const QString kOldProgressCaption = QStringLiteral("Прийом пакета");

// The date and time the older product's empty dates stand for (30.12.1899 00:00).
QDateTime OldZeroDateTime();
// An institution's name as the progress window shows it: 70 characters or more as the first 67
// and "...".
QString OldProgressName(const QString& name);
// The question before a request stored in the same version is replaced; `caption` is
// GetRequestCaption of the stored row with its operation.
QString OldReplaceQuestion(const QString& caption);

class OldPackage {
public:
    // Reads the package tables of `folder` into the work database (an earlier one is replaced),
    // creates the empty pair tables and attaches it. Without "faculty.db" the package has empty
    // FACULTY and FAC_REQUEST and no PAYMENT. Throws KvError (a damaged table included).
    OldPackage(kv::core::TdmData& dm, const QString& folder);
    ~OldPackage();
    OldPackage(const OldPackage&) = delete;
    OldPackage& operator=(const OldPackage&) = delete;

    // Detaches and closes the work database (the destructor does it too).
    void Close();

    kv::core::TdmData& Dm() { return dm_; }
    kv::db::Database& Work() { return work_; }
    const QString& Folder() const { return folder_; }
    bool HasFaculties() const { return hasFaculties_; }

    // ---- lists (rows of the program's connection; package tables as "old.<name>")
    // Current package institutions ordered by ZNAME.
    QList<QSqlRecord> Schools();
    // Current package requests of an institution (OBJ) that have an issue date.
    QList<QSqlRecord> SchoolRequests(const QString& schoolObj);
    // Current questionnaires of a request (OBJ) that have a SIGN row, ordered by PIB; with the
    // signature's UPDATED as SIGN_UPDATED.
    QList<QSqlRecord> RequestDiploms(const QString& requestObj);
    // Package institutions not yet paired (no pair bears their name), ordered by ZNAME.
    QList<QSqlRecord> UnpairedSchools();
    QList<QSqlRecord> SchoolPairs();  // SCHOOL1, with its rowid as RowId
    // Package faculties of paired institutions not yet paired, ordered by NAME; each with the
    // registry number of its institution as PAIRED_SCHOOL_ID.
    QList<QSqlRecord> UnpairedFaculties();
    // The local faculties (every version) of a registry institution, ordered by FName.
    QList<QSqlRecord> LocalFaculties(int schoolId);
    QList<QSqlRecord> FacultyPairs();  // CompFac, with RowId
    // Distinct non-empty specialities of current requests of paired institutions not yet paired.
    QStringList UnpairedSpecs();
    QList<QSqlRecord> SpecPairs();  // CompSpec, with RowId

    // ---- pairing
    // `pack`: a row of UnpairedSchools; `registry`: a School row.
    void PairSchools(const QSqlRecord& pack, const QSqlRecord& registry);
    // Pairs every current package institution with every current registry institution of the
    // same full name. KvError when the statement fails.
    void AutoPairSchools();
    // `pack`: a row of UnpairedFaculties; `local`: a row of LocalFaculties.
    void PairFaculties(const QSqlRecord& pack, const QSqlRecord& local);
    void TakeFaculty(const QSqlRecord& pack, const QDateTime& now = QDateTime::currentDateTime());
    // Each unpaired package faculty with the faculty of its paired institution that bears its
    // name: the current row first, else the one of the latest Faculty_date.
    void AutoPairFaculties();
    void PairSpec(const QString& packText, const QString& code, const QString& name);
    void TakeSpec(const QString& packText);
    // Each unpaired speciality with the classifier specialities of the same name.
    void AutoPairSpecs();
    // Deletes one row of SCHOOL1, CompFac or CompSpec by its RowId.
    void Unpair(const QString& table, qint64 rowId);

    bool AllSchoolsMatched() { return UnpairedSchools().isEmpty(); }

private:
    QList<QSqlRecord> rows(const QString& sql, const kv::db::Params& params = {});
    void readTables();

    kv::core::TdmData& dm_;
    QString folder_;
    kv::db::Database work_;
    bool attached_ = false;
    bool hasFaculties_ = false;
};

// Where the transfer asks and shows. The defaults are the program's: the old-signature check of
// fmCheckOldSign, message boxes, the signing dialog fmMakeSign and TfrmSplash.
struct OldImportUi {
    QWidget* parent = nullptr;
    std::function<bool(const QString& folder)> checkOldSign;
    std::function<bool()> chooseSigner;
    // Called after each repaint of the progress window.
    std::function<void(const kv::core::TfrmSplash&)> progress;
};

// Supersedes (mode 0: History "1" on every stored row of the request and on its questionnaires
// that the package's DIPLOM holds) or removes (mode 1: the stored version `version` with its
// questionnaires and its signature) the stored versions of a request before it is imported again.
// KvError on failure.
void ReplaceOldRequest(OldPackage& pack, const QString& requestId, int mode, const QSqlRecord& version);

// Writes the package's marker: the Pack row of the first SIGN row's Backup_ID with number 18
// (replacing one there). KvError on failure.
void WritePackMarker(OldPackage& pack);

// The transfer; true when every request was written and the package marked (ImportDone). Shows
// its messages; after the transaction the refused signatures are listed in "SignLog.txt".
bool ImportPackage(OldPackage& pack, const OldImportUi& ui = {});

// The hourglass for the lifetime of the guard.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Called before every write of the transfer's transaction (tests fail the n-th one).
std::function<void()>& oldImportWriteHook();

} // namespace kv::exchange::imports
