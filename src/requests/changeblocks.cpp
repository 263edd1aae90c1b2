#include "requests/changeblocks.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/broadcasts.h"
#include "requests/gates.h"
#include "requests/requeststatus.h"

#include <QLabel>
#include <QProgressBar>
#include <QSqlQuery>

#include <memory>

namespace kv::requests {

using kv::core::dmData;
using kv::core::BuildAnketaSQL;
using kv::core::BuildRequestSQL;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

const QStringList kAnketaKey = {"Request_id", "Update_id", "Update_time", "Anketa_id"};
QString stored(const QDateTime& t) { return kv::db::isoDateTime(t); }

const QString kForeignQuestion = QStringLiteral(
    "Увага! Дана заявка створювалася не на нашому вузлі.\rЩоб змінити цю заявку, необхідно створити блок змін до неї.\r"
    "Ви дійсно бажаєте сформувати блок змін до заявки?");
const QString kSentQuestion = QStringLiteral(
    "Увага! Дана заявка уже відіслана у вищестоящий вузол.\rЩоб змінити цю заявку, необхідно створити блок змін до неї.\r"
    "Ви дійсно бажаєте сформувати блок змін до заявки?");
const QString kInPackQuestion = QStringLiteral(
    "Увага! Дана заявка уже підписана та занесена у пакет для відправки.\rЩоб змінити цю заявку, необхідно вилучити її з "
    "пакету та зняти підпис.\rВи дійсно бажаєте зробити це?");
const QString kSignedQuestion = QStringLiteral(
    "Увага! Дана заявка уже підписана.\rЩоб змінити цю заявку, необхідно зняти з неї підпис.\rВи дійсно бажаєте зробити це?");

// The signing dialog confirms the unsigning; a cancelled dialog leaves the block signed (and,
// when it was packed, out of its package: that step is already done).
void confirmAndUnsign(const VersionKey& key) {
    SignerGate* gate = GetSignerGate();
    if (!gate) throw KvError(QStringLiteral("Діалог підпису не створено"));
    if (gate->Execute(QStringLiteral("Підтвердити"))) UnsignRequest(key, false);
}

// Steps 1 to 4 of a decision without questions (the batch forms).
void carryOut(const VersionKey& key, ChangeDecision decision, bool moveLeftOvers) {
    switch (decision) {
    case ChangeDecision::NewBlock: OpenNewBlock(key, moveLeftOvers, false); break;
    case ChangeDecision::TakeOutAndUnsign:
        RemoveRequestFromPack(key, 0, false);
        confirmAndUnsign(key);
        break;
    case ChangeDecision::UnsignOnly: confirmAndUnsign(key); break;
    case ChangeDecision::None: break;
    }
}

// The shared progress window of the batch forms, freed when the batch ends.
class BatchProgress {
public:
    BatchProgress(const QString& caption, int requests, bool withAnketas) {
        window_ = std::make_unique<kv::core::TfrmSplash>();
        window_->setWindowTitle(caption);
        window_->SetCancelShown(false);
        window_->labelAnketa->setVisible(withAnketas);
        window_->progresAnketa->setVisible(withAnketas);
        window_->progresRequest->setMaximum(requests);
        window_->progresRequest->setValue(0);
        kv::core::frmSplash = window_.get();
        window_->show();
    }
    ~BatchProgress() {
        if (kv::core::frmSplash == window_.get()) kv::core::frmSplash = nullptr;
    }
    void step() {
        window_->progresRequest->setValue(window_->progresRequest->value() + 1);
        window_->repaint();
    }

private:
    std::unique_ptr<kv::core::TfrmSplash> window_;
};

// The selected rows of a list, with the list returned to its row and its controls enabled at the end.
template <class F>
void forSelectedRows(kv::db::ListQuery& list, const QList<int>& rows, BatchProgress& progress, F&& each) {
    const int remembered = list.currentIndex();
    kv::db::ControlsDisabled off(list);
    struct Restore {
        kv::db::ListQuery& l;
        int row;
        ~Restore() {
            if (row >= 0 && row < l.rowCount()) l.setCurrentIndex(row);
        }
    } restore{list, remembered};
    for (int r : rows) {
        if (r >= 0 && r < list.rowCount()) {
            list.setCurrentIndex(r);
            each(*list.current());
        }
        progress.step();
    }
}

// The last block's key when `key` names it; nothing when the request has moved on since.
std::optional<QSqlRecord> lastBlockIf(const VersionKey& key, RequestStatus& status) {
    QSqlRecord last;
    status = GetRequestStatus(key.requestId, &last);
    if (status < 0) return std::nullopt;
    if (last.value("Update_id").toInt() != key.updateId || AsDateTime(last.value("Update_time")) != key.updateTime)
        return std::nullopt;
    return last;
}

} // namespace

