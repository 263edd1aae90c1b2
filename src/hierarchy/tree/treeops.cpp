/*
 * Carries out the tree commands that read or change School, Anketa and signature data. Both
 * functions that write here themselves, PasteSchool and FixPrivileges, check their input first,
 * then open a transaction and commit as the last step, so an exception on the way never reaches
 * the commit. For signatures the pieces fit in this order: CheckVersionSign tests a version,
 * BadSignQuestion words the question, AskBadSign puts it, and ChooseResigner has to come before
 * ResignVersion. The two replaceable functions at the top are shared by the whole program.
 */
#include "hierarchy/tree/treeops.h"

#include "core/dmudata.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/resign_version.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "requests/changeblocks.h"
#include "requests/requeststatus.h"

#include <QPushButton>
#include <QSqlQuery>

namespace kv::hierarchy {

using kv::requests::VersionKey;
namespace rec = kv::crypto::records;

namespace {

ResignerChoice g_resigner;
BadSignAsker g_asker;

// PasteSchool builds the column list, the placeholders and the values from this one list, so the
// three always agree. A School column that is not named here is not carried over to the copy.
const QStringList& schoolColumns() {
    static const QStringList c = {"School_id", "School_Date", "Parent_id", "Nname",      "Zname",     "Rname",
                                  "Local_name", "Rectorat",   "Dir_post",  "Dir_pib",    "Type",      "Address",
                                  "Resp_pib",  "Resp_phone",  "Resp_fax",  "Resp_email", "Www",       "Region_id",
                                  "District_id", "Ministry_id", "Stamp_id", "History"};
    return c;
}

} // namespace

bool CanPasteSchool(const TTreeNodeRec& chosen, const std::optional<TTreeNodeRec>& copied) {
    // The copied record is tested for presence before its fields are read. Two empty regions count
    // as equal, and an empty district differs from a set one, so pasting from a district into the
    // region's own folder is allowed.
    return (chosen.kind == nkSchools || chosen.kind == nkSchool) && copied && copied->region_id == chosen.region_id &&
           copied->district_id != chosen.district_id;
}

bool PasteSchool(const TTreeNodeRec& copied, const TTreeNodeRec& chosen, const QDate& today) {
    auto& db = kv::core::RequireDataModule().dbKVELOR;
    QSqlQuery src = db.exec(QStringLiteral("SELECT * FROM School WHERE School_id=:School_id AND School_Date=:School_Date"),
                            {{QStringLiteral("School_id"), copied.school_id},
                             {QStringLiteral("School_Date"), copied.school_date.date()}});
    // This leaves before the transaction is opened, so there is nothing to undo.
    if (!src.next()) return false;
    const QSqlRecord row = src.record();
    kv::db::Transaction tx(db);
    // The key checked is the one the copy will get: the same number with today's date. A source
    // row that is itself dated today is found here, so it cannot be pasted until another day.
    if (db.exec(QStringLiteral("select 1 from School where School_id=:Id and School_date=:Date"),
                {{QStringLiteral("Id"), copied.school_id}, {QStringLiteral("Date"), today}})
            .next())
        throw KvError(kMsgSchoolExists);
    QStringList names;
    kv::db::Params params;
    for (const QString& c : schoolColumns()) {
        names << QLatin1Char(':') + c;
        QVariant v = row.value(c);
        // Only the date, region and district differ from the source row; every other listed column
        // is copied as read. An empty region or district is written as NULL and not as an empty
        // string, because the tree tells institutions without a district by "District_ID is null".
        if (c == QLatin1String("School_Date")) v = today;
        else if (c == QLatin1String("Region_id")) v = copied.region_id.isEmpty() ? QVariant() : QVariant(copied.region_id);
        else if (c == QLatin1String("District_id")) v = chosen.district_id.isEmpty() ? QVariant() : QVariant(chosen.district_id);
        params.append({c, v});
    }
    db.exec(QStringLiteral("INSERT INTO School (%1) VALUES (%2)").arg(schoolColumns().join(QStringLiteral(", ")), names.join(QStringLiteral(", "))),
            params);
    tx.commit();
    return true;
}

bool FixPrivileges(const VersionKey& block, const QVariant& forma) {
    if (forma.isNull()) return false;
    const QString f = forma.toString();
    // Any other form ends here, before the database is touched.
    if (f != QLatin1String("0") && f != QLatin1String("1")) return false;
    auto& db = kv::core::RequireDataModule().dbKVELOR;
    const kv::db::Params key = {{QStringLiteral("Request_Id"), block.requestId},
                                {QStringLiteral("Update_ID"), block.updateId},
                                {QStringLiteral("Update_Time"), block.updateTime}};
    // Changes only current questionnaires (History '0') of this one version with the given
    // payment. The condition becomes part of the SQL text and is not bound, so it must stay a
    // fixed string such as those passed below.
    auto update = [&](const QString& to, const QString& payment, const QString& dpCondition) {
        kv::db::Params p = key;
        p.append({QStringLiteral("NewClass"), to});
        p.append({QStringLiteral("Payment"), payment});
        db.exec(QStringLiteral("update Anketa set Dp_Class=:NewClass where Request_Id=:Request_Id and Update_ID=:Update_ID "
                               "and Update_Time=:Update_Time and History='0' and Payment=:Payment and ") + dpCondition,
                p);
    };
    // Without coalesce a NULL Dp_Class would make "not in" unknown and the row would be skipped;
    // with it NULL counts as not privileged.
    const QString notPrivileged = QStringLiteral("coalesce(Dp_Class,'') not in ('3','4')");
    kv::db::Transaction tx(db);
    if (f == QLatin1String("0")) {
        // The copy has to come first so that the updates reach the copied questionnaires too. Then
        // payment 0 with class 0 becomes 4, and payment 1 with a class other than 3 or 4 becomes
        // 3. A row with payment 1 and class 4 stays as it is.
        kv::requests::CopyAnketasToBlock(block.requestId, block.updateId, false, block.updateTime);
        update(QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("Dp_Class='0'"));
        update(QStringLiteral("3"), QStringLiteral("1"), notPrivileged);
    } else {
        // Here both payments are treated alike: whatever is not yet 3 or 4 becomes 3.
        update(QStringLiteral("3"), QStringLiteral("0"), notPrivileged);
        update(QStringLiteral("3"), QStringLiteral("1"), notPrivileged);
    }
    tx.commit();
    return true;
}

void SetResignerChoice(ResignerChoice choice) { g_resigner = std::move(choice); }

bool ChooseResigner() {
    if (g_resigner) return g_resigner();
    // The dialog is a global one that must have been created earlier; without it the command ends
    // with an error. Cancelling gives false.
    auto* dialog = kv::crypto::fmMakeSign;
    if (!dialog) throw KvError(QStringLiteral("Діалог підписування не створено"));
    dialog->btnSign->setText(QStringLiteral("Перепідписати"));
    return dialog->Execute() == QDialog::Accepted;
}

bool ResignVersion(const VersionKey& block, const QString& signId) { return rec::ResignVersion(block, signId, {}); }

namespace {
// A list row holds its dates as stored text; captions are made from the table's row.
QSqlRecord tableRow(const QSqlRecord& row) {
    // If the version is no longer in the table, the list row itself is used.
    if (const auto version = kv::requests::FindRequestVersion(kv::requests::KeyOf(row))) return *version;
    return row;
}
} // namespace

bool CheckVersionSign(const QSqlRecord& listRow, bool showMessages) {
    auto& dm = kv::core::RequireDataModule();
    const QSqlRecord row = tableRow(listRow);
    rec::TSignedRequest r;
    const VersionKey k = kv::requests::KeyOf(row);
    r.Key = {k.requestId, k.updateId, k.updateTime};
    r.SignId = row.value(QStringLiteral("Sign_id")).toString();
    r.Caption = kv::requests::GetRequestCaption(row, false);
    // One source object serves both lookups of the check, so it is passed twice.
    rec::SqlSignSource source(dm.dbKVELOR);
    return rec::CheckRequestSign(r, source, source, showMessages);
}

QString BadSignQuestion(const QSqlRecord& listRow) {
    const QSqlRecord row = tableRow(listRow);
    QString name;
    try {
        name = kv::core::RequireDataModule()
                   .dbKVELOR
                   .scalar(QStringLiteral("select NName from School where School_ID=:School_ID"),
                           {{QStringLiteral("School_ID"), row.value(QStringLiteral("School_id"))}})
                   .toString();
    } catch (const std::exception&) {
        // A failed lookup only costs the name: the question is still asked, with the name left
        // blank.
        name.clear();
    }
    return QStringLiteral("Підпис заявки \"НЗ: ") + name + QStringLiteral("\n\r") + kv::requests::GetRequestCaption(row, false) +
           QStringLiteral("\" недостовірний! Перепідписати заявку?");
}

void SetBadSignAsker(BadSignAsker asker) { g_asker = std::move(asker); }

QMessageBox::StandardButton AskBadSign(QWidget* parent, const QString& text) {
    // A set asker gets the text alone and no message box appears. In the box itself Yes is the
    // default button, so Enter agrees to re-signing.
    if (g_asker) return g_asker(text);
    return QMessageBox::critical(parent, QStringLiteral("Помилка"), text,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort | QMessageBox::YesToAll, QMessageBox::Yes);
}

} // namespace kv::hierarchy
