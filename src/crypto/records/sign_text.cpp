#include "crypto/records/sign_text.h"

#include <cstdio>

namespace kv::crypto::records {

const QStringList& RequestSignFields() {
  static const QStringList l = {"Request_id", "Update_id",  "Update_time", "School_id", "Sign_id",   "Oper",
                                "Okr",        "Certificated", "Termin",    "Graduated", "Spec_id",   "Spec_name",
                                "Qual_Name",  "Group_name", "Faculty_id",  "Forma"};
  return l;
}
const QStringList& AnketaSignFields() {
  static const QStringList l = {"Anketa_id",      "Oper",           "Pib",   "Sex",         "Birthday",
                                "Dp_class",       "Pers_doc_type",  "Pers_doc_seria", "Pers_doc_num", "Ipn",
                                "Photo",          "Study_begin",    "Study_end", "Payment", "HostelNumber"};
  return l;
}
const QStringList& AgentSignFields() {
  static const QStringList l = {"AGENT_ID", "NODE_ID", "PERS_DOC_TYPE", "PERS_DOC_SERIA", "PERS_DOC_NUM",
                                "BIRTHDAY", "IPN",     "SEX",           "PIB",            "POST",
                                "PUBLIC_KEY", "CREATED", "EXPIRED"};
  return l;
}
const QStringList& NodeSignFields() {
  static const QStringList l = {"Node_Id", "Node_Name", "Region_id", "District_id", "Ministry_id", "Node_admin"};
  return l;
}

namespace {

void AppendDateTime(QByteArray& out, const QDate& d, const QTime& t) {
  char buf[32];
  // Years outside 0..9999 cannot be stored; the guard keeps the buffer bounded whatever comes.
  const int n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d.day(), d.month(), d.year(),
                              t.hour(), t.minute(), t.second());
  if (n > 0) out.append(buf, qsizetype(std::min<int>(n, int(sizeof buf) - 1)));
}

}  // namespace

QByteArray SignDateText(const QDateTime& t) {
  QByteArray out;
  if (t.isValid()) AppendDateTime(out, t.date(), t.time());
  return out;
}

void AppendRecordSignText(QByteArray& text, const SignRecord& record, char letter) {
  text.append(letter);
  for (const SignValue& value : record) {
    if (const auto* i = std::get_if<int64_t>(&value.v)) {
      text.append(QByteArray::number(qlonglong(*i)));
    } else if (const auto* d = std::get_if<QDate>(&value.v)) {
      AppendDateTime(text, *d, QTime(0, 0));
    } else if (const auto* t = std::get_if<QDateTime>(&value.v)) {
      AppendDateTime(text, t->date(), t->time());
    } else if (const auto* b = std::get_if<QByteArray>(&value.v)) {
      text.append(*b);
    }
  }
}

QByteArray RecordSignText(const SignRecord& record, char letter) {
  QByteArray text;
  AppendRecordSignText(text, record, letter);
  return text;
}

QByteArray DataSetSignText(const std::vector<SignRecord>& records, char letter) {
  QByteArray text;
  for (const SignRecord& r : records) AppendRecordSignText(text, r, letter);
  return text;
}

}  // namespace kv::crypto::records
