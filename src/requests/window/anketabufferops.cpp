#include "requests/window/anketabufferops.h"

#include "core/dmudata.h"
#include "core/mytypes.h"
#include "crypto/Rnd32.h"
#include "platform/system/messages.h"
#include "requests/broadcasts.h"
#include "requests/requeststatus.h"
#include "requests/window/anketaphoto.h"

namespace kv::requests {

using kv::core::AnketaBuffer;
using kv::core::TAnketa;

QString PastedDpClass(int okr, const QString& dpClass) {
    auto between = [&](const char* lo, const char* hi) {
        return !dpClass.isEmpty() && dpClass >= QLatin1String(lo) && dpClass <= QLatin1String(hi);
    };
    switch (okr) {
    case 2: return between("0", "2") ? dpClass : QStringLiteral("0");
    // The silver medal exists only on the certificate of complete secondary education.
    case 1: return between("0", "1") ? dpClass : QStringLiteral("0");
    case 11:
    case 12: return dpClass == QLatin1String("3") || dpClass == QLatin1String("4") ? dpClass : QStringLiteral("3");
    case 13:
    case 14: return QStringLiteral("0");
    default: return between("0", "1") ? dpClass : QStringLiteral("0");
    }
}

namespace {

QString first(const QVariant& v) { return v.toString().left(1); }
QDate dateOf(const QVariant& v) {
    if (v.isNull()) return {};
    const QDate d = v.toDate();
    return d.isValid() ? d : QDate::fromString(v.toString().left(10), Qt::ISODate);
}
QVariant orNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }
QVariant orNull(const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(); }

} // namespace

void CopyAnketas(const kv::db::ListQuery& list, const QList<int>& rows) {
    AnketaBuffer.clear();
    for (int i : rows) {
        if (i < 0 || i >= list.rowCount()) continue;
        const QSqlRecord& r = list.row(i);
        auto a = std::make_unique<TAnketa>();
        a->Request_id = r.value("Request_id").toString();
        a->Update_id = r.value("Update_id").toInt();
        a->Update_time = AsDateTime(r.value("Update_time"));
        a->Oper = first(r.value("Oper"));
        a->Pib = r.value("Pib").toString();
        a->Sex = first(r.value("Sex"));
        a->Birthday = dateOf(r.value("Birthday"));
        a->Dp_class = r.value("Dp_class").toString();
        a->Pers_doc_type = first(r.value("Pers_doc_type"));
        a->Pers_doc_seria = r.value("Pers_doc_seria").toString();
        a->Pers_doc_num = r.value("Pers_doc_num").toString();
        a->Ipn = r.value("Ipn").toString();
        a->Photo = ReadAnketaPhoto(r);
        a->Study_begin = dateOf(r.value("Study_begin"));
        a->Study_end = dateOf(r.value("Study_end"));
        a->Payment = first(r.value("Payment"));
        a->History = first(r.value("History"));
        a->HostelNumber = r.value("HostelNumber").toString();
        a->CutToWidths();
        AnketaBuffer.push_back(std::move(a));
    }
}

PasteResult PasteAnketas(const VersionKey& block, int okr, const std::optional<QSqlRecord>& current) {
    PasteResult out;
    auto& d = *kv::core::dmData;
    const auto target = FindRequestVersion(block);
    if (!target) return out;
    const QString blockOper = target->value("Oper").toString().left(1);
    const bool idCard = okr == 11 || okr == 12;
    for (const auto& a : AnketaBuffer) {
        if (current && current->value("Request_id").toString() == a->Request_id &&
            current->value("Update_id").toInt() == a->Update_id && AsDateTime(current->value("Update_time")) == a->Update_time &&
            !kv::sys::askYesNo(nullptr, QStringLiteral("Така анкета вже існує. Додати ще одну?"))) {
            out.stopped = true;
            return out;
        }
        // A new questionnaire: a new id, and current, so a row copied from the history shows.
        d.tblAnketa.insert({{"Request_id", block.requestId},
                            {"Update_id", block.updateId},
                            {"Update_time", block.updateTime},
                            {"Anketa_id", QString::fromStdString(kv::crypto::GenerateRandomId(12))},
                            {"Oper", orNull(blockOper)},
                            {"Pib", orNull(a->Pib)},
                            {"Sex", orNull(a->Sex)},
                            {"Birthday", orNull(a->Birthday)},
                            {"Dp_class", PastedDpClass(okr, a->Dp_class)},
                            {"Pers_doc_type", orNull(a->Pers_doc_type)},
                            {"Pers_doc_seria", orNull(a->Pers_doc_seria)},
                            {"Pers_doc_num", orNull(a->Pers_doc_num)},
                            {"Ipn", orNull(a->Ipn)},
                            {"Photo", idCard && !a->Photo.isEmpty() ? QVariant(a->Photo) : QVariant()},
                            {"Study_begin", orNull(a->Study_begin)},
                            {"Study_end", orNull(a->Study_end)},
                            {"Payment", orNull(a->Payment)},
                            {"History", QStringLiteral("0")},
                            {"HostelNumber", orNull(a->HostelNumber)}});
        ++out.written;
    }
    RefreshAllRequestCont(block.requestId, nullptr);
    return out;
}

} // namespace kv::requests
