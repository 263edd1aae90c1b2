#include "crypto/records/sign_requests.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/request_status_bridge.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>

#include <memory>

namespace kv::crypto::records {
namespace {

SignerChoice gChoice;
ProgressHook gProgress;

TfmMakeSign& Dialog() {
  if (!fmMakeSign) throw KvError(QStringLiteral("Діалог підписування не створено"));
  return *fmMakeSign;
}

bool ChooseSigner() {
  if (gChoice) return gChoice();
  TfmMakeSign& d = Dialog();
  d.btnSign->setText(QStringLiteral("Підписати"));
  return d.Execute() == QDialog::Accepted;
}

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The batches' progress window: no stop button, so a batch always runs to its end.
class BatchProgress {
 public:
  explicit BatchProgress(int total) : splash_(std::make_unique<core::TfrmSplash>()) {
    splash_->setWindowTitle(kSignProgressCaption);
    splash_->SetCancelShown(false);
    splash_->progresRequest->setRange(0, std::max(total, 0));
    splash_->progresRequest->setValue(0);
    splash_->progresAnketa->setValue(0);
    // The shared progress window while the batch runs: a signature question hides it.
    core::frmSplash = splash_.get();
    splash_->show();
    repaint();
  }
  ~BatchProgress() {
    if (core::frmSplash == splash_.get()) core::frmSplash = nullptr;
  }
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;
  core::TfrmSplash& splash() { return *splash_; }
  void upper() { step(splash_->progresRequest); }
  void lower() { step(splash_->progresAnketa); }
  void lowerReset(int maximum) {
    splash_->progresAnketa->setRange(0, std::max(maximum, 0));
    splash_->progresAnketa->setValue(0);
    repaint();
  }
  void repaint() {
    splash_->repaint();
    if (gProgress) gProgress(*splash_);
  }

