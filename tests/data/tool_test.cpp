// The dictionary build refuses a source it cannot turn into the table as written, and says where.

#include "scratch.h"

#include "csv_file.h"
#include "dictionary_archive.h"
#include "dictionary_error.h"
#include "dictionary_layouts.h"
#include "dictionary_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace kv::data;
using kv::data::test::Scratch;
using kv::data::test::readBytes;
using kv::data::test::writeBytes;
namespace fs = std::filesystem;

namespace {

const DictionaryLayout& layoutOf(const std::string& csvName) {
    for (const auto& l : dictionaryLayouts())
        if (l.csvName == csvName) return l;
    throw std::runtime_error("no layout " + csvName);
}

std::string refusal(const std::string& csvName, const std::string& csv) {
    try {
        rowsFromCsv(layoutOf(csvName), csvName, parseCsv(csvName, csv));
    } catch (const DictionaryError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(DictionaryCsv, ReadsQuotedValuesLineEndsAndTheByteOrderMark) {
    const auto recs = parseCsv("t.csv", "\xEF\xBB\xBF" "a,b\r\n\r\n\"x, \"\"y\"\"\",\"\"\n\"two\nlines\",z\nlast,");
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recs[1].line, 3);
    EXPECT_EQ(recs[1].values, (std::vector<std::string>{"x, \"y\"", ""}));
    EXPECT_EQ(recs[2].values, (std::vector<std::string>{"two\nlines", "z"}));
    EXPECT_EQ(recs[3].line, 6) << "a line end inside quotes still counts";
    EXPECT_EQ(recs[3].values, (std::vector<std::string>{"last", ""}));
}

TEST(DictionaryCsv, RefusesBrokenQuoting) {
    const struct { const char* csv; const char* message; } cases[] = {
        {"a,b\n\"open,b\nc,d\n", "t.csv:2: a quoted value is not closed"},
        {"a,b\nx\"y,b\n", "t.csv:2: a quote inside an unquoted value"},
        {"a,b\n\"x\"y,b\n", "t.csv:2: text after the closing quote of a value"},
    };
    for (const auto& c : cases) {
        try {
            parseCsv("t.csv", c.csv);
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const DictionaryError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(DictionaryTable, RefusesAValueThatDoesNotFitItsFieldNamingFileLineAndField) {
    const std::string okr = "Okr_id,Okr_name,Short_name\n1,Атестат,Атестат\n";
    const std::string specialityHeader = "OSV_DIR_ID,FK_SP_D,SP_ID,NAME,RIVNI\n";
    const struct { const char* csvName; std::string csv; std::string message; } cases[] = {
        {"Okr.csv", okr + "2," + std::string(201, 'x') + ",x\n",
         "Okr.csv:3: field Okr_name: \"" + std::string(201, 'x') + "\" is 201 characters long, the field holds 200"},
        // Two bytes in UTF-8, one in the table: the limit counts characters.
        {"Okr.csv", okr + "2,x," + std::string(25, 'x') + "ЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇ\n",
         "Okr.csv:3: field Short_name: \"" + std::string(25, 'x') +
             "ЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇ\" is 51 characters long, the field holds 50"},
        {"Okr.csv", okr + "2,Диплом 学士,x\n",
         "Okr.csv:3: field Okr_name: \"Диплом 学士\" has a character that code page 1251 lacks (or is not UTF-8)"},
        {"Okr.csv", okr + "2,\xC0\xAF,x\n", "Okr.csv:3: field Okr_name: \"\xC0\xAF\" has a character that code page 1251 lacks (or is not UTF-8)"},
        {"Okr.csv", okr + "2,Диплом\n", "Okr.csv:3: 2 values, the header names 3 fields"},
        {"Okr.csv", okr + "2,a,b,c\n", "Okr.csv:3: 4 values, the header names 3 fields"},
        {"Okr.csv", "Okr_id,Okr_name\n1,x\n", "Okr.csv:1: the header names Okr_id,Okr_name; the table's fields are Okr_id,Okr_name,Short_name"},
        {"Okr.csv", "", "Okr.csv: is empty; its first line must name the fields Okr_id,Okr_name,Short_name"},
        {"Okr.csv", okr + "two,a,b\n", "Okr.csv:3: field Okr_id: \"two\" is not a whole number"},
        {"Okr.csv", okr + "32768,a,b\n", "Okr.csv:3: field Okr_id: 32768 is out of range (-32767 to 32767)"},
        {"Okr.csv", okr + ",a,b\n", "Okr.csv:3: field Okr_id: a value is required"},
        {"Okr.csv", okr + "+1,a,b\n", "Okr.csv:3: the key of this row is given on an earlier line too"},
        {"Speciality.csv", specialityHeader + "05,01,03,Програмна інженерія,\n", "Speciality.csv:2: field RIVNI: a value is required"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.csvName, c.csv), c.message);
    // Past the real rows of the registry: the line is counted over the whole file.
    const std::string school = readBytes(fs::path(KV_DATA_DIR) / "RSchool.csv");
    const int lines = int(parseCsv("RSchool.csv", school).size()) + 1;
    EXPECT_EQ(refusal("RSchool.csv", school + "1,2011-02-29,,x" + std::string(20, ',') + "\n"),
              "RSchool.csv:" + std::to_string(lines) + ": field School_date: \"2011-02-29\" is not a date of the form YYYY-MM-DD");
}

TEST(DictionaryTable, TakesTheLimitsThemselves) {
    const std::string okr = "Okr_id,Okr_name,Short_name\n";
    const auto rows = rowsFromCsv(layoutOf("Okr.csv"), "Okr.csv",
                                  parseCsv("Okr.csv", okr + "32767," + std::string(200, 'x') + ",x\n-32767,Ї,x\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].asInt(), 32767);
    EXPECT_EQ(rows[0][1].asBytes().size(), 200u);
    EXPECT_EQ(rows[1][1].asBytes(), "\xAF");
}

// The tool as the build runs it: a bad source fails the build with its place, and the archive of
// the last good build stays.
TEST(DovidnykTool, FailsOnABadSourceAndLeavesTheArchiveAsItWas) {
    Scratch s;
    const fs::path src = s.root() / "src", out = s.root() / "bin" / "dovidnyk.zip";
    fs::create_directories(src);
    for (const auto& l : dictionaryLayouts()) fs::copy_file(fs::path(KV_DATA_DIR) / l.csvName, src / l.csvName);
    buildDictionaryArchive(src, out);
    const std::string good = readBytes(out);
    ASSERT_FALSE(good.empty());

    std::string region = readBytes(src / "Region.csv");
    region.replace(region.find("Вінницька область"), std::string("Вінницька область").size(), std::string(51, 'x'));
    writeBytes(src / "Region.csv", region);
    const std::string cmd = std::string("'") + DOVIDNYK_TOOL + "' '" + src.string() + "' '" + out.string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("dovidnyk: " + (src / "Region.csv").string() + ":3: field REGION_NAME: "), std::string::npos) << output;
    EXPECT_NE(output.find("is 51 characters long, the field holds 50"), std::string::npos) << output;
    EXPECT_EQ(readBytes(out), good);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(out.parent_path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"dovidnyk.zip"}) << "the tables' build folder is left behind";

    fs::copy_file(fs::path(KV_DATA_DIR) / "Region.csv", src / "Region.csv", fs::copy_options::overwrite_existing);
    fs::remove(src / "Okr.csv");
    try {
        buildDictionaryArchive(src, out);
        ADD_FAILURE() << "built without Okr.csv";
    } catch (const DictionaryError& e) {
        EXPECT_EQ(std::string(e.what()), (src / "Okr.csv").string() + ": cannot be read");
    }
}

} // namespace
