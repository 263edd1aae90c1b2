#pragma once
// The SQL pieces and the description of the two filters, built from a filter record's state.
// Every value reaches SQL as a bound parameter (typed texts as LIKE patterns, dates as ISO texts,
// identifiers and codes as they are); the pieces are never cut, since a cut condition is broken SQL.
//
// The request filter names every request column with the alias "r", so it stays unambiguous next
// to the questionnaire and package tables it may add. The questionnaire filter uses bare column
// names: its condition runs over Anketa as well as over a package's pAnketa.

#include "core/filters.h"

#include <QStringList>

namespace kv::requests::filters {

// What the request filter's positions stand for when the pieces are built.
struct RequestFilterLists {
    QStringList okrIds;        // Okr_id of the document type list, in list order
    QStringList facultyIds;    // Faculty_id of the faculty list
    QStringList facultyNames;  // Fname of the faculty list
    QString tablePrefix;       // before "anketa" in the extra tables: "" or "p"
    QString nodeId;            // this node: the sent filter looks for its own packages
    int newPackNumber = 0;     // the package being composed counts as not sent
};

inline const QStringList kSignStatusItems = {QStringLiteral("Непідписана"), QStringLiteral("Підписана"),
                                             QStringLiteral("Скасована")};
inline const QStringList kSendItems = {QStringLiteral("Невідіслана"), QStringLiteral("Відіслана")};

// Fills Condition, ExtraTables, JoinCondition, Description and Params of `f` from its state.
// Throws KvError for a table prefix that is no plain name.
void BuildRequestFilterPieces(kv::core::TRequestFilter& f, const RequestFilterLists& lists);

inline const QStringList kSexItems = {QStringLiteral("Чоловік"), QStringLiteral("Жінка")};
inline const QStringList kPersDocItems = {QStringLiteral("Паспорт"), QStringLiteral("Свідоцтво про народження"),
                                          QStringLiteral("Військовий квиток")};
inline const QString kContractCaption = QStringLiteral("Випускники на контрактній основі");
// The distinction list offered for a document type.
QStringList DistinctionItems(int anketaOkr);
// Whether the distinction list is offered at all.
bool DistinctionShown(int anketaOkr);

// Fills Condition, Description and Params of `f` from its state; `anketaOkr` names the distinctions.
void BuildAnketaFilterPieces(kv::core::TAnketaFilter& f, int anketaOkr);

// " (" + the entries without the leading "; " + ")", or empty.
QString WrapDescription(const QString& entries);

} // namespace kv::requests::filters
