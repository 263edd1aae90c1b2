#pragma once
// The rules of the deleted-version check on the rows of one person (same request, name and
// identity document): a current cancellation (Oper "2", History "0") must carry the id of the
// questionnaire it cancels, and the version it supersedes must be marked historical.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kv::requests::texts {

struct CheckRow {
    QString requestId;
    int updateId = 0;
    QDateTime updateTime;
    QString anketaId;
    QString oper, pib, payment, history;
    QDate birthday;
    QString seria, number;
    QString shortName, schoolName, facultyName;
};

struct RepairProposal {
    enum Kind { Reattach, Supersede };
    Kind kind = Reattach;
    CheckRow cancellation;  // the row shown while the question is asked
    CheckRow target;        // the row the statement changes
    QString newAnketaId;    // Reattach: the earlier version's id and payment
    QString newPayment;
    QString name;           // the person the question names (Pib)
};

// The proposals for one person's rows, in their order (see the rules above: a cancellation met
// before any earlier version makes a second reading of the rows).
QList<RepairProposal> ScanPerson(const QList<CheckRow>& rows);

} // namespace kv::requests::texts
