#pragma once
// The acts of returned and reclaimed documents: the tables RetOrder (one row per act) and Returns
// (one row per returned document), the data module every acts window works on, the list filters,
// the recovery after an unclean close, the person-name routines and the stored addressee.

#include "platform/db/database.h"
#include "platform/db/fielddef.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
namespace kv::sys { class IniFile; }

namespace kv::acts {

// Act types; kNoActType stands for a new act that has no type yet.
inline constexpr int kActReturn = 0;
inline constexpr int kActReclamation = 1;
inline constexpr int kNoActType = -1;
// Filter kinds of the act lists.
inline constexpr int kFilterAll = 0;
inline constexpr int kFilterUnsent = 1;
inline constexpr int kFilterSent = 2;

inline const QString kNoData = QStringLiteral("Дані невказані");
inline const QChar kPibSeparator = QChar(8);

const kv::db::TableDef& RetOrderDef();
const kv::db::TableDef& ReturnsDef();
// The acts being composed into the next acts package: the work layout, whose columns are in
// another order than RetOrder's (rows move between them by field name).
const kv::db::TableDef& RetOrderForPackDef();

// "повернення", "рекламація", or nothing for another value.
QString ActTypeText(int okr);
// The condition a filter kind adds to an act query ("" for all acts).
QString ActFilterCondition(int kind);

// REINDEX of the table plus the integrity check; `fields` names its primary key.
void RebuildPrimaryIndex(kv::db::Database& db, const QString& table, const QString& fields);
// Adds School_Name_R, School_Person_FIO and School_Person_Post to an act table of the older
// layout; a table that has them is left alone. True when it added them.
bool UpgradeRetOrder(kv::db::Database& db, const QString& table = QStringLiteral("RetOrder"));

int CountReturns(kv::db::Database& db, const QString& actId);

// ---- person names: surname, the character of code 8, initials
QString ComposeActPib(const QString& surname, const QString& initials, QString* tidySurname = nullptr,
                      QString* tidyInitials = nullptr, QChar separator = kPibSeparator);
QString ComposeActPib(QLineEdit* surname, QLineEdit* initials, QChar separator = kPibSeparator);
int PibSeparatorPos(const QString& pib);  // 1-based, 0 when neither code 8 nor a blank occurs
void SplitActPib(const QString& pib, QString& surname, QString& initials);
void SplitActPib(const QString& pib, QLineEdit* surname, QLineEdit* initials);
QString PibForDisplay(const QString& pib);

// ---- the head of an institution on a printed act
struct ActRecord {
    QString Post, Pib, RName;
    bool operator==(const ActRecord&) const = default;
};
void GetSchoolHead(kv::db::Database& db, const QString& actId, ActRecord& rec);

void WriteActRecord(const QString& subkey, const ActRecord& rec);
void ReadActRecord(const QString& subkey, ActRecord& rec);
void WriteInfoTo(const ActRecord& rec);
void WriteInfoFrom(const ActRecord& rec);
void ReadInfoTo(ActRecord& rec);
// The producer that takes the documents back, when nothing is stored yet.
void ApplyDefaultAddressee(const ActRecord& rec, ActRecord& out);

// Strings kept either in the settings store (section = the subkey below `registryKey`) or in an
// ini file, whose reader takes off one pair of quotes: a quoted value gets a further pair.
void IniWriteString(const QString& registryKey, const QString& section, const QString& name, const QString& value);
void IniWriteString(kv::sys::IniFile& ini, const QString& section, const QString& name, const QString& value);
void IniReadString(const QString& registryKey, const QString& section, const QString& name, QString& value, const QString& def);
void IniReadString(const kv::sys::IniFile& ini, const QString& section, const QString& name, QString& value, const QString& def);

// kvelor.ini [Acts] StartApp: true while the acts module is open.
QString ActsIniFileName();
bool ReadStartApp();
void WriteStartApp(bool value);

// The acts module's data: the current institutions, the acts of the chosen one, the documents of
// the chosen act, and the document row being edited. One instance while the acts window is open.
class TdmActs {
public:
    struct School {
        int id = 0;
        QString name;
    };
    struct Act {
        QString id;
        QDateTime created;
        int okr = kNoActType;
        int schoolId = 0;
        QString signId;
        QString packId;
        QString actType;  // calculated
        int cnt = 0;      // calculated
    };

    explicit TdmActs(kv::db::Database& db);
    ~TdmActs();
    TdmActs(const TdmActs&) = delete;
    TdmActs& operator=(const TdmActs&) = delete;

    kv::db::Database& Db() { return db_; }
    // The tables the opening rebuilt (an unclean close), in order.
    const QStringList& Rebuilt() const { return rebuilt_; }

    // qrSchool
    const std::vector<School>& Schools() const { return schools_; }
    int CurrentSchool() const { return school_; }
    void SetCurrentSchool(int row);
    const School* CurrentSchoolRow() const;
    // qrRetOrder
    const std::vector<Act>& Acts() const { return acts_; }
    int CurrentActRow() const { return act_; }
    void SetCurrentAct(int row);
    const Act* CurrentAct() const;
    bool LocateAct(const QString& id);
    int Filter() const { return filter_; }

    void CreateAct(int type, QString& newId);
    void ChangeActType(int type);
    void DeleteAct();
    void SetFilter(int kind);
    void RefreshRetOrder();
    int GetReturnCount() const;
    bool Editable = false;
    QString ActTypeText() const { return actTypeText_; }

    // qrReturns: the documents of one act, by Pib, with Short_name and NormalPIB.
    void OpenReturns(const QString& actId);
    void RefreshReturns();
    const QList<QSqlRecord>& Returns() const { return returns_; }
    int CurrentReturn() const { return return_; }
    void SetCurrentReturn(int row);
    const QSqlRecord* CurrentReturnRow() const;

    // The document row being edited (tblReturns): an appended row or a stored one.
    void AppendReturn(const QString& actId, int docType);
    // Loads the stored row (act, document); false when it is not there.
    bool EditReturn(const QString& actId, const QString& anketaId);
    bool ReturnRowOpen() const { return edit_.has_value(); }
    bool ReturnRowModified() const;
    QVariant ReturnValue(const QString& field) const;
    void SetReturnValue(const QString& field, const QVariant& value);
    void LoadReturnPib(QLineEdit* surname, QLineEdit* initials);
    void SaveReturnPib(QLineEdit* surname, QLineEdit* initials);
    void CancelReturn();
    void DeleteReturn(const QString& actId);
    // The document types of the dictionary Okr (Okr_id, Okr_name), in Okr_id order.
    QList<std::pair<int, QString>> ActTypes() const;

    // Called after every change of the act list and of the document list.
    std::function<void()> OnActsChanged, OnReturnsChanged;

private:
    void openSchools();
    void afterActScroll();

    kv::db::Database& db_;
    QStringList rebuilt_;
    std::vector<School> schools_;
    int school_ = -1;
    std::vector<Act> acts_;
    int act_ = -1;
    int filter_ = kFilterAll;
    QString actTypeText_;
    QString returnsAct_;
    QList<QSqlRecord> returns_;
    int return_ = -1;
    struct EditRow {
        bool inserted = false;
        QSqlRecord stored;
        QSqlRecord row;
    };
    std::optional<EditRow> edit_;
};

// The one instance while the acts window is open.
extern TdmActs* dmActs;

} // namespace kv::acts
