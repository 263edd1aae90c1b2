#include "requests/window/frmAnketa.h"

#include "core/comboboxa.h"
#include "core/dmudata.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "requests/frmEditRequest.h"
#include "requests/photocodec.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"
#include "requests/window/anketaphoto.h"
#include "requests/window/namelists.h"
#include "requests/window/pibnames.h"
#include "requests/window/requestwindowhooks.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace kv::requests {

TfmAnketa* fmAnketa = nullptr;

using kv::core::MarkCaption;

namespace {

const QStringList kDocItems = {QStringLiteral("Паспорт"), QStringLiteral("Свідоцтво про народження"),
                               QStringLiteral("Військовий квиток")};
const QStringList kDocCodes = {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2")};

constexpr int kNoteLineWidth = 15;
constexpr int kNoteLines = 3;
constexpr int kPibWidth = 80;

bool marked(const QString& caption) { return caption.startsWith(QLatin1String("* ")) || caption.startsWith(QLatin1String("? ")); }
bool markedChanged(const QString& caption) { return caption.startsWith(QLatin1String("* ")); }
bool markedMissing(const QString& caption) { return caption.startsWith(QLatin1String("? ")); }

QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
// The drop-down calendar of a date edit: it opens on the edit's date and writes the date chosen.
QToolButton* calendarButton(QLineEdit* edit) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("btCalendar"));
    button->setArrowType(Qt::DownArrow);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    auto* calendar = new QCalendarWidget(menu);
    auto* holder = new QWidgetAction(menu);
    holder->setDefaultWidget(calendar);
    menu->addAction(holder);
    button->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, calendar, [edit, calendar] {
        const QDate d = kv::text::parseDateText(edit->text());
        calendar->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    });
    QObject::connect(calendar, &QCalendarWidget::clicked, menu, [edit, menu](const QDate& d) {
        edit->setText(kv::text::dateText(d));
        menu->close();
    });
    return button;
}
// Notes keep their lines apart with CR LF, as the text import writes them and packages carry them.
QString crlfLines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}
QString dateEditText(const QVariant& v) { return kv::text::dateText(kv::db::dateFromStored(v).isValid() ? kv::db::dateFromStored(v) : v.toDate()); }
QVariant dateOrNull(const QString& text) {
    const QDate d = kv::text::parseDateText(text);
    return d.isValid() ? QVariant(d) : QVariant();
}
QVariant textOrNull(const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); }

// Stored values at loading, one line each (the photo is kept beside them as bytes).
enum StoredLine { slSex, slLn, slFn, slMn, slBirthday, slDocType, slSeria, slNumber, slBegin, slEnd, slPhoto, slDpClass,
                  slPayment, slIpn, slNotes, slCount };
QStringList StoredValues;

QLabel* caption(const QString& text) { return new QLabel(text); }

} // namespace

QString PersDocCodeOfItem(int item) { return item >= 0 && item < kDocCodes.size() ? kDocCodes.at(item) : QString(); }
int PersDocItemOfCode(const QString& code) { return int(kDocCodes.indexOf(code.left(1))); }

bool DateInWindow(const QDate& date, const QDate& today) {
    if (!date.isValid()) return false;
    return date <= today.addYears(kv::core::DateYearsAhead) && date >= today.addYears(kv::core::DateYearsBack);
}

