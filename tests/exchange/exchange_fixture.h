#pragma once
// A program folder of its own for exchange tests: a fresh database, a node hierarchy (a region, a
// district under it, an institution node under that) with main operators whose keys are generated
// here and whose records and nodes are signed along the hierarchy, an institution with faculties,
// and helpers that add signed requests with photos and put them into the package being composed.
// Two folders may live side by side (a lower node and the node above): Activate() points the
// program's globals at one of them and keeps the other's number of the package being composed.

#include "core/dmudata.h"
#include "core/packagereceipt.h"
#include "core/schema.h"
#include "core/util.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sign_requests.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/packforming.h"
#include "exchange/packnumber.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>
#include <vector>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kv::exchange::test {

struct Key {
    std::string secret;
    QString publicKey;
};

// Message boxes shown while a test runs, in order.
inline std::vector<std::pair<sys::MsgKind, QString>>& Boxes() {
    static std::vector<std::pair<sys::MsgKind, QString>> boxes;
    return boxes;
}
inline QMessageBox::StandardButton& BoxAnswer() {
    static QMessageBox::StandardButton answer = QMessageBox::Yes;
    return answer;
}
inline QMessageBox::StandardButton RecordBox(sys::MsgKind kind, const QString& text) {
    Boxes().push_back({kind, text});
    return kind == sys::MsgKind::Confirmation ? BoxAnswer() : QMessageBox::Ok;
}
inline QStringList BoxTexts() {
    QStringList out;
    for (const auto& b : Boxes()) out << b.second;
    return out;
}

// Bytes that stand for a JPEG photo of `size` bytes, different for each seed.
inline QByteArray Photo(int seed, int size = 20 * 1024) {
    std::mt19937 gen(uint32_t(seed) * 7919u + 1u);
    QByteArray b(size, '\0');
    for (auto& c : b) c = char(gen() & 0xff);
    b[0] = char(0xff);
    b[1] = char(0xd8);
    return b;
}

inline QDateTime Ts(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), "yyyy-MM-dd hh:mm:ss"); }

class ProgramFolder {
public:
    // Node identifiers of the hierarchy this folder holds.
    static inline const QString kRegion = QStringLiteral("REGION000001");
    static inline const QString kDistrict = QStringLiteral("DISTRI000001");
    static inline const QString kSchoolNode = QStringLiteral("SCHOOL000001");
    static inline const QString kRegionAdmin = QStringLiteral("RADMIN000001");
    static inline const QString kDistrictAdmin = QStringLiteral("DADMIN000001");
    static inline const QString kSchoolAdmin = QStringLiteral("SADMIN000001");
    static constexpr int kSchoolId = 7;

    // `currentNode`: the node this installation is (the institution node by default).
    explicit ProgramFolder(QString currentNode = kSchoolNode) : current_(std::move(currentNode)) {
        if (!home_.isValid()) throw KvError(QStringLiteral("no temporary folder"));
        QDir(home_.path()).mkpath(QStringLiteral("DATA"));
        QDir(home_.path()).mkpath(QStringLiteral("EXPORT"));
        QDir(home_.path()).mkpath(QStringLiteral("IMPORT"));
        dm_ = std::make_unique<core::TdmData>();
        dm_->Open(QDir(home_.path()).filePath(QStringLiteral("DATA")));
        for (const auto& t : core::schema::Tables())
            if (t.origin != core::schema::Origin::Dictionary) dm_->CreateTableIfMissing(t.component);
        dialog_ = std::make_unique<crypto::TfmMakeSign>();
        Activate();
    }
    ~ProgramFolder() {
        if (core::dmData == dm_.get()) core::dmData = nullptr;
        if (crypto::fmMakeSign == dialog_.get()) crypto::fmMakeSign = nullptr;
        if (Active() == this) Active() = nullptr;
    }

    void Activate() {
        if (Active() == this) return;
        if (Active()) Active()->newPack_ = NewPackNumber;
        Active() = this;
        core::SetFolderGlobals(home_.path());
        core::CurrentNodeId = current_;
        core::dmData = dm_.get();
        crypto::fmMakeSign = dialog_.get();
        NewPackNumber = newPack_;
    }
    static ProgramFolder*& Active() {
        static ProgramFolder* active = nullptr;
        return active;
    }

    QString Path() const { return home_.path(); }
    core::TdmData& Dm() { return *dm_; }
    db::Database& Db() { return dm_->dbKVELOR; }
    crypto::TfmMakeSign& Dialog() { return *dialog_; }
    const QString& CurrentNode() const { return current_; }

