#include "requests_fixture.h"

#include "requests/changeblocks.h"
#include "requests/gates.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"
#include "requests/signergate_dialog.h"

#include "crypto/signing/frmMakeSign.h"

#include "platform/system/error.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace kv::requests;

namespace {

class StandInRequisites : public RequisitesEditor {
public:
    std::function<bool(QSqlRecord&)> act = [](QSqlRecord&) { return true; };
    bool lastCanChangeOkr = false;
    int shown = 0;
    bool EditRequisites(QSqlRecord& row, bool, bool canChangeOkr, const QString&) override {
        ++shown;
        lastCanChangeOkr = canChangeOkr;
        return act(row);
    }
};

class StandInSigner : public SignerGate {
public:
    bool ok = true;
    QStringList captions;
    bool Execute(const QString& caption) override {
        captions << caption;
        return ok;
    }
    QString AgentId() const override { return "AGENT0000001"; }
};

class StandInAnketaEditor : public AnketaEditor {
public:
    std::function<bool(QSqlRecord&)> act = [](QSqlRecord&) { return true; };
    bool EditAnketa(QSqlRecord& row, bool, bool) override { return act(row); }
};

int g_newPack = 5;
int newPack() { return g_newPack; }

} // namespace

class OpsTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        SetRequisitesEditor(&requisites);
        SetSignerGate(&signer);
        SetAnketaEditor(&anketas);
        SetNewPackNumberSource(newPack);
    }
    void TearDown() override {
        SetRequisitesEditor(nullptr);
        SetSignerGate(nullptr);
        SetAnketaEditor(nullptr);
        SetNewPackNumberSource(nullptr);
        RequestsTest::TearDown();
    }
    // Block 0 signed here at T1, optionally packed.
    void signedRequest(const QString& id, const QVariant& pack = {}) {
        addSign("S" + id, kv::core::CurrentNodeId);
        addRequest(id, 0, T1, "0", "S" + id, pack);
        addAnketa(id, 0, T1, "A" + id);
    }
    QString field(const QString& sql, const kv::db::Params& p = {}) {
        const QStringList c = column(sql, p);
        return c.isEmpty() ? QString("<none>") : c.first();
    }

    const QDateTime T1 = ts("2024-01-10 10:00:00");
    StandInRequisites requisites;
    StandInSigner signer;
    StandInAnketaEditor anketas;
};

TEST_F(OpsTest, AddRequestStoresOnlyAfterOk) {
    requisites.act = [](QSqlRecord& r) {
        r.setValue("Okr", 5);
        r.setValue("Note", "нова");
        return true;
    };
    fixture::answers = {QMessageBox::No};  // "Відкрити заявку?"
    const QString id = AddRequest(7, nullptr, nullptr, true, {});
    ASSERT_EQ(id.size(), 12);
    EXPECT_EQ(GetRequestStatus(id), 0);
    EXPECT_EQ(field("select Note from Request where Request_id=:r", {{"r", id}}), "нова");
    EXPECT_EQ(field("select Oper||History||School_id from Request where Request_id=:r", {{"r", id}}), "007");
    EXPECT_EQ(fixture::asked.last(), "Відкрити заявку?");

    const QString before = dump();
    requisites.act = [](QSqlRecord&) { return false; };
    EXPECT_TRUE(AddRequest(7, nullptr, nullptr, false, {}).isEmpty());
    requisites.act = [](QSqlRecord& r) {
        r.setValue("Note", QString(101, 'x'));  // longer than the field: the write fails
        return true;
    };
    EXPECT_THROW(AddRequest(7, nullptr, nullptr, false, {}), kv::KvError);
    EXPECT_EQ(dump(), before);
}