TfmAnketa::TfmAnketa(QWidget* parent) : TfrmAnyForm(parent) {
    setWindowTitle(QStringLiteral("Редагування реквізитів анкети"));
    setObjectName(QStringLiteral("fmAnketa"));
    auto* main = new QVBoxLayout(this);

    main->addWidget(caption(QStringLiteral("Заявка, до якої входить анкета")));
    memRequest = new QPlainTextEdit;
    memRequest->setReadOnly(true);
    memRequest->setFixedHeight(80);
    main->addWidget(memRequest);

    auto* top = new QHBoxLayout;
    gbDoc = new QGroupBox(QStringLiteral("Документ, що засвідчує особу"));
    auto* docGrid = new QGridLayout(gbDoc);
    lblDocType = caption(QStringLiteral("Вид документа"));
    lblSeria = caption(QStringLiteral("Серія"));
    lblNumber = caption(QStringLiteral("Номер"));
    cbDocType = new QComboBox;
    cbDocType->addItems(kDocItems);
    edSeria = new QLineEdit;
    edSeria->setMaxLength(10);
    edNumber = new QLineEdit;
    edNumber->setMaxLength(10);
    docGrid->addWidget(lblDocType, 0, 0);
    docGrid->addWidget(cbDocType, 1, 0);
    docGrid->addWidget(lblSeria, 0, 1);
    docGrid->addWidget(edSeria, 1, 1);
    docGrid->addWidget(lblNumber, 0, 2);
    docGrid->addWidget(edNumber, 1, 2);
    top->addWidget(gbDoc, 3);
    gbSex = new QGroupBox(QStringLiteral("Стать"));
    cbSex = new QComboBox;
    cbSex->addItems({QStringLiteral("Чоловік"), QStringLiteral("Жінка")});
    (new QVBoxLayout(gbSex))->addWidget(cbSex);
    top->addWidget(gbSex, 1);
    gbBirthday = new QGroupBox(QStringLiteral("Дата народження"));
    edBirthday = new QLineEdit;
    edBirthday->setInputMask(QStringLiteral("99.99.9999;_"));
    auto* birthdayRow = new QHBoxLayout(gbBirthday);
    birthdayRow->addWidget(edBirthday);
    btBirthdayCalendar = calendarButton(edBirthday);
    birthdayRow->addWidget(btBirthdayCalendar);
    top->addWidget(gbBirthday, 1);
    main->addLayout(top);

    gbPib = new QGroupBox(QStringLiteral("Прізвище, ім'я та по-батькові"));
    auto* pibGrid = new QGridLayout(gbPib);
    lblLn = caption(QStringLiteral("Прізвище"));
    lblFn = caption(QStringLiteral("Ім'я"));
    lblMn = caption(QStringLiteral("По-батькові"));
    LnEdit = new QComboBox;
    LnEdit->setEditable(true);
    LnEdit->setObjectName(QStringLiteral("LnEdit"));
    fnEdit = new kv::core::TComboBoxA;
    fnEdit->setObjectName(QStringLiteral("fnEdit"));
    mnEdit = new kv::core::TComboBoxA;
    mnEdit->setObjectName(QStringLiteral("mnEdit"));
    for (QComboBox* b : {LnEdit, static_cast<QComboBox*>(fnEdit), static_cast<QComboBox*>(mnEdit)}) {
        b->setInsertPolicy(QComboBox::NoInsert);
        b->setMinimumWidth(170);
    }
    pibGrid->addWidget(lblLn, 0, 0);
    pibGrid->addWidget(LnEdit, 1, 0);
    pibGrid->addWidget(lblFn, 0, 1);
    pibGrid->addWidget(fnEdit, 1, 1);
    pibGrid->addWidget(lblMn, 0, 2);
    pibGrid->addWidget(mnEdit, 1, 2);
    main->addWidget(gbPib);

    auto* mid = new QHBoxLayout;
    gbIpn = new QGroupBox(QStringLiteral("Податковий номер"));
    edIpn = new QLineEdit;
    edIpn->setMaxLength(10);
    edIpn->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edIpn));
    (new QVBoxLayout(gbIpn))->addWidget(edIpn);
    mid->addWidget(gbIpn);
    auto* checks = new QVBoxLayout;
    cbPayment = new QCheckBox(QStringLiteral("Випускник на контрактній основі"));
    cbPrivilege = new QCheckBox(QStringLiteral("Пільги"));
    checks->addWidget(cbPayment);
    checks->addWidget(cbPrivilege);
    mid->addLayout(checks);
    main->addLayout(mid);

    gbStudy = new QGroupBox(QStringLiteral(" Термін навчання "));
    auto* studyGrid = new QGridLayout(gbStudy);
    lblStudyBegin = caption(QStringLiteral("Початок"));
    lblStudyEnd = caption(QStringLiteral("Кінець"));
    edStudyBegin = new QLineEdit;
    edStudyBegin->setInputMask(QStringLiteral("99.99.9999;_"));
    edStudyEnd = new QLineEdit;
    edStudyEnd->setInputMask(QStringLiteral("99.99.9999;_"));
    studyGrid->addWidget(lblStudyBegin, 0, 0);
    studyGrid->addWidget(edStudyBegin, 1, 0);
    studyGrid->addWidget(lblStudyEnd, 0, 1);
    studyGrid->addWidget(edStudyEnd, 1, 1);
    gbStudy->hide();  // the study term is never asked for
    main->addWidget(gbStudy);

    nbPages = new QStackedWidget;
    auto* distinctionPage = new QWidget;
    auto* dl = new QVBoxLayout(distinctionPage);
    dl->setContentsMargins(0, 0, 0, 0);
    gbDpClass = new QGroupBox(QStringLiteral("Відзнака"));
    cbDpClass = new QComboBox;
    (new QVBoxLayout(gbDpClass))->addWidget(cbDpClass);
    dl->addWidget(gbDpClass);
    dl->addStretch();
    nbPages->addWidget(distinctionPage);
    auto* photoPage = new QWidget;
    auto* pl = new QHBoxLayout(photoPage);
    pl->setContentsMargins(0, 0, 0, 0);
    gbPhoto = new QGroupBox(QStringLiteral("Фотографія"));
    auto* gl = new QVBoxLayout(gbPhoto);
    imgPhoto = new QLabel;
    const int frameHeight = 200;
    imgPhoto->setFixedSize(frameHeight * 192 / 240, frameHeight);  // the 4:5 frame of a photo
    imgPhoto->setFrameShape(QFrame::Box);
    imgPhoto->setAlignment(Qt::AlignCenter);
    imgPhoto->installEventFilter(this);
    auto* frame = new QWidget;
    frame->setFixedSize(imgPhoto->width() + 3, frameHeight + 3);
    (new QVBoxLayout(frame))->addWidget(imgPhoto);
    frame->layout()->setContentsMargins(1, 1, 1, 1);
    gl->addWidget(frame, 0, Qt::AlignHCenter);
    auto* photoButtons = new QHBoxLayout;
    btPhotoLoad = new QPushButton(QStringLiteral("Занести..."));
    btPhotoDelete = new QPushButton(QStringLiteral("Видалити"));
    photoButtons->addWidget(btPhotoLoad);
    photoButtons->addWidget(btPhotoDelete);
    gl->addLayout(photoButtons);
    pl->addWidget(gbPhoto);
    auto* notes = new QVBoxLayout;
    lblNotes = caption(QStringLiteral("Примітки :"));
    memNotes = new QPlainTextEdit;
    memNotes->setFixedWidth(170);
    memNotes->setFixedHeight(70);
    memNotes->installEventFilter(this);
    notes->addWidget(lblNotes);
    notes->addWidget(memNotes);
    notes->addStretch();
    pl->addLayout(notes);
    nbPages->addWidget(photoPage);
    main->addWidget(nbPages);

    auto* bottom = new QHBoxLayout;
    btAdd = new QPushButton(QStringLiteral("Додати"));
    btOk = new QPushButton(QStringLiteral("Добре"));
    btCancel = new QPushButton(QStringLiteral("Відмова"));
    btOk->setDefault(true);
    bottom->addStretch();
    bottom->addWidget(btAdd);
    bottom->addWidget(btOk);
    bottom->addWidget(btCancel);
    main->addLayout(bottom);

    dpClassCaption_ = gbDpClass->title();

    // Every data control recomputes the marks.
    auto check = [this] { CheckEditing(); };
    connect(cbDocType, &QComboBox::currentIndexChanged, this, check);
    connect(cbSex, &QComboBox::currentIndexChanged, this, check);
    connect(cbDpClass, &QComboBox::currentIndexChanged, this, check);
    connect(cbPayment, &QCheckBox::toggled, this, check);
    connect(cbPrivilege, &QCheckBox::toggled, this, check);
    for (QLineEdit* e : {edNumber, edBirthday, edIpn, edStudyBegin, edStudyEnd}) connect(e, &QLineEdit::textChanged, this, check);
    connect(memNotes, &QPlainTextEdit::textChanged, this, check);
    connect(edSeria, &QLineEdit::textChanged, this, &TfmAnketa::onSeriaEdited);
    connect(edSeria, &QLineEdit::textEdited, this, [this] { docModified_ = true; });
    connect(edNumber, &QLineEdit::textEdited, this, [this] { docModified_ = true; });
    connect(LnEdit, &QComboBox::editTextChanged, this, [this] { FillNameList(LnEdit, cbSex->currentIndex()); CheckEditing(); });
    // The names of the typed first letter are in the list before the box looks for a completion.
    for (kv::core::TComboBoxA* b : {fnEdit, mnEdit}) {
        connect(b, &kv::core::TComboBoxA::aboutToComplete, this, [this, b] { FillNameList(b, cbSex->currentIndex()); });
        connect(b, &QComboBox::editTextChanged, this, [this, b] { FillNameList(b, cbSex->currentIndex()); CheckEditing(); });
    }
    for (QWidget* w : {static_cast<QWidget*>(edSeria), static_cast<QWidget*>(edNumber), static_cast<QWidget*>(edBirthday),
                       static_cast<QWidget*>(cbSex), static_cast<QWidget*>(fnEdit)})
        w->installEventFilter(this);
    connect(btOk, &QPushButton::clicked, this, &TfmAnketa::onOk);
    connect(btAdd, &QPushButton::clicked, this, &TfmAnketa::onAdd);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Decoding a damaged or oversized photo may throw: the error box shows it, the editor stays.
    connect(btPhotoLoad, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { onPhotoLoad(); }); });
    connect(btPhotoDelete, &QPushButton::clicked, this, &TfmAnketa::onPhotoDelete);
}