ChangeDecision DecideRequestChange(qint32 status) {
    if (status < 0) return ChangeDecision::None;
    if (HasFlag(status, rsForeignSign) || HasFlag(status, rsSent)) return ChangeDecision::NewBlock;
    if (HasFlag(status, rsInPack)) return ChangeDecision::TakeOutAndUnsign;
    if (HasFlag(status, rsSigned)) return ChangeDecision::UnsignOnly;
    return ChangeDecision::None;
}

void PrepareRequestChange(const VersionKey& lastBlock) {
    RequestStatus status = -1;
    const auto last = lastBlockIf(lastBlock, status);
    if (!last) return;
    const ChangeDecision decision = DecideRequestChange(status);
    switch (decision) {
    case ChangeDecision::NewBlock: {
        const bool foreign = HasFlag(status, rsForeignSign);
        if (!kv::sys::askYesNo(nullptr, foreign ? kForeignQuestion : kSentQuestion)) return;
        // Both questions come before the block is written, so the block and its copies are stored
        // in one transaction.
        const bool copy = foreign && kv::sys::askYesNo(nullptr, QStringLiteral("Додати всі актуальні анкети в цей блок змін ?"));
        const int school = last->value("School_id").toInt();
        if (!OpenNewBlock(lastBlock, true, copy)) return;
        NotifyRequestStatus(school, lastBlock.requestId, lastBlock.updateId + 1, kv::core::OpenUpdateTime(), dpNotSigned, false);
        return;
    }
    case ChangeDecision::TakeOutAndUnsign:
        if (!kv::sys::askYesNo(nullptr, kInPackQuestion)) return;
        RemoveRequestFromPack(lastBlock, 0, false);
        confirmAndUnsign(lastBlock);
        return;
    case ChangeDecision::UnsignOnly:
        if (!kv::sys::askYesNo(nullptr, kSignedQuestion)) return;
        confirmAndUnsign(lastBlock);
        return;
    case ChangeDecision::None: return;
    }
}

void PrepareSelectedRequestsChange(kv::db::ListQuery& list, const QList<int>& selectedRows) {
    BatchProgress progress(QStringLiteral("Зміна заявок"), int(selectedRows.size()), false);
    forSelectedRows(list, selectedRows, progress, [](const QSqlRecord& row) {
        const VersionKey key = KeyOf(row);
        RequestStatus status = -1;
        if (!lastBlockIf(key, status) || !HasFlag(status, rsSigned)) return;
        carryOut(key, DecideRequestChange(status), true);
    });
}

void PrepareRequestsChange(const QString& facultyId, int schoolId) {
    QList<VersionKey> keys;
    QSqlQuery q = dm().dbKVELOR.exec(
        QStringLiteral("SELECT Request_ID, Update_ID, Update_Time FROM Request WHERE School_ID=:School_ID AND "
                       "Faculty_ID=:Faculty_ID AND History='0'"),
        {{"School_ID", schoolId}, {"Faculty_ID", facultyId}});
    while (q.next()) keys.append({q.value(0).toString(), q.value(1).toInt(), AsDateTime(q.value(2))});
    BatchProgress progress(QStringLiteral("Зміна заявок"), int(keys.size()), false);
    for (const VersionKey& key : keys) {
        RequestStatus status = -1;
        if (lastBlockIf(key, status) && HasFlag(status, rsSigned)) carryOut(key, DecideRequestChange(status), false);
        progress.step();
    }
}

bool OpenNewBlock(const VersionKey& from, bool moveLeftOvers, bool copyCurrent) {
    auto& d = dm();
    const auto version = FindRequestVersion(from);
    if (!version) return false;
    const int newId = from.updateId + 1;
    const QDateTime open = kv::core::OpenUpdateTime();
    QSqlRecord row = *version;
    row.setValue("Update_id", newId);
    row.setValue("Update_time", open);
    row.setNull("Sign_id");
    row.setNull("Pack_out");
    row.setValue("Oper", "1");
    row.setValue("History", "0");
    kv::db::Transaction tx(d.dbKVELOR);
    d.tblRequest.insert(RowValues(row, "Request"));
    if (moveLeftOvers) {
        // Left-over rows of a signed block stay there: they are part of its signed text.
        d.dbKVELOR.exec(QStringLiteral("update Anketa set Update_id=:nu, Update_time=:nt, Oper='2' "
                                       "where Request_id=:rid and History is null and not exists ("
                                       "select 1 from Request r where r.Request_id=Anketa.Request_id and "
                                       "r.Update_id=Anketa.Update_id and r.Update_time=Anketa.Update_time and "
                                       "r.Sign_id is not null)"),
                        {{"nu", newId}, {"nt", stored(open)}, {"rid", from.requestId}});
    }
    kv::core::MarkLastVersionActual(from.requestId, d.tblRequest);
    if (copyCurrent) CopyAnketasToBlock(from.requestId, newId, false, open);
    tx.commit();
    return true;
}

