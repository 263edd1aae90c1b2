#include "core/schema.h"

namespace kv::core::schema {

using namespace kv::db;

namespace {

IndexDef primaryOf(const QString& fieldList) { return {QStringLiteral("Pr"), parseFieldList(fieldList), true}; }

TableDef table(const QString& name, const QString& file, QList<FieldDef> fields, QList<IndexDef> indexes = {}) {
    return TableDef{name, file, std::move(fields), std::move(indexes)};
}

QList<FieldDef> schoolFields(int phoneSize) {
    return {longInt("School_id"),     date("School_date"),           longInt("Parent_id"),
            alpha("Nname", 200),      alpha("Zname", 200),           alpha("Rname", 200),
            alpha("Local_name", 100), alpha("Rectorat", 40),         alpha("Dir_post", 32),
            alpha("Dir_pib", 80),     shortInt("Type"),              alpha("Address", 200),
            alpha("Resp_pib", 80),    alpha("Resp_phone", phoneSize), alpha("Resp_fax", phoneSize),
            alpha("Resp_email", 100), alpha("Www", 100),             alpha("Region_id", 2),
            alpha("District_id", 8),  alpha("Ministry_id", 2),       alpha("Stamp_id", 12),
            alpha("History", 1)};
}

QList<SchemaTable> makeTables() {
    const auto& ix = IndexTable();
    auto pr = [&](const QString& component) {
        for (const auto& e : ix)
            if (e.component == component && e.primary) return primaryOf(e.fieldList);
        return IndexDef{};
    };
    auto secondary = [&](const QString& component) {
        QList<IndexDef> out;
        for (const auto& e : ix)
            if (e.component == component && !e.primary) out << IndexDef{e.index, parseFieldList(e.fieldList), false};
        return out;
    };
    auto keyed = [&](const QString& component) { return QList<IndexDef>{pr(component)} + secondary(component); };

    QList<FieldDef> rschool = schoolFields(12);
    rschool << alpha("Seal_id", 12) << longInt("Synonym_id");

    return {
        {"tblNode", table("Node", "Node.DB",
                          {alpha("Node_Id", 12), alpha("Sign_id", 12), alpha("ParentNode", 12), alpha("Node_Name", 200),
                           alpha("Node_Email", 100), alpha("Node_Phones", 100), alpha("Node_Adress", 250),
                           alpha("Node_webpage", 100), alpha("Region_id", 2), alpha("District_id", 8), alpha("Ministry_id", 2),
                           alpha("Node_admin", 12), alpha("Node_status", 1), alpha("History", 1)},
                          keyed("tblNode")),
         Origin::Created},
        {"tblAgent", table("AGENT", "AGENT.DB",
                           {alpha("AGENT_ID", 12), alpha("SIGN_ID", 12), alpha("NODE_ID", 12), alpha("PERS_DOC_TYPE", 1),
                            alpha("PERS_DOC_SERIA", 10), alpha("PERS_DOC_NUM", 10), timestamp("BIRTHDAY"), alpha("IPN", 10),
                            alpha("SEX", 1), alpha("PIB", 80), alpha("POST", 1), memo("PUBLIC_KEY", 240), timestamp("CREATED"),
                            timestamp("EXPIRED"), alpha("HISTORY", 1)},
                           keyed("tblAgent")),
         Origin::Created},
        {"tblSign", table("Sign", "Sign.DB",
                          {alpha("SIGN_ID", 12), alpha("AGENT_ID", 12), timestamp("SIGN_DATE"), alpha("SIGN_VALUE", 128),
                           alpha("PROGRAM_VERSION", 6)},
                          keyed("tblSign")),
         Origin::Created},
        {"tblSchool", table("School", "School.DB", schoolFields(120), keyed("tblSchool")), Origin::Created},
        {"tableRSchool", table("RSchool", "RSchool.DB", rschool), Origin::Dictionary},
        {"tblFaculty", table("Faculty", "Faculty.db",
                             {longInt("School_id"), alpha("Faculty_id", 12), date("Faculty_date"), alpha("Fname", 200),
                              alpha("Faculty_code", 12), alpha("History", 1)},
                             keyed("tblFaculty")),
         Origin::Created},
        {"tblGroup", table("Groups", "Groups.DB",
                           {longInt("School_id"), alpha("Faculty_id", 12), alpha("Group_id", 12), alpha("Group_name", 200)},
                           keyed("tblGroup")),
         Origin::Created},
        {"tblQual", table("Qual", "Qual.DB",
                          {longInt("School_id"), alpha("Faculty_id", 12), alpha("Qual_id", 12), alpha("Qual_name", 250)},
                          keyed("tblQual")),
         Origin::Created},
        {"tblRequest", table("Request", "Request.DB",
                             {alpha("Request_id", 12), longInt("Update_id"), timestamp("Update_time"), longInt("School_id"),
                              alpha("Sign_id", 12), alpha("Oper", 1), shortInt("Okr"), date("Certificated"), date("Termin"),
                              date("Graduated"), alpha("Spec_id", 6), alpha("Spec_name", 200), alpha("Qual_Name", 250),
                              alpha("Group_name", 200), alpha("Faculty_id", 12), alpha("Forma", 1), alpha("Note", 100),
                              longInt("Pack_out"), alpha("History", 1)},
                             keyed("tblRequest")),
         Origin::Created},
        {"tblAnketa", table("Anketa", "Anketa.DB",
                            {alpha("Request_id", 12), longInt("Update_id"), timestamp("Update_time"), alpha("Anketa_id", 12),
                             alpha("Oper", 1), alpha("Pib", 80), alpha("Sex", 1), date("Birthday"), alpha("Dp_class", 2),
                             alpha("Pers_doc_type", 1), alpha("Pers_doc_seria", 10), alpha("Pers_doc_num", 10), alpha("Ipn", 10),
                             blob("Photo"), date("Study_begin"), date("Study_end"), alpha("Payment", 1), alpha("HostelNumber", 50),
                             alpha("History", 1)},
                            keyed("tblAnketa")),
         Origin::Created},
        {"tblPackContent", table("Pkcont", "Pkcont.db",
                                 {alpha("Node_id", 12), longInt("Pack_num"), alpha("Request_id", 12), longInt("Update_id"),
                                  timestamp("Update_time")},
                                 keyed("tblPackContent")),
         Origin::Created},
        {"tblPack", table("Pack", "Pack.db",
                          {alpha("Node_out", 12), longInt("Pack_num"), timestamp("Sent"), alpha("Sign_in", 12), alpha("Node_in", 12),
                           timestamp("Received"), alpha("Sign_out", 12)},
                          keyed("tblPack")),
         Origin::Created},
        {"tblOkr", table("Okr", "Okr.DB", {shortInt("Okr_id"), alpha("Okr_name", 200), alpha("Short_name", 50)}, keyed("tblOkr")),
         Origin::DictionaryCreatedEmpty},
        {"tblNZtyp", table("NZTyp", "NZTyp.db", {shortInt("NZtyp_id"), alpha("NZTyp_name", 200)}, keyed("tblNZtyp")),
         Origin::DictionaryCreatedEmpty},
        {"tblNZtypokr", table("NZtypokr", "NZtypokr.db", {shortInt("NZtyp_id"), shortInt("Okr_id")}, keyed("tblNZtypokr")),
         Origin::DictionaryCreatedEmpty},
        {"tblRegion", table("Region", "Region.DB",
                            {alpha("REGION_ID", 2), alpha("REGION_NAME", 50), alpha("DP_SERIES", 3), alpha("CITY", 50),
                             alpha("OLD_ID", 2), alpha("OUO_NAME", 50), alpha("OUO_DIRECTOR", 40), alpha("OUO_BUHGALTER", 40),
                             alpha("OUO_RESPONDER", 40), alpha("OUO_RESP_PHONE", 12)}),
         Origin::Dictionary},
        {"tblDistrict", table("District", "District.DB",
                              {alpha("DISTRICT_ID", 8), alpha("REGION_ID", 2), alpha("DISTRICT_NAME", 100), alpha("TOWN", 100),
                               alpha("DC", 8)},
                              {IndexDef{"REGION_ID", {"REGION_ID"}, false}}),
         Origin::Dictionary},
        {"tblMinistry", table("Ministry", "Ministry.DB",
                              {alpha("MINISTRY_ID", 2), alpha("MINISTRY_NAME", 200), alpha("DP_SERIES", 3), alpha("SC_DP_NUM", 1)}),
         Origin::Dictionary},
        {"tblSpec1", table("Speciality", "Speciality.DB",
                           {alpha("OSV_DIR_ID", 2), alpha("FK_SP_D", 2), alpha("SP_ID", 2), alpha("NAME", 150), alpha("RIVNI", 4)}),
         Origin::Dictionary},
    };
}

} // namespace

const QList<IndexEntry>& IndexTable() {
    static const QList<IndexEntry> rows = {
        {"tblAgent", "AGENT", "Pr", "agent_id;sign_id", true},
        {"tblSign", "Sign", "Pr", "sign_id", true},
        {"tblSchool", "School", "Pr", "school_id;school_date", true},
        {"tblFaculty", "Faculty", "Pr", "school_id;faculty_id;faculty_date", true},
        {"tblGroup", "Groups", "Pr", "school_id;faculty_id;group_id", true},
        {"tblNZtyp", "NZTyp", "Pr", "NZtyp_id", true},
        {"tblOkr", "Okr", "Pr", "okr_id", true},
        {"tblNZtypokr", "NZtypokr", "Pr", "NZtyp_id;okr_id;", true},
        {"tblQual", "Qual", "Pr", "school_id;faculty_id;qual_id", true},
        {"tblRequest", "Request", "Pr", "request_id;update_id;update_time", true},
        {"tblRequest", "Request", "s_id", "school_id;faculty_id", false},
        {"tblAnketa", "Anketa", "Pr", "request_id;update_id;update_time;anketa_id", true},
        {"tblAnketa", "Anketa", "A_id", "anketa_id;request_id;update_id;update_time", false},
        {"tblPack", "Pack", "Pr", "node_out;pack_num", true},
        {"tblPackContent", "Pkcont", "Pr", "node_id;pack_num;request_id;update_id;update_time", true},
        {"tblNode", "Node", "Pr", "node_id;sign_id", true},
    };
    return rows;
}

const QList<SchemaTable>& Tables() {
    static const QList<SchemaTable> tables = makeTables();
    return tables;
}

const SchemaTable* FindTable(const QString& nameOrComponent) {
    for (const auto& t : Tables())
        if (t.def.name.compare(nameOrComponent, Qt::CaseInsensitive) == 0 || t.component == nameOrComponent) return &t;
    return nullptr;
}

QString DisplayLabel(const QString& table, const QString& field) {
    static const QList<std::pair<QString, QString>> request = {
        {"Request_id", "ID замовлення"}, {"Update_id", "№ блока змін"}, {"Update_time", "Дата підпису"},
        {"School_id", "ID НЗ"}, {"Sign_id", "ID підпису"}, {"Oper", "Операція"}, {"Okr", "Документ"},
        {"Certificated", "Дата видачи"}, {"Termin", "Термін навчання"}, {"Graduated", "Дата закінчення"},
        {"Spec_id", "Код спеціальності"}, {"Spec_name", "Спеціальність"}, {"Qual_Name", "Кваліфікація"},
        {"Group_name", "Група"}, {"Faculty_id", "ID факультету"}, {"Forma", "Форма навчання"}, {"Note", "Примітки"},
        {"Pack_out", "№ пакету"}, {"History", "Історія"}};
    static const QList<std::pair<QString, QString>> anketa = {
        {"Request_id", "ID замовлення"}, {"Update_id", "№ блока змін"}, {"Update_time", "Дата підпису"},
        {"Anketa_id", "ID анкети"}, {"Oper", "Операція"}, {"Pib", "П, І, Б"}, {"Sex", "Стать"},
        {"Birthday", "Дата народження"}, {"Dp_class", "Відзнака"}, {"Pers_doc_type", "Документ"},
        {"Pers_doc_seria", "Серія документу"}, {"Pers_doc_num", "№ документу"}, {"Ipn", "Ідентифікаційний код"},
        {"Photo", "Фотографія"}, {"Study_begin", "Початок навчання"}, {"Study_end", "Закінчення навчання"},
        {"Payment", "Контракт"}, {"HostelNumber", "Примітки"}, {"History", "Історія"}};
    const auto* list = table.compare("Request", Qt::CaseInsensitive) == 0  ? &request
                       : table.compare("Anketa", Qt::CaseInsensitive) == 0 ? &anketa
                                                                           : nullptr;
    if (!list) return {};
    for (const auto& [f, label] : *list)
        if (f.compare(field, Qt::CaseInsensitive) == 0) return label;
    return {};
}

const QList<PersistentField>& SignFields(SignQuery query) {
    static const QList<PersistentField> request = {
        {alpha("Request_id", 12), true}, {longInt("Update_id"), false}, {timestamp("Update_time"), false},
        {longInt("School_id"), false},   {alpha("Sign_id", 12), false}, {alpha("Oper", 1), true},
        {shortInt("Okr"), false},        {date("Certificated"), false}, {date("Termin"), false},
        {date("Graduated"), false},      {alpha("Spec_id", 6), false},  {alpha("Spec_name", 200), true},
        {alpha("Qual_Name", 250), false}, {alpha("Group_name", 200), true}, {alpha("Faculty_id", 12), true},
        {alpha("Forma", 1), false}};
    static const QList<PersistentField> agent = {
        {alpha("AGENT_ID", 12), true}, {alpha("NODE_ID", 12), true}, {alpha("PERS_DOC_TYPE", 1), true},
        {alpha("PERS_DOC_SERIA", 10), true}, {alpha("PERS_DOC_NUM", 10), true}, {timestamp("BIRTHDAY"), false},
        {alpha("IPN", 10), true}, {alpha("SEX", 1), true}, {alpha("PIB", 80), true}, {alpha("POST", 1), true},
        {memo("PUBLIC_KEY", 240), true}, {timestamp("CREATED"), false}, {timestamp("EXPIRED"), false}};
    static const QList<PersistentField> node = {
        {alpha("Node_Id", 12), true}, {alpha("Node_Name", 200), true}, {alpha("Region_id", 2), true},
        {alpha("District_id", 8), true}, {alpha("Ministry_id", 2), true}, {alpha("Node_admin", 12), true}};
    static const QList<PersistentField> anketaWithout = {
        {alpha("Anketa_id", 12), false}, {alpha("Oper", 1), false}, {alpha("Pib", 80), false}, {alpha("Sex", 1), false},
        {date("Birthday"), false}, {alpha("Dp_class", 2), false}, {alpha("Pers_doc_type", 1), false},
        {alpha("Pers_doc_seria", 10), false}, {alpha("Pers_doc_num", 10), false}, {alpha("Ipn", 10), false},
        {blob("Photo"), false}, {date("Study_begin"), false}, {date("Study_end"), false}, {alpha("Payment", 1), false}};
    static const QList<PersistentField> anketa = [] {
        QList<PersistentField> l = anketaWithout;
        for (auto& f : l)
            if (f.field.type != FieldType::Date && f.field.type != FieldType::Blob) f.raw = true;
        l << PersistentField{alpha("HostelNumber", 4), false};
        return l;
    }();
    switch (query) {
    case SignQuery::Request: return request;
    case SignQuery::Agent: return agent;
    case SignQuery::Node: return node;
    case SignQuery::Anketa: return anketa;
    case SignQuery::AnketaWithoutHostel: return anketaWithout;
    }
    return request;
}

} // namespace kv::core::schema
