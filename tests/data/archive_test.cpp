// The built dovidnyk.zip as the program meets it: listed, unpacked, every table read back.

#include "scratch.h"

#include "csv_file.h"
#include "platform/paradox/paradox.h"
#include "platform/text/codepage.h"
#include "platform/zip/entry_name.h"
#include "platform/zip/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace kv::paradox;
using kv::data::test::Scratch;
namespace fs = std::filesystem;

namespace {

const fs::path kArchive = fs::path(KV_BUILD_DIR) / "bin" / "dovidnyk.zip";

// What the program reads: the field layouts it relies on.
struct Expected {
    std::string file;
    int keyFieldCount;
    std::vector<FieldDef> fields;
};

FieldDef A(const char* n, int size) { return {n, FieldType::Alpha, size, 0}; }
FieldDef S(const char* n) { return {n, FieldType::Short, 2, 0}; }
FieldDef I(const char* n) { return {n, FieldType::Long, 4, 0}; }
FieldDef D(const char* n) { return {n, FieldType::Date, 4, 0}; }

const std::vector<Expected>& expectedTables() {
    static const std::vector<FieldDef> names{A("NAME", 40), A("FL", 1), I("COUNTSEX")};
    static const std::vector<Expected> tables{
        {"Region.DB", 1,
         {A("REGION_ID", 2), A("REGION_NAME", 50), A("DP_SERIES", 3), A("CITY", 50), A("OLD_ID", 2), A("OUO_NAME", 50),
          A("OUO_DIRECTOR", 40), A("OUO_BUHGALTER", 40), A("OUO_RESPONDER", 40), A("OUO_RESP_PHONE", 12)}},
        {"District.DB", 1, {A("DISTRICT_ID", 8), A("REGION_ID", 2), A("DISTRICT_NAME", 100), A("TOWN", 100), A("DC", 8)}},
        {"Ministry.DB", 1, {A("MINISTRY_ID", 2), A("MINISTRY_NAME", 200), A("DP_SERIES", 3), A("SC_DP_NUM", 1)}},
        {"Osv_Dir.DB", 1, {A("ID", 2), A("NAME", 100)}},
        {"Spec_Dir.DB", 2, {A("OSV_DIR_ID", 2), A("SP_D_ID", 2), A("NAME", 100)}},
        {"Speciality.DB", 3, {A("OSV_DIR_ID", 2), A("FK_SP_D", 2), A("SP_ID", 2), A("NAME", 150), A("RIVNI", 4)}},
        {"Okr.DB", 1, {S("Okr_id"), A("Okr_name", 200), A("Short_name", 50)}},
        {"NZTyp.DB", 1, {S("NZtyp_id"), A("NZTyp_name", 200)}},
        {"NZtypokr.db", 2, {S("NZtyp_id"), S("Okr_id")}},
        {"RSchool.DB", 2,
         {I("School_id"), D("School_date"), I("Parent_id"), A("Nname", 200), A("Zname", 200), A("Rname", 200),
          A("Local_name", 100), A("Rectorat", 40), A("Dir_post", 32), A("Dir_pib", 80), S("Type"), A("Address", 200),
          A("Resp_pib", 80), A("Resp_phone", 12), A("Resp_fax", 12), A("Resp_email", 100), A("Www", 100),
          A("Region_id", 2), A("District_id", 8), A("Ministry_id", 2), A("Stamp_id", 12), A("History", 1),
          A("Seal_id", 12), I("Synonym_id")}},
        {"fn0.DB", 0, names},
        {"fn1.DB", 0, names},
        {"mn0.DB", 0, names},
        {"mn1.DB", 0, names},
    };
    return tables;
}

std::string text(const Value& v) { return v.isNull() ? std::string() : kv::text::cp1251ToUtf8(v.asBytes()); }

// The archive unpacked once for all tests, as the program unpacks it into DATA.
class DovidnykArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new Scratch;
        auto reader = kv::zip::ZipReader::open(kArchive);
        entries_ = new std::vector<kv::zip::ZipEntry>(reader.list());
        reader.extractAll(scratch_->root());
    }
    static void TearDownTestSuite() {
        delete entries_;
        delete scratch_;
        entries_ = nullptr;
        scratch_ = nullptr;
    }
    static ParadoxTable table(const std::string& name) { return ParadoxTable::open((scratch_->root() / name).string()); }

    static Scratch* scratch_;
    static std::vector<kv::zip::ZipEntry>* entries_;
};
Scratch* DovidnykArchive::scratch_ = nullptr;
std::vector<kv::zip::ZipEntry>* DovidnykArchive::entries_ = nullptr;

