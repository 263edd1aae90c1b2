#include "requests/texts/anketatext.h"

#include "core/dmudata.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "platform/db/listquery.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QSaveFile>

namespace kv::requests::texts {

using kv::KvError;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

QString dateText(const QVariant& v) {
    const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : kv::db::dateFromStored(v);
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString text(const QSqlRecord& r, const char* field) {
    const QVariant v = r.value(QLatin1String(field));
    return v.isNull() ? QString() : v.toString();
}

// The request's current version; throws when it has none.
QSqlRecord currentRequest(const QString& requestId) {
    auto& d = dm();
    if (!kv::core::HasActualRecord(requestId, d.tblRequest))
        throw KvError(QStringLiteral("Заявка не має актуальної версії"));
    const auto row = d.tblRequest.locate({"Request_id", "History"}, {requestId, "0"});
    if (!row) throw KvError(QStringLiteral("Заявка не має актуальної версії"));
    return *row;
}

QString facultyNameOf(const QSqlRecord& request) {
    if (request.value("Faculty_id").isNull()) return {};
    const auto f = dm().tblFaculty.lastInRange({request.value("School_id"), request.value("Faculty_id")});
    return f ? text(*f, "Fname") : QString();
}

} // namespace

QString AnketaTextLine(const QSqlRecord& a, const QSqlRecord& r, const QString& facultyName) {
    // Always three name columns, so a person without a patronymic keeps the columns in place.
    QStringList names = text(a, "Pib").split(kv::core::PibSeparator);
    while (names.size() < 3) names << QString();
    QStringList cols;
    cols << names.join(QLatin1Char('\t')) << text(a, "Sex") << dateText(a.value("Birthday")) << text(a, "Pers_doc_type")
         << text(a, "Pers_doc_seria") << text(a, "Pers_doc_num") << text(a, "Payment") << text(a, "Ipn")
         << text(a, "Dp_class") << dateText(a.value("Study_begin")) << dateText(a.value("Study_end"))
         << text(r, "Forma") << dateText(r.value("Certificated")) << dateText(r.value("Termin")) << facultyName
         << text(r, "Group_name") << text(r, "Spec_id") << text(r, "Spec_name") << text(r, "Qual_Name")
         << dateText(r.value("Graduated"));
    return cols.join(QLatin1Char('\t'));
}

QList<QSqlRecord> CurrentAnketas(const QString& requestId) {
    QList<QSqlRecord> out;
    QSqlQuery q = dm().dbKVELOR.exec(
        QStringLiteral("select * from Anketa where Request_id=:rid and History='0' and (Oper is null or Oper<>'2') "
                       "order by Pib, Anketa_id"),
        {{"rid", requestId}});
    const kv::db::TableDef& def = dm().tblAnketa.def();
    while (q.next()) {
        QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            if (const auto* f = def.field(rec.fieldName(i))) rec.setValue(i, kv::db::fromStored(*f, q.value(i)));
        out << rec;
    }
    return out;
}

void WriteAnketsText(const QString& requestId, const QList<QSqlRecord>& anketas, const QString& path) {
    const QSqlRecord request = currentRequest(requestId);
    const QString faculty = facultyNameOf(request);
    QByteArray bytes;
    for (const QSqlRecord& a : anketas) bytes += kv::text::toCp1251(AnketaTextLine(a, request, faculty)) + "\r\n";
    // The file appears whole under its name or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw KvError(QStringLiteral("Не вдалося записати файл ") + path + QStringLiteral("\r") + why);
    }
}

void ExportAnketsText(const QString& requestId, QWidget* parent, kv::db::ListQuery* list) {
    QFileDialog dialog(parent, QString(), kv::core::ExportDir, QStringLiteral("Текстові файли (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        QList<QSqlRecord> rows;
        if (list) {
            const int remembered = list->currentIndex();
            kv::db::ControlsDisabled off(*list);
            for (int i = 0; i < list->rowCount(); ++i) rows << list->row(i);
            if (remembered >= 0 && remembered < list->rowCount()) list->setCurrentIndex(remembered);
        } else {
            rows = CurrentAnketas(requestId);
        }
        WriteAnketsText(requestId, rows, path);
        QApplication::restoreOverrideCursor();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        kv::sys::showError(parent, kv::sys::commandErrorText(std::current_exception()));
    }
}

} // namespace kv::requests::texts
