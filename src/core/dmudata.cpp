#include "core/dmudata.h"

#include "core/schema.h"
#include "platform/db/cp1251sql.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"

#include <algorithm>

#include <QSqlField>
#include <QSqlQuery>

namespace kv::core {

TdmData* dmData = nullptr;

bool NameLess(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return kv::db::compareCp1251(x.constData(), int(x.size()), y.constData(), int(y.size())) < 0;
}

void SortNames(QStringList& names) { std::stable_sort(names.begin(), names.end(), NameLess); }

using kv::db::ListQuery;
using kv::db::Table;

TdmData::TdmData()
    : tblNode(dbKVELOR, "Node"), tblAgent(dbKVELOR, "AGENT"), tblSign(dbKVELOR, "Sign"), tblSchool(dbKVELOR, "School"),
      tableRSchool(dbKVELOR, "RSchool"), tblFaculty(dbKVELOR, "Faculty"), tblGroup(dbKVELOR, "Groups"),
      tblQual(dbKVELOR, "Qual"), tblRequest(dbKVELOR, "Request"), tblAnketa(dbKVELOR, "Anketa"),
      tblA_id(dbKVELOR, "Anketa", "A_id"), tblPackContent(dbKVELOR, "Pkcont"), tblPack(dbKVELOR, "Pack"),
      tblOkr(dbKVELOR, "Okr"), tblNZtyp(dbKVELOR, "NZTyp"), tblNZtypokr(dbKVELOR, "NZtypokr"),
      tblRegion(dbKVELOR, "Region"), tblDistrict(dbKVELOR, "District", "REGION_ID"), tblDistrict1(dbKVELOR, "District"),
      tblMinistry(dbKVELOR, "Ministry"), tblSpec1(dbKVELOR, "Speciality"),
      qryGetItems(dbKVELOR, {"SELECT * FROM Anketa"}, "qryGetItems"),
      qryGetNodeAgents(dbKVELOR, {"select agent_id, sign_id, pib from Agent where", "", "order by pib collate CP1251"}, "qryGetNodeAgents"),
      qryGetCurrentNode(dbKVELOR, {"Select * from node where node_status='0' and history='0'"}, "qryGetCurrentNode"),
      qryGetRequest(dbKVELOR,
                    {"select Request_id, Update_id, Update_time, School_id, Sign_id, Oper, Okr, Certificated, Termin, Graduated, "
                     "Spec_id, Spec_name, Qual_Name, Group_name, Faculty_id, Forma, Note, Pack_out, History from request where",
                     ""},
                    "qryGetRequest"),
      queryReqByFacult(dbKVELOR,
                       {"SELECT Request_ID, Update_ID, Update_Time FROM Request",
                        "WHERE School_ID=:School_ID AND Faculty_ID=:Faculty_ID AND", "History='0'"},
                       "queryReqByFacult"),
      queryUpdate(dbKVELOR, {}, "queryUpdate"), queryCheck(dbKVELOR, {}, "queryCheck"),
      qrySignRequest(dbKVELOR, {"select * from request", "", "", ""}, "qrySignRequest"),
      qrySignAgent(dbKVELOR, {"select * from agent", "", ""}, "qrySignAgent"),
      qrySignNode(dbKVELOR, {"select * from node", "", "", ""}, "qrySignNode"),
      qrySignAnketa(dbKVELOR, {"select * from anketa", "", "", "order by anketa_id"}, "qrySignAnketa"),
      qrySignAnketaWithoutHostel(dbKVELOR, {"select * from anketa", "", "", "order by anketa_id"}, "qrySignAnketaWithoutHostel"),
      dsNode{&tblNode}, dsRegion{&tblRegion}, dsDistrict{&tblDistrict}, dsMinistry{&tblMinistry}, dsAgent{&tblAgent},
      dsSchool{&tblSchool}, dsRequest{&tblRequest}, dsAnketa{&tblAnketa}, dsNZtypokr{&tblNZtypokr}, dataOkr{&tblOkr} {
    tblSchool.Filter = QStringLiteral("history='0'");
    // The second view of the questionnaires leaves HostelNumber out.
    tblA_id.Fields = {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "Sex", "Birthday", "Dp_class",
                      "Pers_doc_type", "Pers_doc_seria", "Pers_doc_num", "Ipn", "Photo", "Study_begin", "Study_end", "Payment",
                      "History"};
    tblNZtypokr.CalcFields = {kv::db::alpha("Okr_name", 200)};
    tblNZtypokr.OnCalcFields = [](QSqlRecord& row) {
        row.setValue("Okr_name", OkrName(row.isNull("Okr_id") ? QString() : row.value("Okr_id").toString()));
    };
    dmData = this;
}

TdmData::~TdmData() {
    Close();
    if (dmData == this) dmData = nullptr;
}

void TdmData::Open(const QString& dataDir) {
    dbKVELOR.open(dataDir);
    SetDictLookup(this);
}

void TdmData::Close() {
    if (GetDictLookup() == this) SetDictLookup(nullptr);
    dbKVELOR.close();
}

Table* TdmData::TableByComponent(const QString& component) {
    Table* all[] = {&tblNode, &tblAgent, &tblSign, &tblSchool, &tableRSchool, &tblFaculty, &tblGroup,
                    &tblQual, &tblRequest, &tblAnketa, &tblA_id, &tblPackContent, &tblPack, &tblOkr,
                    &tblNZtyp, &tblNZtypokr, &tblRegion, &tblDistrict, &tblDistrict1, &tblMinistry, &tblSpec1};
    static const char* names[] = {"tblNode", "tblAgent", "tblSign", "tblSchool", "tableRSchool", "tblFaculty", "tblGroup",
                                  "tblQual", "tblRequest", "tblAnketa", "tblA_id", "tblPackContent", "tblPack", "tblOkr",
                                  "tblNZtyp", "tblNZtypokr", "tblRegion", "tblDistrict", "tblDistrict1", "tblMinistry", "tblSpec1"};
    for (size_t i = 0; i < std::size(all); ++i)
        if (component == QLatin1String(names[i])) return all[i];
    return nullptr;
}

bool TdmData::CreateTableIfMissing(const QString& component) {
    const auto* entry = schema::FindTable(component);
    if (!entry) throw KvError(QStringLiteral("Невідома таблиця %1").arg(component));
    if (dbKVELOR.hasTable(entry->def.name)) return false;
    dbKVELOR.createTable(entry->def);
    return true;
}

void TdmData::ReindexTables() {
    kv::db::Transaction tx(dbKVELOR);
    for (const auto& row : schema::IndexTable()) {
        if (!dbKVELOR.hasTable(row.table)) continue;
        dbKVELOR.addIndex(row.table, {row.index, kv::db::parseFieldList(row.fieldList), row.primary});
    }
    tx.commit();
    dbKVELOR.reindex();
}

void TdmData::getitems(QStringList& items, const QString& sql, const kv::db::Params& params) {
    items.clear();
    qryGetItems.setLines({sql});
    for (const auto& [name, value] : params) qryGetItems.setParam(name, value);
    QSqlQuery q = dbKVELOR.exec(qryGetItems.text(), qryGetItems.params());
    while (q.next()) items << q.value(0).toString();
    qryGetItems.close();
}

bool TdmData::QueryHasRows(const QString& sql, const kv::db::Params& params) {
    qryGetItems.setLines({sql});
    for (const auto& [name, value] : params) qryGetItems.setParam(name, value);
    const bool has = dbKVELOR.exec(qryGetItems.text(), qryGetItems.params()).next();
    qryGetItems.close();
    return has;
}

std::optional<QVariant> TdmData::firstValue(const QString& table, const QStringList& keyFields, const QVariantList& keyValues,
                                            const QString& column) {
    Table t(dbKVELOR, table);
    if (!t.def().field(column)) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(table, column));
    const auto row = t.locate(keyFields, keyValues);
    if (!row) return std::nullopt;
    return row->value(column);
}

TdmData& RequireDataModule() {
    if (!dmData) throw KvError(QStringLiteral("Модуль даних не створено"));
    return *dmData;
}

} // namespace kv::core
