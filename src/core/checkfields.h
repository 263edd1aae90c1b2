#pragma once
// Module uCheckFields: before a change block is signed, the request row and every questionnaire of
// the block must carry what the request's document type requires. The rules are tables keyed by
// the document type Okr; the answer is yes, or no with a message naming the missing item in the
// user's words. Nothing is changed.

#include <QSqlRecord>

#include <functional>
#include <QString>
#include <QStringList>

namespace kv::db {
class Table;
struct TableDef;
}

namespace kv::core {

// The required request (questionnaire) columns of a document type given as its decimal number;
// empty for a type without a rule (9, 10, 15 and anything unlisted).
QStringList RequestRequiredFields(const QString& okr);
QStringList AnketaRequiredFields(const QString& okr);
// The captions of the messages; names compare without regard to case; empty for an unknown name.
QString RequestFieldCaption(const QString& field);
QString AnketaFieldCaption(const QString& field);

// `request`: the request row of the block (a column it lacks counts as missing). The block's
// questionnaires are read from `anketa` (the shared tblAnketa when null). True when the block may be
// signed; otherwise `message` says why and ends with a line break, " заявки " and the request's
// caption. A database error passes as KvError.
bool CheckRequestFields(const QSqlRecord& request, QString& message, kv::db::Table* anketa = nullptr);
// The same on the block's questionnaire rows already read (in the table's order) and the layout of
// their table.
bool CheckRequestFields(const QSqlRecord& request, QString& message, const kv::db::TableDef& anketaDef,
                        const QList<QSqlRecord>& anketas);

// The one-line caption of a request row without the operation mark: the request module's
// GetRequestCaption once it has registered itself, else a caption from the columns the row has.
QString CheckFieldsRequestCaption(const QSqlRecord& request);
void SetRequestCaptionProvider(std::function<QString(const QSqlRecord&)> provider);

}  // namespace kv::core