TEST_F(OpsTest, ZminRequestMarksAChangeBlockAndRefusesACancelledOne) {
    addRequest("R1", 0, T1, "0", {}, {}, "1");
    addRequest("R1", 1, open(), "0");
    requisites.act = [](QSqlRecord& r) {
        r.setValue("Note", "змінено");
        return true;
    };
    EXPECT_TRUE(ZminRequest({"R1", 1, open()}, nullptr));
    EXPECT_TRUE(requisites.lastCanChangeOkr);
    EXPECT_EQ(field("select Oper||Note from Request where Update_id=1"), "1змінено");

    addRequest("R0", 0, open(), "0");
    addAnketa("R0", 0, open(), "A1");
    EXPECT_TRUE(ZminRequest({"R0", 0, open()}, nullptr));
    EXPECT_FALSE(requisites.lastCanChangeOkr);  // the block holds questionnaires
    EXPECT_EQ(field("select Oper from Request where Request_id='R0'"), "0");

    addRequest("RC", 2, open(), "2");
    const QString before = dump();
    const int shown = requisites.shown;
    EXPECT_FALSE(ZminRequest({"RC", 2, open()}, nullptr));
    EXPECT_EQ(requisites.shown, shown);
    requisites.act = [](QSqlRecord& r) {
        r.setValue("Group_name", QString(300, 'g'));
        return true;
    };
    EXPECT_THROW(ZminRequest({"R1", 1, open()}, nullptr), kv::KvError);
    EXPECT_EQ(dump(), before);
}

TEST_F(OpsTest, ZminRequestOnASignedVersionAsksAndEditsThatVersion) {
    signedRequest("RS");
    requisites.act = [](QSqlRecord& r) {
        r.setValue("Note", "після підпису");
        return true;
    };
    const QString before = dump();
    fixture::answers = {QMessageBox::No};
    EXPECT_FALSE(ZminRequest({"RS", 0, T1}, nullptr));
    EXPECT_TRUE(fixture::asked.last().startsWith("Зміна реквізитів стосуватиметься усіх анкет у заявці"));
    EXPECT_TRUE(fixture::asked.last().endsWith("\r'30.06.2023; атест.'?"));
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(ZminRequest({"RS", 0, T1}, nullptr));
    EXPECT_EQ(field("select Note||Sign_id from Request where Request_id='RS'"), "після підписуSRS");
}

TEST_F(OpsTest, DeleteRequestDeletesANewOneAndCancelsAChangeBlock) {
    addRequest("R0", 0, open());
    addAnketa("R0", 0, open(), "A1");
    addAnketa("R0", 0, open(), "A2", "0", QVariant());
    EXPECT_EQ(DeleteRequest({"R0", 0, open()}), 2);
    EXPECT_EQ(GetRequestStatus("R0"), -1);
    EXPECT_EQ(field("select count(*) from Anketa where Request_id='R0'"), "0");

    signedRequest("R1");
    dm.tblRequest.update({{"History", "1"}}, {"Request_id"}, {"R1"});
    addRequest("R1", 1, open(), "1");
    addAnketa("R1", 1, open(), "AR1", "1");
    EXPECT_EQ(DeleteRequest({"R1", 1, open()}), 1);
    EXPECT_EQ(GetRequestStatus("R1"), 256 + rsCancelled);
    EXPECT_EQ(field("select count(*) from Anketa where Request_id='R1'"), "2");

    signedRequest("R2");
    const QString before = dump();
    const int asked = int(fixture::asked.size());
    EXPECT_EQ(DeleteRequest({"R2", 0, T1}), 0);         // signed: no question
    EXPECT_EQ(fixture::asked.size(), asked);
    EXPECT_EQ(DeleteRequest({"R1", 1, open()}), 0);     // already cancelled
    EXPECT_EQ(DeleteRequest({"R1", 0, T1}), 0);         // not the last block
    addRequest("R3", 0, open());
    const QString withR3 = dump();
    fixture::answers = {QMessageBox::No};
    EXPECT_EQ(DeleteRequest({"R3", 0, open()}), 0);
    EXPECT_EQ(dump(), withR3);
    Q_UNUSED(before);
}

