#include "requests/requeststatus.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"
#include "requests/photocodec.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QSqlQuery>

namespace kv::requests {

using kv::core::dmData;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

bool has(const QSqlRecord& r, const QString& f) { return r.indexOf(f) >= 0; }
bool present(const QSqlRecord& r, const QString& f) { return has(r, f) && !r.isNull(f); }
QVariant need(const QSqlRecord& r, const QString& f) {
    if (!has(r, f)) throw KvError(QStringLiteral("Поле '%1' не знайдено").arg(f));
    return r.value(f);
}
QString text(const QSqlRecord& r, const QString& f) { return present(r, f) ? r.value(f).toString() : QString(); }

// A date value as the platform shows it: dates in the short form, times with seconds. Rows of a
// list query carry dates as their stored text, which is shown the same way.
QString shown(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return {};
    if (v.metaType().id() == QMetaType::QDate) return kv::text::dateText(v.toDate());
    QDateTime dt;
    if (v.metaType().id() == QMetaType::QDateTime) dt = v.toDateTime();
    else if (v.metaType().id() == QMetaType::QString) dt = kv::db::dateTimeFromStored(v);
    if (!dt.isValid()) return v.toString();
    return dt.time() == QTime(0, 0) ? kv::text::dateText(dt.date()) : kv::text::dateTimeText(dt);
}

} // namespace

QDateTime AsDateTime(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    return kv::db::dateTimeFromStored(v);
}

bool SameVersion(const QSqlRecord& a, const QSqlRecord& b) {
    return a.value("Request_id").toString() == b.value("Request_id").toString() &&
           a.value("Update_id").toInt() == b.value("Update_id").toInt() &&
           AsDateTime(a.value("Update_time")) == AsDateTime(b.value("Update_time"));
}

RequestStatus GetRequestStatus(const QString& requestId, QSqlRecord* lastRow) {
    auto& d = dm();
    const auto last = d.tblRequest.lastInRange({requestId});
    if (!last) return -1;
    if (lastRow) *lastRow = *last;
    RequestStatus s = RequestStatus(last->value("Update_id").toInt()) << 8;
    const QString signId = text(*last, "Sign_id");
    if (!signId.isEmpty()) {
        if (const auto sign = d.tblSign.locate({"SIGN_ID"}, {signId})) {
            if (const auto agent = d.tblAgent.firstInRange({text(*sign, "AGENT_ID")})) {
                // Plain character order: an empty version is below "0080", "KV..." is not.
                if (text(*agent, "NODE_ID") != kv::core::CurrentNodeId ||
                    text(*sign, "PROGRAM_VERSION") < QStringLiteral("0080"))
                    s |= rsForeignSign;
            }
        }
        s |= rsSigned;
    }
    const QString oper = text(*last, "Oper");
    if (oper == QLatin1String("1")) s |= rsChanged;
    else if (oper == QLatin1String("2")) s |= rsCancelled;
    if (present(*last, "Pack_out")) {
        s |= rsInPack;
        const auto pack = d.tblPack.locate({"Node_out", "Pack_num"}, {kv::core::CurrentNodeId, last->value("Pack_out")});
        if (pack && !pack->isNull("Sent")) s |= rsSent;
    }
    return s;
}

QString GetRequestStatusText(RequestStatus status) {
    QString t = QStringLiteral("Стан заявки: ");
    if (!HasFlag(status, rsSigned)) t += QStringLiteral(" непідписана");
    else if (HasFlag(status, rsSent)) t += QStringLiteral(" відіслана");
    else if (HasFlag(status, rsInPack)) t += QStringLiteral(" підписана та включена у пакет для відправки");
    else t += QStringLiteral(" підписана, не відіслана");
    return t;
}

void SetRequestButtons(RequestStatus status, QAbstractButton* edit, QAbstractButton* del, QAbstractButton* sign) {
    const bool exists = status >= 0;
    if (sign) sign->setEnabled(exists && !HasFlag(status, rsSigned));
    const bool editable = exists && !HasFlag(status, rsSigned) && !HasFlag(status, rsCancelled);
    if (edit) edit->setEnabled(editable);
    if (del) {
        del->setEnabled(editable);
        del->setText(StatusBlock(status) == 0 && !HasFlag(status, rsSigned) ? QStringLiteral("Вилучити заявку")
                                                                              : QStringLiteral("Скасувати заявку"));
    }
}

