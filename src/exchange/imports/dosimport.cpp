/*
 * Turns the two Paradox tables of a DOS folder into requests and questionnaires of the main
 * database. DosData::Read decodes the rows into lists of nodes and persons and indexes them; the
 * look-ups then walk from institution to faculty to request to person by the codes that
 * DosNodeCode builds. TransferDosData follows the same path for the nodes the operator has
 * matched, unpacks each request's name with the Parse functions and writes the rows in one
 * transaction. The look-ups return pointers into the lists of DosData, so the object must outlive
 * them and its lists must stay unchanged.
 */
#include "exchange/imports/dosimport.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/paradox/file_lookup.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/error.h"
#include "platform/text/datetext.h"
#include "platform/text/qt_text.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kv::exchange::imports {

using kv::KvError;

namespace {

const QString kPackageError = QStringLiteral("Помилка обробки пакету!");

// The first `count` tokens cut at ";" from the left, then whatever follows the last cut.
QStringList tokens(const QString& text, int count) {
    // The result has count + 1 entries whatever the text, so callers index it without checking.
    // With count 1, "3;AB;12" gives "3" and "AB;12", while "3" gives "3" and an empty text.
    QStringList out;
    qsizetype pos = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype sep = pos <= text.size() ? text.indexOf(QLatin1Char(';'), pos) : -1;
        if (sep < 0) {
            out << (pos <= text.size() ? text.mid(pos) : QString());
            // One past the end marks the text as used up, so the remaining entries come out empty
            // and don't repeat the last token.
            pos = text.size() + 1;
        } else {
            out << text.mid(pos, sep - pos);
            pos = sep + 1;
        }
    }
    out << (pos <= text.size() ? text.mid(pos) : QString());
    return out;
}

QString cut(const QString& s, int width) { return s.left(width); }

QString text866(const kv::paradox::Value& v) {
    if (v.isNull()) return {};
    const std::string& b = v.asBytes();
    return kv::text::fromCp866(QByteArray(b.data(), qsizetype(b.size()))).trimmed();
}
// Read this way are Parent, NDType, ND, Sex and DClass, while Name, PIB and SV go through text866.
// Swapping the two would garble Cyrillic letters, though digits would survive.
QString textAnsi(const kv::paradox::Value& v) {
    if (v.isNull()) return {};
    const std::string& b = v.asBytes();
    return kv::text::fromCp1251(QByteArray(b.data(), qsizetype(b.size()))).trimmed();
}
// A null Child or NGroup becomes 0 and then takes part in the key comparisons as an ordinary
// number.
int intOf(const kv::paradox::Value& v) { return v.isNull() ? 0 : int(v.asInt()); }

// Positions are looked up by name before the rows are read, so the column order in the file
// doesn't matter, but a missing column fails the whole import.
int fieldIndex(const kv::paradox::ParadoxTable& t, const char* name) {
    const auto& f = t.fields();
    for (size_t i = 0; i < f.size(); ++i)
        if (QString::fromStdString(f[i].name).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return int(i);
    throw KvError(kPackageError);
}

kv::paradox::ParadoxTable openTable(const QString& folder, const char* name) {
    const auto path = kv::paradox::findFileNoCase(folder.toStdString(), std::string(name) + ".db");
    if (!path) throw KvError(kPackageError);
    try {
        return kv::paradox::ParadoxTable::open(*path);
    } catch (const kv::paradox::ParadoxError&) {
        throw KvError(kPackageError);
    }
}

[[noreturn]] void failOn(const DosNode& request, const QString& value) {
    throw KvError(kPackageError + QStringLiteral("\rЗаявка ") + request.code() + QStringLiteral(": \"") + value +
                  QLatin1Char('"'));
}

QVariant orNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

} // namespace

QString DosNodeCode(const QString& parent, int child) {
    // The child is padded with zeros to three digits under a parent of three characters and to two
    // otherwise: "012" and 7 give "012007", then "012007" and 4 give "01200704". A wider number is
    // not cut, so child 123 under "012007" gives nine characters.
    return parent + QStringLiteral("%1").arg(child, parent.size() == 3 ? 3 : 2, 10, QLatin1Char('0'));
}