TEST_F(OpsTest, RemoveFromPackTakesOutOnlyThePackageBeingComposed) {
    addSign("SA", kv::core::CurrentNodeId);
    addSign("SB", kv::core::CurrentNodeId);
    addRequest("R1", 0, T1, "0", "SA", 3, "1");
    addRequest("R1", 1, ts("2024-02-01 09:00:00"), "1", "SB", 5);
    addPkcont(3, "R1", 0, T1);
    addPkcont(5, "R1", 1, ts("2024-02-01 09:00:00"));
    RemoveRequestFromPack({"R1", 1, ts("2024-02-01 09:00:00")}, 0, false);
    EXPECT_EQ(column("select coalesce(Pack_out,'-') from Request order by Update_id"), (QStringList{"3", "-"}));
    EXPECT_EQ(column("select Pack_num from Pkcont"), QStringList{"3"});
    EXPECT_EQ(GetRequestStatus("R1"), 256 + rsSigned + rsChanged);
}

TEST_F(OpsTest, UnsignOpensTheBlockAgainAndRefusesAPackedOne) {
    signedRequest("R1");
    EXPECT_TRUE(UnsignRequest({"R1", 0, T1}, false));
    EXPECT_EQ(GetRequestStatus("R1"), 0);
    EXPECT_EQ(column("select Update_time from Anketa where Request_id='R1'"), QStringList{"9999-12-31 00:00:00"});
    EXPECT_EQ(field("select count(*) from Sign where SIGN_ID='SR1'"), "0");

    signedRequest("R2", 5);
    const QString before = dump();
    EXPECT_FALSE(UnsignRequest({"R2", 0, T1}, false));   // still in the package
    EXPECT_FALSE(UnsignRequest({"R2", 0, open()}, false)); // no such version
    EXPECT_EQ(dump(), before);
}

TEST_F(OpsTest, CancelAnketaOperMakesThePreviousVersionCurrent) {
    addRequest("R1", 0, T1, "0", "SX", {}, "1");
    addRequest("R1", 1, open(), "1");
    addAnketa("R1", 0, T1, "A1", "0", "1");
    addAnketa("R1", 1, open(), "A1", "1", "0");
    auto row = [&](int u, const QDateTime& t) {
        QSqlRecord r = EmptyRow("Anketa");
        r.setValue("Anketa_id", "A1");
        r.setValue("Request_id", "R1");
        r.setValue("Update_id", u);
        r.setValue("Update_time", t);
        r.setValue("Pib", "Іваненко");
        return r;
    };
    EXPECT_FALSE(CancelAnketaOper(row(0, T1), nullptr, nullptr));  // an older block's version: refused
    EXPECT_EQ(field("select count(*) from Anketa"), "2");
    EXPECT_TRUE(CancelAnketaOper(row(1, open()), nullptr, nullptr));
    EXPECT_EQ(fixture::asked.last(), "Ви дійсно бажаєте відмінити зміну анкети \"Іваненко\"?");
    EXPECT_EQ(column("select Update_id||History from Anketa"), QStringList{"00"});
    EXPECT_FALSE(CancelAnketaOper(row(1, open()), nullptr, nullptr));
    EXPECT_EQ(fixture::asked.last(), "Не знайдено анкету \"Іваненко\"!");
}