bool TfmAnketa::LoadRequestRecv(const QString& requestId, int updateId, const QDateTime& updateTime) {
    requestId_ = requestId;
    updateId_ = updateId;
    updateTime_ = updateTime;
    const auto version = FindRequestVersion({requestId, updateId, updateTime});
    if (!version) return false;
    okr_ = version->value("Okr").toInt();
    QStringList lines;
    auto& d = *kv::core::dmData;
    GetRequestRekv(*version, lines, {&d.tblSign, &d.tblAgent, &d.tblFaculty, &d.tblSchool, false, false, true, {}});
    memRequest->setPlainText(lines.join('\n'));
    return true;
}

bool TfmAnketa::EditAnketa(QSqlRecord& row, bool adding, bool editable) {
    addAnother_ = false;
    if (!kv::core::dmData ||
        !LoadRequestRecv(row.value("Request_id").toString(), row.value("Update_id").toInt(), AsDateTime(row.value("Update_time"))))
        return false;
    row_ = row;
    adding_ = adding && textOf(row.value("Oper")) != QLatin1String("1");
    Editable = editable;
    btAdd->setVisible(adding);
    SetControlsEnabled(true);
    LoadValues();
    SetControlsEnabled(editable);
    if (exec() != QDialog::Accepted) return false;
    row = row_;
    return true;
}