DosSchoolName ParseDosSchoolName(const QString& packed) {
    // Four cuts give t[0] to t[4], of which t[2] is not used. "A;B;C;D;12345" gives name A, head
    // B, post D, district "12345" and region "12", the region being the first two characters of
    // the district.
    const QStringList t = tokens(packed, 4);
    DosSchoolName s;
    s.name = cut(t[0], 255);
    s.headPib = cut(t[1], 80);
    s.headPost = cut(t[3], 30);
    s.districtId = cut(t[4], 50);
    s.regionId = cut(t[4].left(2), 25);
    return s;
}

DosRequestName ParseDosRequestName(const QString& packed) {
    const QStringList t = tokens(packed, 5);
    DosRequestName r;
    // The first token holds three values: "1. Law/Lawyer" gives type code "1", speciality "Law"
    // and qualification "Lawyer". Without a dot the whole token counts as the code, and without a
    // slash the qualification stays empty.
    const QString& first = t[0];
    const qsizetype dot = first.indexOf(QLatin1Char('.'));
    const QString code = dot < 0 ? first : first.left(dot);
    // Skips the dot and the one character after it, whatever that is.
    const QString rest = dot < 0 ? QString() : first.mid(dot + 2);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    r.typeCode = cut(code, 1);
    r.speciality = cut(slash < 0 ? rest : rest.left(slash), 200);
    r.qual = cut(slash < 0 ? QString() : rest.mid(slash + 1), 200);
    r.note = cut(t[1], 200);
    r.issueDate = cut(t[2], 12);
    r.printType = cut(t[4], 10);
    // t[5] is everything after the fifth semicolon, so the cut to four characters also drops any
    // fields that follow the year.
    r.year = cut(t[5], 4);
    return r;
}

DosDocument ParseDosDocument(const QString& sv) {
    const QStringList t = tokens(sv, 1);
    DosDocument d;
    d.type = cut(t[0], 1);
    const QString& rest = t[1];
    // A semicolon is preferred to a space, so "1;A B;123" keeps the series "A B", while "1;AB 123"
    // is split at the space. With neither, the whole rest becomes the series and the number stays
    // empty.
    qsizetype at = rest.indexOf(QLatin1Char(';'));
    if (at < 0) at = rest.indexOf(QLatin1Char(' '));
    d.seria = cut(at < 0 ? rest : rest.left(at), 20);
    d.number = cut(at < 0 ? QString() : rest.mid(at + 1), 20);
    return d;
}

DosData DosData::Read(const QString& chosenFile) {
    // Only the folder of the chosen file matters; both tables are looked up there by their fixed
    // names.
    const QString folder = QFileInfo(chosenFile).absolutePath();
    DosData data;
    const auto nd = openTable(folder, "nd");
    const int parent = fieldIndex(nd, "Parent"), child = fieldIndex(nd, "Child"), name = fieldIndex(nd, "Name"),
              type = fieldIndex(nd, "NDType");
    for (const auto& row : nd) {
        DosNode n{textAnsi(row[size_t(parent)]), intOf(row[size_t(child)]), text866(row[size_t(name)])};
        const QString t = textAnsi(row[size_t(type)]);
        // Rows of other types are dropped here and can't be reached by the look-ups.
        if (t == QLatin1String("3") || t == QLatin1String("4")) data.schools << n;
        else if (t == QLatin1String("5")) data.faculties << n;
        else if (t == QLatin1String("6")) data.requests << n;
    }
    const auto dp = openTable(folder, "dp");
    const int ndf = fieldIndex(dp, "ND"), ng = fieldIndex(dp, "NGroup"), pn = fieldIndex(dp, "PN"), sv = fieldIndex(dp, "SV"),
              pib = fieldIndex(dp, "PIB"), bdate = fieldIndex(dp, "BDate"), sex = fieldIndex(dp, "Sex"),
              dclass = fieldIndex(dp, "DClass");
    try {
        for (const auto& row : dp) {
            DosPerson p;
            p.nd = textAnsi(row[size_t(ndf)]);
            p.ngroup = intOf(row[size_t(ng)]);
            // A null stays an empty optional, distinct from 0, and the transfer then writes no
            // Ipn.
            if (!row[size_t(pn)].isNull()) p.pn = row[size_t(pn)].asDouble();
            p.sv = text866(row[size_t(sv)]);
            p.pib = cut(text866(row[size_t(pib)]), 80);
            if (!row[size_t(bdate)].isNull()) {
                const auto d = row[size_t(bdate)].asDate();
                p.bdate = QDate(d.year, d.month, d.day);
            }
            p.sex = textAnsi(row[size_t(sex)]);
            p.dclass = textAnsi(row[size_t(dclass)]);
            data.persons << p;
        }
    } catch (const std::logic_error&) {
        throw KvError(kPackageError);  // a column of another type than the DOS program wrote
    }
    // Must follow the last append, since the look-ups of an indexed object see only what was
    // indexed.
    data.BuildIndex();
    return data;
}

