/*
 * Shows a received package for inspection and merges it when the user agrees. ShowPackage drives
 * one session: Prepare opens the package and fills the window, exec() waits for the user, Release
 * closes the package and empties the work folder. Browsing is a cascade in which schoolChanged
 * reloads the requests, requestChanged the anketas, and anketaChanged the details and photo. The
 * loaded records sit in g_rows, where an index equals a grid row, and following_ is off while
 * grids are refilled so that the cascade does not start from half-filled data.
 */
#include "exchange/frmImportPack.h"

#include "core/dmudata.h"
#include "core/startup.h"
#include "core/packagereceipt.h"
#include "core/util.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/nodes/noderekv.h"
#include "platform/db/table.h"
#include "platform/db/values.h"
#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/photos/photos.h"
#include "requests/requeststatus.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::exchange {

TfmImportPack* fmImportPack = nullptr;

namespace {

QPlainTextEdit* memo() {
    auto* m = new QPlainTextEdit;
    m->setReadOnly(true);
    return m;
}

// Makes a read-only grid with single-row selection. Sorting must stay off, because the handlers
// use the current row directly as an index into g_rows.
QTableWidget* grid(const QStringList& headers) {
    auto* g = new QTableWidget(0, headers.size());
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// The layout makes the box the parent of inner, so the caller only has to place the box.
QWidget* boxed(const QString& title, QWidget* inner) {
    auto* box = new QGroupBox(title);
    auto* l = new QVBoxLayout(box);
    l->addWidget(inner);
    return box;
}

// Reads all rows of a query into memory, converting each column through the definition of the
// given table. The table must therefore be the one the query selects from; columns its definition
// does not know keep their raw value.
QList<QSqlRecord> records(kv::db::Database& db, const QString& table, const QString& sql, const kv::db::Params& p = {}) {
    QList<QSqlRecord> out;
    const auto& def = db.tableDef(table);
    QSqlQuery q = db.exec(sql, p);
    while (q.next()) {
        QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            if (const auto* f = def.field(r.fieldName(i))) r.setValue(i, kv::db::fromStored(*f, r.value(i)));
        out << r;
    }
    return out;
}

void fill(QTableWidget* g, const QList<QStringList>& rows) {
    // Dropping to zero rows first removes the old items and leaves no current cell, so callers
    // must read the current row before calling this and select a row afterwards.
    g->setRowCount(0);
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) g->setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

// The institution's requisites as the institution lists show them.
QStringList schoolLines(const QSqlRecord& s) {
    QStringList out;
    const auto v = [&](const char* f) { return s.value(QString::fromLatin1(f)).toString(); };
    // Null and empty text both count as absent, so neither produces a line.
    const auto has = [&](const char* f) { return !s.value(QString::fromLatin1(f)).isNull() && !v(f).isEmpty(); };
    // Turns a code into its dictionary name. No lookup, an empty code, no matching row and a
    // KvError all give an empty string, and the callers then leave the line out.
    const auto dict = [](const QString& table, const QString& key, const QString& code, const QString& col) -> QString {
        auto* lookup = kv::core::GetDictLookup();
        if (!lookup || code.isEmpty()) return {};
        try {
            const auto found = lookup->firstValue(table, {key}, {code}, col);
            return found ? found->toString() : QString();
        } catch (const KvError&) {
            return {};
        }
    };
    if (has("Local_name")) out << QStringLiteral("Коротка назва: ") + v("Local_name");
    if (has("Nname")) out << QStringLiteral("Назва у називному відмінку: ") + v("Nname") << QString();
    if (has("Rname")) out << QStringLiteral("Назва у родовому відмінку: ") + v("Rname") << QString();
    if (has("Zname")) out << QStringLiteral("Назва у знахідному відмінку: ") + v("Zname") << QString();
    if (has("Type")) {
        QString name;
        // Unlike the dictionary names below, a type whose name cannot be found still gets its
        // line, with nothing after the label.
        try {
            name = kv::core::NZTypName(v("Type"));
        } catch (const KvError&) {
        }
        out << QStringLiteral("Тип закладу: ") + name;
    }
    if (has("Rectorat")) out << QStringLiteral("Тип керівного органу: ") + v("Rectorat");
    if (has("Dir_post")) out << v("Dir_post") + QStringLiteral(": ") + v("Dir_pib");
    if (const QString n = dict("Region", "REGION_ID", v("Region_id"), "REGION_NAME"); !n.isEmpty()) out << QStringLiteral("Регіон: ") + n;
    if (const QString n = dict("District", "DISTRICT_ID", v("District_id"), "DISTRICT_NAME"); !n.isEmpty()) out << QStringLiteral("Район: ") + n;
    if (const QString n = dict("Ministry", "MINISTRY_ID", v("Ministry_id"), "MINISTRY_NAME"); !n.isEmpty())
        out << QStringLiteral("Міністерство: ") + n;
    if (has("Www")) out << QStringLiteral("Веб-сторінка: ") + v("Www");
    // Contacts are listed only under a named person. With phone 1 and fax 2 but no e-mail the
    // second line reads "   (тел. - 1, факс - 2)"; with none of the three the brackets are
    // omitted.
    if (has("Resp_pib")) {
        out << QStringLiteral("Відповідальний: ") + v("Resp_pib");
        QStringList parts;
        if (has("Resp_phone")) parts << QStringLiteral("тел. - ") + v("Resp_phone");
        if (has("Resp_fax")) parts << QStringLiteral("факс - ") + v("Resp_fax");
        if (has("Resp_email")) parts << QStringLiteral("e-mail - ") + v("Resp_email");
        if (!parts.isEmpty()) out << QStringLiteral("   (") + parts.join(QStringLiteral(", ")) + ')';
    }
    if (has("Address")) out << QString() << QStringLiteral("Адреса:") << v("Address");
    return out;
}

} // namespace

// Records behind the three grids: all listed schools of the package, the requests for the current
// school, and the anketas of the current request. Each list is in the order of its grid, so the
// two must be refilled together.
struct ImportPackRows {
    QList<QSqlRecord> schools, requests, anketas;
};
// Shared by every TfmImportPack object, so only one may have a package open at a time;
// ImportPackWindow keeps to a single instance.
static ImportPackRows g_rows;

TfmImportPack::TfmImportPack(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmImportPack"));
    setWindowTitle(kCaption);
    build();
    // Factory for the object that asks the user questions during signing and merging. authorise,
    // accept and CheckAllSigns each make a new one that lasts for that single call.
    makeUi = [](QWidget* w) { return std::make_unique<WidgetMergeUi>(w); };
}

TfmImportPack::~TfmImportPack() {
    // Clearing the global lets ImportPackWindow create a new window instead of returning a
    // destroyed one.
    if (fmImportPack == this) fmImportPack = nullptr;
}

void TfmImportPack::build() {
    auto* root = new QVBoxLayout(this);
    pages = new QTabWidget;
    root->addWidget(pages);

    auto* nodePage = new QWidget;
    auto* np = new QVBoxLayout(nodePage);
    auto* statusRow = new QHBoxLayout;
    lblNodeStatus = new QLabel;
    lblNodeStatus->setObjectName(QStringLiteral("lblNodeStatus"));
    statusRow->addWidget(lblNodeStatus, 1);
    pnlAutorize = new QWidget;
    auto* pa = new QHBoxLayout(pnlAutorize);
    pa->setContentsMargins(4, 0, 4, 0);
    btnAutorize = new QPushButton(QStringLiteral("Авторизувати вузол"));
    pa->addWidget(btnAutorize);
    statusRow->addWidget(pnlAutorize);
    np->addLayout(statusRow);
    memNodeProps = memo();
    memMainAgent = memo();
    memSentAgent = memo();
    np->addWidget(boxed(QStringLiteral("Реквізити вузла"), memNodeProps));
    auto* agents = new QHBoxLayout;
    agents->addWidget(boxed(QStringLiteral("Головний оператор вузла"), memMainAgent));
    agents->addWidget(boxed(QStringLiteral("Хто відіслав пакет"), memSentAgent));
    np->addLayout(agents);
    auto* packRow = new QHBoxLayout;
    lblPackNumber = new QLabel;
    lblPackTime = new QLabel;
    packRow->addWidget(lblPackNumber);
    packRow->addWidget(lblPackTime, 1);
    np->addLayout(packRow);
    pages->addTab(nodePage, QStringLiteral("Вузол, від якого прийшов пакет"));

    auto* dataPage = new QWidget;
    auto* dp = new QGridLayout(dataPage);
    rxdbgZaklad = grid({QStringLiteral("Назва закладу")});
    memZakladProps = memo();
    lblZaklad = new QLabel;
    rxdbgRequest = grid({QStringLiteral("Операція"), QStringLiteral("Заявка")});
    memRequestProps = memo();
    lblRequest = new QLabel;
    rxdbgAnketa = grid({QStringLiteral("Операція"), QStringLiteral("Прізвище, ім'я та по-батькові"), QStringLiteral("Примітки")});
    memAnketaProps = memo();
    lblAnketa = new QLabel;
    gbPhoto = new QGroupBox(QStringLiteral("Фотографія"));
    auto* ph = new QVBoxLayout(gbPhoto);
    imgPhoto = new QLabel;
    imgPhoto->setFixedSize(120, 160);
    // The picture is stretched to the full 120 by 160 label, whatever its own proportions are.
    imgPhoto->setScaledContents(true);
    // QLabel has no double-click signal, so eventFilter watches its events to open the photo.
    imgPhoto->installEventFilter(this);
    ph->addWidget(imgPhoto);
    dp->addWidget(lblZaklad, 0, 0);
    dp->addWidget(rxdbgZaklad, 1, 0);
    dp->addWidget(memZakladProps, 1, 1);
    dp->addWidget(lblRequest, 2, 0);
    dp->addWidget(rxdbgRequest, 3, 0);
    dp->addWidget(memRequestProps, 3, 1);
    dp->addWidget(lblAnketa, 4, 0);
    dp->addWidget(rxdbgAnketa, 5, 0);
    auto* anketaSide = new QHBoxLayout;
    anketaSide->addWidget(memAnketaProps, 1);
    anketaSide->addWidget(gbPhoto);
    dp->addLayout(anketaSide, 5, 1);
    auto* totals = new QHBoxLayout;
    totals->addWidget(new QLabel(QStringLiteral("Анкет :")));
    labelAnketaTotal = new QLabel;
    totals->addWidget(labelAnketaTotal);
    totals->addWidget(new QLabel(QStringLiteral("Заявок :")));
    labelRequestTotal = new QLabel;
    totals->addWidget(labelRequestTotal);
    totals->addStretch();
    dp->addLayout(totals, 6, 0, 1, 2);
    pages->addTab(dataPage, QStringLiteral("Дані, що знаходяться у пакеті"));

    auto* buttons = new QHBoxLayout;
    checkUncheckSign = new QCheckBox(QStringLiteral(" Не перевіряти підписи"));
    buttons->addWidget(checkUncheckSign);
    buttons->addStretch();
    bbtnOk = new QPushButton(QStringLiteral("Прийняти пакет"));
    btCancel = new QPushButton(QStringLiteral("Відмовитися"));
    buttons->addWidget(bbtnOk);
    buttons->addWidget(btCancel);
    root->addLayout(buttons);

    connect(btnAutorize, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { authorise(); }); });
    connect(bbtnOk, &QPushButton::clicked, this, &TfmImportPack::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // currentCellChanged also fires when code clears a grid or selects a row. The following_ test
    // in these three handlers lets the cascade through only when the change should be followed.
    connect(rxdbgZaklad, &QTableWidget::currentCellChanged, this, [this] {
        if (following_) schoolChanged();
    });
    connect(rxdbgRequest, &QTableWidget::currentCellChanged, this, [this] {
        if (following_) requestChanged();
    });
    connect(rxdbgAnketa, &QTableWidget::currentCellChanged, this, [this] {
        if (following_) anketaChanged();
    });
    resize(900, 640);
}

