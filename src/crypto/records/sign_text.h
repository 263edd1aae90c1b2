#pragma once
// The signed text of a record: one letter naming the kind of row, then the row's non-null values
// of that kind's field list, in list order, with nothing between them. Texts stored years ago are
// verified with it, so it is byte-exact: cp1251 bytes, dates as "dd.mm.yyyy hh:nn:ss", integers in
// plain decimal, blobs as their bytes (zero bytes included), NULL as nothing at all.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>
#include <vector>

namespace kv::crypto::records {

// One field value as it enters a signed text. Text values are the stored cp1251 bytes.
struct SignValue {
  std::variant<std::monostate, int64_t, QDate, QDateTime, QByteArray> v;

  static SignValue Null() { return {}; }
  static SignValue Integer(int64_t i) { return {i}; }
  static SignValue Date(const QDate& d) { return d.isValid() ? SignValue{d} : SignValue{}; }
  static SignValue DateTime(const QDateTime& t) { return t.isValid() ? SignValue{t} : SignValue{}; }
  // Stored text or blob bytes. An empty text is stored as NULL, so it leaves no trace either way.
  static SignValue Bytes(QByteArray b) { return {std::move(b)}; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
};
using SignRecord = std::vector<SignValue>;

// The letters of the kinds of signed rows.
inline constexpr char kLetterRequest = 'R';
inline constexpr char kLetterAnketa = 'A';
inline constexpr char kLetterAgent = 'O';
inline constexpr char kLetterNode = 'N';

// The field lists, in the order of the text. The questionnaire list of the older table layout is
// the first 14 names of kAnketaSignFields (no HostelNumber).
const QStringList& RequestSignFields();  // 16
const QStringList& AnketaSignFields();   // 15
const QStringList& AgentSignFields();    // 13
const QStringList& NodeSignFields();     // 6
inline constexpr int kAnketaFieldsWithoutHostel = 14;

// "dd.mm.yyyy hh:nn:ss"; milliseconds are not written.
QByteArray SignDateText(const QDateTime& t);

// The letter followed by the non-null values of the record.
QByteArray RecordSignText(const SignRecord& record, char letter);
// RecordSignText of every record, joined.
QByteArray DataSetSignText(const std::vector<SignRecord>& records, char letter);
// Appends without copying the text built so far (request texts carry every photo of the block).
void AppendRecordSignText(QByteArray& text, const SignRecord& record, char letter);

}  // namespace kv::crypto::records
