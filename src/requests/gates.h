#pragma once
// The dialogs the request operations show, seen through small interfaces: the signing dialog
// (which confirms an unsigning), the requisites dialog and the questionnaire editor. The
// operations show them before they write anything; the writes follow in one transaction.

#include <QSqlRecord>
#include <QString>

namespace kv::requests {

// The signing dialog: shows itself (or re-checks a kept password) with its sign button captioned
// `signCaption`; true when the operator confirmed, the operator's id then in AgentId().
class SignerGate {
public:
    virtual ~SignerGate() = default;
    virtual bool Execute(const QString& signCaption) = 0;
    virtual QString AgentId() const = 0;
};
void SetSignerGate(SignerGate* gate);
SignerGate* GetSignerGate();

// The requisites dialog: edits the request fields of `row` in memory; true on OK.
class RequisitesEditor {
public:
    virtual ~RequisitesEditor() = default;
    virtual bool EditRequisites(QSqlRecord& row, bool inserting, bool canChangeOkr, const QString& heading) = 0;
};
void SetRequisitesEditor(RequisitesEditor* editor);
RequisitesEditor* GetRequisitesEditor();

// The questionnaire editor: edits the questionnaire fields of `row` (photo included) in memory;
// true on OK. `editable` false: the questionnaire is only shown.
class AnketaEditor {
public:
    virtual ~AnketaEditor() = default;
    virtual bool EditAnketa(QSqlRecord& row, bool adding, bool editable) = 0;
};
void SetAnketaEditor(AnketaEditor* editor);
AnketaEditor* GetAnketaEditor();

// The number of this node's package being composed (0 before it is known).
using NewPackNumberSource = int (*)();
void SetNewPackNumberSource(NewPackNumberSource source);
int NewPackNumber();

} // namespace kv::requests
