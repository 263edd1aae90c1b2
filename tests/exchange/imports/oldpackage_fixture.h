/*
 * Builds a small set of Paradox tables in a folder from a plain description of rows, then signs
 * its SIGN table. StandardOldPackage fills the description and WriteOldPackage turns it into
 * files, using A and Stamp to make the cell values. Rows refer to each other by their OBJ texts,
 * while the ID columns of most tables are made by adding "ID" to them. The data tables and the key
 * table are written before the signing step, because the signed texts are read back from the
 * folder. SIGN.DB is therefore written twice, first without signatures and then with them.
 */
#pragma once
// An older product's package written by the test into IMPORT/WORK: two institutions, three
// requests, faculties (or none, as its earlier versions had), and SIGN rows whose old signatures
// are made here over the texts the old-signature check builds, with the standard's example
// parameters and a fixed key.

#include "exchange_fixture.h"
#include "old_sign_example.h"

#include "crypto/records/check_old_sign.h"
#include "platform/paradox/field.h"
#include "platform/paradox/table_writer.h"
#include "platform/text/qt_text.h"

#include <QFile>

namespace kv::exchange::test {

namespace px = kv::paradox;

// An empty text becomes a default-constructed value, not a byte string of length zero. Other texts
// are stored as Windows-1251, one byte a letter, so the Alpha sizes below count letters.
inline px::Value A(const QString& s) {
    if (s.isEmpty()) return {};
    const QByteArray b = kv::text::toCp1251(s);
    return px::Value::bytes(std::string(b.constData(), size_t(b.size())));
}
// Splits the time into a date and the milliseconds since midnight: "2004-06-21 10:05:00" gives
// 36300000. An empty text has to be caught by the caller, as is done for GRADUATED.
inline px::Value Stamp(const char* iso) {
    const QDateTime t = Ts(iso);
    return px::Value::timestamp(px::Date{t.date().year(), t.date().month(), t.date().day()},
                                int64_t(t.time().msecsSinceStartOfDay()));
}

// Requests point to a school by obj. The writer derives two more keys from it: SOBJ1 gives the ID
// "SOBJ1ID" and the stamp "STSOBJ1".
struct OldSchoolRow {
    QString obj, zname, dirPib;
};
// Filled by position in StandardOldPackage, so a new member in the middle would shift the values
// after it.
struct OldRequestRow {
    QString obj, schoolObj, okr, spec;
    const char* certificated = "2004-06-20 00:00:00";
    // An empty string here, not a null pointer, means no graduation date: the writer looks at the
    // first character.
    const char* graduated = "2004-06-01 00:00:00";
    QString signId;  // the request's own signature
};
// signId is the questionnaire's own link to a SIGN row and may differ from its request's: DOBJ3
// has SG4 while ROBJ1 has SG1.
struct OldDiplomRow {
    QString obj, requestObj, pib, sex, dpClass, persDoc, signId, payment;
    QString history = QStringLiteral("0");
};
// schoolId and requestId take the OBJ texts; the writer adds "ID" to reach the ID columns. updated
// has no default and must be set.
struct OldSignRow {
    QString id, schoolId, requestId;
    const char* updated;
};

struct OldPackageSpec {
    QList<OldSchoolRow> schools;
    QList<OldRequestRow> requests;
    QList<OldDiplomRow> diploms;
    QList<OldSignRow> signs;
    // When false, the PAYMENT column and both faculty tables are left out, and the two lists below
    // are ignored.
    bool withFaculties = true;
    QList<QStringList> faculties;    // ID, SCHOOL_OBJ, NAME
    QList<QStringList> facRequests;  // FACULTY_ID, REQUEST_OBJ
    QString backupId = QStringLiteral("BACKUP000001");
    // Rows whose signature is made over another text (a forgery), by index.
    QList<int> forged;
};

// The fixture's package: "Ліцей" pairs with institution 7 by name; "Технікум (стара назва)" has
// no namesake. Request ROBJ1 has three questionnaires signed at two times, ROBJ2 none, ROBJ3
// one whose sex code the signing refuses.
inline OldPackageSpec StandardOldPackage() {
    OldPackageSpec p;
    p.schools = {{"SOBJ1", "Ліцей", "Директор Один"}, {"SOBJ2", "Технікум (стара назва)", "Директор Два"}};
    // ROBJ2 and ROBJ3 have no graduation date, and ROBJ2 has no speciality either, so those cells
    // are written blank.
    p.requests = {{"ROBJ1", "SOBJ1", "2", "Економіка", "2004-06-20 00:00:00", "2004-06-01 00:00:00", "SG1"},
                  {"ROBJ2", "SOBJ1", "2", "", "2004-06-20 00:00:00", "", "SG2"},
                  {"ROBJ3", "SOBJ2", "2", "Історія України", "2004-06-21 00:00:00", "", "SG3"}};
    // DOBJ4 is the one row with history "1", given as the optional ninth value. DOBJ6 names a
    // signature that is not in the SIGN list.
    p.diploms = {{"DOBJ1", "ROBJ1", "Петренко Петро Петрович", "0", "1", "1;кв;123456", "SG1", "0"},
                 {"DOBJ2", "ROBJ1", "Іваненко Іван Іванович", "1", "0", "1;ab;654321", "SG1", "1"},
                 {"DOBJ3", "ROBJ1", "Сидоренко Сидір Сидорович", "0", "0", "12;АВ;111222", "SG4", "0"},
                 {"DOBJ4", "ROBJ1", "Видалений Запис", "0", "0", "1;АВ;1", "SG1", "0", "1"},
                 {"DOBJ5", "ROBJ3", "Коваленко Ольга Петрівна", "5", "0", "1;ВК;333444", "SG3", "0"},
                 {"DOBJ6", "ROBJ2", "Без Підпису", "0", "0", "1;ВК;1", "NOSIGN", "0"}};
    // The position in this list is the index used by `forged` and by the signing loop. SG1 and SG4
    // both belong to ROBJ1, two days apart.
    p.signs = {{"SG1", "SOBJ1", "ROBJ1", "2004-06-21 10:00:00"},
               {"SG2", "SOBJ1", "ROBJ2", "2004-06-21 10:05:00"},
               {"SG3", "SOBJ2", "ROBJ3", "2004-06-22 09:00:00"},
               {"SG4", "SOBJ1", "ROBJ1", "2004-06-23 12:00:00"}};
    p.faculties = {{"FID1", "SOBJ1", "Природничий"}, {"FID2", "SOBJ2", "Новий факультет"}};
    p.facRequests = {{"FID1", "ROBJ1"}, {"FID2", "ROBJ3"}};
    return p;
}

inline std::string OldPath(const QString& dir, const char* name) { return QFile::encodeName(dir + '/' + name).toStdString(); }

// Writes the package's tables into `dir`, then signs its SIGN rows.
inline void WriteOldPackage(const QString& dir, const OldPackageSpec& p, px::WriteOptions options = {}) {
    using px::FieldDef;
    using px::FieldType;
    auto alpha = [](const char* n, int size) { return FieldDef{n, FieldType::Alpha, size, 0}; };
    auto stamp = [](const char* n) { return FieldDef{n, FieldType::Timestamp, 8, 0}; };
    std::vector<std::vector<px::Value>> rows;
    // The values must stand in the same order as the field list below, 13 of each.
    for (const auto& s : p.schools)
        rows.push_back({A(s.obj + "ID"), A(s.obj), A(s.zname), A("Директор"), A(s.dirPib), A("ST" + s.obj), A("01"), A("05"),
                        A("0512"), A(s.zname), A("Р"), A(s.zname), A("0")});
    px::writeTable(OldPath(dir, "SCHOOL.DB"),
                   {alpha("ID", 12), alpha("OBJ", 12), alpha("ZNAME", 200), alpha("DIR_POST", 80), alpha("DIR_PIB", 32),
                    alpha("STAMP_ID", 12), alpha("MINISTRY_ID", 2), alpha("REGION_ID", 2), alpha("DISTRICT_ID", 8),
                    alpha("NNAME", 200), alpha("RNAME", 200), alpha("LOCAL_NAME", 100), alpha("HISTORY", 1)},
                   0, rows, options);
    // The same vector serves table after table; without clearing it the school rows would also go
    // into request.db.
    rows.clear();
    for (const auto& r : p.requests)
        rows.push_back({A(r.obj + "ID"), A(r.obj), A(r.schoolObj), Stamp(r.certificated), A(r.okr), A(r.spec), A("Кваліфікація"),
                        *r.graduated ? Stamp(r.graduated) : px::Value(), A("примітка"), A("0"), A(r.signId)});
    px::writeTable(OldPath(dir, "request.db"),
                   {alpha("ID", 14), alpha("OBJ", 12), alpha("SCHOOL_OBJ", 12), stamp("CERTIFICATED"), alpha("OKR", 2),
                    FieldDef{"SPEC", FieldType::Memo, 50, 0}, alpha("QUAL", 240), stamp("GRADUATED"), alpha("NOTE", 50),
                    alpha("HISTORY", 1), alpha("SIGN_ID", 12)},
                   0, rows, options);
    rows.clear();
    for (const auto& d : p.diploms) {
        std::vector<px::Value> row = {A(d.obj + "ID"), A(d.obj), A(d.requestObj), A(d.pib), A(d.sex), A(d.dpClass), A(d.persDoc),
                                      Stamp("1986-03-04 00:00:00"), A(d.history), A(d.signId), A("1234567890")};
        // PAYMENT is the last cell here and the last field below; both additions hang on the same
        // flag so that row and field counts agree.
        if (p.withFaculties) row.push_back(A(d.payment));
        rows.push_back(row);
    }
    std::vector<FieldDef> diplom = {alpha("ID", 14), alpha("OBJ", 12), alpha("REQUEST_OBJ", 12), alpha("PIB", 80), alpha("SEX", 1),
                                    alpha("DP_CLASS", 1), alpha("PERS_DOC", 20), stamp("BIRTHDAY"), alpha("HISTORY", 1),
                                    alpha("SIGN_ID", 12), alpha("IPN", 10)};
    if (p.withFaculties) diplom.push_back(alpha("PAYMENT", 1));
    px::writeTable(OldPath(dir, "diplom.db"), diplom, 0, rows, options);
    if (p.withFaculties) {
        rows.clear();
        for (const auto& f : p.faculties) rows.push_back({A(f[0]), A(f[1]), A(f[2])});
        px::writeTable(OldPath(dir, "faculty.db"), {alpha("ID", 12), alpha("SCHOOL_OBJ", 12), alpha("NAME", 200)}, 0, rows, options);
        rows.clear();
        for (const auto& f : p.facRequests) rows.push_back({A(f[0]), A(f[1])});
        px::writeTable(OldPath(dir, "fac_request.db"), {alpha("FACULTY_ID", 12), alpha("REQUEST_OBJ", 12)}, 0, rows, options);
    }
    // Only the public key is used from this call. It fits the signatures made below because the
    // key pair is fixed.
    const crypto::records::OldExample key = crypto::records::MakeOldSignature("key");
    px::writeTable(OldPath(dir, "AGENT.DB"), {alpha("ID", 12), alpha("PUBLIC_KEY", 128)}, 1,
                   {{A("OLDAGENT0001"), A(key.key)}}, options);
    const std::vector<FieldDef> sign = {alpha("ID", 12),        alpha("SCHOOL_ID", 12), alpha("REQUEST_ID", 12),
                                        alpha("AGENT_ID", 12),  alpha("PROGRAM_VERSION", 6), alpha("SIGN_VALUE", 128),
                                        stamp("UPDATED"),       alpha("BACKUP_ID", 12)};
    // value(i) gives an empty text past the end of the list, so an empty list yields the same rows
    // with a blank SIGN_VALUE.
    auto signRows = [&](const QStringList& values) {
        std::vector<std::vector<px::Value>> out;
        for (int i = 0; i < p.signs.size(); ++i) {
            const auto& s = p.signs[i];
            out.push_back({A(s.id), A(s.schoolId + "ID"), A(s.requestId + "ID"), A("OLDAGENT0001"), A("0031"), A(values.value(i)),
                           Stamp(s.updated), A(p.backupId)});
        }
        return out;
    };
    // The check reads its texts from the folder, so SIGN.DB must already exist with its links and
    // times before there is anything to sign.
    px::writeTable(OldPath(dir, "SIGN.DB"), sign, 0, signRows({}), options);
    // The texts as the check builds them from these tables, signed.
    crypto::records::TfmCheckOldSign check;
    QStringList values;
    for (int i = 0; i < p.signs.size(); ++i) {
        QByteArray text = check.GetOldSignBuf(dir, i);
        // The signature is then valid for a longer text than the one the check builds, so it fails
        // for this row while the row's data stay unchanged.
        if (p.forged.contains(i)) text += "forged";
        values << crypto::records::MakeOldSignature(text).signature;
    }
    // Replaces the first SIGN.DB; the rows differ from it only in SIGN_VALUE.
    px::writeTable(OldPath(dir, "SIGN.DB"), sign, 0, signRows(values), options);
}

} // namespace kv::exchange::test
