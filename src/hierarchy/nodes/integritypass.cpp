/*
 * Checks the signatures kept in the database and offers repairs, first for the own node's
 * operators with short public keys, then for signed nodes whose signature check fails. Both phases
 * collect their rows, put a question for a faulty one and act on the answer. The user interface
 * and the repairs come in as callbacks in IntegrityPassSteps, so the pass itself opens no window;
 * RunStartupIntegrityPass supplies the real ones. At the end the next pack number is read again,
 * even if a phase threw.
 */
#include "hierarchy/nodes/integritypass.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/packnumber.h"
#include "hierarchy/nodes/frmEditAgent.h"
#include "hierarchy/nodes/nodeversions.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/texts/answers.h"

#include <QApplication>
#include <QSqlQuery>

namespace kv::hierarchy {

namespace {

// The answer of one question of a phase, or the "all" answer given before.
class Phase {
public:
    explicit Phase(const IntegrityPassSteps& steps) : steps_(steps) {}
    // Yes-to-all and No-to-all are remembered, so later questions of the same phase are not shown.
    // Each phase has its own object, so an answer for operators does not carry over to nodes.
    // Without an ask callback the answer is Cancel, which ends the phase. The progress window is
    // hidden while the question is open.
    QMessageBox::StandardButton answer(const QString& text) {
        if (all_ != QMessageBox::NoButton) return all_;
        if (steps_.progress) steps_.progress(false);
        const auto a = steps_.ask ? steps_.ask(text) : QMessageBox::Cancel;
        if (steps_.progress) steps_.progress(true);
        if (a == QMessageBox::YesToAll || a == QMessageBox::NoToAll) all_ = a;
        return a;
    }
    static bool yes(QMessageBox::StandardButton a) { return a == QMessageBox::Yes || a == QMessageBox::YesToAll; }
    static bool no(QMessageBox::StandardButton a) { return a == QMessageBox::No || a == QMessageBox::NoToAll; }

private:
    const IntegrityPassSteps& steps_;
    QMessageBox::StandardButton all_ = QMessageBox::NoButton;
};

struct Row {
    QString id, signId, name;
};

// The query must give id, sign id and name in this order. Everything is read before the first
// repair, so the loops do not walk a cursor over rows they are changing.
std::vector<Row> rows(kv::db::Database& db, const QString& sql, const kv::db::Params& params) {
    QSqlQuery q = db.exec(sql, params);
    std::vector<Row> out;
    while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

// One repair under the progress window's absence; a database error is shown and the pass goes on.
void guarded(const IntegrityPassSteps& steps, bool hideProgress, const std::function<void()>& step) {
    if (hideProgress && steps.progress) steps.progress(false);
    try {
        step();
    } catch (const KvError& e) {
        if (steps.showError) steps.showError(e.message());
    }
    if (hideProgress && steps.progress) steps.progress(true);
}

// A missing key counts as length 0 and is picked like any key below 256; one of exactly 256 is
// not. Cancel ends this phase alone, and the nodes are still checked.
void operatorsPhase(kv::core::TdmData& dm, const IntegrityPassSteps& steps) {
    auto& db = dm.dbKVELOR;
    const auto agents = rows(db,
                             QStringLiteral("select AGENT_ID, SIGN_ID, PIB from Agent where HISTORY='0' and SIGN_ID<>'Null' "
                                            "and NODE_ID=:Node_ID and coalesce(length(PUBLIC_KEY), 0) < 256 "
                                            "order by AGENT_ID, SIGN_ID"),
                             {{QStringLiteral("Node_ID"), kv::core::CurrentNodeId}});
    Phase phase(steps);
    for (const Row& r : agents) {
        const auto a = phase.answer(MsgOutdatedKeys(kv::core::PibToText(r.name)));
        if (a == QMessageBox::Cancel) return;
        if (Phase::yes(a)) {
            guarded(steps, true, [&] { if (steps.reKey) steps.reKey(r.id, r.signId); });
        } else if (Phase::no(a)) {
            // Declining makes the operator unsigned. The query above skips SIGN_ID 'Null', so the
            // question does not come back on the next run.
            guarded(steps, false, [&] {
                db.exec(QStringLiteral("update Agent set SIGN_ID='Null' where AGENT_ID=:a and SIGN_ID=:s"),
                        {{QStringLiteral("a"), r.id}, {QStringLiteral("s"), r.signId}});
            });
        }
    }
}

void nodesPhase(kv::core::TdmData& dm, const IntegrityPassSteps& steps) {
    auto& db = dm.dbKVELOR;
    // Every current signed node; one whose Sign row is missing fails its check below.
    const auto nodes = rows(db,
                            QStringLiteral("select Node_Id, Sign_id, Node_Name from Node where History='0' and Sign_id is not null "
                                           "and Sign_id<>:unsigned order by Node_Id, Sign_id"),
                            {{QStringLiteral("unsigned"), kUnsignedSignId}});
    kv::crypto::records::SqlSignSource source(db);
    Phase phase(steps);
    for (const Row& n : nodes) {
        // Stays false if the check throws: the error is shown, and the node is then treated as
        // having an invalid signature.
        bool valid = false;
        guarded(steps, false, [&] { valid = kv::crypto::records::CheckNodeSign(n.id, n.signId, n.name, source); });
        if (valid) continue;
        const auto a = phase.answer(MsgNodeSignInvalid(n.name));
        if (a == QMessageBox::Cancel) return;
        // A No changes nothing in the database, so the question returns in the next pass while the
        // check still fails.
        if (Phase::yes(a)) guarded(steps, true, [&] { if (steps.reSign) steps.reSign(n.id, n.signId); });
    }
}

} // namespace

void RunIntegrityPass(kv::core::TdmData& dm, const IntegrityPassSteps& steps) {
    try {
        operatorsPhase(dm, steps);
        nodesPhase(dm, steps);
    } catch (...) {
        // The exception goes on to the caller after this. The read is guarded so that a KvError
        // from it does not replace the original one.
        guarded(steps, false, [&] { kv::exchange::NewPackNumber = kv::exchange::PeekNewPackNumber(dm.dbKVELOR); });
        throw;
    }
    guarded(steps, false, [&] { kv::exchange::NewPackNumber = kv::exchange::PeekNewPackNumber(dm.dbKVELOR); });
}

void RunStartupIntegrityPass(kv::core::TdmData& dm) {
    IntegrityPassSteps steps;
    steps.ask = [](const QString& text) { return kv::requests::texts::AskWarning(nullptr, text, kv::requests::texts::kRepairButtons); };
    steps.showError = [](const QString& message) { kv::sys::showError(nullptr, message); };
    // The list lives inside the callback between calls: hiding records the progress windows that
    // were visible, and showing brings back just those, so a window that was already hidden stays
    // hidden.
    steps.progress = [hidden = std::vector<QWidget*>()](bool shown) mutable {
        if (!shown) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<kv::core::TfrmProgressBars*>(w) && w->isVisible()) {
                    w->hide();
                    hidden.push_back(w);
                }
        } else {
            for (QWidget* w : hidden) w->show();
            hidden.clear();
        }
    };
    // Without a signing dialog the repair does nothing. dm is captured by reference, which holds
    // because the pass finishes before this function returns.
    steps.reKey = [&dm](const QString& agentId, const QString& signId) {
        if (kv::crypto::fmMakeSign) EditAgentDialog().ReKeyAgent(dm, *kv::crypto::fmMakeSign, agentId, signId);
    };
    steps.reSign = [&dm](const QString& nodeId, const QString& signId) {
        if (kv::crypto::fmMakeSign) EditAgentDialog().ReSignNode(dm, *kv::crypto::fmMakeSign, nodeId, signId);
    };
    RunIntegrityPass(dm, steps);
}

} // namespace kv::hierarchy