TEST_F(OpsTest, CancelRequestBlockRestoresThePreviousBlock) {
    addRequest("R1", 0, T1, "0", "SX", {}, "1");
    addRequest("R1", 1, open(), "1");
    addAnketa("R1", 0, T1, "A1", "0", "1");
    addAnketa("R1", 1, open(), "A1", "1", "0");
    const QString before = dump();
    fixture::answers = {QMessageBox::No};
    EXPECT_FALSE(CancelRequestBlock({"R1", 1, open()}));
    EXPECT_EQ(dump(), before);
    EXPECT_FALSE(CancelRequestBlock({"R1", 0, T1}));  // signed, and not the last block
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(CancelRequestBlock({"R1", 1, open()}));
    EXPECT_EQ(column("select Update_id||History from Request"), QStringList{"00"});
    EXPECT_EQ(column("select Update_id||History from Anketa"), QStringList{"00"});
    EXPECT_FALSE(CancelRequestBlock({"R1", 1, open()}));
    EXPECT_EQ(fixture::asked.last(), "Не знайдено блок змін до заявки!");

    addRequest("R2", 0, open());
    EXPECT_TRUE(CancelRequestBlock({"R2", 0, open()}));
    EXPECT_EQ(GetRequestStatus("R2"), -1);
}

// ---------------------------------------------------------------- change blocks

TEST_F(OpsTest, DecisionsByStatus) {
    EXPECT_EQ(DecideRequestChange(0), ChangeDecision::None);
    EXPECT_EQ(DecideRequestChange(rsSigned), ChangeDecision::UnsignOnly);
    EXPECT_EQ(DecideRequestChange(rsSigned | rsInPack), ChangeDecision::TakeOutAndUnsign);
    EXPECT_EQ(DecideRequestChange(rsSigned | rsInPack | rsSent), ChangeDecision::NewBlock);
    EXPECT_EQ(DecideRequestChange(rsSigned | rsForeignSign), ChangeDecision::NewBlock);
    EXPECT_EQ(DecideRequestChange(-1), ChangeDecision::None);
}

TEST_F(OpsTest, SignedUnpackedRequestIsUnsignedInPlace) {
    signedRequest("R1");
    signer.ok = false;
    PrepareRequestChange({"R1", 0, T1});
    EXPECT_EQ(signer.captions, QStringList{"Підтвердити"});
    EXPECT_EQ(GetRequestStatus("R1"), rsSigned);
    signer.ok = true;
    PrepareRequestChange({"R1", 0, T1});
    EXPECT_EQ(GetRequestStatus("R1"), 0);
    EXPECT_EQ(field("select count(*) from Request"), "1");
}

// The real signing dialog, cancelled: its sign button reads "Підтвердити" while it asks, on the way
// that takes a request out of its package and on the one that only unsigns.
TEST_F(OpsTest, TheSigningDialogConfirmsAnUnsigning) {
    kv::crypto::TfmMakeSign dialog;
    kv::crypto::fmMakeSign = &dialog;
    dialog.btnSign->setText(QStringLiteral("Підписати"));
    UseSigningDialogAsSigner();
    addPack(5, QVariant());
    signedRequest("R1", 5);
    addPkcont(5, "R1", 0, T1);
    signedRequest("R2");
    for (const char* id : {"R1", "R2"}) {
        QString shown;
        QTimer::singleShot(0, [&] {
            if (QApplication::activeModalWidget() != &dialog) return;
            shown = dialog.btnSign->text();
            dialog.reject();
        });
        PrepareRequestChange({id, 0, T1});
        EXPECT_EQ(shown, QStringLiteral("Підтвердити")) << id;
        EXPECT_EQ(GetRequestStatus(id), rsSigned) << id;
    }
    SetSignerGate(&signer);
    kv::crypto::fmMakeSign = nullptr;
}

TEST_F(OpsTest, CancelledSigningLeavesAPackedRequestSignedAndOutOfItsPackage) {
    addPack(5, QVariant());
    signedRequest("R1", 5);
    addPkcont(5, "R1", 0, T1);
    signer.ok = false;
    PrepareRequestChange({"R1", 0, T1});
    EXPECT_EQ(GetRequestStatus("R1"), rsSigned);
    EXPECT_EQ(field("select count(*) from Pkcont"), "0");
}

