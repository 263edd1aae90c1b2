/*
 * Copies records between tables of the same kind: source fields are picked by name from fixed
 * lists and put into the destination by position. The row copies read the values, skip a row whose
 * key is already there where the list asks for it, cut long texts and call the destination's
 * Append. MainTableDest is the destination inside a database, and RecordOf turns a Paradox row
 * into a source. AnketaVersionCopy does the questionnaire copy in bulk, first checking a version's
 * values and then inserting its rows with one SQL statement.
 */
#include "exchange/recordcopy.h"

#include "core/bootstrap_paradox.h"
#include "platform/db/table.h"
#include "platform/db/values.h"
#include "platform/system/error.h"

#include <QSqlField>

namespace kv::exchange {

using kv::db::FieldDef;
using kv::db::FieldType;

namespace {

// The place of a name in `fields` is the place of its value in the destination, so reordering a
// list moves data into other columns.
struct Member {
    const char* fields;  // the source fields in order
    const char* key;     // the key looked up in the destination first, or nullptr
};

const Member kRequest{"request_id;update_id;update_time;school_id;sign_id;oper;okr;certificated;termin;graduated;"
                      "spec_id;spec_name;qual_name;group_name;faculty_id;forma;note",
                      nullptr};
// The key makes the copy skip an agent that is already in the destination; the row there is kept
// as it is, not updated.
const Member kAgent{"agent_id;sign_id;node_id;pers_doc_type;pers_doc_seria;pers_doc_num;birthday;ipn;sex;pib;post;"
                    "public_key;created;expired;History",
                    "agent_id;sign_id"};
const Member kSign{"sign_id;agent_id;sign_date;sign_value;program_version", "sign_id"};
// No key is looked up first, so a repeated school in a keyed destination ends in a key violation
// instead of being skipped.
const Member kSchool{"school_id;school_date;parent_id;nname;zname;rname;local_name;rectorat;dir_post;dir_pib;type;"
                     "address;resp_pib;resp_phone;resp_fax;resp_email;www;region_id;district_id;ministry_id;stamp_id",
                     nullptr};
const Member kFaculty{"school_id;faculty_id;faculty_date;fname;faculty_code", nullptr};
const Member kNode{"node_id;sign_id;parentnode;node_name;node_email;node_phones;node_adress;node_webpage;region_id;"
                   "district_id;ministry_id;node_admin;node_status",
                   "node_id;sign_id"};
const Member kPkcont{"node_id;pack_num;request_id;update_id;update_time", nullptr};
// As with kSchool, a repeated package row is refused by a keyed destination, not skipped.
const Member kPack{"node_out;pack_num;Sent;Sign_in;Node_in;Received;Sign_out", nullptr};
// The 13 fields before Photo. The list is split there because the caller may supply the photo
// separately.
const char kAnketaFields[] = "request_id;update_id;update_time;anketa_id;oper;pib;sex;birthday;dp_class;pers_doc_type;"
                             "pers_doc_seria;pers_doc_num;ipn";
const char kAnketaAfterPhoto[] = "study_begin;study_end;payment";
constexpr int kAnketaIdAt = 3;  // anketa_id's place in kAnketaFields

QVariant sourceValue(const QSqlRecord& source, const QString& name) {
    const int i = source.indexOf(name);  // QSqlRecord matches names without regard to case
    if (i < 0) throw KvError(FieldNotFoundText(name));
    return source.value(i);
}

QVariantList sourceValues(const QSqlRecord& source, const char* list) {
    QVariantList out;
    for (const QString& name : kv::db::parseFieldList(QString::fromLatin1(list))) out << sourceValue(source, name);
    return out;
}

// The value as the destination field takes it: a longer text cut to the field's width.
QVariant fitted(const FieldDef& field, const QVariant& value) {
    // Only texts are cut: 250 characters for a field of 200 keep the first 200. Memos, numbers,
    // dates and nulls pass unchanged.
    if (field.type != FieldType::Alpha || value.isNull()) return value;
    const int type = value.typeId();
    if (type != QMetaType::QString && type != QMetaType::QByteArray) return value;
    const QString text = value.toString();
    return text.size() > field.size ? QVariant(text.left(field.size)) : value;
}

void append(RecordDest& dest, QVariantList values) {
    const auto& fields = dest.Layout().fields;
    // Checked first because the loop below pairs each value with the field at its position. Fewer
    // values than fields is allowed.
    if (values.size() > fields.size())
        throw KvError(QStringLiteral("Таблиця \"%1\" має менше полів, ніж копіюється").arg(dest.Layout().name));
    for (int i = 0; i < values.size(); ++i) values[i] = fitted(fields.at(i), values.at(i));
    dest.Append(values);
}

void copy(RecordDest& dest, const QSqlRecord& source, const Member& m) {
    // Read before the key check, so a source that lacks a field is reported even when its row
    // would be skipped.
    QVariantList values = sourceValues(source, m.fields);
    if (m.key && dest.HasKey(sourceValues(source, m.key))) return;
    append(dest, std::move(values));
}

} // namespace

QString FieldNotFoundText(const QString& field) { return QStringLiteral("Field '%1' not found").arg(field); }
QString KeyViolationText() { return QStringLiteral("Key violation."); }

// Keeps a copy of the table definition but only a reference to the database, which must outlive
// this object.
MainTableDest::MainTableDest(kv::db::Database& db, const QString& table) : db_(db) {
    kv::db::Table t(db, table);
    def_ = t.def();
    if (const auto* pk = def_.primaryIndex()) key_ = pk->fields;
}

bool MainTableDest::HasKey(const QVariantList& key) const {
    if (key_.isEmpty()) return false;
    kv::db::Table t(db_, def_.name);
    // A key with fewer values than the index is matched on the leading key fields alone.
    return t.locate(key_.mid(0, key.size()), key).has_value();
}

void MainTableDest::Append(const QVariantList& values) {
    kv::db::FieldValues row;
    for (int i = 0; i < values.size(); ++i) row.append({def_.fields.at(i).name, values.at(i)});
    if (!key_.isEmpty()) {
        // The key is collected by field name, since key fields may stand anywhere in a main table;
        // one beyond the copied values counts as null.
        QVariantList key;
        for (const QString& k : key_) {
            const int i = def_.fieldIndex(k);
            key << (i >= 0 && i < values.size() ? values.at(i) : QVariant());
        }
        // Looked up before the insert so that callers get the same message as from a package table
        // file.
        if (HasKey(key)) throw KvError(KeyViolationText());
    }
    kv::db::Table(db_, def_.name).insert(row);
}

QSqlRecord RecordOf(const kv::paradox::ParadoxTable& table, size_t row) {
    QSqlRecord rec;
    const auto& fields = table.fields();
    const auto& values = table.row(row);
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto layer = kv::core::LayerField(fields[i], table.codePage());
        const QString name = kv::core::ParadoxFieldName(fields[i], table.codePage());
        QSqlField f(name);
        // A field without a counterpart in the database layer stays null but is still added, so a
        // copy that asks for its name finds it.
        if (layer) f.setValue(kv::core::ParadoxToVariant(values[i], *layer, table.codePage(), name));
        rec.append(f);
    }
    return rec;
}

void CopyRequestRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kRequest); }
void CopyAgentRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kAgent); }
void CopySignRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kSign); }
void CopySchoolRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kSchool); }
void CopyFacultyRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kFaculty); }
void CopyNodeRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kNode); }
void CopyPkcontRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kPkcont); }
void CopyPackRec(RecordDest& dest, const QSqlRecord& source) { copy(dest, source, kPack); }

// Places the photo as the 14th value, after 13 leading fields, and three more after it, 17 in all.
// There is no key lookup, so a repeated row in a keyed destination raises a key violation.
void CopyAnketaRec(RecordDest& dest, const QSqlRecord& source, const QVariant& photo) {
    QVariantList values = sourceValues(source, kAnketaFields);
    values << photo;
    values << sourceValues(source, kAnketaAfterPhoto);
    const int hostel = source.indexOf(QStringLiteral("HostelNumber"));
    if (hostel >= 0) values << source.value(hostel);
    append(dest, std::move(values));
}

void CopyAnketaRec(RecordDest& dest, const QSqlRecord& source) {
    CopyAnketaRec(dest, source, sourceValue(source, QStringLiteral("Photo")));
}

// Prepares a select that reads the values for checking and an insert that copies them inside
// SQLite. Both end in the same `from` text, so the rows checked are the rows inserted. Layout
// mismatches are reported here, before any version is copied.
AnketaVersionCopy::AnketaVersionCopy(kv::db::Database& db, const QString& destTable, const QString& schema,
                                     const kv::db::TableDef& source) {
    const kv::db::TableDef& dest = db.tableDef(destTable);
    destName_ = dest.name;
    // The source fields in CopyAnketaRec's order, Photo in its place.
    QStringList names = kv::db::parseFieldList(QString::fromLatin1(kAnketaFields));
    // 13, the number of names collected so far, which is where Photo is added next.
    photo_ = int(names.size());
    names << QStringLiteral("Photo") << kv::db::parseFieldList(QString::fromLatin1(kAnketaAfterPhoto));
    if (source.field(QStringLiteral("HostelNumber"))) names << QStringLiteral("HostelNumber");
    if (names.size() > dest.fields.size())
        throw KvError(QStringLiteral("Таблиця \"%1\" має менше полів, ніж копіюється").arg(dest.name));
    QStringList into, values, checked;
    for (int i = 0; i < names.size(); ++i) {
        // The source field is found by name but the destination field by position, as in the row
        // copies.
        const FieldDef* from = source.field(names.at(i));
        if (!from) throw KvError(FieldNotFoundText(names.at(i)));
        const FieldDef& to = dest.fields.at(i);
        // The statement moves stored values as they are: it serves layouts whose fields agree.
        if (from->type != to.type)
            throw KvError(QStringLiteral("Поле \"%1\" таблиці \"%2\" має інший тип, ніж поле \"%3\" таблиці \"%4\"")
                              .arg(from->name, source.name, to.name, dest.name));
        const QString column = kv::db::quoteId(from->name);
        into << kv::db::quoteId(to.name);
        // The SQL repeats what the row copy does to a value: substr cuts a text to the width that
        // fitted uses, and nullif stores an empty value as NULL. A blob is compared with x''
        // because SQLite never treats a blob as equal to the text ''.
        if (to.name.compare(QStringLiteral("History"), Qt::CaseInsensitive) == 0) values << QStringLiteral("'0'");
        else if (to.type == FieldType::Alpha) values << QStringLiteral("nullif(substr(%1, 1, %2), '')").arg(column).arg(to.size);
        else if (to.type == FieldType::Blob) values << QStringLiteral("nullif(%1, x'')").arg(column);
        else values << QStringLiteral("nullif(%1, '')").arg(column);
        // Photo, 20 KB and more, is read here only when it is no blob (and so is refused).
        checked << (i == photo_ ? QStringLiteral("case when typeof(%1) in ('blob', 'null') then null else %1 end").arg(column) : column);
        checked_.append({to, *from});
    }
    // Only for a History field beyond the copied positions; one among them was given its '0' in
    // the loop, and naming the column twice must be avoided.
    if (const FieldDef* history = dest.field(QStringLiteral("History")); history && dest.fieldIndex(history->name) >= names.size()) {
        into << kv::db::quoteId(history->name);
        values << QStringLiteral("'0'");
    }
    // The three placeholders fix the order of Copy's argument: Request_id, Update_id, Update_time.
    // The sort decides the order of both the inserted rows and the returned ids.
    const QString from = QStringLiteral("from %1.%2 where Request_id = ? and Update_id = ? and Update_time = ? order by Pib, Anketa_id")
                             .arg(kv::db::quoteId(schema), kv::db::quoteId(source.name));
    values_ = std::make_unique<kv::db::Statement>(db, QStringLiteral("select %1 ").arg(checked.join(',')) + from);
    insert_ = std::make_unique<kv::db::Statement>(
        db, QStringLiteral("insert into %1 (%2) select %3 ").arg(kv::db::quoteId(dest.name), into.join(','), values.join(',')) + from);
}

