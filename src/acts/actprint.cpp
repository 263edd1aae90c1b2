/*
 * Prints an act in two stages: a dialog collects the post, person and institution of both parties,
 * then a report is filled and previewed. ShowActPreReport prefills the dialog, stores the parties
 * if they were edited, and passes the fields as they stand to PrintAct, which can also be called
 * on its own. The TfrmActReport constructor builds the fixed layout and keeps pointers to the
 * items that vary; Fill writes through them and loads the document rows, so it must run before the
 * preview.
 */
#include "acts/actprint.h"

#include "core/dmudata.h"
#include "platform/system/error.h"
#include "reports/prereport.h"

#include <QApplication>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::acts {

namespace {

// The editors come back through the reference parameters, so one builder serves both parties. The
// tab itself has no parent until addTab takes ownership of it.
QWidget* partyTab(const QString& caption, QLineEdit*& post, QLineEdit*& pib, QPlainTextEdit*& name) {
    auto* tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    auto* g = new QGroupBox(caption, tab);
    auto* gv = new QVBoxLayout(g);
    auto* head = new QGroupBox(QStringLiteral(" Керівник "), g);
    auto* f = new QFormLayout(head);
    post = new QLineEdit(head);
    pib = new QLineEdit(head);
    f->addRow(QStringLiteral("Посада:"), post);
    f->addRow(QStringLiteral("ПІБ:"), pib);
    gv->addWidget(head);
    auto* n = new QGroupBox(QStringLiteral(" Назва заклада "), g);
    auto* nv = new QVBoxLayout(n);
    name = new QPlainTextEdit(n);
    nv->addWidget(name);
    gv->addWidget(n);
    v->addWidget(g);
    return tab;
}

// Five lines for a title memo: post and institution together, a blank, a 30-character signature
// line, a blank, then the person's name.
QStringList partyBlock(const ActRecord& r) {
    return {r.Post + QLatin1Char(' ') + r.RName, QString(), QString(30, QLatin1Char('_')), QString(), r.Pib};
}

QFont actFont(bool bold = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(10);
    f.setBold(bold);
    return f;
}

} // namespace

TfrmActPreReport::TfrmActPreReport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmActPreReport"));
    setWindowTitle(QStringLiteral("Ввод початкової інформації"));
    resize(317, 309);
    auto* v = new QVBoxLayout(this);
    pgcReportInfo = new QTabWidget(this);
    tbsInfoTo = partyTab(QStringLiteral(" Дані заклада, якому повертають документи "), edtInfoToDirPost, edtInfoToDirPib, memInfoToRName);
    tbsInfoFrom =
        partyTab(QStringLiteral(" Дані заклада, від якого повертаються документи "), edtInfoFromDirPost, edtInfoFromDirPib, memInfoFromRName);
    pgcReportInfo->addTab(tbsInfoTo, QStringLiteral("Кому"));
    pgcReportInfo->addTab(tbsInfoFrom, QStringLiteral("Від кого"));
    v->addWidget(pgcReportInfo);
    auto* h = new QHBoxLayout;
    h->addStretch();
    bbtnOk = new QPushButton(QStringLiteral("OK"), this);
    bbtnOk->setDefault(true);
    bbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    h->addWidget(bbtnOk);
    h->addWidget(bbtnCancel);
    v->addLayout(h);
    connect(bbtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for typing but not for setText, so filling these fields from code does not
    // count as a change.
    for (QLineEdit* e : {edtInfoToDirPost, edtInfoToDirPib, edtInfoFromDirPost, edtInfoFromDirPib})
        connect(e, &QLineEdit::textEdited, this, [this] { Changed = true; });
    // textChanged also fires on setPlainText, so filling the memos from code does set the flag,
    // unlike the line edits above.
    for (QPlainTextEdit* m : {memInfoToRName, memInfoFromRName})
        connect(m, &QPlainTextEdit::textChanged, this, [this] { Changed = true; });
}

// Fills the fields but does not open the dialog; exec does that. With canEdit false the values are
// locked, yet OK still leads to printing.
void TfrmActPreReport::Show(const ActRecord& to, const ActRecord& from, bool canEdit) {
    edtInfoFromDirPost->setText(from.Post);
    edtInfoFromDirPib->setText(from.Pib);
    memInfoFromRName->setPlainText(from.RName);
    edtInfoToDirPost->setText(to.Post);
    edtInfoToDirPib->setText(to.Pib);
    memInfoToRName->setPlainText(to.RName);
    for (QWidget* w : std::initializer_list<QWidget*>{edtInfoToDirPost, edtInfoToDirPib, edtInfoFromDirPost, edtInfoFromDirPib,
                                                      memInfoToRName, memInfoFromRName})
        w->setEnabled(canEdit);
    pgcReportInfo->setCurrentWidget(tbsInfoFrom);
    // Must come after the filling: setPlainText may have set the flag, and ShowActPreReport would
    // then store values nobody edited.
    Changed = false;
}

