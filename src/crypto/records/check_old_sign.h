#pragma once
// The check of the signatures inside an older product's data before it is imported: every row of
// its SIGN table is verified, with the old scheme, against the signed text built from the
// institution, request and diploma rows it names.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

namespace kv::paradox { class ParadoxTable; }

namespace kv::crypto::records {

class TfmCheckOldSign {
 public:
  // True when the import may go on. `folder` holds the older product's tables (SIGN, SCHOOL,
  // REQUEST, DIPLOM, AGENT), found without regard to case.
  bool CheckOldSign(const QString& folder, QWidget* parent = nullptr);

  // The signed text of one row of the SIGN table (its fields by name), cp1251 bytes.
  QByteArray GetOldSignBuf(const QString& folder, int signRow);

  // The institution's name and the request's caption kept while one signature is checked.
  QString SchoolName;
  QString RequestCaption;
};

// One line of a dataset row over the dataset's fields in their order: every field but the last,
// each followed by ";" (dates "dd.mm.yy" and only when present for a version below "0027",
// otherwise "dd.mm.yy hh:mm:ss"), then "запис видалено" when the row's HISTORY is "9", then CR LF.
// A field the table lacks throws KvError.
void AddSignText(QByteArray& text, const kv::paradox::ParadoxTable& table, int row, const QStringList& fields,
                 const QString& programVersion);

// The fields of the old datasets, in their order.
const QStringList& OldSchoolFields();
const QStringList& OldRequestFields();
const QStringList& OldDiplomFields();

// The one instance, made at start-up; never shown.
extern TfmCheckOldSign* fmCheckOldSign;
void RegisterCheckOldSign();

}  // namespace kv::crypto::records
