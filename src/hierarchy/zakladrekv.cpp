/*
 * Builds the readable requisites of an institution from one row, line by line. GetZakladRekv first
 * fetches every field, then adds a labelled line for those that are not NULL, turning region,
 * district and ministry codes into names through the dictionary lookup. ZakladRekvText runs it and
 * joins the result.
 */
#include "hierarchy/zakladrekv.h"

#include "core/util.h"
#include "exchange/recordcopy.h"
#include "platform/system/error.h"

namespace kv::hierarchy {

namespace {

QVariant field(const QSqlRecord& row, const char* name) {
    const QString n = QString::fromLatin1(name);
    // A missing column is an error, whereas a NULL in an existing column passes through and is
    // left to isSet.
    const int i = row.indexOf(n);
    if (i < 0) throw KvError(kv::exchange::FieldNotFoundText(n));
    return row.value(i);
}
// An empty string that is not NULL counts as set, so its label is still printed.
bool isSet(const QVariant& v) { return v.isValid() && !v.isNull(); }

std::optional<QString> dictName(const char* table, const char* key, const QVariant& code, const char* column) {
    auto* lookup = kv::core::GetDictLookup();
    // No lookup installed and no matching code both give nullopt, and the callers then leave the
    // whole line out instead of showing a bare code.
    if (!lookup) return std::nullopt;
    const auto v = lookup->firstValue(QString::fromLatin1(table), {QString::fromLatin1(key)}, {code.toString()},
                                      QString::fromLatin1(column));
    if (!v) return std::nullopt;
    return v->toString();
}

} // namespace

void GetZakladRekv(const QSqlRecord& row, QStringList& lines) {
    // The list is emptied even if a missing field throws right after, so the caller's earlier
    // lines do not survive a failure.
    lines.clear();
    // Every field is read first, so a row without one of them fails before anything is written.
    const QVariant local = field(row, "Local_name"), nname = field(row, "Nname"), rname = field(row, "Rname"),
                   zname = field(row, "Zname"), type = field(row, "Type"), rectorat = field(row, "Rectorat"),
                   dirPost = field(row, "Dir_post"), dirPib = field(row, "Dir_pib"), region = field(row, "Region_id"),
                   district = field(row, "District_id"), ministry = field(row, "Ministry_id"), www = field(row, "Www"),
                   respPib = field(row, "Resp_pib"), phone = field(row, "Resp_phone"), fax = field(row, "Resp_fax"),
                   email = field(row, "Resp_email"), address = field(row, "Address");
    if (isSet(local)) lines << QStringLiteral("Коротка назва: ") + local.toString();
    // The empty string adds a blank line after each of the three long names.
    if (isSet(nname)) lines << QStringLiteral("Назва у називному відмінку: ") + nname.toString() << QString();
    if (isSet(rname)) lines << QStringLiteral("Назва у родовому відмінку: ") + rname.toString() << QString();
    if (isSet(zname)) lines << QStringLiteral("Назва у знахідному відмінку: ") + zname.toString() << QString();
    if (isSet(type)) {
        QString name;
        // An unknown type code does not stop the text: the exception is swallowed and the label
        // appears with nothing after it, unlike the dictionary lines below, which disappear.
        try {
            name = kv::core::NZTypName(type.toString());
        } catch (const KvError&) {
        }
        lines << QStringLiteral("Тип закладу: ") + name;
    }
    if (isSet(rectorat)) lines << QStringLiteral("Тип керівного органу: ") + rectorat.toString();
    // The post itself serves as the label, so "Директор" gives "Директор: " followed by the name;
    // a NULL name leaves that part empty.
    if (isSet(dirPost)) lines << dirPost.toString() + QStringLiteral(": ") + dirPib.toString();
    if (isSet(region))
        if (const auto n = dictName("Region", "REGION_ID", region, "REGION_NAME")) lines << QStringLiteral("Регіон: ") + *n;
    if (isSet(district))
        if (const auto n = dictName("District", "DISTRICT_ID", district, "DISTRICT_NAME")) lines << QStringLiteral("Район: ") + *n;
    if (isSet(ministry))
        if (const auto n = dictName("Ministry", "MINISTRY_ID", ministry, "MINISTRY_NAME"))
            lines << QStringLiteral("Міністерство: ") + *n;
    if (isSet(www)) lines << QStringLiteral("Веб-сторінка: ") + www.toString();
    // Phone, fax and e-mail appear only under a responsible person. With a phone of 123 and no fax
    // or e-mail the second line is "   (тел. - 123)"; with none of the three it is omitted, so
    // empty brackets never appear.
    if (isSet(respPib)) {
        lines << QStringLiteral("Відповідальний: ") + respPib.toString();
        QStringList contacts;
        if (isSet(phone)) contacts << QStringLiteral("тел. - ") + phone.toString();
        if (isSet(fax)) contacts << QStringLiteral("факс - ") + fax.toString();
        if (isSet(email)) contacts << QStringLiteral("e-mail - ") + email.toString();
        if (!contacts.isEmpty()) lines << QStringLiteral("   (") + contacts.join(QStringLiteral(", ")) + ')';
    }
    if (isSet(address)) lines << QString() << QStringLiteral("Адреса:") << address.toString();
}

QString ZakladRekvText(const QSqlRecord& row) {
    QStringList lines;
    GetZakladRekv(row, lines);
    // Empty entries turn into blank lines here, which separates the names and the address from the
    // rest.
    return lines.join('\n');
}

} // namespace kv::hierarchy