// Opens the package in the import work folder and fills both pages. It may throw halfway with
// pack_ already set; ShowPackage then cleans up through Release, and another caller would have to
// do the same.
void TfmImportPack::Prepare() {
    // The previous package has to go first: make_unique below builds the new object before the
    // assignment destroys the old one, and both would use the same work folder.
    closePackage();
    ImportDone = false;
    checkUncheckSign->setChecked(false);
    pages->setCurrentIndex(0);
    pack_ = std::make_unique<ReceivedPackage>(kv::core::RequireDataModule(), kv::core::ImportWorkDir);
    NodeOut = pack_->NodeOut;
    PackNum = pack_->PackNum;
    SendAgent = pack_->SendAgent;
    CreatedText = pack_->CreatedText;
    MainAgentId = pack_->MainAgentId;
    lblPackNumber->setText(QStringLiteral("Номер пакету: ") + QString::number(PackNum));
    lblPackTime->setText(QStringLiteral("Час створення: ") + CreatedText);

    kv::db::Database& work = pack_->Work();
    memNodeProps->clear();
    memMainAgent->clear();
    memSentAgent->clear();
    // The query may return several rows for the sending node; the first by Sign_id supplies the
    // requisites shown.
    const auto node = records(work, QStringLiteral("pNode"), QStringLiteral("select * from pNode where Node_Id = :n order by Sign_id"),
                              {{QStringLiteral("n"), NodeOut}});
    if (!node.isEmpty()) {
        QStringList lines;
        kv::hierarchy::GetNodeRekv(lines, node.first());
        memNodeProps->setPlainText(lines.join('\n'));
    }
    const kv::db::Table pAgent(work, QStringLiteral("pAgent")), pSign(work, QStringLiteral("pSign"));
    // An empty id or an agent absent from pAgent leaves the memo blank, as it was cleared above.
    const auto agentMemo = [&](QPlainTextEdit* m, const QString& id) {
        if (id.isEmpty()) return;
        const auto row = pAgent.locate({QStringLiteral("AGENT_ID")}, {id});
        if (!row) return;
        QStringList lines;
        kv::hierarchy::GetAgentRekv(lines, *row, pAgent, pSign);
        m->setPlainText(lines.join('\n'));
    };
    agentMemo(memMainAgent, MainAgentId);
    agentMemo(memSentAgent, SendAgent);
    showStatus();

    g_rows.schools = records(work, QStringLiteral("pSchool"), QStringLiteral("select * from pSchool where not school_id is null order by rowid"));
    QList<QStringList> shown;
    for (const QSqlRecord& s : g_rows.schools) shown << QStringList{s.value(QStringLiteral("Nname")).toString()};
    // Filling the grid must not start the cascade, since no school is selected yet.
    following_ = false;
    fill(rxdbgZaklad, shown);
    following_ = true;
    if (!g_rows.schools.isEmpty()) rxdbgZaklad->setCurrentCell(0, 0);
    // With no schools no cell becomes current and the signal never comes, so the direct call is
    // what loads the requests in that case. schoolId_ is then -1 and all requests of the package
    // are listed.
    schoolChanged();
    // Both totals count the whole package, not just the school or request selected in the grids.
    labelAnketaTotal->setText(work.scalar(QStringLiteral("select count(*) from pAnketa")).toString());
    labelRequestTotal->setText(work.scalar(QStringLiteral("select count(*) from pRequest")).toString());
}

