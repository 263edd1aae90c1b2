#pragma once
// The shared data module: the database connection and the tables, queries and data sources most
// windows use. A table component here is a view of one table in the order of one index; what a
// window did by positioning a shared cursor it does by asking the component for the rows of a key
// range, a located row, or the first or last row of a range.
//
// The module also answers the dictionary look-ups of util.h (OkrName, GetFacultyName, ...) from
// its tables while it is open.

#include "core/util.h"
#include "platform/db/database.h"
#include "platform/db/listquery.h"
#include "platform/db/table.h"

#include <QStringList>

namespace kv::core {

// What a grid is bound to.
struct TDataSource {
    kv::db::Table* DataSet = nullptr;
};

class TdmData : public DictLookup {
public:
    TdmData();
    ~TdmData() override;
    TdmData(const TdmData&) = delete;
    TdmData& operator=(const TdmData&) = delete;

    // Opens `dataDir`/kvelor.sqlite and starts answering the dictionary look-ups. Throws KvError.
    void Open(const QString& dataDir);
    // Ends the look-ups and closes the database (the end of the run).
    void Close();
    bool IsOpen() const { return dbKVELOR.isOpen(); }

    // ---- table services the start-up builds on
    // Creates a table of the schema from its field list, with its key and secondary indexes, when
    // the database has no such table; true when it was created.
    bool CreateTableIfMissing(const QString& component);
    // Adds every index of the index list, in its row order, to the tables that exist (a missing
    // table is left for its creation), then rebuilds all indexes and checks the file.
    void ReindexTables();

    // ---- item lists and row tests from SQL text (values bound from `params`)
    void getitems(QStringList& items, const QString& sql, const kv::db::Params& params = {});
    bool QueryHasRows(const QString& sql, const kv::db::Params& params = {});

    // DictLookup
    std::optional<QVariant> firstValue(const QString& table, const QStringList& keyFields, const QVariantList& keyValues,
                                       const QString& column) override;

    kv::db::Database dbKVELOR;

    kv::db::Table tblNode, tblAgent, tblSign, tblSchool, tableRSchool, tblFaculty, tblGroup, tblQual, tblRequest, tblAnketa,
        tblA_id, tblPackContent, tblPack, tblOkr, tblNZtyp, tblNZtypokr, tblRegion, tblDistrict, tblDistrict1, tblMinistry,
        tblSpec1;

    kv::db::ListQuery qryGetItems, qryGetNodeAgents, qryGetCurrentNode, qryGetRequest, queryReqByFacult, queryUpdate,
        queryCheck, qrySignRequest, qrySignAgent, qrySignNode, qrySignAnketa, qrySignAnketaWithoutHostel;

    TDataSource dsNode, dsRegion, dsDistrict, dsMinistry, dsAgent, dsSchool, dsRequest, dsAnketa, dsNZtypokr, dataOkr;

    // The table component of a name ("tblRequest"); nullptr when unknown.
    kv::db::Table* TableByComponent(const QString& component);
};

// The one instance, from its construction to its destruction.
extern TdmData* dmData;

// Whether name `a` comes before `b` in Ukrainian alphabetical order (the database's CP1251
// collation); lists of names that are not ordered by a query sort with it.
bool NameLess(const QString& a, const QString& b);
void SortNames(QStringList& names);
// The instance, for operations that cannot run without it: KvError when it does not exist.
TdmData& RequireDataModule();

} // namespace kv::core