QString GetRequestCaption(const QSqlRecord& row, bool withOper) {
    const QVariant cert = need(row, "certificated");
    const QVariant okr = need(row, "okr");
    QString c;
    if (!cert.isNull()) c = shown(cert) + QStringLiteral("; ");
    c += kv::core::OkrShortName(okr.isNull() ? QString() : okr.toString());
    if (present(row, "Termin")) c += QStringLiteral("; дійсний до ") + shown(row.value("Termin"));
    if (present(row, "Group_name")) c += QStringLiteral("; група ") + text(row, "Group_name");
    const QString specCol = has(row, "Spec_name") ? QStringLiteral("Spec_name") : QStringLiteral("Spec");
    if (present(row, specCol)) c += QStringLiteral("; спец. ") + text(row, specCol);
    else if (present(row, "Spec_id")) c += QStringLiteral("; спец. ") + kv::core::SpecialityName(text(row, "Spec_id"));
    const QString qualCol = has(row, "Qual_name") ? QStringLiteral("Qual_name") : QStringLiteral("Qual");
    if (present(row, qualCol)) c += QStringLiteral("; квал. ") + text(row, qualCol);
    if (present(row, "Forma")) c += QStringLiteral("; ") + kv::core::FormaText(text(row, "Forma"), true);
    if (present(row, "Print_type")) {
        const QString p = text(row, "Print_type");
        if (p.startsWith('1')) c += QStringLiteral("; Передрук");
        else if (p.startsWith('2')) c += QStringLiteral("; Дубл_кат");
    }
    if (has(row, "NAME")) {
        if (present(row, "NAME")) c += QStringLiteral("; ф-т ") + text(row, "NAME");
    } else if (present(row, "faculty_id") && has(row, "school_id") && kv::core::dmData) {
        const auto f = dm().tblFaculty.locate({"School_id", "Faculty_id"}, {row.value("school_id"), text(row, "faculty_id")});
        if (f) c += QStringLiteral("; ф-т ") + text(*f, "Fname");
    }
    if (withOper && present(row, "oper")) {
        const int oper = row.value("oper").toInt();
        if (oper == 1) c = QStringLiteral("(Зм) ") + c;
        else if (oper == 2) c = QStringLiteral("(Ск) ") + c;
    }
    return c;
}

void GetRequestRekv(const QSqlRecord& row, QStringList& lines, const RekvSources& from) {
    lines.clear();
    if (row.isEmpty()) return;
    const QString okr = need(row, "okr").isNull() ? QString() : row.value("okr").toString();
    const QVariant signId = need(row, "Sign_id");
    const QVariant note = need(row, "Note");
    if (from.withSchool && from.schools) {
        const QVariant school = need(row, "school_id");
        if (const auto s = from.schools->lastInRange({school})) lines << QStringLiteral("Навчальний заклад: ") + text(*s, "Nname");
    }
    lines << QStringLiteral("Тип документа: ") + kv::core::OkrName(okr);
    if (okr != QLatin1String("15")) lines << QStringLiteral("Дата видачі: ") + shown(need(row, "certificated"));
    if (present(row, "Termin")) lines << QStringLiteral("Дійсний до ") + shown(row.value("Termin"));
    if (has(row, "NAME")) {
        if (present(row, "NAME")) lines << QStringLiteral("Факультет: ") + text(row, "NAME");
    } else if (present(row, "faculty_id") && has(row, "school_id") && from.faculties) {
        for (const QSqlRecord& f : from.faculties->range()) {
            if (f.value("School_id").toInt() == row.value("school_id").toInt() &&
                text(f, "Faculty_id") == text(row, "faculty_id")) {
                lines << QStringLiteral("Факультет: ") + text(f, "Fname");
                break;
            }
        }
    }
    if (present(row, "Group_name")) lines << QStringLiteral("Група: ") + text(row, "Group_name");
    QString speciality = present(row, "Spec_name") ? text(row, "Spec_name")
                   : present(row, "Spec_id") ? kv::core::SpecialityName(text(row, "Spec_id")) : QString();
    if (present(row, "Spec_name") || present(row, "Spec_id"))
        lines << (okr == QLatin1String("6") ? QStringLiteral("Напрям підготовки: ") : QStringLiteral("Спеціальність: ")) + speciality;
    const QString qualCol = has(row, "Qual_name") ? QStringLiteral("Qual_name") : QStringLiteral("Qual");
    if (present(row, qualCol)) {
        const QString q = text(row, qualCol);
        if (okr == QLatin1String("6")) lines << QStringLiteral("Кваліфікація: бакалавра ") + q;
        else if (okr == QLatin1String("14")) lines << QStringLiteral("Професія: ") + q;
        else lines << QStringLiteral("Кваліфікація: ") + q;
    } else if (okr == QLatin1String("6")) {
        lines << QStringLiteral("Кваліфікація: бакалавра");
    }
    if (present(row, "Forma")) lines << QStringLiteral("Форма навчання: ") + kv::core::FormaText(text(row, "Forma"), false);
    if (from.withCounts) {
        if (!from.tablePrefix.isEmpty() && !kv::db::isPlainIdentifier(from.tablePrefix))
            throw KvError(QStringLiteral("Неправильний префікс таблиці"));
        kv::db::Params p{{"rid", text(row, "request_id")}};
        QString where = QStringLiteral("request_id=:rid");
        if (from.blockOnly) {
            where += QStringLiteral(" and update_id=:uid and update_time=:ut");
            p.append({"uid", need(row, "update_id").toInt()});
            p.append({"ut", kv::db::isoDateTime(AsDateTime(need(row, "update_time")))});
        } else {
            where += QStringLiteral(" and history='0' and oper<>'2'");
        }
        QSqlQuery q = dm().dbKVELOR.exec(QStringLiteral("select Dp_class from %1anketa where %2").arg(from.tablePrefix, where), p);
        int total = 0, first = 0, second = 0;
        while (q.next()) {
            ++total;
            const int cls = q.value(0).toInt();
            if (cls == 1) ++first;
            else if (cls == 2) ++second;
        }
        QString line = QStringLiteral("Всього анкет - %1").arg(total);
        const int type = okr.toInt();
        if (type >= 1 && type <= 8) {
            if (first > 0)
                line += (type == 2 ? QStringLiteral(", з них із золотою медаллю - ") : QStringLiteral(", з них з відзнакою - ")) +
                        QString::number(first);
            if (second > 0) line += QStringLiteral(", зі срібною медаллю - ") + QString::number(second);
        }
        lines << line;
    }
    if (present(row, "Print_type")) {
        const QString p = text(row, "Print_type");
        if (p.startsWith('1')) lines << QStringLiteral("Тип друку: Передрук");
        else if (p.startsWith('2')) lines << QStringLiteral("Тип друку: Дублікат");
    }
    if (!signId.isNull() && from.signs && from.agents) {
        if (const auto s = from.signs->locate({"SIGN_ID"}, {signId.toString()}))
            if (const auto a = from.agents->firstInRange({text(*s, "AGENT_ID")}))
                lines << QStringLiteral("Підпис: ") + kv::core::PibToText(text(*a, "PIB")) + QStringLiteral(", ") +
                             shown(s->value("SIGN_DATE"));
    }
    if (!note.isNull()) lines << QStringLiteral("Примітка: ") + note.toString();
}