void TfmAnketa::layoutForOkr() {
    const QSignalBlocker quiet(cbDpClass);
    cbDpClass->clear();
    const bool idCard = okr_ == 11 || okr_ == 12;
    if (okr_ == 2)
        cbDpClass->addItems({QStringLiteral("Без відзнаки"), QStringLiteral("Золота медаль"), QStringLiteral("Срібна медаль")});
    else if (okr_ == 1 || (okr_ >= 3 && okr_ <= 8))
        cbDpClass->addItems({QStringLiteral("Без відзнаки"), QStringLiteral("З відзнакою")});
    gbDpClass->setVisible(cbDpClass->count() > 0);
    nbPages->setCurrentIndex(idCard ? 1 : 0);
    lblNotes->setVisible(idCard);
    memNotes->setVisible(idCard);
    cbPrivilege->setVisible(idCard);
}

void TfmAnketa::setDistinction(const QString& dpClass) {
    bool ok = false;
    const int n = dpClass.trimmed().toInt(&ok);
    const int item = dpClass.trimmed().isEmpty() ? 0 : (ok && n >= 0 && n < cbDpClass->count() ? n : -1);
    cbDpClass->setCurrentIndex(item);
}

void TfmAnketa::showPhoto() {
    if (!LoadPhoto(imgPhoto, photo_)) imgPhoto->show();  // the empty frame stays visible in the dialog
    if (photo_.isEmpty() || imgPhoto->pixmap().isNull()) imgPhoto->setText(QString());
}