void TfmImportPack::showStatus() {
    // Without an open package the state is treated as a new node, which keeps the accept button
    // disabled.
    const SenderStatus status = pack_ ? pack_->Status() : SenderStatus::NewNode;
    const bool isNew = status == SenderStatus::NewNode;
    QString text;
    switch (status) {
    case SenderStatus::NewNode: text = QStringLiteral("Новий вузол! Щоб прийняти дані, необхідно його авторизувати ->"); break;
    case SenderStatus::Authorised: text = QStringLiteral("Вузол щойно авторизовано"); break;
    case SenderStatus::Own: text = QStringLiteral("Цей пакет був створений на нашому вузлі. Його прийняття замінить відповідні дані."); break;
    case SenderStatus::Known: text = QStringLiteral("Пакет надійшов з авторизованого вузла"); break;
    }
    lblNodeStatus->setText(text);
    QPalette pal = lblNodeStatus->palette();
    pal.setColor(QPalette::WindowText, isNew ? Qt::red : Qt::blue);
    lblNodeStatus->setPalette(pal);
    btnAutorize->setVisible(isNew);
    // The 8 pixels are the panel's left and right margins of 4 each: a button 150 wide gives a
    // panel of 158. Width 0 hands the space to the status text once there is nothing to authorise.
    pnlAutorize->setFixedWidth(isNew ? btnAutorize->sizeHint().width() + 8 : 0);
    // This is the gate for merging: accept() tests the button's state again, so a package from a
    // node not yet authorised is not merged.
    bbtnOk->setEnabled(!isNew);
}

