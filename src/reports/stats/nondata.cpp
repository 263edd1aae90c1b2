/*
 * Lets the user choose fields and lists the questionnaires in which at least one of them is
 * missing. The dialog and the report share no object: the check boxes write the global
 * NonDataFields, and refresh reads it when the report is about to be rendered. refresh then
 * queries through queryNonData, whose WHERE clause comes from nonDataCondition, and loads the rows
 * into the report's source. RequestId, database and messageParent must therefore be set before the
 * preview starts.
 */
#include "reports/stats/nondata.h"

#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/util.h"
#include "platform/report/preview_dialog.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "reports/stats/reportfont.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace kv::reports::stats {

using namespace kv::report;
using kv::core::NonDataFields;

// Any one missing field is enough, so the parts are joined by OR. With no flag set, the field test
// drops out and every questionnaire that is not cancelled qualifies. Photo and tax number for one
// request give: ((A.Photo is null OR A.Ipn is null) AND A.Oper<>'2') AND A.Request_ID=:Request_ID.
QString nonDataCondition(std::uint8_t flags, const QString& requestId) {
    QString c;
    auto add = [&](const char* part) {
        if (!c.isEmpty()) c += QStringLiteral(" OR ");
        c += QLatin1String(part);
    };
    if (flags & kv::core::ndPhoto) add("A.Photo is null");
    if (flags & kv::core::ndIpn) add("A.Ipn is null");
    if (flags & kv::core::ndPersDoc) add("A.Pers_doc_seria is null OR A.Pers_doc_num is null");
    // AND binds tighter than OR, so without the parentheses the Oper test, and the join conditions
    // queryNonData appends, would apply to the last alternative alone.
    c = c.isEmpty() ? QStringLiteral("A.Oper<>'2'") : QStringLiteral("(") + c + QStringLiteral(") AND A.Oper<>'2'");
    if (!requestId.isEmpty()) c = QStringLiteral("(") + c + QStringLiteral(") AND A.Request_ID=:Request_ID");
    return c;
}

std::vector<NonDataRow> queryNonData(kv::db::Database& db, std::uint8_t flags, const QString& requestId) {
    // Each questionnaire with the request row of its own change block.
    const QString sql = QStringLiteral("SELECT A.Request_ID, A.Update_ID, A.Update_Time, A.Pib, A.Photo IS NOT NULL, "
                                       "A.Ipn, A.Pers_doc_seria, A.Pers_doc_num, R.Group_Name "
                                       "FROM Anketa A, Request R WHERE ") +
                        nonDataCondition(flags, requestId) +
                        QStringLiteral(" AND R.Request_ID=A.Request_ID AND R.Update_ID=A.Update_ID "
                                       "AND R.Update_Time=A.Update_Time AND A.Oper<>'2' AND A.History='0' "
                                       "ORDER BY A.Pib COLLATE CP1251");
    kv::db::Params params;
    // Bound under the same test by which nonDataCondition adds the placeholder; the two must
    // change together.
    if (!requestId.isEmpty()) params.append({QStringLiteral("Request_ID"), requestId});
    QSqlQuery q = db.exec(sql, params);
    std::vector<NonDataRow> out;
    while (q.next()) {
        NonDataRow r;
        r.requestId = q.value(0).toString();
        r.updateId = q.value(1).toInt();
        r.updateTime = q.value(2).toString();
        r.name = kv::core::PibToText(q.value(3).toString());
        // The query returns whether a photo exists, not the picture itself, which keeps the list
        // light to fetch.
        r.photo = q.value(4).toBool();
        r.ipn = !q.value(5).toString().isEmpty();
        // The document counts as present when both series and number have text. A null value reads
        // as an empty string, so null and empty give the same result.
        r.pasport = !q.value(6).toString().isEmpty() && !q.value(7).toString().isEmpty();
        r.groupName = q.value(8).toString();
        out.push_back(std::move(r));
    }
    return out;
}

