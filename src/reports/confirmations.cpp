#include "reports/confirmations.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/report/preview_dialog.h"
#include "platform/report/report_error.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "reports/prereport.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QSqlQuery>

namespace kv::reports {

using namespace kv::report;

namespace {

constexpr double kWidth = 190;

// The rows of a request that count: questionnaires up to the request version the package holds.
// The student form counts only current, not cancelled rows; the pupil form every row.
const QString kStudJoin = QStringLiteral(
    " from Request R join Anketa A on A.Request_id = R.Request_id and A.Update_id <= R.Update_id"
    " and A.History = '0' and A.Oper <> '2'"
    " where R.Okr = 11 and R.School_id = :SchoolId and R.Pack_out = :PackOut and R.History = '0' and R.Oper <> '2'");
const QString kUchnJoin = QStringLiteral(
    " from Request R join Anketa A on A.Request_id = R.Request_id and A.Update_id <= R.Update_id"
    " where R.Okr = 12 and R.School_id = :SchoolId and R.Pack_out = :PackOut");

const QString kStudDetail = QStringLiteral(
    "select F.Fname as FName, R.Faculty_id as Faculty_Id, R.Group_name, R.Certificated, R.Termin, R.Request_id as Request_ID,"
    " count(distinct A.Anketa_id) as Cnt"
    " from Request R"
    " left join Faculty F on F.Faculty_id = R.Faculty_id and F.School_id = R.School_id and F.History = '0'"
    " left join Anketa A on A.Request_id = R.Request_id and A.Update_id <= R.Update_id and A.History = '0' and A.Oper <> '2'"
    " where R.Okr = 11 and R.School_id = :SchoolId and R.Pack_out = :PackOut and R.History = '0' and R.Oper <> '2'"
    " group by F.Fname, R.Faculty_id, R.Group_name, R.Certificated, R.Termin, R.Request_id"
    " order by F.Fname collate CP1251, R.Group_name collate CP1251");
const QString kUchnDetail = QStringLiteral(
    "select R.Request_id as Request_ID, R.Group_name, R.Certificated, R.Termin, count(distinct A.Anketa_id) as Cnt"
    " from Request R"
    " left join Anketa A on A.Request_id = R.Request_id and A.Update_id <= R.Update_id"
    " where R.Okr = 12 and R.School_id = :SchoolId and R.Pack_out = :PackOut"
    " group by R.Request_id, R.Group_name, R.Certificated, R.Termin"
    " order by R.Group_name collate CP1251");

QFont serif(double size, bool bold = false) {
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
}

struct Column {
    const char* caption;
    const char* field;   // nullptr for a text the events fill
    double width;
};

kv::db::Params params(int schoolId, int packOut) {
    return {{QStringLiteral("SchoolId"), schoolId}, {QStringLiteral("PackOut"), packOut}};
}

// Errors of the queries run while the report renders reach the preview as the layer's error.
template <class F>
auto inRendering(F&& f) {
    try {
        return f();
    } catch (const KvError& e) {
        throw ReportError(e.message());
    }
}

} // namespace

TConfirmationForm::TConfirmationForm(bool students)
    : rows(students ? QStringList{"FName", "Faculty_Id", "Group_name", "Certificated", "Termin", "Request_ID", "Cnt"}
                    : QStringList{"Request_ID", "Group_name", "Certificated", "Termin", "Cnt"}),
      students_(students) {
    report.title = QStringLiteral("Підтвердження");
    report.font = serif(11);
    report.leftMargin = report.rightMargin = 10;
    report.topMargin = 0;
    report.bottomMargin = 10;
    report.printIfEmpty = true;
    report.pageHeaderOnFirstPage = true;
    report.pageFooterOnLastPage = true;
    report.setDataSource(&rows);

    Band& header = report.band(BandKind::PageHeader);
    auto& stamp = header.addMemo(0, 3, 70);
    stamp.lines = QStringList{QStringLiteral("Реєстраційний штамп"), QStringLiteral("навчального закладу"),
                              QStringLiteral("(якщо немає бланка)")};
    stamp.alignment = Qt::AlignHCenter | Qt::AlignTop;
    auto& ministry = header.addMemo(kWidth - 60, 3, 60);
    ministry.lines = QStringList{QStringLiteral("Міністерство освіти і "), QStringLiteral("науки України")};
    ministry.alignment = Qt::AlignHCenter | Qt::AlignTop;
    header.height = 20;

    Band& title = report.band(BandKind::Title);
    auto& t1 = title.addLabel(QStringLiteral("ПІДТВЕРДЖЕННЯ"), 0, 2, kWidth);
    t1.font = serif(14, true);
    t1.alignment = Qt::AlignHCenter | Qt::AlignTop;
    auto& t2 = title.addLabel(students ? QStringLiteral("замовлення на виготовлення студентських квитків")
                                       : QStringLiteral("замовлення на виготовлення учнівських квитків"),
                              0, 9, kWidth);
    t2.font = serif(12, true);
    t2.alignment = Qt::AlignHCenter | Qt::AlignTop;
    qrmTitle = &title.addMemo(0, 17, kWidth);
    qrmTitle->name = QStringLiteral("qrmTitle");
    title.height = 30;
    // Every rendering runs the title band before its first row: the running values start afresh.
    title.beforePrint = [this](BandPrint&) { resetRun(); };

    const std::vector<Column> columns =
        students ? std::vector<Column>{{"Факультет", "FName", 55}, {"Група", "Group_name", 30}, {"Дата видачі", "Certificated", 24},
                                       {"Дійсний до", "Termin", 24}, {"Пільги", nullptr, 19}, {"Кіл-ть", "Cnt", 19},
                                       {"Вcього", nullptr, 19}}
                 : std::vector<Column>{{"Група", "Group_name", 70}, {"Дата видачі", "Certificated", 30},
                                       {"Дійсний до", "Termin", 30}, {"Пільги", nullptr, 30}, {"Кількість", "Cnt", 30}};
    Band& cols = report.band(BandKind::ColumnHeader);
    cols.height = 8;
    Band& detail = report.band(BandKind::Detail);
    detail.height = 6;
    double x = 0;
    std::vector<double> lefts;
    for (const Column& c : columns) {
        lefts.push_back(x);
        auto& cap = cols.addLabel(QString::fromUtf8(c.caption), x, 0, c.width, 8);
        cap.frame = Frame::all();
        cap.alignment = Qt::AlignCenter;
        cap.font = serif(10, true);
        TextItem& v = c.field ? detail.addField(QLatin1String(c.field), x, 0, c.width, 6) : detail.addLabel(QString(), x, 0, c.width, 6);
        v.frame = Frame::all();
        v.growWithBand = true;
        v.font = serif(10);
        v.alignment = Qt::AlignVCenter | (x == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
        if (c.field && QLatin1String(c.field) == QLatin1String("Cnt"))
            v.beforePrint = [](ItemPrint& p) {
                if (p.text == QLatin1String("0")) p.text.clear();
            };
        if (!c.field && !qrlPrivileg) {
            qrlPrivileg = &v;
            v.name = QStringLiteral("qrlPrivileg");
            v.beforePrint = [this](ItemPrint& p) {
                const int n = privileged(p.context.value(QStringLiteral("Request_ID")).toString());
                privilegTotal_ += n;
                p.text = n > 0 ? QString::number(n) : QString();
            };
        } else if (!c.field) {
            qrlFacultyCount = &v;
            v.name = QStringLiteral("qrlFacultyCount");
            v.beforePrint = [this](ItemPrint& p) {
                const QString name = p.context.value(QStringLiteral("FName")).toString();
                if (name == lastFaculty_) {
                    p.text.clear();
                    return;
                }
                lastFaculty_ = name;
                const int n = facultyCount(p.context.value(QStringLiteral("Faculty_Id")));
                p.text = n > 0 ? QString::number(n) : QString();
            };
        }
        x += c.width;
    }
    const double privLeft = lefts[students ? 4 : 3];
    const double totalLeft = lefts.back(), totalWidth = columns.back().width;

    Band& summary = report.band(BandKind::Summary);
    auto& label = summary.addLabel(students ? QStringLiteral("Разом: ") : QStringLiteral("Всього: "), 0, 1, privLeft - 2);
    label.alignment = Qt::AlignRight;
    label.font = serif(11, true);
    qrlPrivilegCount = &summary.addLabel(QString(), privLeft, 1, columns[students ? 4 : 3].width);
    qrlPrivilegCount->name = QStringLiteral("qrlPrivilegCount");
    qrlPrivilegCount->alignment = Qt::AlignHCenter;
    qrlPrivilegCount->font = serif(11, true);
    qrlPrivilegCount->beforePrint = [this](ItemPrint& p) { p.text = QString::number(privilegTotal_); };
    auto& sum = summary.addSum(QStringLiteral("Cnt"), SumScope::Report, totalLeft, 1, totalWidth);
    sum.alignment = Qt::AlignHCenter;
    sum.font = serif(11, true);
    qrmFileInfo = &summary.addMemo(0, 10, kWidth);
    qrmFileInfo->name = QStringLiteral("qrmFileInfo");
    const QString fileFormat = students ? QStringLiteral("Додаток: електронне замовлення у файлі  %1")
                                        : QStringLiteral("Додаток: електронне замовлення у файлах  %1");
    qrmFileInfo->beforePrint = [this, fileFormat](ItemPrint& p) {
        p.text = fileFormat.arg(kv::core::MakePackFileName(kv::core::CurrentNodeId, packOut_));
    };
    qrmDirectory = &summary.addMemo(0, 20, kWidth);
    qrmDirectory->name = QStringLiteral("qrmDirectory");
    auto& sign = summary.addLabel(QStringLiteral("(підпис)"), 22, 25, 40);
    sign.font = serif(8);
    sign.alignment = Qt::AlignHCenter;
    summary.addSystem(SystemData::Date, QString(), 0, 31, 40);
    qrmRespon = &summary.addMemo(0, 38, kWidth);
    qrmRespon->name = QStringLiteral("qrmRespon");
    summary.height = 45;

    Band& footer = report.band(BandKind::PageFooter);
    qrmDirectoryPF = &footer.addMemo(0, 2, kWidth - 30);
    qrmDirectoryPF->name = QStringLiteral("qrmDirectoryPF");
    qrmDirectoryDescPF = &footer.addLabel(QStringLiteral("(підпис)"), 22, 7, 40);
    qrmDirectoryDescPF->name = QStringLiteral("qrmDirectoryDescPF");
    qrmDirectoryDescPF->font = serif(8);
    qrmDirectoryDescPF->alignment = Qt::AlignHCenter;
    // The head signs under the last row on the summary; the pages before carry the line here.
    const auto onPagesBeforeTheLast = [](ItemPrint& p) { p.print = p.context.recordNumber != p.context.recordCount; };
    qrmDirectoryPF->beforePrint = onPagesBeforeTheLast;
    qrmDirectoryDescPF->beforePrint = onPagesBeforeTheLast;
    auto& page = footer.addSystem(SystemData::PageNumber, kPageNumberRu, kWidth - 30, 2, 30);
    page.alignment = Qt::AlignRight;
    footer.height = 12;
}

void TConfirmationForm::resetRun() {
    privilegTotal_ = 0;
    lastFaculty_ = QStringLiteral("Empty");
}

int TConfirmationForm::privileged(const QString& requestId) const {
    return inRendering([&] {
        auto& dm = kv::core::RequireDataModule();
        const QString sql = QStringLiteral("select count(distinct A.Anketa_id)") + (students_ ? kStudJoin : kUchnJoin) +
                            QStringLiteral(" and A.Dp_class = '4' and R.Request_id = :RequestID");
        return dm.dbKVELOR.scalar(sql, params(schoolId_, packOut_) << std::pair{QStringLiteral("RequestID"), QVariant(requestId)}).toInt();
    });
}

int TConfirmationForm::facultyCount(const QVariant& facultyId) const {
    return inRendering([&] {
        auto& dm = kv::core::RequireDataModule();
        kv::db::Params p = params(schoolId_, packOut_);
        QString sql = QStringLiteral("select count(distinct A.Anketa_id)") + kStudJoin;
        if (facultyId.isNull() || !facultyId.isValid()) {
            sql += QStringLiteral(" and R.Faculty_id is null ");
        } else {
            sql += QStringLiteral(" and R.Faculty_id = :FacultyID ");
            p << std::pair{QStringLiteral("FacultyID"), facultyId};
        }
        return dm.dbKVELOR.scalar(sql, p).toInt();
    });
}

void TConfirmationForm::Setup(int schoolId, int packOut, const QString& respon, const QString& phone, double topMarginMm) {
    auto& dm = kv::core::RequireDataModule();
    rows.clear();
    QSqlQuery q = dm.dbKVELOR.exec(students_ ? kStudDetail : kUchnDetail, params(schoolId, packOut));
    while (q.next()) {
        QVariantList v;
        for (const QString& f : rows.fields()) {
            const QVariant value = q.value(f);
            if (f == QLatin1String("Certificated") || f == QLatin1String("Termin")) v << kv::db::dateFromStored(value);
            else if (f == QLatin1String("Cnt")) v << value.toInt();
            else v << value;
        }
        rows.appendRow(std::move(v));
    }
    q.finish();
    const int total = dm.dbKVELOR.scalar(QStringLiteral("select count(distinct A.Anketa_id)") + (students_ ? kStudJoin : kUchnJoin),
                                         params(schoolId, packOut))
                          .toInt();

    QSqlQuery school = dm.dbKVELOR.exec(QStringLiteral("Select RName, Dir_pib from School where School_id = :SchoolId and History = '0'"),
                                        {{QStringLiteral("SchoolId"), schoolId}});
    QString rname, dirPib;
    if (school.next()) {
        rname = school.value(0).toString();
        dirPib = school.value(1).toString();
    }
    school.finish();
    const QString sentence = students_
        ? QStringLiteral("Керівництво %1 просить виготовити %2 студентських квитків для студентів названого навчального закладу.")
        : QStringLiteral("Керівництво %1 просить виготовити %2 учнівських квитків для учнів названого навчального закладу.");
    qrmTitle->lines = QStringList{sentence.arg(rname).arg(total)};
    const QString head = QStringLiteral("Керівник ") + QString(22, QLatin1Char('_')) + QStringLiteral("  ") + dirPib;
    qrmDirectory->lines = QStringList{head};
    qrmDirectoryPF->lines = QStringList{head};
    qrmRespon->lines = QStringList{QStringLiteral("Відповідальний ") + respon + QStringLiteral("  ") + phone};

    schoolId_ = schoolId;
    packOut_ = packOut;
    resetRun();
    report.topMargin = topMarginMm;
}

namespace {

template <class Form>
void RunConfirmation(int schoolId, int packOut) {
    QString respon, phone;
    double margin = 0;
    {
        TfrmPreReport dialog;
        if (dialog.exec() != QDialog::Accepted) return;
        respon = dialog.txtRespon->text();
        phone = dialog.txtPhone->text();
        margin = dialog.topMarginMm();
    }
    Form form;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        form.Setup(schoolId, packOut, respon, phone, margin);
    } catch (const KvError& e) {
        QApplication::restoreOverrideCursor();
        kv::sys::showError(nullptr, e.message());
        return;
    }
    QApplication::restoreOverrideCursor();
    PreviewReport(form.report);
}

} // namespace

void ShowStudentCardsConfirmation(int schoolId, int packOut) { RunConfirmation<TqrfConfmStud>(schoolId, packOut); }
void ShowPupilCardsConfirmation(int schoolId, int packOut) { RunConfirmation<TqrfConfmUchn>(schoolId, packOut); }

} // namespace kv::reports