// The indexes hold positions and not pointers, so they remain valid when the whole object is
// copied or moved. Positions are appended in list order, which gives the same order as the plain
// walk used without an index.
void DosData::BuildIndex() {
    facultiesByParent_.clear();
    requestsByParent_.clear();
    personsByRequest_.clear();
    for (int i = 0; i < faculties.size(); ++i) facultiesByParent_[faculties[i].parent].append(i);
    for (int i = 0; i < requests.size(); ++i) requestsByParent_[requests[i].parent].append(i);
    for (int i = 0; i < persons.size(); ++i) personsByRequest_[{persons[i].nd, persons[i].ngroup}].append(i);
    indexed_ = true;
}

QList<const DosNode*> DosData::FacultiesOf(const DosNode& school) const {
    // Children are compared with at most eight characters of the code, the same limit as in
    // RequestsOf.
    const QString code = school.code().left(8);
    QList<const DosNode*> out;
    if (indexed_) {
        for (int i : facultiesByParent_.value(code)) out << &faculties[i];
        return out;
    }
    for (const auto& f : faculties)
        if (f.parent == code) out << &f;
    return out;
}

QList<const DosNode*> DosData::RequestsOf(const QString& code) const {
    const QString key = code.left(8);
    QList<const DosNode*> out;
    if (indexed_) {
        for (int i : requestsByParent_.value(key)) out << &requests[i];
        return out;
    }
    for (const auto& r : requests)
        if (r.parent == key) out << &r;
    return out;
}

QList<const DosPerson*> DosData::PersonsOf(const DosNode& request) const {
    QList<const DosPerson*> out;
    if (indexed_) {
        for (int i : personsByRequest_.value({request.parent, request.child})) out << &persons[i];
    } else {
        for (const auto& p : persons)
            if (p.nd == request.parent && p.ngroup == request.child) out << &p;
    }
    // Compares character codes, not the Ukrainian alphabet, so a name starting with "І" comes
    // before one starting with "А". Persons with equal names keep their table order.
    std::stable_sort(out.begin(), out.end(), [](const DosPerson* a, const DosPerson* b) {
        return a->pib < b->pib;
    });
    return out;
}

QStringList DosData::Specialities() const {
    QStringList out;
    for (const auto& s : schools) {
        const auto facs = FacultiesOf(s);
        QList<const DosNode*> reqs;
        // Requests filed directly under an institution that has faculties are left out, just as
        // TransferDosData leaves them out, so the operator isn't asked to match a speciality that
        // would not be used.
        if (facs.isEmpty()) reqs = RequestsOf(s.code());
        for (const auto* f : facs) reqs << RequestsOf(f->code());
        for (const auto* r : reqs) {
            const QString speciality = ParseDosRequestName(r->name).speciality;
            if (!speciality.isEmpty() && !out.contains(speciality)) out << speciality;
        }
    }
    return out;
}

