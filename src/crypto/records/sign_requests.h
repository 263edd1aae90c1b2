#pragma once
// Signing request versions: the checks of the block, the operator from the signing dialog, then
// the stamp and the signature in one transaction: the block's rows get the signing time T as their
// Update_time, the request row a new Sign_id, and the block's signed text is signed and stored as
// the Sign row of that id. The batches log their refusals to SignLog.txt in the program folder.

#include "crypto/records/block_checks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kv::db { class ListQuery; }
namespace kv::core { class TfrmSplash; }

namespace kv::crypto::records {

inline const QString kSignLogName = QStringLiteral("SignLog.txt");
inline const QString kSignProgressCaption = QStringLiteral("Підписуються заявки");

// How the operator is obtained: by default the signing dialog (btnSign reads "Підписати", then
// Execute); true for an operator with its keys loaded into fmMakeSign. Tests set their own.
using SignerChoice = std::function<bool()>;
void SetSignerChoice(SignerChoice choice);  // empty restores the dialog
// Called after each repaint of a batch's progress window (tests watch the gauges).
using ProgressHook = std::function<void(const core::TfrmSplash&)>;
void SetSignProgressHook(ProgressHook hook);

// Stamps and signs one block that passed its checks. `clearStudy`: Graduated, Study_begin and
// Study_end become NULL (SignRequest, SignRequests). Returns T. KvError when a write or the
// signature fails; then nothing of the block is changed.
QDateTime StampAndSignBlock(const TRequestKey& key, bool clearStudy);
// The same on the block's rows as ReadBlock gave them: the stamp writes only the columns it
// changes, and the signed text is made from those rows as the stamp leaves them (the text that the
// database then holds). KvError, nothing changed, when the rows are no longer in the database.
QDateTime StampAndSignBlock(const TBlockRows& rows, bool clearStudy);

// One request version; refusals are shown as messages.
void SignRequest(const QString& requestId, int updateId, bool reposition, const QDateTime& updateTime);
// The selected rows (indexes into the grid's query, in the grid's row order).
void SignRequests(kv::db::ListQuery& grid, const QList<int>& selectedRows, bool reposition);
// Every unsigned request version of the institutions, in the given order; queryNoneSignedSchool is
// the data path window's query, rebuilt for each institution.
void SignSchoolsRequests(kv::db::ListQuery& queryNoneSignedSchool, const QList<int>& schoolIds);

// The log lines of one refusal, as a batch writes them.
QStringList RefusalLogRecord(const TBlockCheck& check);
// Replaces the file with the lines, cp1251, each ending in CR LF. KvError when it cannot be written.
void WriteSignLog(const QString& path, const QStringList& lines);

}  // namespace kv::crypto::records