void TfmImportPack::authorise() {
    if (!pack_ || !pack_->CanAuthorise()) return;
    auto ui = makeUi(this);
    // The same ui object must serve both calls, as Signer() is asked for the signer picked here.
    // Backing out of the choice leaves the status as it was.
    if (!ui->ChooseSigner(QStringLiteral("Підписати"))) return;
    // Refreshing the status is what enables the accept button, once the package no longer reports
    // a new node.
    if (pack_->Authorise(ui->Signer())) showStatus();
}

void TfmImportPack::accept() {
    // QDialog::accept is virtual and can be called without the button, so the button's state is
    // checked here as well.
    if (!pack_ || !bbtnOk->isEnabled()) return;
    ImportDone = false;
    // The merge may let events run, and a row change during it would start queries on the package
    // being merged.
    following_ = false;
    try {
        auto ui = makeUi(this);
        // The check box is negative, so it is inverted: ticked passes false. ImportDone takes the
        // result and stays false if the merge throws.
        ImportDone = MergePackage(*pack_, *ui, !checkUncheckSign->isChecked());
    } catch (...) {
        kv::sys::showMessage(this, kv::sys::MsgKind::Error, kv::sys::commandErrorText(std::current_exception()));
    }
    following_ = true;
    // The window closes as accepted even after a failed or refused merge, so the dialog result
    // alone does not prove an import; ImportDone does.
    QDialog::accept();
}

