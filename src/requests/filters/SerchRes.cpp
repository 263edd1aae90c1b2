#include "requests/filters/SerchRes.h"

#include "core/appsettings.h"
#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/preferences.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/text/qt_text.h"
#include "requests/broadcasts.h"
#include "requests/filters/LongStud.h"
#include "requests/filters/anketasearch.h"
#include "requests/photocodec.h"
#include "requests/requeststatus.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv::requests::filters {

SearchResultHooks& searchResultHooks() {
    static SearchResultHooks hooks;
    return hooks;
}

namespace {

QString text(const QSqlRecord& r, const char* f) { return r.value(QString::fromLatin1(f)).toString(); }

QString dateShown(const QVariant& v) {
    const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : kv::db::dateFromStored(v);
    return kv::text::dateText(d);
}

} // namespace

TfrmSearchResult::TfrmSearchResult(kv::db::ListQuery& searchList, QWidget* parent) : QWidget(parent), list_(searchList) {
    setObjectName(QStringLiteral("frmSearchResult"));
    setWindowTitle(QStringLiteral("Заявка"));
    setAttribute(Qt::WA_DeleteOnClose);
    memoRequest = new QPlainTextEdit(this);
    memoRequest->setReadOnly(true);
    memoRequest->setFrameShape(QFrame::NoFrame);
    memoRequest->setFixedHeight(121);
    memoRequest->setBackgroundRole(QPalette::Button);
    auto* label = new QLabel(QStringLiteral("Анкети"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    rxdbgAnketa = new QTableWidget(this);
    rxdbgAnketa->setSelectionBehavior(QAbstractItemView::SelectRows);
    rxdbgAnketa->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rxdbgAnketa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QStringList titles = {QStringLiteral("Прізвище, ім'я та по-батькові"), QStringLiteral("Відзнака"),
                                QStringLiteral("Народження"), QStringLiteral("Документ"), QStringLiteral("Податковий №"),
                                QStringLiteral("Стать"), QStringLiteral("Оплата")};
    rxdbgAnketa->setColumnCount(int(titles.size()));
    rxdbgAnketa->setHorizontalHeaderLabels(titles);
    // The given widths, widened where a title would be cut.
    QFont headFont = rxdbgAnketa->horizontalHeader()->font();
    headFont.setBold(true);  // the current column's title is drawn bold
    const QFontMetrics heads(headFont);
    int columnsWidth = 0;
    for (int c = 0; c < titles.size(); ++c) {
        const int given = c == 0 ? 200 : c == 1 ? rxdbgAnketa->horizontalHeader()->defaultSectionSize() : 64;
        const int w = std::max(given, heads.horizontalAdvance(titles[c]) + 14);
        rxdbgAnketa->setColumnWidth(c, w);
        columnsWidth += w;
    }
    rxdbgAnketa->viewport()->installEventFilter(this);
    gbPhoto = new QGroupBox(QStringLiteral("Фотографія"), this);
    imgPhoto = new QLabel(gbPhoto);
    imgPhoto->setScaledContents(true);
    // The 4:5 photo format; halves go to the even integer.
    imgPhoto->setFixedSize(98, int(std::nearbyint(98.0 * 240 / 192)));
    imgPhoto->installEventFilter(this);
    auto* pl = new QVBoxLayout(gbPhoto);
    pl->addWidget(imgPhoto);
    pl->addStretch();
    buttonChangeAnketa = new QPushButton(QStringLiteral("Змінити анкету"), this);
    btnRequestOpen = new QPushButton(QStringLiteral("Відкрити заявку"), this);
    spPreferences = new QToolButton(this);
    spPreferences->setText(QStringLiteral("Настройки"));
    spPreferences->setToolTip(QStringLiteral("Настройки заявки для друку"));
    spPreferences->setAutoRaise(true);
    sbNonData = new QToolButton(this);
    sbNonData->setText(QStringLiteral("Неповна інформація"));
    sbNonData->setToolTip(QStringLiteral("Неповна інформація"));
    sbNonData->setAutoRaise(true);
    sbNonData->setEnabled(false);  // it has no action here
    auto* dashes = new QLabel(QStringLiteral("---"), this);
    dashes->setFont(bold);
    buttonClose = new QPushButton(QStringLiteral("Закрити"), this);

    auto* gridButtons = new QHBoxLayout;
    gridButtons->addWidget(buttonChangeAnketa);
    gridButtons->addWidget(btnRequestOpen);
    gridButtons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(label);
    left->addWidget(rxdbgAnketa);
    left->addLayout(gridButtons);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addWidget(gbPhoto);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(spPreferences);
    bottom->addWidget(sbNonData);
    bottom->addWidget(dashes);
    bottom->addStretch();
    bottom->addWidget(buttonClose);
    auto* top = new QVBoxLayout(this);
    top->addWidget(memoRequest);
    top->addLayout(middle, 1);
    top->addLayout(bottom);

    connect(buttonChangeAnketa, &QPushButton::clicked, this, [this] { ChangeAnketa(); });
    connect(btnRequestOpen, &QPushButton::clicked, this, [this] { OpenCurrentRequest(); });
    connect(buttonClose, &QPushButton::clicked, this, &QWidget::close);
    connect(rxdbgAnketa, &QTableWidget::cellDoubleClicked, this, [this] {
        if (buttonChangeAnketa->isEnabled()) ChangeAnketa();
    });
    connect(rxdbgAnketa, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (filling_ || row < 0) return;
        list_.setCurrentIndex(row);
        ShowCurrentAnketa();
    });
    connect(spPreferences, &QToolButton::clicked, this, [this] {
        kv::core::ShowPreferences(this);
        if (kv::core::IniFile) kv::core::IniSetTitleHeight(kv::core::Preference.TitleHeight);
    });

    // 630 × 440, or as wide as the grid's titles and the photo need.
    const int needed = columnsWidth + rxdbgAnketa->verticalHeader()->sizeHint().width() + 2 * rxdbgAnketa->frameWidth() +
                       rxdbgAnketa->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + gbPhoto->sizeHint().width() +
                       3 * top->spacing() + top->contentsMargins().left() + top->contentsMargins().right() + 12;
    hint_ = QSize(std::max(630, needed), 440);
    resize(hint_);

    if (kv::core::IniFile) kv::core::Preference.TitleHeight = kv::core::IniTitleHeight();
    Reload();
    rxdbgAnketa->setFocus();
}

void TfrmSearchResult::Reload() {
    filling_ = true;
    rxdbgAnketa->setRowCount(list_.rowCount());
    for (int i = 0; i < list_.rowCount(); ++i) {
        const QSqlRecord& r = list_.row(i);
        const QString okr = text(r, "Okr");
        const QStringList cells = {kv::core::PibToText(text(r, "Pib")),
                                   kv::core::DpClassText(okr, text(r, "Dp_class")),
                                   dateShown(r.value("Birthday")),
                                   kv::core::PersDocText(text(r, "Pers_doc_type"), text(r, "Pers_doc_seria"), text(r, "Pers_doc_num")),
                                   text(r, "Ipn"),
                                   kv::core::SexShortName(text(r, "Sex")),
                                   kv::core::PaymentText(text(r, "Payment"))};
        for (int c = 0; c < cells.size(); ++c) rxdbgAnketa->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    if (list_.currentIndex() >= 0) rxdbgAnketa->setCurrentCell(list_.currentIndex(), 0);
    filling_ = false;
}

void TfrmSearchResult::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ShowCurrentAnketa();
}

QVariant TfrmSearchResult::currentPhoto() const {
    const auto row = list_.current();
    if (!row || !kv::core::dmData) return {};
    QSqlQuery q = kv::core::dmData->dbKVELOR.exec(
        QStringLiteral("select Photo from Anketa where Request_ID=:rid and Update_ID=:uid and Update_time=:ut and Anketa_ID=:aid"),
        {{"rid", row->value("Request_id")}, {"uid", row->value("Update_id")},
         {"ut", AsDateTime(row->value("Update_time"))}, {"aid", row->value("Anketa_id")}});
    return q.next() ? q.value(0) : QVariant();
}

void TfrmSearchResult::ShowCurrentAnketa() {
    auto* d = kv::core::dmData;
    const auto row = list_.current();
    QStringList lines;
    if (row && d) {
        if (const auto request = FindRequestVersion(SearchRowRequest(*row))) {
            RekvSources from;
            from.signs = &d->tblSign;
            from.agents = &d->tblAgent;
            from.faculties = &d->tblFaculty;
            from.schools = &d->tblSchool;
            from.withCounts = true;
            from.withSchool = true;
            GetRequestRekv(*request, lines, from);
        }
    }
    memoRequest->setPlainText(lines.join('\n'));
    const int okr = row ? row->value("Okr").toInt() : 0;
    gbPhoto->setVisible(okr == 11 || okr == 12);
    photo_ = QImage();
    if (gbPhoto->isVisibleTo(this) && !list_.isEmpty()) {
        const QVariant photo = currentPhoto();
        if (!photo.isNull()) photo_ = DecodeJpeg(photo.toByteArray());
    }
    imgPhoto->setPixmap(photo_.isNull() ? QPixmap() : QPixmap::fromImage(photo_));
    imgPhoto->setVisible(!photo_.isNull());
}

void TfrmSearchResult::selectionChanged() {
    const bool single = rxdbgAnketa->selectionModel()->selectedRows().size() <= 1;
    imgPhoto->setVisible(single && !photo_.isNull());
}

void TfrmSearchResult::OpenCurrentRequest() {
    const auto row = list_.current();
    if (!row) return;
    const VersionKey key = SearchRowRequest(*row);
    OpenRequest(key.requestId, key.updateId, key.updateTime);
}

void TfrmSearchResult::ChangeAnketa() {
    const auto row = list_.current();
    if (!row) return;
    const QString requestId = row->value("Request_id").toString();
    const QString anketaId = row->value("Anketa_id").toString();
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(requestId, &last);
    const bool editable = !list_.isEmpty() && status >= 0 && !HasFlag(status, rsSigned) && !HasFlag(status, rsCancelled);
    // The change goes into the request's open block, never into the older block the version was
    // found in; what cannot be changed is shown from its own block.
    const VersionKey block = editable ? KeyOf(last)
                                      : VersionKey{requestId, row->value("Update_id").toInt(), AsDateTime(row->value("Update_time"))};
    const QVariant photo = currentPhoto();
    bool changed = false;
    if (row->value("Okr").toInt() == 15) {
        TfrmLongStudEdit editor(this);
        editor.Editable = editable;
        changed = editor.ZminLongStud(anketaId, block, *row, photo, nullptr, nullptr);
    } else if (searchResultHooks().changeAnketa) {
        changed = searchResultHooks().changeAnketa(anketaId, block, *row, photo, editable);
    }
    if (!changed) return;
    // The search list is no questionnaire list of one request: it is run again as it was.
    list_.open();
    list_.locate(QStringLiteral("Anketa_id"), anketaId);
    Reload();
    ShowCurrentAnketa();
}

void TfrmSearchResult::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmSearchResult::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rxdbgAnketa->viewport() && event->type() == QEvent::MouseButtonRelease) selectionChanged();
    if (watched == imgPhoto && event->type() == QEvent::MouseButtonDblClick && imgPhoto->isVisible() && !photo_.isNull() &&
        searchResultHooks().showPhoto)
        searchResultHooks().showPhoto(photo_);
    return QWidget::eventFilter(watched, event);
}

} // namespace kv::requests::filters