TEST_F(OpsTest, SentRequestGetsANewBlockAndSignedLeftOversStay) {
    addPack(3, ts("2024-01-20 12:00:00"));
    signedRequest("R1", 3);
    addAnketa("R1", 0, T1, "LEFTSIGNED", "2", QVariant());                       // in the signed block
    addAnketa("R1", 0, ts("2023-05-05 05:05:05"), "LEFTLOOSE", "1", QVariant());  // no signed block covers it
    const QString before = dump();
    fixture::answers = {QMessageBox::No};
    PrepareRequestChange({"R1", 0, T1});
    EXPECT_EQ(dump(), before);
    PrepareRequestChange({"R1", 0, T1});
    EXPECT_EQ(GetRequestStatus("R1"), 256 + rsChanged);
    EXPECT_EQ(column("select Update_id||History||coalesce(Sign_id,'-')||coalesce(Pack_out,'-')||Oper from Request order by 1"),
              (QStringList{"01SR130", "10--1"}));
    EXPECT_EQ(column("select Anketa_id||Update_id||Oper from Anketa where History is null order by 1"),
              (QStringList{"LEFTLOOSE12", "LEFTSIGNED02"}));
    EXPECT_EQ(field("select count(*) from Anketa where Update_id=1"), "1");  // no copies for a sent request
}

TEST_F(OpsTest, ForeignRequestGetsCopiesOfItsCurrentQuestionnaires) {
    addSign("SF", "OTHERNODE001");
    addRequest("R1", 0, T1, "0", "SF");
    addAnketa("R1", 0, T1, "A0", "0");
    addAnketa("R1", 0, T1, "A1", "1");
    addAnketa("R1", 0, T1, "A2", "2");
    addAnketa("R1", 0, T1, "AH", "0", "1");  // history: not copied
    PrepareRequestChange({"R1", 0, T1});
    EXPECT_EQ(fixture::asked.last(), "Додати всі актуальні анкети в цей блок змін ?");
    EXPECT_EQ(column("select Anketa_id||Oper||History||coalesce(Birthday,'-') from Anketa where Update_id=1 order by 1"),
              (QStringList{"A010-", "A110-", "A220-"}));
    EXPECT_EQ(column("select distinct History from Anketa where Update_id=0"), QStringList{"1"});
}

TEST_F(OpsTest, FailedNewBlockWritesNothing) {
    addPack(3, ts("2024-01-20 12:00:00"));
    signedRequest("R1", 3);
    // Two left-over rows of one questionnaire would land on the same key of the new block.
    addAnketa("R1", 0, ts("2023-05-05 05:05:05"), "DUP", "1", QVariant());
    addAnketa("R1", 0, ts("2023-06-06 06:06:06"), "DUP", "1", QVariant());
    const QString before = dump();
    EXPECT_ANY_THROW(PrepareRequestChange({"R1", 0, T1}));
    EXPECT_EQ(dump(), before);
}

TEST_F(OpsTest, BatchFormsSkipUnsignedRequestsAndTheFacultyFormLeavesLeftOvers) {
    addPack(3, ts("2024-01-20 12:00:00"));
    signedRequest("R1", 3);
    addRequest("R2", 0, open());
    addAnketa("R1", 0, ts("2023-05-05 05:05:05"), "LOOSE", "1", QVariant());
    dm.tblRequest.update({{"Faculty_id", "F1"}}, {}, {});
    kv::db::ListQuery list(dm.dbKVELOR, {"select Request_id, Update_id, Update_Time from Request order by Request_id"});
    list.open();
    PrepareSelectedRequestsChange(list, {0, 1});
    EXPECT_EQ(GetRequestStatus("R1"), 256 + rsChanged);
    EXPECT_EQ(GetRequestStatus("R2"), 0);
    EXPECT_EQ(field("select Update_id from Anketa where Anketa_id='LOOSE'"), "1");
    EXPECT_EQ(list.currentIndex(), 0);

    addPack(4, ts("2024-01-21 12:00:00"));
    signedRequest("R3", 4);
    dm.tblRequest.update({{"Faculty_id", "F1"}}, {"Request_id"}, {"R3"});
    addAnketa("R3", 0, ts("2023-05-05 05:05:05"), "LOOSE3", "1", QVariant());
    PrepareRequestsChange("F1", 7);
    EXPECT_EQ(GetRequestStatus("R3"), 256 + rsChanged);
    EXPECT_EQ(GetRequestStatus("R1"), 256 + rsChanged);  // its current block is open: skipped
    EXPECT_EQ(field("select Update_id from Anketa where Anketa_id='LOOSE3'"), "0");
}