// The braces fill ActRecord by position (post, person, institution), so this order has to match
// the struct's declaration, here and in InfoFrom.
ActRecord TfrmActPreReport::InfoTo() const {
    return {edtInfoToDirPost->text().trimmed(), edtInfoToDirPib->text().trimmed(), memInfoToRName->toPlainText().trimmed()};
}

ActRecord TfrmActPreReport::InfoFrom() const {
    return {edtInfoFromDirPost->text().trimmed(), edtInfoFromDirPib->text().trimmed(), memInfoFromRName->toPlainText().trimmed()};
}

// The column names are a contract with Fill, which appends its values in this same order, and with
// the detail band, which refers to them by name.
TfrmActReport::TfrmActReport()
    : qrReturns({QStringLiteral("PibStr"), QStringLiteral("Short_name"), QStringLiteral("Seria_Num"), QStringLiteral("Reason"),
                 QStringLiteral("ActType")}) {
    using namespace kv::report;
    qrActs.title = QStringLiteral("Акт");
    qrActs.pageSize = QPageSize(QPageSize::A4);
    qrActs.orientation = QPageLayout::Portrait;
    qrActs.leftMargin = qrActs.topMargin = qrActs.rightMargin = qrActs.bottomMargin = 10;
    qrActs.printIfEmpty = true;
    qrActs.font = actFont();
    qrActs.setDataSource(&qrReturns);
    // Taken after the paper, orientation and margins are set, because the right-hand items, the
    // last column and the signature halves are measured from it.
    const double w = qrActs.bandWidthMm();

    Band& title = qrActs.band(BandKind::Title);
    title.addLabel(QStringLiteral("ЗАТВЕРДЖУЮ"), 0, 0, 80);
    auto& right = title.addLabel(QStringLiteral("ЗАТВЕРДЖУЮ"), w - 80, 0, 80);
    right.alignment = Qt::AlignRight | Qt::AlignTop;
    qrmTitleTo = &title.addMemo(0, 6, 85);
    qrmTitleFrom = &title.addMemo(w - 85, 6, 85);
    qrmTitleFrom->alignment = Qt::AlignRight | Qt::AlignTop;
    qrlActType = &title.addLabel(QStringLiteral("АКТ  №"), 0, 50, w);
    qrlActType->alignment = Qt::AlignHCenter | Qt::AlignTop;
    qrlActType->font = actFont(true);
    qrlDate = &title.addLabel(QString(), 0, 56, w);
    qrlDate->alignment = Qt::AlignHCenter | Qt::AlignTop;
    auto& about = title.addLabel(QStringLiteral("про повернення на знищення не виданих документів про освіту"), 0, 62, w);
    about.alignment = Qt::AlignHCenter | Qt::AlignTop;
    qrmBody = &title.addMemo(0, 70, w);

    // Six edges bound five columns: column i runs from col[i] to col[i + 1]. The second starts at
    // 12 and is 72 - 12 = 60 wide; the last takes what remains up to w.
    const double col[] = {0, 12, 72, 112, 147, w};
    const QStringList heads = {QStringLiteral("№ п/п"), QStringLiteral(" ПІБ"), QStringLiteral("Тип документа"),
                               QStringLiteral("Серія, № документа"), QStringLiteral(" Причина повернення")};
    Band& header = qrActs.band(BandKind::ColumnHeader);
    Band& detail = qrActs.band(BandKind::Detail);
    const QStringList fields = {QString(), QStringLiteral("PibStr"), QStringLiteral("Short_name"), QStringLiteral("Seria_Num"),
                                QStringLiteral("Reason")};
    for (int i = 0; i < 5; ++i) {
        auto& h = header.addLabel(heads[i], col[i], 0, col[i + 1] - col[i]);
        h.frame = Frame::all();
        h.growWithBand = true;
        h.font = actFont(true);
        // Column 0 has no field behind it, hence the empty first entry in fields; its number comes
        // from the report itself.
        TextItem& d = i == 0 ? detail.addSystem(SystemData::RecordNumber, QString(), col[0], 0, col[1] - col[0])
                             : detail.addField(fields[i], col[i], 0, col[i + 1] - col[i]);
        d.frame = Frame::all();
        d.growWithBand = true;
    }
    Band& summaryBand = qrActs.band(BandKind::Summary);
    MemoItem& summary = summaryBand.addMemo(0, 4, w);
    summary.lines = {QStringLiteral("Складено в трьох примірниках:"), QStringLiteral("1-й примірник - "), QStringLiteral("2-й примірник - "),
                     QStringLiteral("3-й примірник - ")};
    // Each side: its heading, a short and a long signature line, "(ПІБ)" under the long one.
    const double half = w / 2;
    // The left half covers 0 to half - 10 and the right one half + 10 to w, a gap of 20. The long
    // line starts 32 in and is half - 42 wide, so it ends where its heading does: 32 + half - 42 =
    // half - 10.
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? 0 : half + 10;
        auto& who = summaryBand.addLabel(side == 0 ? QStringLiteral("(від ВИКОНАВЦЯ)") : QStringLiteral("(від ЗАМОВНИКА)"), x, 28,
                                         half - 10);
        if (side == 1) who.alignment = Qt::AlignRight | Qt::AlignTop;
        summaryBand.addLabel(QString(15, QLatin1Char('_')), x, 40, 30);
        summaryBand.addLabel(QString(25, QLatin1Char('_')), x + 32, 40, half - 42);
        auto& pib = summaryBand.addLabel(QStringLiteral("(ПІБ)"), x + 32, 45, half - 42);
        pib.alignment = Qt::AlignHCenter | Qt::AlignTop;
    }
    title.height = 112;
}

