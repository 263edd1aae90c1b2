#include "requests/filters/filterpieces.h"

#include "core/util.h"
#include "platform/db/fielddef.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

namespace kv::requests::filters {

using kv::core::TAnketaFilter;
using kv::core::TRequestFilter;

namespace {

// Collects the pieces of one filter; parameter names are unique within it.
struct Pieces {
    QString condition, tables, join, description;
    kv::db::Params params;

    void bind(const QString& name, const QVariant& value) { params.append({name, value}); }
    void cond(const QString& text) { condition += text; }
    void describe(const QString& text) { description += QStringLiteral("; ") + text; }

    // A from/to pair of dates on `column`: " and column>=:XFrom", " and column<=:XTo", and the
    // description entry `caption` with " з "/" по " and the dates that are set.
    void dateRange(const QString& column, const QString& param, const QDate& from, const QDate& to, const QString& caption) {
        if (!from.isValid() && !to.isValid()) return;
        QString entry = caption;
        if (from.isValid()) {
            cond(QStringLiteral(" and %1>=:%2From").arg(column, param));
            bind(param + QStringLiteral("From"), kv::db::isoDate(from));
            entry += QStringLiteral(" з ") + kv::text::dateText(from);
        }
        if (to.isValid()) {
            cond(QStringLiteral(" and %1<=:%2To").arg(column, param));
            bind(param + QStringLiteral("To"), kv::db::isoDate(to));
            entry += QStringLiteral(" по ") + kv::text::dateText(to);
        }
        describe(entry);
    }
};

bool inRange(int pos, const QStringList& list) { return pos >= 0 && pos < list.size(); }

} // namespace

QString WrapDescription(const QString& entries) {
    if (entries.isEmpty()) return {};
    QString rest = entries;
    if (rest.startsWith(QStringLiteral("; "))) rest.remove(0, 2);
    return QStringLiteral(" (") + rest + ')';
}

void BuildRequestFilterPieces(TRequestFilter& f, const RequestFilterLists& lists) {
    if (!lists.tablePrefix.isEmpty() && !kv::db::isPlainIdentifier(lists.tablePrefix))
        throw KvError(QStringLiteral("Неприпустимий префікс таблиці: %1").arg(lists.tablePrefix));
    Pieces p;
    if (inRange(f.OkrIndex, lists.okrIds)) {
        const QString okr = lists.okrIds.at(f.OkrIndex);
        p.cond(QStringLiteral(" and r.okr=:FilterOkr"));
        p.bind(QStringLiteral("FilterOkr"), okr.toInt());
        p.describe(QStringLiteral("Тип документа - ") + kv::core::OkrShortName(okr));
    }
    p.dateRange(QStringLiteral("r.certificated"), QStringLiteral("FilterCertificated"), f.CertificatedFrom, f.CertificatedTo,
                QStringLiteral("Дата видачі"));
    if (inRange(f.FacultyIndex, lists.facultyIds)) {
        p.cond(QStringLiteral(" and r.faculty_id=:FilterFacultyId"));
        p.bind(QStringLiteral("FilterFacultyId"), lists.facultyIds.at(f.FacultyIndex));
        p.describe(QStringLiteral("Факультет - ") + lists.facultyNames.value(f.FacultyIndex));
    }
    if (!f.Group.isEmpty()) {
        p.cond(QStringLiteral(" and lower(r.group_name) like :GroupMask"));
        p.bind(QStringLiteral("GroupMask"), kv::core::MakeLikeMask(f.Group));
        p.describe(QStringLiteral("Група - ") + f.Group);
    }
    if (!f.SpecCode.isEmpty()) {
        p.cond(QStringLiteral(" and r.spec_id=:FilterSpecId"));
        p.bind(QStringLiteral("FilterSpecId"), f.SpecCode);
        p.describe(QStringLiteral("Спеціальність - ") + kv::core::SpecialityName(f.SpecCode));
    }
    if (!f.Qual.isEmpty()) {
        p.cond(QStringLiteral(" and lower(r.qual_name) like :QualMask"));
        p.bind(QStringLiteral("QualMask"), kv::core::MakeLikeMask(f.Qual));
        p.describe(QStringLiteral("Кваліфікація - ") + f.Qual);
    }
    p.dateRange(QStringLiteral("r.termin"), QStringLiteral("FilterTermin"), f.TerminFrom, f.TerminTo,
                QStringLiteral("Дата заверш. дії док-та"));
    if (!f.Pib.isEmpty()) {
        p.tables += QStringLiteral(", %1anketa a").arg(lists.tablePrefix);
        p.join += QStringLiteral(" and r.request_id=a.request_id");
        p.cond(QStringLiteral(" and lower(a.pib) like :PibMask"));
        p.bind(QStringLiteral("PibMask"), kv::core::MakeLikeMask(f.Pib));
        p.describe(QStringLiteral("Містить анкету з ПІБ ") + f.Pib);
    }
    switch (f.SignStatusIndex) {
    case 0: p.cond(QStringLiteral(" and r.sign_id is null and r.oper<>'2'")); break;
    case 1: p.cond(QStringLiteral(" and r.sign_id is not null and r.oper<>'2'")); break;
    case 2: p.cond(QStringLiteral(" and r.oper='2'")); break;
    default: p.cond(QStringLiteral(" and r.oper<>'2'")); break;
    }
    if (inRange(f.SignStatusIndex, kSignStatusItems))
        p.describe(QStringLiteral("Підпис заявки: ") + kSignStatusItems.at(f.SignStatusIndex));
    // A cancelled request is not sent or kept back: the sending criterion does not apply to it.
    if (f.SignStatusIndex != 2 && inRange(f.SendIndex, kSendItems)) {
        if (f.SendIndex == 0) {
            p.cond(QStringLiteral(" and (r.sign_id is null or r.pack_out is null or r.pack_out=:FilterNewPack)"));
            p.bind(QStringLiteral("FilterNewPack"), lists.newPackNumber);
        } else {
            // Package numbers are per node: the package is this node's, by node and number.
            p.tables += QStringLiteral(", pkcont p1, pack p2");
            p.join += QStringLiteral(
                " and r.request_id=p1.request_id and r.update_id=p1.update_id and r.update_time=p1.update_time"
                " and p1.node_id=:FilterNodeId and p2.node_out=p1.node_id and p2.pack_num=p1.pack_num");
            p.bind(QStringLiteral("FilterNodeId"), lists.nodeId);
            p.cond(QStringLiteral(" and p2.sent is not null"));
        }
        p.describe(QStringLiteral("Відправка заявки: ") + kSendItems.at(f.SendIndex));
    }
    f.Condition = p.condition;
    f.ExtraTables = p.tables;
    f.JoinCondition = p.join;
    f.Description = WrapDescription(p.description);
    f.Params = p.params;
    f.CutToWidths();
}

QStringList DistinctionItems(int anketaOkr) {
    if (anketaOkr == 2)
        return {QStringLiteral("Без відзнаки"), QStringLiteral("Золота медаль"), QStringLiteral("Срібна медаль")};
    return {QStringLiteral("Без відзнаки"), QStringLiteral("З відзнакою")};
}

bool DistinctionShown(int anketaOkr) { return anketaOkr >= 1 && anketaOkr <= 8; }

void BuildAnketaFilterPieces(TAnketaFilter& f, int anketaOkr) {
    Pieces p;
    if (!f.Pib.isEmpty()) {
        p.cond(QStringLiteral(" and lower(pib) like :PibMask"));
        p.bind(QStringLiteral("PibMask"), kv::core::MakeLikeMask(f.Pib));
        p.describe(QStringLiteral("ПІБ - ") + f.Pib);
    }
    if (f.SexIndex < kSexItems.size()) {
        p.cond(QStringLiteral(" and sex=:FilterSex"));
        p.bind(QStringLiteral("FilterSex"), QString::number(f.SexIndex));
        p.describe(QStringLiteral("Стать - ") + kSexItems.at(f.SexIndex));
    }
    p.dateRange(QStringLiteral("birthday"), QStringLiteral("FilterBirthday"), f.BirthdayFrom, f.BirthdayTo,
                QStringLiteral("Дата народження"));
    const QStringList distinctions = DistinctionItems(anketaOkr);
    if (DistinctionShown(anketaOkr) && f.DpClassIndex < distinctions.size()) {
        p.cond(QStringLiteral(" and dp_class=:FilterDpClass"));
        p.bind(QStringLiteral("FilterDpClass"), QString::number(f.DpClassIndex));
        p.describe(distinctions.at(f.DpClassIndex));
    }
    QStringList doc;
    if (f.PersDocTypeIndex < kPersDocItems.size()) {
        static const char* const codes[] = {"1", "0", "2"};  // the stored codes of the three kinds
        p.cond(QStringLiteral(" and pers_doc_type=:FilterPersDocType"));
        p.bind(QStringLiteral("FilterPersDocType"), QString::fromLatin1(codes[f.PersDocTypeIndex]));
        doc << kPersDocItems.at(f.PersDocTypeIndex);
    }
    if (!f.Seria.isEmpty()) {
        p.cond(QStringLiteral(" and pers_doc_seria like :SeriaMask"));
        p.bind(QStringLiteral("SeriaMask"), kv::core::NormalizeSeria(f.Seria));
        doc << QStringLiteral("серія ") + f.Seria;
    }
    if (!f.Number.isEmpty()) {
        p.cond(QStringLiteral(" and pers_doc_num like :NumberMask"));
        p.bind(QStringLiteral("NumberMask"), f.Number);
        doc << QStringLiteral("номер ") + f.Number;
    }
    if (!doc.isEmpty()) p.describe(QStringLiteral("Документ, що засвідчує особу - ") + doc.join(' '));
    p.dateRange(QStringLiteral("study_begin"), QStringLiteral("FilterStudyBegin"), f.StudyBeginFrom, f.StudyBeginTo,
                QStringLiteral("Дата початку навчання"));
    p.dateRange(QStringLiteral("study_end"), QStringLiteral("FilterStudyEnd"), f.StudyEndFrom, f.StudyEndTo,
                QStringLiteral("Дата завершення навчання"));
    if (f.Contract) {
        p.cond(QStringLiteral(" and payment='1'"));
        p.describe(kContractCaption);
    }
    f.Condition = p.condition;
    f.Description = WrapDescription(p.description);
    f.Params = p.params;
    f.CutToWidths();
}

} // namespace kv::requests::filters
