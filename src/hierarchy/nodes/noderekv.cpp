/*
 * Turns a database row into labelled text lines for display. Both public functions collect their
 * lines in a local list and assign it to the caller's list at the end, so an exception midway
 * leaves the old lines in place. Fields are read by name through helpers that yield empty text for
 * an absent column, and most empty values simply produce no line. Region, district and ministry
 * codes go through the shared dictionary lookup, while an operator's signer is found through the
 * two tables passed in.
 */
#include "hierarchy/nodes/noderekv.h"

#include "core/util.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

namespace kv::hierarchy {

namespace {

QVariant field(const QSqlRecord& r, const char* name) {
    // QSqlRecord matches names without regard to case, so the lower-case names used here also find
    // columns such as Node_Id. A missing column gives an invalid QVariant, which becomes empty
    // text.
    const int i = r.indexOf(QString::fromLatin1(name));
    return i < 0 ? QVariant() : r.value(i);
}
QString text(const QSqlRecord& r, const char* name) { return field(r, name).toString(); }

QString dictName(const QString& table, const QString& keyField, const QString& code, const QString& column) {
    // No code, no lookup object and no matching row all end as an empty name, and the caller then
    // leaves the line out.
    if (code.isEmpty()) return {};
    kv::core::DictLookup* lookup = kv::core::GetDictLookup();
    if (!lookup) return {};
    try {
        const auto v = lookup->firstValue(table, {keyField}, {code}, column);
        return v ? v->toString() : QString();
    } catch (const KvError&) {
        return {};  // a dictionary that is not there names nothing
    }
}

QString dateOrTimeText(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDate) return kv::text::dateText(v.toDate());
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        // A time of exactly midnight is taken as a date without a time: 00:00 shows the date
        // alone, 00:01 shows both. Values that are neither QDate nor QDateTime, such as stored
        // text, are returned as their string.
        return t.time() == QTime(0, 0) ? kv::text::dateText(t.date()) : kv::text::dateTimeText(t);
    }
    return v.toString();
}

} // namespace

void GetNodeRekv(QStringList& lines, const QSqlRecord& node) {
    QStringList out;
    // The name line is added even when the name is empty, so the result has at least one line.
    out << QStringLiteral("Назва вузла: ") + text(node, "node_name");
    const auto optional = [&](const char* name, const QString& label) {
        const QString v = text(node, name);
        if (!v.isEmpty()) out << label + v;
    };
    optional("node_email", QStringLiteral("E-mail адреса: "));
    optional("node_phones", QStringLiteral("Контактні телефони: "));
    optional("node_adress", QStringLiteral("Адреса: "));
    optional("node_webpage", QStringLiteral("Web сторінка: "));
    const auto named = [&](const QString& label, const QString& name) {
        if (!name.isEmpty()) out << label + name;
    };
    named(QStringLiteral("Регіон: "), dictName("Region", "REGION_ID", text(node, "region_id"), "REGION_NAME"));
    named(QStringLiteral("Район: "), dictName("District", "DISTRICT_ID", text(node, "district_id"), "DISTRICT_NAME"));
    named(QStringLiteral("Міністерство: "), dictName("Ministry", "MINISTRY_ID", text(node, "ministry_id"), "MINISTRY_NAME"));
    lines = out;
}

void GetAgentRekv(QStringList& lines, const QSqlRecord& agent, const kv::db::Table& agents, const kv::db::Table& signs) {
    QStringList out;
    out << QStringLiteral("Прізвище, ім'я та по-батькові: ") + kv::core::PibToText(text(agent, "pib"));
    // The position in the list is the post code, so the order must not change.
    static const QStringList posts{QStringLiteral("Посада: Міністр"), QStringLiteral("Посада: Адміністратор"),
                                   QStringLiteral("Посада: Керівник навчального закладу"),
                                   QStringLiteral("Посада: Уповноважений навчального закладу")};
    const QString post = text(agent, "post");
    // Only the first character counts: "1" gives the second entry, while an empty post or one
    // starting with "7" adds no line. The range check keeps the index inside the four entries; a
    // new post needs both the list and the upper bound extended.
    if (!post.isEmpty() && post.at(0) >= '0' && post.at(0) <= '3') out << posts.at(post.at(0).unicode() - '0');

    static const QStringList docs{QStringLiteral("свідоцтво про народження"), QStringLiteral("паспорт"),
                                  QStringLiteral("військовий квиток")};
    const QString docType = text(agent, "pers_doc_type");
    QString doc = QStringLiteral("Персональний документ: ");
    // Codes "0" to "2" index the three names above; another code leaves the type out, but the
    // document line is still added.
    if (!docType.isEmpty() && docType.at(0) >= '0' && docType.at(0) <= '2') doc += docs.at(docType.at(0).unicode() - '0');
    if (const QString s = text(agent, "pers_doc_seria"); !s.isEmpty()) doc += QStringLiteral(", серія ") + s;
    if (const QString n = text(agent, "pers_doc_num"); !n.isEmpty()) doc += QStringLiteral(", номер ") + n;
    out << doc;

    const auto optional = [&](const char* name, const QString& label) {
        const QString v = dateOrTimeText(field(agent, name));
        if (!v.isEmpty()) out << label + v;
    };
    optional("birthday", QStringLiteral("Дата народження: "));
    optional("ipn", QStringLiteral("Податковий номер: "));
    optional("created", QStringLiteral("Дата створення запису про оператора: "));
    optional("expired", QStringLiteral("Дата завершення дії ключа: "));

    const QString signId = text(agent, "sign_id");
    // The signer takes two steps: the operator's sign_id finds the signature row, and its AGENT_ID
    // finds the person. Both lines appear together or not at all, so a known signature date is not
    // shown when the signer's row is missing. The exists() checks come first because either table
    // may be absent.
    if (!signId.isEmpty() && signs.exists()) {
        if (const auto sign = signs.locate({QStringLiteral("SIGN_ID")}, {signId})) {
            const QString signer = sign->value(QStringLiteral("AGENT_ID")).toString();
            if (const auto who = agents.exists() ? agents.locate({QStringLiteral("AGENT_ID")}, {signer}) : std::nullopt) {
                out << QStringLiteral("Хто підписав оператора: ") + kv::core::PibToText(who->value(QStringLiteral("PIB")).toString());
                out << QStringLiteral("Дата підпису: ") + dateOrTimeText(sign->value(QStringLiteral("SIGN_DATE")));
            }
        }
    }
    lines = out;
}

} // namespace kv::hierarchy