void TfmAnketa::LoadValues() {
    StoredValues.clear();  // no marks while loading
    {
        const QSignalBlocker b1(LnEdit), b2(fnEdit), b3(mnEdit);
        SplitPib(textOf(row_.value("Pib")), LnEdit, fnEdit, mnEdit);
    }
    const QString sex = textOf(row_.value("Sex")).left(1);
    cbSex->setCurrentIndex(sex == QLatin1String("0") ? 0 : sex == QLatin1String("1") ? 1 : -1);
    FillNameList(fnEdit, cbSex->currentIndex());
    FillNameList(mnEdit, cbSex->currentIndex());
    cbDocType->setCurrentIndex(PersDocItemOfCode(textOf(row_.value("Pers_doc_type"))));
    edSeria->setText(textOf(row_.value("Pers_doc_seria")));
    edNumber->setText(textOf(row_.value("Pers_doc_num")));
    edBirthday->setText(dateEditText(row_.value("Birthday")));
    edIpn->setText(textOf(row_.value("Ipn")));
    edStudyBegin->setText(dateEditText(row_.value("Study_begin")));
    edStudyEnd->setText(dateEditText(row_.value("Study_end")));
    cbPayment->setChecked(textOf(row_.value("Payment")) == QLatin1String("1"));
    photo_ = row_.value("Photo").toByteArray();
    showPhoto();
    layoutForOkr();
    setDistinction(textOf(row_.value("Dp_class")));
    memNotes->setPlainText(textOf(row_.value("HostelNumber")));
    docModified_ = false;
    StoreValues();
    cbPrivilege->setChecked(textOf(row_.value("Dp_class")).trimmed() == QLatin1String("4"));
    storedPrivilege_ = cbPrivilege->isChecked();
    CheckEditing();
    cbDocType->setFocus();
}

void TfmAnketa::StoreValues() {
    QStringList s;
    s << QString::number(cbSex->currentIndex()) << LnEdit->currentText() << fnEdit->currentText() << mnEdit->currentText()
      << edBirthday->text() << cbDocType->currentText() << kv::core::NormalizeSeria(edSeria->text().trimmed())
      << edNumber->text() << edStudyBegin->text() << edStudyEnd->text() << QString() << textOf(row_.value("Dp_class"))
      << textOf(row_.value("Payment")) << textOf(row_.value("Ipn")) << textOf(row_.value("HostelNumber"));
    StoredValues = s;
    storedPhoto_ = photo_;
}

void TfmAnketa::CheckEditing() {
    if (StoredValues.size() != slCount) return;
    const auto& sv = StoredValues;
    auto mark = [](QWidget* w, bool changed, bool missing) {
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(MarkCaption(changed, missing, l->text()));
        else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(MarkCaption(changed, missing, g->title()));
        else if (auto* c = qobject_cast<QCheckBox*>(w)) c->setText(MarkCaption(changed, missing, c->text()));
    };
    mark(gbSex, QString::number(cbSex->currentIndex()) != sv[slSex], cbSex->currentIndex() < 0);
    const QString ln = LnEdit->currentText().trimmed(), fn = fnEdit->currentText().trimmed(), mn = mnEdit->currentText().trimmed();
    mark(lblLn, ln != sv[slLn].trimmed(), ln.isEmpty());
    mark(lblFn, fn != sv[slFn].trimmed(), fn.isEmpty());
    mark(lblMn, mn != sv[slMn].trimmed(), false);
    auto anyOf = [](std::initializer_list<QLabel*> ls, bool (*test)(const QString&)) {
        for (QLabel* l : ls)
            if (test(l->text())) return true;
        return false;
    };
    mark(gbPib, anyOf({lblLn, lblFn, lblMn}, markedChanged), anyOf({lblLn, lblFn, lblMn}, markedMissing));
    mark(gbBirthday, edBirthday->text() != sv[slBirthday], !kv::text::parseDateText(edBirthday->text()).isValid());
    mark(lblDocType, cbDocType->currentText() != sv[slDocType], cbDocType->currentText().trimmed().isEmpty());
    const QString seria = kv::core::NormalizeSeria(edSeria->text().trimmed());
    mark(lblSeria, seria != sv[slSeria], seria.isEmpty());
    mark(lblNumber, edNumber->text().trimmed() != sv[slNumber].trimmed(), edNumber->text().trimmed().isEmpty());
    mark(gbDoc, anyOf({lblDocType, lblSeria, lblNumber}, markedChanged), anyOf({lblDocType, lblSeria, lblNumber}, markedMissing));
    mark(lblStudyBegin, edStudyBegin->text() != sv[slBegin], false);
    mark(lblStudyEnd, edStudyEnd->text() != sv[slEnd], false);
    mark(gbStudy, anyOf({lblStudyBegin, lblStudyEnd}, markedChanged), false);
    mark(gbPhoto, photo_ != storedPhoto_, false);
    const bool paid = cbPayment->isChecked();
    mark(cbPayment, (paid && sv[slPayment] == QLatin1String("0")) || (!paid && sv[slPayment] == QLatin1String("1")), false);
    // The distinction counts only while it is shown: ID cards keep the privilege in the same column.
    if (gbDpClass->isVisibleTo(this)) {
        const QString stored = sv[slDpClass].trimmed();  // an empty one differs from item 0: OK stores "0"
        const int item = cbDpClass->currentIndex();
        mark(gbDpClass, item >= 0 && QString::number(item) != stored, item < 0);
    } else {
        gbDpClass->setTitle(dpClassCaption_);
    }
    mark(gbIpn, edIpn->text().trimmed() != sv[slIpn].trimmed(), false);
    mark(lblNotes, crlfLines(memNotes->toPlainText()).trimmed() != crlfLines(sv[slNotes]).trimmed(), false);

    bool ok = false;
    if (!markedMissing(gbPib->title())) {
        ok = marked(gbSex->title()) || marked(gbPib->title()) || marked(gbBirthday->title()) || marked(gbDoc->title()) ||
             marked(gbPhoto->title()) || marked(gbDpClass->title()) || marked(cbPayment->text()) ||
             marked(gbStudy->title()) || marked(gbIpn->title()) || markedChanged(lblNotes->text()) ||
             (cbPrivilege->isVisibleTo(this) && cbPrivilege->isChecked() != storedPrivilege_);
    }
    btOk->setEnabled(ok && Editable);
    btAdd->setEnabled(btOk->isEnabled());
}