bool TfmImportPack::CheckAllSigns() {
    if (!pack_) return false;
    auto ui = makeUi(this);
    // The qualified name is required: inside the class the member of the same name hides the free
    // function.
    return kv::exchange::CheckAllSigns(*pack_, *ui);
}

void TfmImportPack::schoolChanged() {
    const int row = rxdbgZaklad->currentRow();
    if (row >= 0 && row < g_rows.schools.size()) {
        const QSqlRecord& s = g_rows.schools[row];
        memZakladProps->setPlainText(schoolLines(s).join('\n'));
        schoolId_ = s.value(QStringLiteral("School_id")).toInt();
    } else {
        memZakladProps->clear();
        // Any value not above 0 switches off the school condition in OpenPackRequests.
        schoolId_ = -1;
    }
    OpenPackRequests();
    // Rows count from 0 and captions from 1: row 2 of 5 is passed as 3 and 5, and no selection
    // (-1) as 0.
    lblZaklad->setText(kv::core::SchoolCountCaption(row + 1, int(g_rows.schools.size())));
}

void TfmImportPack::OpenPackRequests() {
    // The current request's id has to be read before the list is cleared, so that the same request
    // can be selected again if the new list contains it.
    const int before = rxdbgRequest->currentRow();
    const QString keep = before >= 0 && before < g_rows.requests.size() ? g_rows.requests[before].value(QStringLiteral("Request_id")).toString()
                                                                        : QString();
    g_rows.requests.clear();
    if (pack_) {
        QString sql = QStringLiteral("select distinct r.* from pRequest r where not request_id is null");
        kv::db::Params p;
        if (schoolId_ > 0) {
            sql += QStringLiteral(" and school_id = :s");
            p.append({QStringLiteral("s"), schoolId_});
        }
        sql += QStringLiteral(" order by certificated, faculty_id, okr, request_id, update_id, update_time");
        g_rows.requests = records(pack_->Work(), QStringLiteral("pRequest"), sql, p);
    }
    QList<QStringList> shown;
    // Falls back to the first row when the remembered request is not in the new list, and to -1,
    // meaning no selection, when the list is empty.
    int select = g_rows.requests.isEmpty() ? -1 : 0;
    for (int i = 0; i < g_rows.requests.size(); ++i) {
        const QSqlRecord& r = g_rows.requests[i];
        const int oper = r.value(QStringLiteral("Oper")).toInt(), update = r.value(QStringLiteral("Update_id")).toInt();
        shown << QStringList{kv::core::OperCaptionNo(oper, update), kv::requests::GetRequestCaption(r, false)};
        if (!keep.isEmpty() && r.value(QStringLiteral("Request_id")).toString() == keep && select == 0) select = i;
    }
    // fill and setCurrentCell would each signal a change; with those muted, the single
    // requestChanged call below loads the details once, and also runs when the list is empty.
    following_ = false;
    fill(rxdbgRequest, shown);
    if (select >= 0) rxdbgRequest->setCurrentCell(select, 0);
    following_ = true;
    requestChanged();
}

