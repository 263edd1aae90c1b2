#include "requests/texts/fixprint.h"

#include "requests/texts/fixreport.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/report/preview_dialog.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"

#include <QApplication>

namespace kv::requests::texts {

using kv::KvError;
using namespace kv::report;

std::unique_ptr<RecordDataSource> FixedReportRows() {
    QSqlQuery q = kv::core::RequireDataModule().dbKVELOR.exec(QStringLiteral(
        "select O.Short_name, F.Pib, F.Sex, F.Dp_Class, F.Request_id, D.District_Name, S.NName, R.Okr "
        "from FixReport F join Request R on R.Request_Id=F.Request_Id join Okr O on O.Okr_ID=R.Okr "
        "join School S on S.School_ID=R.School_ID and S.History='0' left join District D on D.District_ID=S.District_ID "
        "group by D.District_Name, S.NName, F.Request_id, O.Short_name, F.Pib, F.Sex, F.Dp_Class, R.Okr "
        "order by D.District_Name, S.NName, F.Request_id, O.Short_name, F.Pib, F.Sex, F.Dp_Class, R.Okr"));
    auto rows = std::make_unique<RecordDataSource>(
        QStringList{"District", "School", "Document", "Name", "Distinction", "SexText"});
    while (q.next()) {
        const QString district = q.value(5).toString();
        const QString sex = q.value(2).toString();
        rows->appendRow({district.isEmpty() ? kRegionalSchools : district, q.value(6).toString(),
                         q.value(0).toString() + QStringLiteral(" (") + q.value(4).toString() + QLatin1Char(')'),
                         kv::core::PibToText(q.value(1).toString()),
                         kv::core::DpClassText(q.value(7).toString(), q.value(3).toString()),
                         sex == QLatin1String("0") ? QStringLiteral("чол.")
                                                   : sex == QLatin1String("1") ? QStringLiteral("жін.") : QString()});
    }
    return rows;
}

TfrmFixedReport::TfrmFixedReport(const ReportDataSource* rows) {
    report.font = defaultReportFont(10);
    report.pageSize = QPageSize(QPageSize::A4);
    report.orientation = QPageLayout::Portrait;
    report.leftMargin = report.topMargin = report.rightMargin = report.bottomMargin = 10;
    report.printIfEmpty = true;
    report.setDataSource(rows);
    const double w = report.bandWidthMm();
    const double cols[] = {0, 40, 100, 125, 145, w};
    ReportGroup& district = report.addGroup("District");
    district.header().addField("District", 0, 2, w).font.setBold(true);
    ReportGroup& school = report.addGroup("School");
    Band& head = school.header();
    head.addField("School", 0, 2, w);
    const QStringList titles = {"Тип документа", "ПІБ", "Відзнака", "Стать", "Необхідні зміни"};
    for (int i = 0; i < 5; ++i) {
        TextItem& t = head.addLabel(titles[i], cols[i], 8, cols[i + 1] - cols[i]);
        t.frame = Frame::all();
        t.growWithBand = true;
    }
    Band& detail = report.band(BandKind::Detail);
    const QStringList fields = {"Document", "Name", "Distinction", "SexText"};
    for (int i = 0; i < 4; ++i) detail.addField(fields[i], cols[i], 0, cols[i + 1] - cols[i]);
    detail.addLine(0, 6, w, 6);
}

void PrintFixedReport(QWidget* parent) {
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::unique_ptr<RecordDataSource> rows;
        try {
            rows = FixedReportRows();
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        TfrmFixedReport form(rows.get());
        showPreview(form.report, parent);
    } catch (...) {
        kv::sys::showError(parent, kv::sys::commandErrorText(std::current_exception()));
    }
}

} // namespace kv::requests::texts