void TfmAnketa::SetControlsEnabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(cbDocType), static_cast<QWidget*>(edSeria), static_cast<QWidget*>(edNumber),
                       static_cast<QWidget*>(cbSex), static_cast<QWidget*>(edBirthday), static_cast<QWidget*>(LnEdit),
                       static_cast<QWidget*>(fnEdit), static_cast<QWidget*>(mnEdit), static_cast<QWidget*>(edIpn),
                       static_cast<QWidget*>(cbPayment), static_cast<QWidget*>(cbPrivilege), static_cast<QWidget*>(memNotes),
                       static_cast<QWidget*>(cbDpClass), static_cast<QWidget*>(edStudyBegin), static_cast<QWidget*>(edStudyEnd)})
        w->setEnabled(enabled);
    btBirthdayCalendar->setEnabled(enabled);
    btPhotoLoad->setEnabled(enabled && bool(requestWindowHooks().editPhoto));
    btPhotoDelete->setEnabled(enabled);
    if (!enabled) btOk->setEnabled(false);
    btAdd->setEnabled(btOk->isEnabled());  // "Додати" stores like "Добре" and follows it
}

// A signed text is built from these bytes, so every character must exist in code page 1251.
bool TfmAnketa::refuseOutsideCp1251() {
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("Прізвище"), LnEdit->currentText()}, {QStringLiteral("Ім'я"), fnEdit->currentText()},
        {QStringLiteral("По-батькові"), mnEdit->currentText()}, {QStringLiteral("Серія"), edSeria->text()},
        {QStringLiteral("Номер"), edNumber->text()}, {QStringLiteral("Примітки"), memNotes->toPlainText()}};
    for (const auto& [name, text] : fields) {
        const QChar bad = kv::text::firstNonCp1251(text);
        if (!bad.isNull()) {
            kv::sys::showWarning(this, QStringLiteral("Поле \"%1\" містить символ \"%2\", якого немає в кодуванні Windows-1251.\r\n"
                                                      "Замініть його, щоб анкету можна було підписати.")
                                           .arg(name, QString(bad)));
            return true;
        }
    }
    return false;
}