    // The region, the district under it and the institution node under that, each with its main
    // operator: the region's operator signs himself, his node, the district's operator and node;
    // the district's operator signs the institution's operator and node.
    void BuildHierarchy() {
        AddOperator(kRegionAdmin, kRegion, QStringLiteral("Обласний\bОператор\bОдин"), kRegionAdmin);
        AddNode(kRegion, QString(), QStringLiteral("Обласний центр"), kRegionAdmin, kRegionAdmin);
        AddOperator(kDistrictAdmin, kDistrict, QStringLiteral("Районний\bОператор\bДва"), kRegionAdmin);
        AddNode(kDistrict, kRegion, QStringLiteral("Районний центр"), kDistrictAdmin, kRegionAdmin);
        AddOperator(kSchoolAdmin, kSchoolNode, QStringLiteral("Шкільний\bОператор\bТри"), kDistrictAdmin);
        AddNode(kSchoolNode, kDistrict, QStringLiteral("Школа №1"), kSchoolAdmin, kDistrictAdmin);
        core::NodeAdmin = kSchoolAdmin;
    }

    // Generates (once) and loads the operator's keys into the signing dialog.
    void UseOperator(const QString& agentId) {
        auto it = keys_.find(agentId);
        if (it == keys_.end()) {
            if (!dialog_->russMain->GenerateKeys()) throw KvError(QStringLiteral("no keys"));
            it = keys_.emplace(agentId, Key{dialog_->russMain->SecretKey(), dialog_->russMain->PublicKey()}).first;
        }
        dialog_->russMain->SetSecretKey(it->second.secret);
        dialog_->russMain->SetPublicKey(it->second.publicKey);
        dialog_->SignAgentId = agentId;
    }
    // The operator's key pair as another installation holds it.
    void SetKey(const QString& agentId, const Key& key) { keys_[agentId] = key; }
    const Key& KeyOf(const QString& agentId) {
        if (!keys_.count(agentId)) {
            const QString keep = dialog_->SignAgentId;
            UseOperator(agentId);
            if (!keep.isEmpty()) UseOperator(keep);
        }
        return keys_.at(agentId);
    }

    // An operator row signed by `signer` (himself included); returns its SIGN_ID.
    QString AddOperator(const QString& agentId, const QString& nodeId, const QString& pib, const QString& signer) {
        const Key& key = KeyOf(agentId);
        dm_->tblAgent.insert({{"AGENT_ID", agentId}, {"SIGN_ID", "Null"}, {"NODE_ID", nodeId}, {"PERS_DOC_TYPE", "1"},
                              {"PERS_DOC_SERIA", "АА"}, {"PERS_DOC_NUM", "123456"}, {"PIB", pib}, {"POST", "1"},
                              {"PUBLIC_KEY", key.publicKey}, {"CREATED", Ts("2004-01-10 10:00:00")}, {"HISTORY", "0"}});
        return SignOperatorRow(agentId, QStringLiteral("Null"), signer);
    }
    QString SignOperatorRow(const QString& agentId, const QString& rowSignId, const QString& signer) {
        UseOperator(signer);
        crypto::records::SqlSignSource source(Db());
        crypto::records::TableSignSink sink(dm_->tblSign);
        const QString id = crypto::records::SignAgent(*dialog_, source, agentId, rowSignId, sink);
        dm_->tblAgent.update({{"SIGN_ID", id}}, {"AGENT_ID", "SIGN_ID"}, {agentId, rowSignId});
        return id;
    }
    QString AddNode(const QString& nodeId, const QString& parent, const QString& name, const QString& admin,
                    const QString& signer) {
        dm_->tblNode.insert({{"Node_Id", nodeId}, {"Sign_id", "Null"}, {"ParentNode", parent}, {"Node_Name", name},
                             {"Region_id", "05"}, {"Node_admin", admin}, {"Node_status", "1"}, {"History", "0"}});
        UseOperator(signer);
        crypto::records::SqlSignSource source(Db());
        crypto::records::TableSignSink sink(dm_->tblSign);
        const QString id = crypto::records::SignNode(*dialog_, source, nodeId, QStringLiteral("Null"), sink);
        dm_->tblNode.update({{"Sign_id", id}}, {"Node_Id", "Sign_id"}, {nodeId, QStringLiteral("Null")});
        return id;
    }

    // The institution (with an older version) and two faculties, one of them with an older version.
    void AddInstitution(int schoolId = kSchoolId) {
        dm_->tblSchool.insert({{"School_id", schoolId}, {"School_date", QDate(1999, 9, 1)}, {"Nname", "Стара назва"},
                               {"History", "1"}});
        dm_->tblSchool.insert({{"School_id", schoolId}, {"School_date", QDate(2003, 9, 1)}, {"Nname", "Ліцей №7"},
                               {"Zname", "Ліцей"}, {"Type", 3}, {"Resp_phone", "044123456789012"},
                               {"Resp_fax", "044-12-34"}, {"Region_id", "05"}, {"History", "0"}});
        dm_->tblFaculty.insert({{"School_id", schoolId}, {"Faculty_id", "FAC000000001"}, {"Faculty_date", QDate(2000, 1, 1)},
                                {"Fname", "Старий факультет"}, {"History", "1"}});
        dm_->tblFaculty.insert({{"School_id", schoolId}, {"Faculty_id", "FAC000000001"}, {"Faculty_date", QDate(2003, 1, 1)},
                                {"Fname", "Природничий"}, {"History", "0"}});
        dm_->tblFaculty.insert({{"School_id", schoolId}, {"Faculty_id", "FAC000000002"}, {"Faculty_date", QDate(2003, 1, 1)},
                                {"Fname", "Гуманітарний"}, {"History", "0"}});
    }

