#pragma once
// The installation above an institution node for receiving tests and benchmarks: the district
// node, which holds the region's and its own node and operator rows (copied from the lower
// folder, keys included, as the first start gives them); and the merge's boxes answered by the
// caller and recorded.

#include "exchange_fixture.h"

#include "exchange/packmerge.h"

#include <QSqlRecord>

namespace kv::exchange::test {

class TestMergeUi : public MergeUi {
public:
    explicit TestMergeUi(ProgramFolder& folder, QString signer) : folder_(folder), signer_(std::move(signer)) {}
    bool ChooseSigner(const QString& caption) override {
        captions << caption;
        if (!signerOk) return false;
        folder_.UseOperator(signer_);
        return true;
    }
    crypto::TfmMakeSign& Signer() override { return folder_.Dialog(); }
    void Error(const QString& text) override { boxes << "E:" + text; }
    bool Ask(const QString& text, bool) override {
        boxes << "Q:" + text;
        const bool yes = answers.isEmpty() ? defaultYes : answers.takeFirst() != Answer::No;
        return yes;
    }
    Answer AskAll(const QString& text) override {
        boxes << "A:" + text;
        return answers.isEmpty() ? (defaultYes ? Answer::Yes : Answer::No) : answers.takeFirst();
    }
    void ProgressAction(const QString& action, bool) override {
        if (!action.isEmpty()) actions << action;
    }

    bool signerOk = true;
    bool defaultYes = true;
    QList<Answer> answers;
    QStringList boxes, captions, actions;

private:
    ProgramFolder& folder_;
    QString signer_;
};

// Copies the rows the query selects ("select * from T ...") from one folder's database to another's.
inline void CopyRows(ProgramFolder& from, ProgramFolder& to, const char* sql) {
    QSqlQuery q = from.Db().exec(QString::fromLatin1(sql));
    const QString table = QString::fromLatin1(sql).section(' ', 3, 3);
    while (q.next()) {
        const QSqlRecord r = q.record();
        QStringList cols, marks;
        QVariantList values;
        for (int i = 0; i < r.count(); ++i) {
            cols << '"' + r.fieldName(i) + '"';
            marks << "?";
            values << r.value(i);
        }
        to.Db().execArgs(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(','), marks.join(',')), values);
    }
}

// The district's installation above `child` (whose hierarchy is built); `child` is active after.
inline std::unique_ptr<ProgramFolder> DistrictAbove(ProgramFolder& child) {
    auto parent = std::make_unique<ProgramFolder>(ProgramFolder::kDistrict);
    for (const char* sql : {"select * from Node where Node_Id in ('REGION000001','DISTRI000001')",
                            "select * from Agent where AGENT_ID in ('RADMIN000001','DADMIN000001')",
                            "select * from Sign where SIGN_ID in (select Sign_id from Node where Node_Id in ('REGION000001','DISTRI000001')"
                            " union select SIGN_ID from Agent where AGENT_ID in ('RADMIN000001','DADMIN000001'))"})
        CopyRows(child, *parent, sql);
    parent->Db().exec("update Node set Node_status = case Node_Id when 'DISTRI000001' then '0' else '1' end");
    for (const QString& id : {ProgramFolder::kRegionAdmin, ProgramFolder::kDistrictAdmin}) parent->SetKey(id, child.KeyOf(id));
    child.Activate();
    return parent;
}

} // namespace kv::exchange::test