TEST_F(OpsTest, QuestionnaireVersionsInTheOpenBlock) {
    addRequest("R1", 0, T1, "0", "SX", {}, "1");
    addRequest("R1", 1, open(), "1");
    addAnketa("R1", 0, T1, "OLD", "0", "0", "Петренко");
    QSqlRecord source = *dm.tblAnketa.locate({"Anketa_id"}, {"OLD"});
    const QVariant photo = QByteArray("\xFF\xD8jpeg", 6);
    const VersionKey block{"R1", 1, open()};

    anketas.act = [](QSqlRecord&) { return false; };
    EXPECT_FALSE(ZminAnketa("OLD", block, source, photo, true, nullptr, nullptr));
    EXPECT_EQ(field("select count(*) from Anketa"), "1");  // closed without OK: no copy
    anketas.act = [](QSqlRecord& r) {
        r.setValue("Pib", "Петренко-Змінений");
        return true;
    };
    EXPECT_TRUE(ZminAnketa("OLD", block, source, photo, true, nullptr, nullptr));
    EXPECT_EQ(column("select Update_id||Oper||History||Pib from Anketa order by Update_id"),
              (QStringList{"001Петренко", "110Петренко-Змінений"}));

    const QString added = AddAnketa(block, nullptr, nullptr);
    ASSERT_EQ(added.size(), 12);
    QSqlRecord addedRow = *dm.tblAnketa.locate({"Anketa_id"}, {added});
    EXPECT_TRUE(ZminAnketa(added, block, addedRow, QVariant(), true, nullptr, nullptr));
    EXPECT_EQ(field("select Oper from Anketa where Anketa_id=:a", {{"a", added}}), "0");  // added here stays "0"
    EXPECT_TRUE(DeleteAnketa(added, block, addedRow, QVariant(), nullptr, nullptr));
    EXPECT_EQ(field("select count(*) from Anketa where Anketa_id=:a", {{"a", added}}), "0");

    addAnketa("R1", 0, T1, "OLD2", "0", "0", "Сидоренко");
    QSqlRecord source2 = *dm.tblAnketa.locate({"Anketa_id"}, {"OLD2"});
    EXPECT_TRUE(DeleteAnketa("OLD2", block, source2, photo, nullptr, nullptr));
    EXPECT_EQ(fixture::asked.last(), "Ви дійсно бажаєте вилучити анкету \r'Сидоренко'?");
    EXPECT_EQ(column("select Update_id||Oper||History||coalesce(length(Photo),0) from Anketa where Anketa_id='OLD2' order by Update_id"),
              (QStringList{"0010", "1206"}));

    // A signed block takes no questionnaire changes.
    addSign("SS", kv::core::CurrentNodeId);
    addRequest("R2", 0, T1, "0", "SS");
    addAnketa("R2", 0, T1, "B1");
    const QString before = dump();
    QSqlRecord b1 = *dm.tblAnketa.locate({"Anketa_id"}, {"B1"});
    EXPECT_TRUE(AddAnketa({"R2", 0, T1}, nullptr, nullptr).isEmpty());
    EXPECT_FALSE(ZminAnketa("B1", {"R2", 0, T1}, b1, QVariant(), true, nullptr, nullptr));
    EXPECT_FALSE(DeleteAnketa("B1", {"R2", 0, T1}, b1, QVariant(), nullptr, nullptr));
    EXPECT_EQ(dump(), before);
}