void CopyAnketasToBlock(const QString& requestId, int updateId, bool showProgress, const QDateTime& updateTime) {
    auto& d = dm();
    QList<QSqlRecord> current;
    for (const QSqlRecord& a : d.tblAnketa.range({requestId}))
        if (a.value("Update_id").toInt() != updateId && a.value("History").toString() == QLatin1String("0")) current << a;
    kv::core::TfrmSplash* splash = showProgress ? kv::core::frmSplash : nullptr;
    if (splash) {
        splash->progresAnketa->setMaximum(int(current.size()));
        splash->progresAnketa->setValue(0);
    }
    kv::db::Transaction tx(d.dbKVELOR);
    for (QSqlRecord a : current) {
        const QString oper = a.value("Oper").toString();
        a.setValue("Request_id", requestId);
        a.setValue("Update_id", updateId);
        a.setValue("Update_time", updateTime);
        a.setValue("History", "0");
        a.setValue("Oper", oper == QLatin1String("0") ? QStringLiteral("1") : oper);
        d.tblAnketa.insert(RowValues(a, "Anketa"));
        if (splash) splash->progresAnketa->setValue(splash->progresAnketa->value() + 1);
    }
    d.dbKVELOR.exec(QStringLiteral("update Anketa set History='1' where Request_id=:rid and Update_id<>:uid"),
                    {{"rid", requestId}, {"uid", updateId}});
    tx.commit();
}

void AddAnketasToLastBlock(kv::db::ListQuery& list, const QList<int>& selectedRows) {
    BatchProgress progress(QStringLiteral("Занесення всіх анкет в останній блок змін"), int(selectedRows.size()), true);
    forSelectedRows(list, selectedRows, progress, [](const QSqlRecord& row) {
        const VersionKey key = KeyOf(row);
        RequestStatus status = -1;
        if (!lastBlockIf(key, status) || HasFlag(status, rsSigned)) return;
        CopyAnketasToBlock(key.requestId, key.updateId, false, key.updateTime);
    });
}

// ---------------------------------------------------------------- questionnaire versions

bool IsOpenBlock(const VersionKey& openBlock) {
    RequestStatus status = -1;
    if (!lastBlockIf(openBlock, status)) return false;
    return !HasFlag(status, rsSigned) && !HasFlag(status, rsCancelled) && openBlock.updateTime == kv::core::OpenUpdateTime();
}

namespace {

AnketaEditor& editor() {
    AnketaEditor* e = GetAnketaEditor();
    if (!e) throw KvError(QStringLiteral("Редактор анкет не створено"));
    return *e;
}

// The version the source list stands on.
std::optional<QSqlRecord> sourceVersion(const QString& anketaId, const VersionKey& openBlock, const QSqlRecord& source) {
    return dm().tblAnketa.locate(kAnketaKey, {openBlock.requestId, source.value("update_id").toInt(),
                                              AsDateTime(source.value("update_time")), anketaId});
}

bool inBlock(const QSqlRecord& version, const VersionKey& block) {
    return version.value("Update_id").toInt() == block.updateId && AsDateTime(version.value("Update_time")) == block.updateTime;
}

// A copy of the source list's version in the open block: the key of the block, every column from
// Anketa_id on from the list, the photo from the photo field.
QSqlRecord copyIntoBlock(const QString& anketaId, const VersionKey& block, const QSqlRecord& source, const QVariant& photo) {
    QSqlRecord row = EmptyRow("Anketa");
    for (int i = 0; i < row.count(); ++i) {
        const QString f = row.fieldName(i);
        if (source.indexOf(f) >= 0) row.setValue(i, source.value(f));
    }
    row.setValue("Request_id", block.requestId);
    row.setValue("Update_id", block.updateId);
    row.setValue("Update_time", block.updateTime);
    row.setValue("Anketa_id", anketaId);
    row.setValue("Photo", photo.isNull() ? QVariant() : QVariant(photo.toByteArray()));
    row.setValue("History", "0");
    return row;
}

void refreshAfter(const VersionKey& block, const QString& anketaId, kv::db::ListQuery* list, const TAnketaFilter* filter) {
    RefreshAllRequestCont(block.requestId, list);
    if (list) BuildAnketaSQL(block.requestId, anketaId, *list, filter);
}

QVariantList anketaKey(const QSqlRecord& row) {
    return {row.value("Request_id"), row.value("Update_id"), row.value("Update_time"), row.value("Anketa_id")};
}

} // namespace

