#include "dictionary_layouts.h"

namespace kv::data {

using paradox::FieldType;

namespace {

ColumnSpec A(const char* name, int size, bool required = false) { return {name, FieldType::Alpha, size, required}; }
ColumnSpec S(const char* name, bool required = false) { return {name, FieldType::Short, 2, required}; }
ColumnSpec I(const char* name, bool required = false) { return {name, FieldType::Long, 4, required}; }
ColumnSpec D(const char* name, bool required = false) { return {name, FieldType::Date, 4, required}; }

constexpr bool kKey = true;  // key fields are never left empty

std::vector<DictionaryLayout> makeLayouts() {
    const std::vector<ColumnSpec> names{A("NAME", 40, true), A("FL", 1, true), I("COUNTSEX", true)};
    return {
        {"Region.csv", "Region.DB", 1,
         {A("REGION_ID", 2, kKey), A("REGION_NAME", 50, true), A("DP_SERIES", 3), A("CITY", 50), A("OLD_ID", 2),
          A("OUO_NAME", 50), A("OUO_DIRECTOR", 40), A("OUO_BUHGALTER", 40), A("OUO_RESPONDER", 40),
          A("OUO_RESP_PHONE", 12)}},
        {"District.csv", "District.DB", 1,
         {A("DISTRICT_ID", 8, kKey), A("REGION_ID", 2, true), A("DISTRICT_NAME", 100, true), A("TOWN", 100), A("DC", 8)}},
        {"Ministry.csv", "Ministry.DB", 1,
         {A("MINISTRY_ID", 2, kKey), A("MINISTRY_NAME", 200, true), A("DP_SERIES", 3), A("SC_DP_NUM", 1)}},
        {"Osv_Dir.csv", "Osv_Dir.DB", 1, {A("ID", 2, kKey), A("NAME", 100, true)}},
        {"Spec_Dir.csv", "Spec_Dir.DB", 2, {A("OSV_DIR_ID", 2, kKey), A("SP_D_ID", 2, kKey), A("NAME", 100, true)}},
        // The program requires every field of a speciality.
        {"Speciality.csv", "Speciality.DB", 3,
         {A("OSV_DIR_ID", 2, kKey), A("FK_SP_D", 2, kKey), A("SP_ID", 2, kKey), A("NAME", 150, true),
          A("RIVNI", 4, true)}},
        {"Okr.csv", "Okr.DB", 1, {S("Okr_id", kKey), A("Okr_name", 200, true), A("Short_name", 50, true)}},
        {"NZTyp.csv", "NZTyp.DB", 1, {S("NZtyp_id", kKey), A("NZTyp_name", 200, true)}},
        {"NZtypokr.csv", "NZtypokr.db", 2, {S("NZtyp_id", kKey), S("Okr_id", kKey)}},
        {"RSchool.csv", "RSchool.DB", 2,
         {I("School_id", kKey), D("School_date", kKey), I("Parent_id"), A("Nname", 200, true), A("Zname", 200),
          A("Rname", 200), A("Local_name", 100), A("Rectorat", 40), A("Dir_post", 32), A("Dir_pib", 80), S("Type"),
          A("Address", 200), A("Resp_pib", 80), A("Resp_phone", 12), A("Resp_fax", 12), A("Resp_email", 100),
          A("Www", 100), A("Region_id", 2), A("District_id", 8), A("Ministry_id", 2), A("Stamp_id", 12),
          A("History", 1, true), A("Seal_id", 12), I("Synonym_id")}},
        {"fn0.csv", "fn0.DB", 0, names},
        {"fn1.csv", "fn1.DB", 0, names},
        {"mn0.csv", "mn0.DB", 0, names},
        {"mn1.csv", "mn1.DB", 0, names},
    };
}

} // namespace

std::vector<paradox::FieldDef> DictionaryLayout::fieldDefs() const {
    std::vector<paradox::FieldDef> defs;
    for (const ColumnSpec& c : columns) defs.push_back({c.name, c.type, c.size, 0});
    return defs;
}

const std::vector<DictionaryLayout>& dictionaryLayouts() {
    static const std::vector<DictionaryLayout> layouts = makeLayouts();
    return layouts;
}

} // namespace kv::data