    struct AnketaSpec {
        QString id;
        QString pib;
        QString oper = QStringLiteral("0");
        int photoSize = 20 * 1024;
        QString hostel;
    };

    // A new open block of the request with its questionnaires (photos made from their ids).
    void AddBlock(const QString& requestId, int updateId, int okr, const QList<AnketaSpec>& anketas,
                  int schoolId = kSchoolId, const QString& oper = QStringLiteral("0")) {
        dm_->tblRequest.insert({{"Request_id", requestId}, {"Update_id", updateId}, {"Update_time", core::OpenUpdateTime()},
                                {"School_id", schoolId}, {"Oper", oper}, {"Okr", okr}, {"Certificated", QDate(2004, 6, 20)},
                                {"Group_name", "11-А"}, {"Faculty_id", "FAC000000001"}, {"Forma", "1"}, {"History", "0"}});
        for (const AnketaSpec& a : anketas)
            dm_->tblAnketa.insert({{"Request_id", requestId}, {"Update_id", updateId}, {"Update_time", core::OpenUpdateTime()},
                                   {"Anketa_id", a.id}, {"Oper", a.oper}, {"Pib", a.pib}, {"Sex", "1"},
                                   {"Birthday", QDate(1988, 3, 4)}, {"Pers_doc_type", "1"}, {"Pers_doc_seria", "АБ"},
                                   {"Pers_doc_num", "654321"}, {"Photo", a.photoSize ? Photo(qHash(a.id), a.photoSize) : QByteArray()},
                                   {"Payment", "0"}, {"HostelNumber", a.hostel}, {"History", "0"}});
    }
    // Signs the open block as `signer` (the institution's operator by default); returns its time.
    QDateTime SignBlock(const QString& requestId, int updateId, const QString& signer = kSchoolAdmin) {
        UseOperator(signer);
        return crypto::records::StampAndSignBlock({requestId, updateId, core::OpenUpdateTime()}, false);
    }
    // Puts the version into the package being composed.
    void PutIntoPack(const QString& requestId, int updateId, const QDateTime& time) {
        AddRequestIntoNewPack(Db(), requestId, updateId, time);
    }
    // Pack rows 1..`sent` as sent packages of the current node (without files), then the number
    // being composed.
    void SentPackages(int sent) {
        for (int n = 1; n <= sent; ++n)
            dm_->tblPack.insert({{"Node_out", current_}, {"Pack_num", n}, {"Sent", Ts("2004-01-01 10:00:00").addDays(n)},
                                 {"Sign_out", QStringLiteral("OLDSIGN%1").arg(n, 5, 10, QChar('0'))}});
        NewPackNumber = GetNewPackNumber(Db());
    }

    QStringList Column(const QString& sql, const db::Params& p = {}) {
        QStringList out;
        QSqlQuery q = Db().exec(sql, p);
        while (q.next()) out << (q.isNull(0) ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }

private:
    QTemporaryDir home_;
    QString current_;
    std::unique_ptr<core::TdmData> dm_;
    std::unique_ptr<crypto::TfmMakeSign> dialog_;
    std::map<QString, Key> keys_;
    int newPack_ = 0;
};

// The forming's dialogs answered by the test: the signer, the password, the archive check of the
// main window (real by default) and the result dialog, recorded.
class TestFormingUi : public FormingUi {
public:
    explicit TestFormingUi(ProgramFolder& folder, QString signer = ProgramFolder::kSchoolAdmin)
        : folder_(folder), signer_(std::move(signer)) {}

    bool ChooseSigner(const QString& caption) override {
        signCaptions << caption;
        if (!signerOk) return false;
        folder_.UseOperator(signer_);
        return true;
    }
    crypto::TfmMakeSign& Signer() override { return folder_.Dialog(); }
    bool AskPassword() override { return passwordOk; }
    QString TakePassword() override { return password; }
    void ProgressAction(const QString& action, bool) override { actions << action; }
    int CheckArchive(const QString& fileName) override {
        checked << fileName;
        return checkResult >= 0 ? checkResult : core::CheckPackage(nullptr, fileName);
    }
    void ShowNewPack(int packNumber, const QString& fileName, const QString& location) override {
        shown.push_back({packNumber, fileName, location});
    }

    struct Shown {
        int number;
        QString fileName, location;
    };
    bool signerOk = true;
    bool passwordOk = true;
    QString password = QStringLiteral("пароль пакета");
    int checkResult = -1;  // -1: the main window's real check
    QStringList signCaptions, actions, checked;
    std::vector<Shown> shown;

private:
    ProgramFolder& folder_;
    QString signer_;
};

} // namespace kv::exchange::test