QString AddAnketa(const VersionKey& openBlock, kv::db::ListQuery* list, const TAnketaFilter* filter) {
    auto& d = dm();
    if (!FindRequestVersion(openBlock) || !IsOpenBlock(openBlock)) return {};
    QSqlRecord row = EmptyRow("Anketa");
    const QString id = QString::fromStdString(kv::crypto::GenerateRandomId(12));
    row.setValue("Request_id", openBlock.requestId);
    row.setValue("Update_id", openBlock.updateId);
    row.setValue("Update_time", openBlock.updateTime);
    row.setValue("Anketa_id", id);
    row.setValue("History", "0");
    row.setValue("Payment", "0");
    row.setValue("Oper", "0");
    if (!editor().EditAnketa(row, true, true)) return {};
    row.setValue("Anketa_id", id);
    row.setValue("Oper", "0");
    kv::db::Transaction tx(d.dbKVELOR);
    d.tblAnketa.insert(RowValues(row, "Anketa"));
    tx.commit();
    refreshAfter(openBlock, id, list, filter);
    return id;
}

bool ZminAnketa(const QString& anketaId, const VersionKey& openBlock, const QSqlRecord& source, const QVariant& photo,
                bool editable, kv::db::ListQuery* list, const TAnketaFilter* filter) {
    auto& d = dm();
    if (!FindRequestVersion(openBlock)) return false;
    const auto version = sourceVersion(anketaId, openBlock, source);
    if (!version) {
        kv::sys::showError(nullptr, QStringLiteral("Анкету не знайдено!"));
        return false;
    }
    if (!editable) {
        QSqlRecord shown = *version;
        editor().EditAnketa(shown, false, false);
        return false;
    }
    if (!IsOpenBlock(openBlock)) return false;
    const bool inPlace = inBlock(*version, openBlock);
    QSqlRecord row = inPlace ? *version : copyIntoBlock(anketaId, openBlock, source, photo);
    if (!inPlace || row.value("Oper").toString() != QLatin1String("0")) row.setValue("Oper", "1");
    if (!editor().EditAnketa(row, false, true)) return false;  // nothing was stored: no copy either
    kv::db::Transaction tx(d.dbKVELOR);
    if (inPlace) d.tblAnketa.update(RowValues(row, "Anketa"), kAnketaKey, anketaKey(*version));
    else d.tblAnketa.insert(RowValues(row, "Anketa"));
    if (row.value("Oper").toString() != QLatin1String("0")) kv::core::MarkLastVersionActual(anketaId, d.tblA_id);
    tx.commit();
    refreshAfter(openBlock, anketaId, list, filter);
    return true;
}

bool DeleteAnketa(const QString& anketaId, const VersionKey& openBlock, const QSqlRecord& source, const QVariant& photo,
                  kv::db::ListQuery* list, const TAnketaFilter* filter) {
    auto& d = dm();
    const auto version = sourceVersion(anketaId, openBlock, source);
    if (!version) {
        kv::sys::showError(nullptr, QStringLiteral("Анкету не знайдено!"));
        return false;
    }
    if (!IsOpenBlock(openBlock)) return false;
    if (!kv::sys::askYesNo(nullptr, QStringLiteral("Ви дійсно бажаєте вилучити анкету \r'") +
                                        kv::core::PibToText(version->value("Pib").toString()) + QStringLiteral("'?")))
        return false;
    kv::db::Transaction tx(d.dbKVELOR);
    if (inBlock(*version, openBlock)) {
        if (version->value("Oper").toString() == QLatin1String("0")) d.tblAnketa.remove(kAnketaKey, anketaKey(*version));
        else d.tblAnketa.update({{"Oper", "2"}}, kAnketaKey, anketaKey(*version));
    } else {
        QSqlRecord row = copyIntoBlock(anketaId, openBlock, source, photo);
        row.setValue("Oper", "2");
        d.tblAnketa.insert(RowValues(row, "Anketa"));
        d.tblAnketa.update({{"History", "1"}}, kAnketaKey, anketaKey(*version));
    }
    tx.commit();
    refreshAfter(openBlock, anketaId, list, filter);
    return true;
}

} // namespace kv::requests