// Clears the old rows first, so the object can be filled again. Both joins are inner: a document
// is listed when its type is found in Okr and its act in RetOrder.
void TfrmActReport::Fill(kv::db::Database& db, const QString& actId, const ActRecord& sender, const ActRecord& addressee) {
    qrReturns.clear();
    QSqlQuery q = db.exec(QStringLiteral("select r.*, o.Short_name, a.Okr as ActOkr from Returns r "
                                         "join Okr o on o.Okr_id=r.Pers_doc_type join RetOrder a on a.Request_ID=r.Request_ID "
                                         "where r.Request_ID=:RequestID order by o.Short_name collate CP1251, r.Pib collate CP1251"),
                          {{QStringLiteral("RequestID"), actId}});
    // The heading takes its act type from the first row. With no rows it stays empty, and the act
    // is still printed, with a count of 0, because printIfEmpty is set.
    QString firstType;
    bool first = true;
    while (q.next()) {
        const QString type = ActTypeText(q.value(QStringLiteral("ActOkr")).isNull() ? kNoActType : q.value(QStringLiteral("ActOkr")).toInt());
        if (first) firstType = type;
        first = false;
        // Series and number are joined by a space: "AB" and "123456" are shown as "AB 123456".
        qrReturns.appendRow({PibForDisplay(q.value(QStringLiteral("Pib")).toString()), q.value(QStringLiteral("Short_name")),
                             q.value(QStringLiteral("Pers_doc_seria")).toString() + QLatin1Char(' ') +
                                 q.value(QStringLiteral("Pers_doc_num")).toString(),
                             q.value(QStringLiteral("Reason")), type});
    }
    qrmTitleTo->lines = partyBlock(addressee);
    qrmTitleFrom->lines = partyBlock(sender);
    qrlActType->text = QStringLiteral("АКТ ") + firstType + QStringLiteral(" №");
    // This is the day of printing, not the act's Created, so a later reprint carries a later date.
    qrlDate->text = QStringLiteral("від ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    const QString line70(70, QLatin1Char('_'));
    // The count is read after the loop has loaded the rows, so the number in the text agrees with
    // the table below it.
    qrmBody->lines = {QStringLiteral("     Ми, представники ЗАМОВНИКА  "),
                      line70 + QStringLiteral("  з одного боку, "),
                      QStringLiteral("та представник ВИКОНАВЦЯ %1 ").arg(addressee.RName),
                      QString(),
                      line70 + QStringLiteral("  з іншого боку "),
                      QStringLiteral("склали цей акт про те, що ЗАМОВНИКОМ повернено, а ВИКОНАВЦЕМ прийнято на знищення "),
                      QStringLiteral("документи про освіту в кількості %1шт. відповідно до наведеного нижче списку.").arg(qrReturns.rowCount())};
}

void PrintAct(const QString& actId, const ActRecord& sender, const ActRecord& addressee) {
    auto& dm = kv::core::RequireDataModule();
    TfrmActReport form;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so the one set above needs exactly one restore on either path.
    // The catch covers a failing query and passes the exception on; the normal path restores
    // before the preview opens.
    try {
        form.Fill(dm.dbKVELOR, actId, sender, addressee);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    kv::reports::PreviewReport(form.qrActs);
}

void ShowActPreReport(QWidget* parent, const QString& actId, bool canEdit) {
    auto& dm = kv::core::RequireDataModule();
    TfrmActPreReport dialog(parent);
    dialog.ActId = actId.left(12);
    ActRecord from, stored, to;
    GetSchoolHead(dm.dbKVELOR, actId, from);
    ReadInfoTo(stored);
    ApplyDefaultAddressee(stored, to);
    dialog.Show(to, from, canEdit);
    if (dialog.exec() != QDialog::Accepted) return;
    // Editing either party stores both, and accepting an untouched dialog writes nothing. Printing
    // takes the values from the fields in both cases.
    if (dialog.Changed) {
        WriteInfoFrom(dialog.InfoFrom());
        WriteInfoTo(dialog.InfoTo());
    }
    PrintAct(actId, dialog.InfoFrom(), dialog.InfoTo());
}

} // namespace kv::acts
