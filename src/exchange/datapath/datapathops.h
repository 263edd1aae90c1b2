#pragma once
// What the data path window shows and does, outside the window: the SQL of its lists, the
// clean-up of package contents, the sent-package filter's condition, and the commands that move
// request versions into and out of the package being composed and check its signatures. The
// commands work in one transaction each and end with NotifyRequestStatus; a failure leaves the
// database as it was and throws KvError.

#include "core/filters.h"
#include "platform/db/listquery.h"

#include <QDate>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

namespace kv::exchange::datapath {

// ---- the lists (line layouts; the builders of the list windows write some lines)
enum Page { pgNotSigned = 0, pgSigned = 1, pgNewPack = 2, pgSentPack = 3 };
QStringList SchoolListLines(int page);      // qryGetNotSignedZaklad .. qrySentPackZaklad
int SchoolFilterLine(int page);             // the institution filter's line of that list
QStringList RequestListLines();             // line 0 of the request lists; BuildRequestSQL writes 1..7
QString RequestListLine5(int page, int newPackNumber);  // pages 0 to 2
bool RequestListCurrentOnly(int page);
QStringList SentPackRequestLines();         // qrySentPackRequest (:Pack_num, :School_ID; line 5 the filter)
QStringList SentPackLines();                // qrySentPack (line 1 ", sign s", 3 and 5 the node, 4 the filter)
// Line 3 / 5 of qrySentPack and its parameter.
void SetSentPackNodeLine(kv::db::ListQuery& sentPack, int line);

// Deletes the Pkcont rows of the package being composed whose version left it (empty Pack_out).
void CleanUpPackContents(kv::db::Database& db, int newPackNumber);

// ---- the sent-package filter
struct PackOutFilter {
    int numberFrom = 0, numberTo = 0;  // 0: not set
    QDate dateFrom, dateTo;            // invalid: not set; the end day is included
    QString agentId;                   // empty: any operator
    bool ByAgent() const { return !agentId.isEmpty(); }
    bool IsSet() const { return numberFrom || numberTo || dateFrom.isValid() || dateTo.isValid() || ByAgent(); }
    // The condition for line 4 of qrySentPack, with named parameters bound by Apply.
    QString FilterText() const;
    kv::db::Params FilterParams() const;
};
// Lines 1 and 4 of qrySentPack with their parameters (nullptr clears them); the list reopens.
void ApplyPackOutFilter(kv::db::ListQuery& sentPack, const PackOutFilter* filter);

// ---- the commands
// The progress window of a command (the real one is TfrmSplash); every step is optional.
class CommandProgress {
public:
    virtual ~CommandProgress() = default;
    virtual void Open(const QString& caption, const QString& schoolLabel, bool schoolGauge, bool requestGauge) = 0;
    virtual void Schools(int position, int maximum) = 0;
    virtual void Requests(int position, int maximum) = 0;
    virtual void Close() = 0;
};
// Closes the progress window when it goes out of scope, also when a step throws.
class ProgressScope {
public:
    ProgressScope(CommandProgress* p, const QString& caption, const QString& schoolLabel, bool schoolGauge, bool requestGauge)
        : p_(p) {
        if (p_) p_->Open(caption, schoolLabel, schoolGauge, requestGauge);
    }
    ~ProgressScope() {
        if (p_) p_->Close();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    CommandProgress* p_;
};

inline const QString kAddSchoolsCaption = QStringLiteral("Занесення заявок до пакету");
inline const QString kClearCaption = QStringLiteral("Очистка пакета");
inline const QString kCheckCaption = QStringLiteral("Перевірка підписів заявок");
inline const QString kMsgCheckDone = QStringLiteral("Перевірку закінчено.");
QString ClearQuestion(int newPackNumber);  // "Ви дійсно бажаєте очистити пакет №N?"

// Puts the request's versions that have not travelled yet into the package being composed
// (oldest first), when its last block is signed and neither in a package nor sent. True when the
// request qualified.
bool PutRequestIntoNewPack(kv::db::Database& db, const QString& requestId);

// The requests of the selected rows of a request list (in selection order).
void AddRequestsIntoNewPack(kv::db::ListQuery& list, const QList<int>& selected);
// Every signed, unpacked request of the selected institutions of an institution list.
void AddSchoolsIntoNewPack(kv::db::ListQuery& schools, const QList<int>& selected, CommandProgress* progress = nullptr);
// Exactly the listed versions, whatever their state (adding again from a sent package). No broadcast.
void AddVersionsIntoNewPack(kv::db::ListQuery& list, const QList<int>& selected);
// Every version of the requests of the selected rows out of the package being composed, with
// their Pkcont rows of this node and package. No broadcast.
void RemoveRequestListFromPack(kv::db::ListQuery& list, const QList<int>& selected);
// Unsigns the selected signed versions (after the caller's confirmation in the signing dialog).
void UnsignRequestList(kv::db::ListQuery& list, const QList<int>& selected);
// Empties the package: for every institution of `schools` the versions `requestList` lists for it
// (rebuilt with `filter`) leave the package. Its Pack row stays.
void ClearNewPack(kv::db::ListQuery& schools, kv::db::ListQuery& requestList, const kv::core::TRequestFilter* filter,
                  CommandProgress* progress = nullptr);

// The check of the rows' signatures. `ask` gets the question of a failing row and answers Yes, No,
// Abort or Yes to all; `chooseSigner` runs the signing dialog captioned "Перепідписати" (false:
// the row stays). Each re-signed row keeps its SIGN_ID, SIGN_DATE and PROGRAM_VERSION.
struct CheckAnswers {
    std::function<QMessageBox::StandardButton(const QString& text)> ask;
    std::function<bool()> chooseSigner;
};
// Returns the number of rows signed again.
int CheckRequestSigns(kv::db::ListQuery& rows, const CheckAnswers& answers, CommandProgress* progress = nullptr);
// Every version the package being composed carries (querySchoolList), opened.
void OpenPackVersions(kv::db::ListQuery& querySchoolList, int newPackNumber);
QStringList PackVersionsLines();

// A list row holds its dates as stored text; the row with them as dates, for captions.
QSqlRecord TypedRequestRow(QSqlRecord row);
// The question of a failing signature.
QString BadSignText(const QSqlRecord& row);

} // namespace kv::exchange::datapath