namespace {

// The prepared inserts of the transfer, one per table.
struct DosWriters {
    // The values in ImportRequests are given by position, so a column added or moved here needs
    // the same change in the matching write call.
    explicit DosWriters(kv::db::Database& db)
        : request(db, QStringLiteral("Request"),
                  {"Request_id", "Update_id", "Update_time", "School_id", "Sign_id", "Oper", "Okr", "Certificated", "Graduated",
                   "Spec_id", "Spec_name", "Qual_Name", "Faculty_id", "Note", "History"}),
          anketa(db, QStringLiteral("Anketa"),
                 {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "Sex", "Birthday", "Dp_class",
                  "Pers_doc_type", "Pers_doc_seria", "Pers_doc_num", "Ipn", "HostelNumber", "History"}) {}
    kv::db::RowWriter request, anketa;
};

// The requests of one institution or faculty with their people: one new unsigned request each.
void ImportRequests(DosWriters& out, const DosData& data, const DosMatches& matches, int schoolId, const QString& facultyId,
                    const QList<const DosNode*>& requests, DosTransferResult& result) {
    const QVariant open = kv::core::OpenUpdateTime(), added = QStringLiteral("0"), current = QStringLiteral("0");
    for (const DosNode* r : requests) {
        const DosRequestName n = ParseDosRequestName(r->name);
        bool ok = false;
        const int okr = n.typeCode.toInt(&ok);
        // An empty type code fails here too, because toInt accepts no empty text.
        if (!ok) failOn(*r, n.typeCode);
        const auto issued = kv::text::parseDate(n.issueDate.toStdString(), {.twoDigitYear = true});
        if (!issued) failOn(*r, n.issueDate);
        QVariant graduated;
        // Only the year is known, so "1999" is stored as 31.12.1999. Without a print type or a
        // year the date stays null, and a malformed year without a print type raises no error.
        if (!n.printType.isEmpty() && !n.year.isEmpty()) {
            const int year = n.year.toInt(&ok);
            if (!ok) failOn(*r, n.year);
            graduated = QDate(year, 12, 31);
        }
        // The same id goes into each questionnaire below and ties it to this request.
        const QString requestId = QString::fromStdString(kv::crypto::GenerateRandomId(12));
        // An unmatched speciality doesn't stop the transfer: Spec_id stays null, while its text is
        // still kept in Spec_name.
        out.request.write({requestId, 0, open, schoolId, QVariant(), added, okr, QDate(issued->year, issued->month, issued->day),
                           graduated, orNull(matches.specialityIds.value(n.speciality)), orNull(n.speciality), orNull(n.qual),
                           orNull(facultyId), orNull(n.note.left(100)), current});
        ++result.requests;
        for (const DosPerson* p : data.PersonsOf(*r)) {
            const DosDocument doc = ParseDosDocument(p->sv);
            QString ipn;
            // PN is a floating-point number; converting it through a whole number keeps all its
            // digits, where the default text of a double would turn 1234567890 into "1.23457e+09".
            if (p->pn) ipn = QString::number(qint64(std::llround(*p->pn)));
            out.anketa.write({requestId, 0, open, QString::fromStdString(kv::crypto::GenerateRandomId(12)), added,
                              orNull(kv::core::TextToPib(p->pib).left(80)), orNull(p->sex.left(1)),
                              p->bdate.isValid() ? QVariant(p->bdate) : QVariant(), orNull(p->dclass.left(2)), orNull(doc.type),
                              orNull(kv::core::NormalizeSeria(doc.seria).left(10)), orNull(doc.number.left(10)),
                              orNull(ipn.left(10)), QStringLiteral("0"), current});
            ++result.ankets;
        }
        // Runs once per request, so an institution without any is not listed, and the check keeps
        // one with several faculties from being listed twice.
        if (!result.schools.contains(schoolId)) result.schools << schoolId;
    }
}

} // namespace

DosTransferResult TransferDosData(const DosData& data, const DosMatches& matches, kv::core::TdmData& dm) {
    DosTransferResult result;
    kv::db::Transaction tx(dm.dbKVELOR);
    DosWriters out(dm.dbKVELOR);
    for (const DosNode& s : data.schools) {
        const auto schoolId = matches.schoolIds.find(KeyOf(s));
        // An institution without a match is skipped together with everything under it.
        if (schoolId == matches.schoolIds.end()) continue;
        const auto facs = data.FacultiesOf(s);
        if (facs.isEmpty()) {
            ImportRequests(out, data, matches, *schoolId, {}, data.RequestsOf(s.code()), result);
            continue;
        }
        for (const DosNode* f : facs) {
            const QString facultyId = matches.facultyIds.value(KeyOf(*f));
            // An unpaired faculty yields an empty id here; its requests are passed over without an
            // error and don't appear in the counts.
            if (facultyId.isEmpty()) continue;
            ImportRequests(out, data, matches, *schoolId, facultyId, data.RequestsOf(f->code()), result);
        }
    }
    // Reached only when every matched request has converted; an error thrown earlier leaves the
    // function before the commit, so no partial import remains.
    tx.commit();
    return result;
}

} // namespace kv::exchange::imports