TEST_F(DovidnykArchive, HoldsEveryTableAndIndexUnderANameTheProgramLooksFor) {
    const std::vector<std::string> masks{"Speciality.*", "RSchool.*", "District.*", "Spec_Dir.*", "Osv_Dir.*", "Okr.*",
                                         "NZTyp.*",      "Ministry.*", "Region.*",  "Nz*.*",      "Fn?.*",     "Mn?.*"};
    std::set<std::string> names;
    for (const auto& e : *entries_) {
        EXPECT_FALSE(e.isDir) << e.utf8Name();
        EXPECT_TRUE(std::any_of(masks.begin(), masks.end(), [&](const std::string& m) { return kv::zip::maskMatches(m, e.utf8Name()); }))
            << e.utf8Name() << " is matched by no mask the program extracts with";
        names.insert(e.utf8Name());
    }
    EXPECT_EQ(names.size(), entries_->size()) << "an entry name is given twice";
    std::set<std::string> want;
    for (const auto& t : expectedTables()) {
        want.insert(t.file);
        if (t.keyFieldCount > 0) want.insert(fs::path(t.file).stem().string() + (t.file.ends_with(".db") ? ".px" : ".PX"));
    }
    EXPECT_EQ(names, want);
}

TEST_F(DovidnykArchive, EveryTableReadsBackWithItsLayoutAndAllItsSourceRows) {
    for (const auto& t : expectedTables()) {
        SCOPED_TRACE(t.file);
        const ParadoxTable tbl = table(t.file);
        EXPECT_EQ(tbl.fields(), t.fields);
        EXPECT_EQ(tbl.keyFieldCount(), t.keyFieldCount);
        EXPECT_EQ(tbl.codePage(), 1251);
        const auto csv = kv::data::readCsvFile((fs::path(KV_DATA_DIR) / (fs::path(t.file).stem().string() + ".csv")).string());
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(tbl.rowCount(), csv.size() - 1);
    }
    // Sizes the dictionaries are meant to have.
    EXPECT_EQ(table("Region.DB").rowCount(), 27u);
    EXPECT_EQ(table("Okr.DB").rowCount(), 15u);
    EXPECT_GE(table("Osv_Dir.DB").rowCount(), 8u);
    EXPECT_GE(table("Speciality.DB").rowCount(), 40u);
    EXPECT_GE(table("RSchool.DB").rowCount(), 20u);
    for (const char* n : {"fn0.DB", "fn1.DB", "mn0.DB", "mn1.DB"}) EXPECT_GE(table(n).rowCount(), 60u) << n;
}