void GetAnketaRekv(const QSqlRecord& row, const QVariant& photo, QStringList& lines, QLabel* image, const QString& okr) {
    lines.clear();
    for (const char* f : {"pib", "Sex", "birthday", "Dp_class", "pers_doc_num", "pers_doc_seria", "pers_doc_type", "Ipn",
                          "Study_begin", "Study_end", "Payment"})
        need(row, QLatin1String(f));
    if (present(row, "pib")) lines << QStringLiteral("ПІБ: ") + kv::core::PibToText(text(row, "pib"));
    const QString sex = text(row, "Sex");
    if (sex.startsWith('0')) lines << QStringLiteral("Стать: чоловік");
    else if (sex.startsWith('1')) lines << QStringLiteral("Стать: жінка");
    if (present(row, "birthday")) lines << QStringLiteral("Дата народження: ") + shown(row.value("birthday"));
    const QString dp = kv::core::DpClassName(okr, text(row, "Dp_class"));
    if (!dp.isEmpty()) lines << QStringLiteral("Відзнака: ") + dp;
    const QString doc = kv::core::PersDocText(text(row, "pers_doc_type"), text(row, "pers_doc_seria"), text(row, "pers_doc_num"));
    if (!doc.isEmpty()) lines << QStringLiteral("Документ, що засвідчує особу:") << QStringLiteral("  ") + doc;
    if (!text(row, "Ipn").isEmpty()) lines << QStringLiteral("Податковий номер: ") + text(row, "Ipn");
    QString period;
    if (present(row, "Study_begin")) period += QStringLiteral(" з ") + shown(row.value("Study_begin"));
    if (present(row, "Study_end")) period += QStringLiteral(" по ") + shown(row.value("Study_end"));
    if (!period.isEmpty()) lines << QStringLiteral("Навч.") + period;
    if (text(row, "Payment").startsWith('1')) lines << QStringLiteral("Випускник на контрактній основі");
    if (image) {
        const QImage picture = (photo.isNull() || !photo.isValid()) ? QImage() : DecodeJpeg(photo.toByteArray());
        image->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
        image->setVisible(!picture.isNull());
    }
}

} // namespace kv::requests