// OK's checks and the writing of the controls into the row; false leaves the dialog open.
bool TfmAnketa::confirmSave() {
    if (!btOk->isEnabled()) return false;
    if (refuseOutsideCp1251()) return false;
    const QString seria = kv::core::NormalizeSeria(edSeria->text().trimmed());
    const QString number = edNumber->text().trimmed();
    if (adding_) {
        docModified_ = false;
        auto& t = kv::core::dmData->tblAnketa;
        for (const QSqlRecord& r : t.range({requestId_, updateId_, updateTime_})) {
            if (textOf(r.value("Pers_doc_seria")) == seria && textOf(r.value("Pers_doc_num")) == number &&
                textOf(r.value("Oper")) != QLatin1String("2") && textOf(r.value("History")) != QLatin1String("1") &&
                r.value("Anketa_id") != row_.value("Anketa_id")) {
                kv::sys::showMessage(this, kv::sys::MsgKind::Plain, QStringLiteral("Така анкета вже існує."));
                return false;
            }
        }
    }
    const QString pib = JoinPib({LnEdit->currentText(), fnEdit->currentText(), mnEdit->currentText()}, kv::core::PibSeparator);
    if (pib.size() > kPibWidth) {
        kv::sys::showWarning(this, QStringLiteral("Прізвище, ім'я та по-батькові разом довші за %1 символів.").arg(kPibWidth));
        return false;
    }
    edNumber->setText(number);
    edSeria->setText(seria);
    edIpn->setText(edIpn->text().trimmed());
    row_.setValue("Pib", MakePib(LnEdit, fnEdit, mnEdit, kv::core::PibSeparator));
    row_.setValue("Pers_doc_seria", textOrNull(seria));
    row_.setValue("Pers_doc_num", textOrNull(number));
    row_.setValue("Pers_doc_type", textOrNull(PersDocCodeOfItem(cbDocType->currentIndex())));
    row_.setValue("Sex", cbSex->currentIndex() < 0 ? QVariant() : QVariant(QString::number(cbSex->currentIndex())));
    row_.setValue("Birthday", dateOrNull(edBirthday->text()));
    row_.setValue("Ipn", textOrNull(edIpn->text()));
    row_.setValue("Payment", cbPayment->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (gbDpClass->isVisibleTo(this))
        row_.setValue("Dp_class", cbDpClass->currentIndex() < 0 ? QVariant() : QVariant(QString::number(cbDpClass->currentIndex())));
    if (cbPrivilege->isVisibleTo(this)) row_.setValue("Dp_class", cbPrivilege->isChecked() ? QStringLiteral("4") : QStringLiteral("3"));
    if (textOf(row_.value("Dp_class")).isEmpty()) row_.setValue("Dp_class", QStringLiteral("0"));
    const QString notes = crlfLines(memNotes->toPlainText());
    if (notes != crlfLines(StoredValues.value(slNotes))) row_.setValue("HostelNumber", textOrNull(notes));
    row_.setValue("Photo", photo_.isEmpty() ? QVariant() : QVariant(photo_));
    return true;
}

void TfmAnketa::onOk() {
    if (confirmSave()) accept();
}

void TfmAnketa::onAdd() {
    if (!confirmSave()) return;
    addAnother_ = true;
    accept();
}

// Leaving the series or the number of a new questionnaire: the same document elsewhere offers
// its person.
void TfmAnketa::onDocExit() {
    if (!adding_ || !docModified_ || !kv::core::dmData) return;
    docModified_ = false;
    const QString seria = kv::core::NormalizeSeria(edSeria->text().trimmed());
    const QString number = edNumber->text().trimmed();
    QSqlRecord found;
    try {
        QSqlQuery q = kv::core::dmData->dbKVELOR.exec(
            QStringLiteral("select Request_id, Update_id, Update_time, Anketa_id from Anketa where Pers_doc_seria=:s and "
                           "Pers_doc_num=:n and coalesce(Oper,'')<>'2' and coalesce(History,'')<>'1'"),
            {{"s", seria}, {"n", number}});
        if (!q.next()) return;
        const auto row = kv::core::dmData->tblAnketa.locate(
            {"Request_id", "Update_id", "Update_time", "Anketa_id"},
            {q.value(0), q.value(1).toInt(), kv::db::dateTimeFromStored(q.value(2)), q.value(3)});
        if (!row) return;
        found = *row;
    } catch (const std::exception&) {
        return;
    }
    if (!kv::sys::askYesNo(this, QStringLiteral("Така анкета вже існує. Завантажити її ?"), kv::sys::MsgKind::Warning)) return;
    {
        const QSignalBlocker b1(LnEdit), b2(fnEdit), b3(mnEdit);
        SplitPib(textOf(found.value("Pib")), LnEdit, fnEdit, mnEdit);
    }
    for (const char* f : {"Pers_Doc_Type", "Sex", "BirthDay", "Ipn", "Payment", "HostelNumber", "Photo"})
        row_.setValue(f, found.value(f));
    const QString sex = textOf(found.value("Sex")).left(1);
    cbSex->setCurrentIndex(sex == QLatin1String("0") ? 0 : sex == QLatin1String("1") ? 1 : -1);
    FillNameList(fnEdit, cbSex->currentIndex());
    FillNameList(mnEdit, cbSex->currentIndex());
    cbDocType->setCurrentIndex(PersDocItemOfCode(textOf(found.value("Pers_doc_type"))));
    edBirthday->setText(dateEditText(found.value("Birthday")));
    edIpn->setText(textOf(found.value("Ipn")));
    cbPayment->setChecked(textOf(found.value("Payment")) == QLatin1String("1"));
    memNotes->setPlainText(textOf(found.value("HostelNumber")));
    photo_ = found.value("Photo").toByteArray();
    showPhoto();
    layoutForOkr();
    setDistinction(textOf(found.value("Dp_class")));
    row_.setValue("Dp_class", cbDpClass->currentIndex() < 0 ? QVariant() : QVariant(QString::number(cbDpClass->currentIndex())));
    StoreValues();
    cbPrivilege->setChecked(textOf(found.value("Dp_class")).trimmed() == QLatin1String("4"));
    CheckEditing();
    btOk->setEnabled(Editable);
    btAdd->setEnabled(Editable);
    btOk->setFocus();
}

void TfmAnketa::onBirthdayExit() {
    if (ImpossibleDateText(edBirthday->text())) {
        kv::sys::showWarning(this, kImpossibleDateMessage);
        edBirthday->setFocus();
        return;
    }
    if (DateInWindow(kv::text::parseDateText(edBirthday->text()))) return;
    if (kv::sys::askYesNo(this, QStringLiteral("Великий інтервал часу.\r\nВи впевнені, що дата вірна?"), kv::sys::MsgKind::Warning))
        CheckEditing();
    else
        edBirthday->setFocus();
}

void TfmAnketa::onFirstNameExit() {
    const QString name = fnEdit->currentText().trimmed();
    if (name.isEmpty() || cbSex->currentIndex() < 0) return;
    const auto known = FirstNameKnown(name, cbSex->currentIndex());
    if (known && !*known) kv::sys::showMessage(this, kv::sys::MsgKind::Plain, QStringLiteral("Такого імені в базі не існує."));
}

void TfmAnketa::onSeriaEdited(const QString& text) {
    if (!text.isEmpty()) {
        const QString normal = kv::core::NormalizeSeria(text);
        if (normal != text) {
            const int caret = edSeria->cursorPosition();
            const QSignalBlocker quiet(edSeria);
            edSeria->setText(normal);
            edSeria->setCursorPosition(std::min<int>(caret, int(normal.size())));
        }
    }
    CheckEditing();
}

void TfmAnketa::onPhotoLoad() {
    auto& hook = requestWindowHooks().editPhoto;
    if (!hook) return;
    // The editor puts its own "Введення фотографії для " before the name.
    const QString name = LnEdit->currentText() + ' ' + fnEdit->currentText() + ' ' + mnEdit->currentText();
    const std::optional<QByteArray> result = hook(this, name, photo_);
    if (!result) return;
    if (result->isEmpty()) {
        onPhotoDelete();
        return;
    }
    photo_ = *result;
    showPhoto();
    CheckEditing();
}

void TfmAnketa::onPhotoDelete() {
    photo_.clear();
    showPhoto();
    CheckEditing();
}

bool TfmAnketa::notesKeyRefused(QKeyEvent* key) const {
    const QTextCursor c = memNotes->textCursor();
    const int column = c.positionInBlock();
    const int lineLength = int(c.block().text().size());
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter) return memNotes->document()->blockCount() >= kNoteLines;
    if (key->key() == Qt::Key_Backspace) return false;
    if (key->key() == Qt::Key_Delete) return column >= kNoteLineWidth;
    if (key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
    return lineLength >= kNoteLineWidth;
}

bool TfmAnketa::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == edSeria || watched == edNumber) onDocExit();
        else if (watched == edBirthday) onBirthdayExit();
        else if (watched == cbSex || watched == fnEdit) {
            // Opening the box's own drop-down, another window taking the focus or the notice
            // itself is no leaving for another control.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !checkingName_) {
                checkingName_ = true;
                onFirstNameExit();
                checkingName_ = false;
            }
        }
    } else if (event->type() == QEvent::KeyPress && watched == memNotes) {
        if (notesKeyRefused(static_cast<QKeyEvent*>(event))) return true;
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == imgPhoto) {
        if (!photo_.isEmpty() && requestWindowHooks().viewPhoto) requestWindowHooks().viewPhoto(this, DecodeJpeg(photo_));
    }
    return TfrmAnyForm::eventFilter(watched, event);
}

} // namespace kv::requests