TEST_F(DovidnykArchive, KnownRowsComeBackAsWritten) {
    const auto findRow = [](const ParadoxTable& t, auto pred) -> const Row* {
        for (const Row& r : t) if (pred(r)) return &r;
        return nullptr;
    };
    const ParadoxTable region = table("Region.DB");
    const Row* lviv = findRow(region, [](const Row& r) { return text(r[0]) == "46"; });
    ASSERT_NE(lviv, nullptr);
    EXPECT_EQ(text((*lviv)[1]), "Львівська область");
    EXPECT_EQ(text((*lviv)[3]), "Львів");
    for (size_t i : {2, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE((*lviv)[i].isNull()) << region.fields()[i].name;
    EXPECT_EQ(text(region.row(0)[0]), "01") << "rows are in key order";

    const ParadoxTable okr = table("Okr.DB");
    for (size_t i = 0; i < okr.rowCount(); ++i) EXPECT_EQ(okr.row(i)[0].asInt(), int64_t(i + 1));
    EXPECT_EQ(text(okr.row(7)[1]), "Диплом магістра");
    EXPECT_EQ(text(okr.row(2)[1]), "Диплом кваліфікованого робітника (на базі базової загальної середньої освіти)");
    EXPECT_EQ(text(okr.row(14)[1]), "Продовження студентських та учнівських квитків");

    const ParadoxTable speciality = table("Speciality.DB");
    const Row* se = findRow(speciality, [](const Row& r) {
        return text(r[0]) + text(r[1]) + text(r[2]) == "050103";
    });
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(text((*se)[3]), "Програмна інженерія");
    EXPECT_EQ(text((*se)[4]), "1111");

    const ParadoxTable school = table("RSchool.DB");
    const Row* vpu = findRow(school, [](const Row& r) { return r[0].asInt() == 100014; });
    ASSERT_NE(vpu, nullptr);
    EXPECT_EQ((*vpu)[1].asDate(), (Date{2010, 9, 1}));
    EXPECT_EQ(text((*vpu)[3]), "Львівське вище професійне училище № 7");
    EXPECT_EQ(text((*vpu)[5]), "Львівського вищого професійного училища № 7");
    EXPECT_EQ((*vpu)[10].asInt(), 11);

    // A comma inside a quoted value survives.
    const ParadoxTable ministry = table("Ministry.DB");
    const Row* infra = findRow(ministry, [](const Row& r) { return text(r[0]) == "07"; });
    ASSERT_NE(infra, nullptr);
    EXPECT_EQ(text((*infra)[1]), "Міністерство розвитку громад, територій та інфраструктури України");
}

// The dictionaries point at each other; a row pointing nowhere would show as an empty name.
TEST_F(DovidnykArchive, DictionariesAgreeWithEachOther) {
    std::set<std::string> regions, districts, ministries, osvDirs, specDirs;
    std::set<int64_t> okrs, types;
    for (const Row& r : table("Region.DB")) regions.insert(text(r[0]));
    for (const Row& r : table("Ministry.DB")) ministries.insert(text(r[0]));
    for (const Row& r : table("Okr.DB")) okrs.insert(r[0].asInt());
    for (const Row& r : table("NZTyp.DB")) types.insert(r[0].asInt());
    for (const Row& r : table("Osv_Dir.DB")) osvDirs.insert(text(r[0]));

    std::map<std::string, int> districtsPerRegion;
    for (const Row& r : table("District.DB")) {
        const std::string id = text(r[0]), reg = text(r[1]);
        EXPECT_TRUE(regions.count(reg)) << id;
        EXPECT_EQ(id.size(), 5u) << id;
        EXPECT_EQ(id.substr(0, 2), reg) << id;
        districts.insert(id);
        ++districtsPerRegion[reg];
    }
    EXPECT_EQ(districtsPerRegion["80"], 10);
    EXPECT_GE(districtsPerRegion.size(), 3u);

    for (const Row& r : table("Spec_Dir.DB")) {
        EXPECT_TRUE(osvDirs.count(text(r[0]))) << text(r[2]);
        specDirs.insert(text(r[0]) + text(r[1]));
    }
    std::set<std::string> usedDirs;
    for (const Row& r : table("Speciality.DB")) {
        EXPECT_TRUE(specDirs.count(text(r[0]) + text(r[1]))) << text(r[3]);
        usedDirs.insert(text(r[0]));
        const std::string rivni = text(r[4]);
        EXPECT_TRUE(rivni.size() == 4 && rivni.find_first_not_of("01") == std::string::npos && rivni != "0000")
            << text(r[3]) << ": " << rivni;
    }
    EXPECT_GE(usedDirs.size(), 8u);

    std::set<int64_t> typesWithDocuments;
    for (const Row& r : table("NZtypokr.db")) {
        EXPECT_TRUE(types.count(r[0].asInt())) << r[0].asInt();
        EXPECT_TRUE(okrs.count(r[1].asInt())) << r[1].asInt();
        typesWithDocuments.insert(r[0].asInt());
    }
    EXPECT_EQ(typesWithDocuments, types) << "an institution type issues no document";

    for (const Row& r : table("RSchool.DB")) {
        SCOPED_TRACE(text(r[3]));
        EXPECT_TRUE(types.count(r[10].asInt()));
        EXPECT_TRUE(regions.count(text(r[17])));
        EXPECT_TRUE(r[18].isNull() || districts.count(text(r[18])));
        EXPECT_TRUE(ministries.count(text(r[19])));
        EXPECT_EQ(text(r[21]), "0");
        EXPECT_TRUE(r[9].isNull() && r[12].isNull()) << "the sample names no persons";
    }
}

TEST_F(DovidnykArchive, NameListsAreIndexedByTheirFirstLetter) {
    for (const char* file : {"fn0.DB", "fn1.DB", "mn0.DB", "mn1.DB"}) {
        SCOPED_TRACE(file);
        std::set<std::string> seen;
        for (const Row& r : table(file)) {
            const std::string& name = r[0].asBytes();
            EXPECT_EQ(r[1].asBytes(), std::string(1, char(kv::text::upperCp1251(static_cast<unsigned char>(name[0])))))
                << text(r[0]);
            EXPECT_EQ(r[1].asBytes()[0], name[0]) << text(r[0]) << " is not capitalised";
            EXPECT_GT(r[2].asInt(), 0) << text(r[0]);
            EXPECT_TRUE(seen.insert(name).second) << text(r[0]) << " is listed twice";
        }
    }
    // Patronymic lists of the right sex.
    for (const Row& r : table("mn0.DB")) EXPECT_TRUE(text(r[0]).ends_with("ч")) << text(r[0]);
    for (const Row& r : table("mn1.DB")) EXPECT_TRUE(text(r[0]).ends_with("вна")) << text(r[0]);
}

} // namespace