AnketaVersionCopy::~AnketaVersionCopy() = default;

// Goes through the version twice: the loop converts the values only to let a bad one throw, then
// the insert moves the stored data. A version without rows inserts nothing and returns an empty
// list.
QStringList AnketaVersionCopy::Copy(const QVariantList& versionKey) {
    // Every value as the row copy writes it, so that a value it refuses stops the copy here.
    QStringList ids;
    QSqlQuery& rows = values_->exec(versionKey);
    while (rows.next()) {
        ids << kv::db::fromStored(checked_.at(kAnketaIdAt).second, rows.value(kAnketaIdAt)).toString();
        for (int i = 0; i < checked_.size(); ++i) {
            const auto& [to, from] = checked_.at(i);
            // The photo goes as it is stored; the other values as the program reads them.
            if (i == photo_) {
                // The select has already turned a real blob into null, so a value that is still
                // here is a photo stored as some other type.
                if (!rows.isNull(i)) kv::db::toStored(destName_, to, rows.value(i));
            } else {
                // The result is dropped; the call is made for the exception it raises on a value
                // the field cannot take.
                kv::db::toStored(destName_, to, fitted(to, kv::db::fromStored(from, rows.value(i))));
            }
        }
    }
    try {
        // SQLite undoes a statement that fails on a constraint, so a key clash leaves none of this
        // version's rows behind. Versions copied by earlier calls are not touched by that.
        insert_->exec(versionKey);
    } catch (const KvError& e) {
        // The row copy finds a key that is there before it writes.
        if (e.message().startsWith(QLatin1String("UNIQUE constraint failed"))) throw KvError(KeyViolationText());
        throw;
    }
    return ids;
}

} // namespace kv::exchange