void TfmImportPack::requestChanged() {
    const int row = rxdbgRequest->currentRow();
    const bool has = row >= 0 && row < g_rows.requests.size();
    const int okr = has ? g_rows.requests[row].value(QStringLiteral("Okr")).toInt() : 0;
    // The photo box is visible only for requests whose Okr is 11 or 12. The photo itself is read
    // in anketaChanged whatever the Okr.
    gbPhoto->setVisible(has && (okr == 11 || okr == 12));
    if (!has) {
        memRequestProps->clear();
    } else {
        kv::db::Database& work = pack_->Work();
        // RekvSources receives plain pointers to these local tables, so they must stay alive until
        // GetRequestRekv returns.
        const kv::db::Table signs(work, QStringLiteral("pSign")), agents(work, QStringLiteral("pAgent")),
            faculties(work, QStringLiteral("pFaculty")), schools(work, QStringLiteral("pSchool"));
        kv::requests::RekvSources from;
        from.signs = &signs;
        from.agents = &agents;
        from.faculties = &faculties;
        from.schools = &schools;
        // Matches the names of the package's tables, which are pSign, pAgent, pFaculty and
        // pSchool.
        from.tablePrefix = QStringLiteral("p");
        QStringList lines;
        try {
            kv::requests::GetRequestRekv(g_rows.requests[row], lines, from);
        } catch (const KvError& e) {
            // A request that cannot be described shows the error text in place of its details, and
            // browsing goes on to its anketas.
            lines = QStringList{e.message()};
        }
        memRequestProps->setPlainText(lines.join('\n'));
    }
    LoadAnketa();
    lblRequest->setText(kv::core::RequestCountCaption(true, row + 1, int(g_rows.requests.size())));
}

// Reloads the anketas of the current request. An id passed in takes precedence over the one
// selected before; if neither is found in the new list, the first row is selected.
void TfmImportPack::LoadAnketa(const QString& keepAnketaId) {
    const int before = rxdbgAnketa->currentRow();
    const QString keep = !keepAnketaId.isEmpty() ? keepAnketaId
                         : before >= 0 && before < g_rows.anketas.size() ? g_rows.anketas[before].value(QStringLiteral("Anketa_id")).toString()
                                                                         : QString();
    g_rows.anketas.clear();
    const int row = rxdbgRequest->currentRow();
    if (pack_ && row >= 0 && row < g_rows.requests.size()) {
        const QSqlRecord& r = g_rows.requests[row];
        // All three key fields are compared so that anketas from another update of the same
        // request are not mixed in. Photo is not among the columns: anketaChanged reads it for one
        // person at a time, which keeps the list light.
        g_rows.anketas = records(pack_->Work(), QStringLiteral("pAnketa"),
                                 QStringLiteral("select Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, Dp_class, "
                                                "Pers_doc_type, Pers_doc_seria, Pers_doc_num, Ipn, Study_begin, Study_end, Payment, HostelNumber "
                                                "from pAnketa where Request_id = :i and Update_id = :u and Update_time = :t order by Pib collate CP1251, Anketa_id"),
                                 {{QStringLiteral("i"), r.value(QStringLiteral("Request_id"))},
                                  {QStringLiteral("u"), r.value(QStringLiteral("Update_id"))},
                                  {QStringLiteral("t"), r.value(QStringLiteral("Update_time"))}});
    }
    QList<QStringList> shown;
    int select = g_rows.anketas.isEmpty() ? -1 : 0;
    for (int i = 0; i < g_rows.anketas.size(); ++i) {
        const QSqlRecord& a = g_rows.anketas[i];
        shown << QStringList{kv::core::OperAbbr(a.value(QStringLiteral("Oper")).toInt(), a.value(QStringLiteral("Update_id")).toInt()),
                             kv::core::PibToText(a.value(QStringLiteral("Pib")).toString()),
                             a.value(QStringLiteral("HostelNumber")).toString()};
        if (!keep.isEmpty() && a.value(QStringLiteral("Anketa_id")).toString() == keep) select = i;
    }
    following_ = false;
    fill(rxdbgAnketa, shown);
    if (select >= 0) rxdbgAnketa->setCurrentCell(select, 0);
    following_ = true;
    anketaChanged();
}

