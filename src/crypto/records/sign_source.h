#pragma once
// Where the rows of signed records, the signature rows and the signers are read: the main
// database, or the package copies of the tables ("pRequest", "pAnketa", ...) in an unpacked package
// folder. One definition of the signed text serves the node that signs and every node that checks.

#include "crypto/records/sign_text.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kv::crypto::records {

struct TSignRow {
  QString SignId, AgentId;
  QDateTime SignDate;
  QString SignValue, ProgramVersion;
};

// One operator row as a signer: the key and the version mark.
struct TSignerRow {
  QString AgentId, SignId, History, PublicKey;
};

// The key of a request version (a change block).
struct TRequestKey {
  QString RequestId;
  int UpdateId = 0;
  QDateTime UpdateTime;
};

class SignSource {
 public:
  virtual ~SignSource() = default;

  // The R fields of the request version; nothing when it does not exist.
  virtual std::optional<SignRecord> RequestRecord(const TRequestKey& key) = 0;
  // The A records of the block's questionnaire rows in Anketa_id order, cancelled ones included, 15
  // fields each. A table of the older layout (no HostelNumber column) gives 14 fields and leaves
  // the cancelled rows (Oper "2") out.
  virtual std::vector<SignRecord> AnketaRecords(const TRequestKey& key) = 0;
  // The O (N) fields of the operator (node) row with that key; nothing when it does not exist.
  virtual std::optional<SignRecord> AgentRecord(const QString& agentId, const QString& signId) = 0;
  virtual std::optional<SignRecord> NodeRecord(const QString& nodeId, const QString& signId) = 0;

  virtual std::optional<TSignRow> SignRow(const QString& signId) = 0;
  // The operator rows of agentId in primary-key order (AGENT_ID, SIGN_ID); `currentOnly` keeps
  // those with HISTORY "0".
  virtual std::vector<TSignerRow> AgentRows(const QString& agentId, bool currentOnly) = 0;

  // Whether these are the main tables (the checks then look at current signer rows only).
  virtual bool IsMain() const = 0;
};

}  // namespace kv::crypto::records