TfrmNonData::TfrmNonData(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmNonData"));
    setWindowTitle(QStringLiteral("Перелік даних"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Вкажіть незаповнені поля"), this));
    auto box = [&](const char* name, const QString& text, std::uint8_t flag) {
        auto* b = new QCheckBox(text, this);
        b->setObjectName(QLatin1String(name));
        // Set before the connection is made, so showing the stored state does not count as a
        // click.
        b->setChecked(NonDataFields & flag);
        // Writes the global at once, so closing the dialog with Cancel does not undo the clicks.
        // The flag is captured by value because the handler outlives this call.
        connect(b, &QCheckBox::toggled, this, [flag](bool on) {
            if (on) NonDataFields |= flag;
            else NonDataFields &= std::uint8_t(~flag);
        });
        v->addWidget(b);
        return b;
    };
    chbPhoto = box("chbPhoto", QStringLiteral(" Фото"), kv::core::ndPhoto);
    chbICode = box("chbICode", QStringLiteral(" Ідентифікаційний код"), kv::core::ndIpn);
    chbPasport = box("chbPasport", QStringLiteral(" Документ"), kv::core::ndPersDoc);
    buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    buttonCancel = new QPushButton(QStringLiteral("Відміна"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(buttonOk);
    h->addWidget(buttonCancel);
    v->addLayout(h);
    // Comes last, because the size hint depends on the widgets already in the layout.
    setFixedSize(sizeHint());
}

namespace {
// Indexed by a bool: false is 0 and gives the minus, true is 1 and gives the plus.
const QString kMark[] = {QStringLiteral("-"), QStringLiteral("+")};

// Columns: name, photo, tax number, document, group.
constexpr double kLeft[] = {0, 70, 88, 126, 148, 190};
} // namespace

// Prepares the layout and runs no query. The source's field order is the one refresh follows when
// it appends a row.
TfrmNonDataRpt::TfrmNonDataRpt()
    : source_({QStringLiteral("Name"), QStringLiteral("lPhoto"), QStringLiteral("lIpn"), QStringLiteral("lPasport"),
               QStringLiteral("Group_Name")}) {
    Report& r = qrNonData;
    r.title = QStringLiteral("Анкети з незаповненими полями");
    r.font = arialFont(10);
    r.printIfEmpty = true;
    r.setDataSource(&source_);
    const double w = r.bandWidthMm();

    Band& title = r.band(BandKind::Title);
    TextItem& t = title.addLabel(QStringLiteral("Анкети з незаповненими полями"), 0, 0, w, 0);
    t.font = arialFont(14, true);
    t.alignment = Qt::AlignHCenter;
    title.height = 12;

    Band& head = r.band(BandKind::ColumnHeader);
    const QString caps[] = {QStringLiteral("Прізвище, ім'я, по-батькові"), QStringLiteral("Фото"),
                            QStringLiteral("Ідентифікаційний код"), QStringLiteral("Документ"), QStringLiteral("Група")};
    // Six edges bound five columns, so a width is the distance to the next edge: the photo column
    // takes 88 - 70 = 18 mm. The three mark columns are centred, name and group are not.
    for (int i = 0; i < 5; ++i) {
        TextItem& c = head.addLabel(caps[i], kLeft[i], 0, kLeft[i + 1] - kLeft[i], 0);
        c.font = arialFont(9, true);
        if (i > 0 && i < 4) c.alignment = Qt::AlignHCenter;
    }
    head.addLine(0, 6, w, 6);
    head.height = 7;

    Band& detail = r.band(BandKind::Detail);
    const QString fields[] = {QStringLiteral("Name"), QStringLiteral("lPhoto"), QStringLiteral("lIpn"),
                              QStringLiteral("lPasport"), QStringLiteral("Group_Name")};
    for (int i = 0; i < 5; ++i) {
        TextItem& f = detail.addField(fields[i], kLeft[i], 0.5, kLeft[i + 1] - kLeft[i], 0);
        f.font = arialFont(9);
        if (i > 0 && i < 4) f.alignment = Qt::AlignHCenter;
    }
    detail.height = 5;

    Band& footer = r.band(BandKind::PageFooter);
    footer.height = 8;
    footer.addSystem(SystemData::PageNumber, kPageNumberEn, w - 40, 2, 40).alignment = Qt::AlignRight;

    // Querying here rather than in the constructor lets the caller set the public members first.
    // The handler holds this, one reason the class must not be copied.
    r.beforePrint = [this](Report&) { refresh(); };
}

void TfrmNonDataRpt::refresh() {
    // Rendering again would otherwise append the same rows a second time. A failing query leaves
    // the table empty, as its result is complete before the first row is added.
    source_.clear();
    try {
        // The data module is asked for just when no database was set.
        kv::db::Database& db = database ? *database : kv::core::RequireDataModule().dbKVELOR;
        for (const NonDataRow& row : queryNonData(db, NonDataFields, RequestId))
            source_.appendRow({row.name, kMark[row.photo], kMark[row.ipn], kMark[row.pasport], row.groupName});
    } catch (const kv::KvError& e) {
        kv::sys::showMessage(messageParent, kv::sys::MsgKind::Plain, e.message());
    }
}

bool ShowNonDataOptions(QWidget* parent) {
    TfrmNonData dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

void ShowNonDataReport(QWidget* parent, const QString& requestId) {
    TfrmNonDataRpt rpt;
    rpt.RequestId = requestId;
    rpt.messageParent = parent;
    showPreview(rpt.qrNonData, parent);
}

// Cancel skips the report, but the changed flags remain for the next time the dialog opens.
void RunNonData(QWidget* parent, const QString& requestId) {
    if (ShowNonDataOptions(parent)) ShowNonDataReport(parent, requestId);
}

} // namespace kv::reports::stats
