#include "crypto/records/resign_version.h"

#include "core/dmudata.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "requests/requeststatus.h"

namespace kv::crypto::records {

namespace {

// The new signature replaces the row of its id; the table's own sink refuses a second row of one id.
class ReplacingSignSink : public SignRowSink {
public:
    explicit ReplacingSignSink(kv::db::Database& db) : db_(db) {}
    void AppendSign(const TSignRow& row) override {
        kv::db::Transaction tx(db_);
        db_.exec(QStringLiteral("delete from Sign where SIGN_ID=:Id"), {{QStringLiteral("Id"), row.SignId}});
        db_.exec(QStringLiteral("insert into Sign (SIGN_ID, AGENT_ID, SIGN_DATE, SIGN_VALUE, PROGRAM_VERSION) "
                                "values (:Id, :Agent, :Date, :Value, :Version)"),
                 {{QStringLiteral("Id"), row.SignId},
                  {QStringLiteral("Agent"), row.AgentId},
                  {QStringLiteral("Date"), row.SignDate},
                  {QStringLiteral("Value"), row.SignValue},
                  {QStringLiteral("Version"), row.ProgramVersion}});
        tx.commit();
    }

private:
    kv::db::Database& db_;
};

} // namespace

bool ResignVersion(const kv::requests::VersionKey& block, const QString& signId, const QString& versionTag) {
    auto& dm = kv::core::RequireDataModule();
    if (!kv::requests::FindRequestVersion(block)) return false;
    const auto sign = dm.tblSign.locate({QStringLiteral("SIGN_ID")}, {signId});
    if (!sign || signId.isEmpty()) return false;
    auto* dialog = kv::crypto::fmMakeSign;
    if (!dialog) throw KvError(QStringLiteral("Діалог підписування не створено"));
    const QDateTime signDate = kv::requests::AsDateTime(sign->value(QStringLiteral("SIGN_DATE")));
    SqlSignSource source(dm.dbKVELOR);
    QByteArray text;
    GetRequestSignText(source, {block.requestId, block.updateId, signDate}, text);
    if (text.isEmpty()) return false;
    ReplacingSignSink sink(dm.dbKVELOR);
    SaveSign(*dialog, sink, text, signDate, versionTag.left(6), signId);
    return true;
}

QString KeptProgramVersion(const QString& signId) {
    const auto sign = kv::core::RequireDataModule().tblSign.locate({QStringLiteral("SIGN_ID")}, {signId});
    return sign ? sign->value(QStringLiteral("PROGRAM_VERSION")).toString().left(6) : QString();
}

} // namespace kv::crypto::records