void TfmImportPack::anketaChanged() {
    const int row = rxdbgAnketa->currentRow();
    lblAnketa->setText(kv::core::AnketaCountCaption(row + 1, int(g_rows.anketas.size())));
    // Cleared before the early return, so that a double click cannot open the photo of the person
    // shown before.
    photo_.clear();
    if (row < 0 || row >= g_rows.anketas.size()) {
        memAnketaProps->clear();
        imgPhoto->hide();
        return;
    }
    const QSqlRecord& a = g_rows.anketas[row];
    // The three request keys and Anketa_id together pick the row. A null photo or no row gives an
    // empty array.
    photo_ = pack_->Work()
                 .scalar(QStringLiteral("select Photo from pAnketa where Request_id = :i and Update_id = :u and Update_time = :t and Anketa_id = :a"),
                         {{QStringLiteral("i"), a.value(QStringLiteral("Request_id"))},
                          {QStringLiteral("u"), a.value(QStringLiteral("Update_id"))},
                          {QStringLiteral("t"), a.value(QStringLiteral("Update_time"))},
                          {QStringLiteral("a"), a.value(QStringLiteral("Anketa_id"))}})
                 .toByteArray();
    const int req = rxdbgRequest->currentRow();
    const QString okr = req >= 0 && req < g_rows.requests.size() ? g_rows.requests[req].value(QStringLiteral("Okr")).toString() : QString();
    QStringList lines;
    try {
        // An empty array is passed as a null QVariant, so a missing photo reaches GetAnketaRekv in
        // one form only.
        kv::requests::GetAnketaRekv(a, photo_.isEmpty() ? QVariant() : QVariant(photo_), lines, imgPhoto, okr);
    } catch (const KvError& e) {
        lines = QStringList{e.message()};
    }
    memAnketaProps->setPlainText(lines.join('\n'));
}

bool TfmImportPack::eventFilter(QObject* watched, QEvent* event) {
    // Reacts only when a photo is shown and its bytes are loaded; returning true then ends the
    // handling of the event. Everything else goes on to QDialog.
    if (watched == imgPhoto && event->type() == QEvent::MouseButtonDblClick && imgPhoto->isVisible() && !photo_.isEmpty()) {
        kv::sys::runCommand(this, [this] { kv::requests::ShowPhoto(photo_); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmImportPack::Release() {
    // The package was opened on this folder, so it has to be closed before the files there are
    // deleted.
    closePackage();
    EmptyImportFolder(kv::core::ImportWorkDir);
}

// Drops the records, the grid rows and the package. It may be called repeatedly or with nothing
// open, as Prepare does at its start.
void TfmImportPack::closePackage() {
    g_rows = {};
    // Removing rows changes the current cell; without this the handlers would query the package
    // while it is being closed.
    following_ = false;
    for (QTableWidget* g : {rxdbgZaklad, rxdbgRequest, rxdbgAnketa}) g->setRowCount(0);
    following_ = true;
    if (pack_) {
        // An error from Close() is swallowed so that the reset below is still reached and every
        // caller can go on with its own cleanup.
        try {
            pack_->Close();
        } catch (...) {
        }
        pack_.reset();
    }
}

// Runs one complete session and returns true only if the package was really merged. Whatever the
// outcome, the package is closed and the work folder emptied before it returns.
bool TfmImportPack::ShowPackage(const QString& caption) {
    setWindowTitle(caption);
    ImportDone = false;
    bool shown = false;
    try {
        Prepare();
        shown = true;
    } catch (...) {
        const QString text = kv::sys::commandErrorText(std::current_exception());
        // Cleanup comes before the message, so no half-opened package stays in the folder while
        // the box waits for the user.
        Release();
        kv::sys::showError(parentWidget(), text);
        return false;
    }
    const int result = shown ? exec() : QDialog::Rejected;
    Release();
    // Both tests are needed: accept() closes the window as accepted even when the merge failed,
    // and in that case ImportDone is false.
    return result == QDialog::Accepted && ImportDone;
}

// Creates the window on first use and reuses it afterwards. It has no parent to delete it, so the
// shutdown hook registered below does.
TfmImportPack& ImportPackWindow() {
    if (!fmImportPack) fmImportPack = new TfmImportPack;
    return *fmImportPack;
}

void RegisterImportPack() {
    auto& hooks = kv::core::startupHooks();
    // Asking for the title creates the window if it does not exist yet.
    hooks.longLivedWindows.push_back({QStringLiteral("TfmImportPack"), [] { return ImportPackWindow().windowTitle(); }});
    hooks.shutdown.push_back([] {
        delete fmImportPack;
        fmImportPack = nullptr;
    });
    // Connects the core's hook to this window. The widget passed in is ignored, because the one
    // shared window is created without a parent.
    kv::core::showImportPackHook() = [](QWidget*, const QString& caption) { return ImportPackWindow().ShowPackage(caption); };
}

} // namespace kv::exchange