 private:
  void step(QProgressBar* bar) {
    if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
    repaint();
  }
  std::unique_ptr<core::TfrmSplash> splash_;
};

QDateTime WholeSeconds(const QDateTime& t) {
  return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

TRequestKey KeyOf(const QSqlRecord& row) {
  return {row.value(QStringLiteral("Request_id")).toString(), row.value(QStringLiteral("Update_id")).toInt(),
          row.value(QStringLiteral("Update_time")).toDateTime()};
}

// The row as the database gives it back once `values` are written into it.
void AsWritten(QSqlRecord& row, const kv::db::Table& table, const kv::db::FieldValues& values) {
  for (const auto& [name, value] : values) {
    const kv::db::FieldDef* f = table.def().field(name);
    const int at = row.indexOf(name);
    if (f && at >= 0) row.setValue(at, kv::db::fromStored(*f, kv::db::toStored(table.name(), *f, value)));
  }
}

void FinishLog(const QStringList& log) {
  const QString path = core::AppDir + QLatin1Char('/') + kSignLogName;
  WriteSignLog(path, log);
  if (!log.isEmpty())
    sys::showMessage(nullptr, sys::MsgKind::Plain,
                     QStringLiteral("B файлі '") + path + QStringLiteral("' міститься інформація про непідписані заявки"));
}

}  // namespace

void SetSignerChoice(SignerChoice choice) { gChoice = std::move(choice); }
void SetSignProgressHook(ProgressHook hook) { gProgress = std::move(hook); }

QDateTime StampAndSignBlock(const TRequestKey& key, bool clearStudy) {
  return StampAndSignBlock(ReadBlock(key), clearStudy);
}

QDateTime StampAndSignBlock(const TBlockRows& rows, bool clearStudy) {
  auto& dm = *core::dmData;
  TfmMakeSign& dialog = Dialog();
  if (!rows.Request) throw KvError(kMsgRequestMissing);
  const TRequestKey& key = rows.Key;
  const QDateTime t = WholeSeconds(QDateTime::currentDateTime());
  const QVariantList k = {key.RequestId, key.UpdateId, key.UpdateTime};
  const QStringList blockKey = {"Request_id", "Update_id", "Update_time"};
  kv::db::Transaction tr(dm.dbKVELOR);
  // The stamp: questionnaires without a version mark are cancelled, then every row of the block
  // gets T (and loses its study dates); the photos stay where they are.
  const kv::db::FieldValues cancelled = {{"Oper", QStringLiteral("2")}};
  kv::db::FieldValues stamp = {{"Update_time", t}};
  if (clearStudy) stamp << std::pair{QStringLiteral("Study_begin"), QVariant()} << std::pair{QStringLiteral("Study_end"), QVariant()};
  QList<QSqlRecord> anketas = rows.Anketas;
  for (QSqlRecord& a : anketas) {
    const QVariant history = a.value(QStringLiteral("History"));
    if (!history.isNull() && !history.toString().isEmpty()) continue;
    if (dm.tblAnketa.update(cancelled, blockKey + QStringList{"Anketa_id"}, k + QVariantList{a.value(QStringLiteral("Anketa_id"))}) != 1)
      throw KvError(kMsgRequestMissing);
    AsWritten(a, dm.tblAnketa, cancelled);
  }
  if (!anketas.isEmpty() && dm.tblAnketa.update(stamp, blockKey, k) != anketas.size()) throw KvError(kMsgRequestMissing);
  for (QSqlRecord& a : anketas) AsWritten(a, dm.tblAnketa, stamp);
  const QString signId = QString::fromStdString(GenerateRandomId(12));
  kv::db::FieldValues r = {{"Update_time", t}, {"Sign_id", signId}};
  if (clearStudy) r.append({"Graduated", QVariant()});
  if (dm.tblRequest.update(r, blockKey, k) != 1) throw KvError(kMsgRequestMissing);
  QSqlRecord request = *rows.Request;
  AsWritten(request, dm.tblRequest, r);
  // The block's text as GetRequestSignText reads it back from the stamped rows.
  const bool withHostel = dm.tblAnketa.def().field(QStringLiteral("HostelNumber")) != nullptr;
  const QByteArray text = RequestSignText(RequestSignRecord(request), AnketaSignRecords(anketas, withHostel));
  TableSignSink sink(dm.tblSign);
  SaveSign(dialog, sink, text, t, {}, signId);
  tr.commit();
  return t;
}

QStringList RefusalLogRecord(const TBlockCheck& c) {
  switch (c.outcome) {
    case TBlockCheck::RequiredFields: return {kMsgRequiredFields + QChar(13) + c.Text, {}};
    case TBlockCheck::RequestValue: return {bridge::GetRequestCaption(c.Request), c.Text, {}};
    case TBlockCheck::AnketaValue:
      return {bridge::GetRequestCaption(c.Request), QStringLiteral("Анкета '") + c.Pib + QLatin1Char('\''), c.Text, {}};
    default: return {};
  }
}

void WriteSignLog(const QString& path, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& l : lines) bytes += text::toCp1251(l) + "\r\n";
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw KvError(QStringLiteral("Неможливо записати файл \"%1\"").arg(path));
}

void SignRequest(const QString& requestId, int updateId, bool reposition, const QDateTime& updateTime) {
  const TRequestKey key{requestId, updateId, updateTime};
  auto wait = std::make_unique<WaitCursor>();
  const TBlockCheck c = CheckBlock(key, true);
  switch (c.outcome) {
    case TBlockCheck::Stop: sys::showInfo(nullptr, c.Text); return;
    case TBlockCheck::RequiredFields: sys::showError(nullptr, kMsgRequiredFields + QChar(13) + c.Text); return;
    case TBlockCheck::RequestValue: {
      const bool oper = c.Text.startsWith(QLatin1String("Oper="));
      sys::showMessage(nullptr, sys::MsgKind::Plain,
                       (oper ? QStringLiteral("Заявка '") + bridge::GetRequestCaption(c.Request) + QStringLiteral("'\n\r")
                             : QString()) + c.Text);
      return;
    }
    case TBlockCheck::AnketaValue:
      sys::showMessage(nullptr, sys::MsgKind::Plain, QStringLiteral("Анкета '") + c.Pib + QStringLiteral("'\n\r") + c.Text);
      return;
    case TBlockCheck::Passed: break;
  }
  wait.reset();
  if (!ChooseSigner()) return;
  wait = std::make_unique<WaitCursor>();
  // The operator may have taken any time over the dialog: the block is read again for its stamp.
  const QDateTime t = StampAndSignBlock(key, true);
  const int school = c.Request.value(QStringLiteral("School_id")).toInt();
  bridge::NotifyRequestStatus(school, requestId, updateId, updateTime, 3, reposition);
  bridge::NotifyRequestStatus(school, requestId, updateId, t, 3, reposition);
}

void SignRequests(kv::db::ListQuery& grid, const QList<int>& selectedRows, bool reposition) {
  if (!ChooseSigner()) return;
  QStringList log;
  QDateTime lastT = WholeSeconds(QDateTime::currentDateTime());
  {
    BatchProgress progress(int(selectedRows.size()));
    const int remembered = grid.currentIndex();
    kv::db::ControlsDisabled frozen(grid);
    for (int row : selectedRows) {
      progress.lowerReset(0);
      if (row < 0 || row >= grid.rowCount()) {
        progress.upper();
        continue;
      }
      grid.setCurrentIndex(row);
      const TRequestKey key = KeyOf(grid.row(row));
      if (bridge::GetRequestStatus(key.RequestId) & bridge::rsSigned) {
        progress.upper();
        continue;
      }
      const TBlockRows rows = ReadBlock(key);
      progress.lowerReset(int(rows.Anketas.size()));
      const TBlockCheck c = CheckBlock(rows, false, [&] { progress.lower(); });
      if (c.outcome == TBlockCheck::Stop) {
        sys::showInfo(nullptr, c.Text);
        break;
      }
      if (c.outcome != TBlockCheck::Passed) {
        log += RefusalLogRecord(c);
      } else {
        lastT = StampAndSignBlock(rows, true);
      }
      progress.upper();
    }
    if (const auto cur = grid.current()) {
      const TRequestKey key = KeyOf(*cur);
      const int school = cur->value(QStringLiteral("School_id")).toInt();
      bridge::NotifyRequestStatus(school, key.RequestId, key.UpdateId, key.UpdateTime, 3, reposition);
      bridge::NotifyRequestStatus(school, key.RequestId, key.UpdateId, lastT, 3, reposition);
    }
    if (remembered >= 0 && remembered < grid.rowCount()) grid.setCurrentIndex(remembered);
  }
  FinishLog(log);
}

void SignSchoolsRequests(kv::db::ListQuery& query, const QList<int>& schoolIds) {
  if (!ChooseSigner()) return;
  QStringList log;
  {
    BatchProgress progress(int(schoolIds.size()));
    progress.splash().labelRequest->setText(QStringLiteral("НЗ"));
    progress.splash().labelAnketa->setText(QStringLiteral("Заявки"));
    for (int school : schoolIds) {
      progress.lowerReset(0);
      // No request id: a query still open on a request listed again stands on it after the rebuild.
      core::BuildRequestSQL(QString(), school, query, nullptr, false, {}, QStringLiteral("and r.sign_id is null"));
      progress.lowerReset(query.rowCount());
      for (int i = std::max(query.currentIndex(), 0); i < query.rowCount(); ++i) {
        query.setCurrentIndex(i);
        const TRequestKey key = KeyOf(query.row(i));
        progress.lower();
        if (bridge::GetRequestStatus(key.RequestId) & bridge::rsSigned) continue;
        const TBlockRows rows = ReadBlock(key);
        const TBlockCheck c = CheckBlock(rows, false);
        if (c.outcome == TBlockCheck::Stop) {
          sys::showInfo(nullptr, c.Text);
          break;
        }
        if (c.outcome != TBlockCheck::Passed)
          log += RefusalLogRecord(c);
        else
          StampAndSignBlock(rows, false);
      }
      progress.upper();
    }
  }
  FinishLog(log);
}

}  // namespace kv::crypto::records
