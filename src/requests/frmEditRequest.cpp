#include "requests/frmEditRequest.h"

#include "core/checkfields.h"
#include "core/dmudata.h"
#include "core/startup.h"
#include "core/util.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "requests/frmSelectSpec.h"
#include "requests/requeststatus.h"

#include <algorithm>

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kv::requests {

TfmEditRequest* fmEditRequest = nullptr;

const QString kImpossibleDateMessage = QStringLiteral("Такої дати не існує. Перевірте день і місяць.");

bool ImpossibleDateText(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }) && !kv::text::parseDateText(text).isValid();
}

namespace {

const QString kDateQuestion = QStringLiteral("Великий інтервал часу.\r\nВи впевнені, що дата вірна?");

bool in(int v, std::initializer_list<int> set) {
    for (int x : set)
        if (v == x) return true;
    return false;
}

QString dateShown(const QVariant& v) {
    const QDateTime dt = AsDateTime(v);
    return dt.isValid() ? kv::text::dateText(dt.date()) : QString();
}

QVariant dateOf(const QLineEdit* e) {
    const QDate d = kv::text::parseDateText(e->text());
    return d.isValid() ? QVariant(d) : QVariant();
}

QVariant textOrNull(const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); }

bool markedWith(const QLabel* l, char mark) { return l->text().startsWith(QLatin1Char(mark)); }

} // namespace

TfmEditRequest::TfmEditRequest(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Редагування реквізитів заявки"));
    auto* layout = new QVBoxLayout(this);
    lblZakladCaption = new QLabel(this);
    QFont bold = lblZakladCaption->font();
    bold.setBold(true);
    lblZakladCaption->setFont(bold);
    lblZakladCaption->setStyleSheet(QStringLiteral("color: navy"));
    layout->addWidget(lblZakladCaption);

    auto* top = new QGridLayout;
    auto row = [&](int r, QLabel*& label, const QString& text, QWidget* field, QWidget* extra = nullptr) {
        label = new QLabel(text, this);
        label->setBuddy(field);
        top->addWidget(label, r, 0);
        top->addWidget(field, r, 1);
        if (extra) top->addWidget(extra, r, 2);
    };
    cbOkr = new QComboBox(this);
    cbOkr->setMaxVisibleItems(12);
    edCertificated = new QLineEdit(this);
    edTermin = new QLineEdit(this);
    for (QLineEdit* e : {edCertificated, edTermin}) {
        e->setPlaceholderText(QStringLiteral("дд.мм.рррр"));
        e->installEventFilter(this);
    }
    cbForma = new QComboBox(this);
    cbForma->addItems({QStringLiteral("Денна"), QStringLiteral("Заочна"), QStringLiteral("Вечірня")});
    cbFaculty = new QComboBox(this);
    cbFaculty->setMaxVisibleItems(8);
    btnAddFaculty = new QPushButton(QStringLiteral("Додати..."), this);
    row(0, lblOkr, QStringLiteral("Тип документа :"), cbOkr);
    row(1, lblCertificated, QStringLiteral("Дата видачі :"), edCertificated);
    row(2, lblTermin, QStringLiteral("Дійсний до :"), edTermin);
    row(3, lblForma, QStringLiteral("Форма навчання :"), cbForma);
    row(4, lblFaculty, QStringLiteral("Факультет :"), cbFaculty, btnAddFaculty);
    layout->addLayout(top);

    pcPages = new QStackedWidget(this);
    tsSpec = new QWidget(pcPages);
    auto* specPage = new QVBoxLayout(tsSpec);
    gbSpec = new QGroupBox(QStringLiteral("за спеціальністю"), tsSpec);
    auto* specGrid = new QGridLayout(gbSpec);
    lblSpecCode = new QLabel(QStringLiteral("Код спеціальності :"), gbSpec);
    edSpecCode = new QLineEdit(gbSpec);
    edSpecCode->setMaxLength(6);
    btnSelectSpec = new QPushButton(QStringLiteral("Вибрати..."), gbSpec);
    lblSpecName = new QLabel(QStringLiteral("Назва спеціальності :"), gbSpec);
    edSpecName = new QLineEdit(gbSpec);
    edSpecName->setMaxLength(200);
    edSpecName->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    specGrid->addWidget(lblSpecCode, 0, 0);
    specGrid->addWidget(edSpecCode, 0, 1);
    specGrid->addWidget(btnSelectSpec, 0, 2);
    specGrid->addWidget(lblSpecName, 1, 0);
    specGrid->addWidget(edSpecName, 1, 1, 1, 2);
    gbQual = new QGroupBox(QStringLiteral("та здобув кваліфікацію"), tsSpec);
    auto* qualGrid = new QGridLayout(gbQual);
    lblQual = new QLabel(QStringLiteral("Назва кваліфікації :"), gbQual);
    cbQual = new QComboBox(gbQual);
    cbQual->setEditable(true);
    cbQual->setInsertPolicy(QComboBox::NoInsert);
    cbQual->lineEdit()->setMaxLength(250);
    qualGrid->addWidget(lblQual, 0, 0);
    qualGrid->addWidget(cbQual, 0, 1);
    specPage->addWidget(gbSpec);
    specPage->addWidget(gbQual);
    specPage->addStretch();
    tsGroup = new QWidget(pcPages);
    auto* groupPage = new QGridLayout(tsGroup);
    lblGroup = new QLabel(QStringLiteral("Група :"), tsGroup);
    cbGroup = new QComboBox(tsGroup);
    cbGroup->setEditable(true);
    cbGroup->setInsertPolicy(QComboBox::NoInsert);
    cbGroup->lineEdit()->setMaxLength(200);
    btnAddGroup = new QPushButton(QStringLiteral("Додати..."), tsGroup);
    groupPage->addWidget(lblGroup, 0, 0);
    groupPage->addWidget(cbGroup, 0, 1);
    groupPage->addWidget(btnAddGroup, 0, 2);
    groupPage->setRowStretch(1, 1);
    pcPages->addWidget(tsSpec);
    pcPages->addWidget(tsGroup);
    layout->addWidget(pcPages, 1);

    auto* bottom = new QHBoxLayout;
    lblNote = new QLabel(QStringLiteral("Примітка :"), this);
    edNote = new QLineEdit(this);
    edNote->setMaxLength(100);
    bottom->addWidget(lblNote);
    bottom->addWidget(edNote, 1);
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    auto check = [this] {
        if (!loading_) CheckEditing();
    };
    connect(edNote, &QLineEdit::textChanged, this, check);
    connect(cbGroup, &QComboBox::currentTextChanged, this, check);
    connect(edCertificated, &QLineEdit::textChanged, this, check);
    connect(edTermin, &QLineEdit::textChanged, this, check);
    connect(cbForma, &QComboBox::currentIndexChanged, this, check);
    connect(cbQual, &QComboBox::currentTextChanged, this, check);
    connect(edSpecName, &QLineEdit::textChanged, this, check);
    connect(cbOkr, &QComboBox::activated, this, [this] { applyOkr(); });
    connect(cbFaculty, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_) facultyChanged();
    });
    connect(edSpecCode, &QLineEdit::textEdited, this, [this](const QString& code) {
        edSpecName->setText(kv::core::SpecialityName(code));
    });
    // The first letter typed into an empty speciality name is a capital, into an empty
    // qualification a small one (see eventFilter); deleting down to one letter changes nothing.
    edSpecName->installEventFilter(this);
    cbQual->lineEdit()->installEventFilter(this);
    connect(btnSelectSpec, &QPushButton::clicked, this, &TfmEditRequest::selectSpec);
    connect(btnAddFaculty, &QPushButton::clicked, this, [this] {
        if (!OpenSchoolStructure) return;
        OpenSchoolStructure(schoolId(), 0, QString());
        reloadFaculties();
    });
    connect(btnAddGroup, &QPushButton::clicked, this, [this] {
        if (!OpenSchoolStructure) return;
        OpenSchoolStructure(schoolId(), 1, cbFaculty->currentData().toString());
        reloadFaculties();
    });
    connect(btnOk, &QPushButton::clicked, this, &TfmEditRequest::onOk);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TfmEditRequest::schoolId() const { return row_.value("School_id").toInt(); }

QString TfmEditRequest::okrCode() const {
    const QVariant v = cbOkr->currentData();
    return cbOkr->currentIndex() < 0 || !v.isValid() ? QString() : v.toString();
}

bool TfmEditRequest::EditRequisites(QSqlRecord& row, bool inserting, bool canChangeOkr, const QString& heading) {
    CanChangeOkr = canChangeOkr;
    if (!heading.isEmpty()) lblZakladCaption->setText(heading);
    SetRow(row, inserting);
    if (exec() != QDialog::Accepted) return false;
    row = row_;
    return true;
}

void TfmEditRequest::SetRow(const QSqlRecord& row, bool inserting) {
    row_ = row;
    inserting_ = inserting;
}

// The row's values into the controls, with the lists of the institution.
void TfmEditRequest::loadRow() {
    loading_ = true;
    cbOkr->clear();
    if (kv::core::dmData)
        for (const QSqlRecord& r : kv::core::dmData->tblOkr.range())
            cbOkr->addItem(r.value("Okr_name").toString(), r.value("Okr_id").toInt());
    cbOkr->setCurrentIndex(row_.isNull("Okr") ? -1 : cbOkr->findData(row_.value("Okr").toInt()));
    edCertificated->setText(dateShown(row_.value("Certificated")));
    edTermin->setText(dateShown(row_.value("Termin")));
    const QString forma = row_.value("Forma").toString();
    cbForma->setCurrentIndex(forma.isEmpty() ? -1 : QStringLiteral("012").indexOf(forma.at(0)));
    fillFaculties();
    cbQual->setEditText(row_.value("Qual_Name").toString());
    cbGroup->setEditText(row_.value("Group_name").toString());
    edNote->setText(row_.value("Note").toString());
    loading_ = false;
}

void TfmEditRequest::fillFaculties() {
    cbFaculty->clear();
    if (!kv::core::dmData) return;
    QList<QSqlRecord> faculties = kv::core::dmData->tblFaculty.range({schoolId()});
    std::stable_sort(faculties.begin(), faculties.end(), [](const QSqlRecord& a, const QSqlRecord& b) {
        return kv::core::NameLess(a.value("Fname").toString(), b.value("Fname").toString());
    });
    for (const QSqlRecord& r : faculties) cbFaculty->addItem(r.value("Fname").toString(), r.value("Faculty_id").toString());
}

// After the structure dialog: its faculties as they are now, the choice kept when it is still
// there, and the groups of the chosen faculty.
void TfmEditRequest::reloadFaculties() {
    const int chosen = cbFaculty->currentIndex();
    const QString id = chosen < 0 ? QString() : cbFaculty->currentData().toString();
    {
        const bool wasLoading = loading_;
        loading_ = true;
        fillFaculties();
        cbFaculty->setCurrentIndex(chosen < 0 ? -1 : cbFaculty->findData(id));
        loading_ = wasLoading;
    }
    facultyChanged();
}

void TfmEditRequest::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    loadRow();
    applyOkr();
    cbOkr->setEnabled(CanChangeOkr);
    if (!PresetFacultyId.isEmpty()) row_.setValue("Faculty_id", PresetFacultyId);
    {
        loading_ = true;
        cbFaculty->setCurrentIndex(cbFaculty->findData(row_.value("Faculty_id").toString()));
        loading_ = false;
    }
    facultyChanged();
    loading_ = true;
    edSpecCode->setText(row_.value("Spec_id").toString());
    edSpecName->setText(row_.value("Spec_name").toString());
    loading_ = false;
    storeValues();
    CheckEditing();
    if (cbOkr->isEnabled() && cbOkr->isVisible()) {
        cbOkr->setFocus();
    } else {
        for (QWidget* w : findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus();
                break;
            }
    }
}

void TfmEditRequest::hideEvent(QHideEvent* event) {
    CanChangeOkr = true;
    PresetFacultyId.clear();
    loading_ = true;
    edSpecCode->clear();
    edSpecName->clear();
    loading_ = false;
    QDialog::hideEvent(event);
}

void TfmEditRequest::applyOkr() {
    const QString code = okrCode();
    const int okr = code.isEmpty() ? 0 : code.toInt();
    const bool setOkr = !code.isEmpty();
    const bool wasLoading = loading_;
    loading_ = true;
    if (!setOkr) {
        for (QWidget* w : {static_cast<QWidget*>(edCertificated), static_cast<QWidget*>(lblCertificated),
                           static_cast<QWidget*>(edTermin), static_cast<QWidget*>(lblTermin),
                           static_cast<QWidget*>(cbForma), static_cast<QWidget*>(lblForma), static_cast<QWidget*>(pcPages)})
            w->setVisible(false);
    } else if ((okr >= 1 && okr <= 10) || okr == 13 || okr == 14) {
        pcPages->setVisible(true);
        pcPages->setCurrentWidget(tsSpec);
        if (editing()) {
            edTermin->clear();
            cbGroup->setEditText(QString());
        }
    } else if (okr == 11 || okr == 12) {
        pcPages->setVisible(true);
        pcPages->setCurrentWidget(tsGroup);
        if (editing()) {
            edSpecName->clear();
            cbQual->setEditText(QString());
        }
    }
    gbSpec->setVisible(okr >= 5 && okr <= 8);
    gbQual->setVisible((okr >= 3 && okr <= 8) || okr == 13 || okr == 14);
    cbForma->setVisible(okr >= 1 && okr <= 20);
    lblForma->setVisible(okr >= 1 && okr <= 20);
    const bool termin = in(okr, {11, 12, 15});
    edTermin->setVisible(termin);
    lblTermin->setVisible(termin);
    const bool code6 = okr != 6;
    edSpecCode->setVisible(code6);
    lblSpecCode->setVisible(code6);
    btnSelectSpec->setVisible(code6);
    const bool cert = setOkr && okr != 15;
    edCertificated->setVisible(cert);
    lblCertificated->setVisible(cert);
    const bool faculty = okr > 0 && okr != 12 && okr != 15;
    cbFaculty->setVisible(faculty);
    lblFaculty->setVisible(faculty);
    btnAddFaculty->setVisible(faculty);

    lblQual->setText(in(okr, {3, 4, 14}) ? QStringLiteral("Назва професіі") : QStringLiteral("Назва кваліфікації"));
    gbQual->setTitle(okr == 6 ? QStringLiteral("та здобув кваліфікацію бакалавра") : QStringLiteral("та здобув кваліфікацію"));
    if (okr == 13) gbQual->setTitle(QStringLiteral("і здобув професію"));
    if (okr == 14) gbQual->setTitle(QStringLiteral("і підвищів кваліфікацію за професією"));
    lblSpecName->setText(okr == 6 ? QStringLiteral("Напрямок підготовки") : QStringLiteral("Назва спеціальності"));
    if (okr == 5) gbSpec->setTitle(QStringLiteral("за спеціальністю"));
    else if (okr == 6) gbSpec->setTitle(QStringLiteral("і отримав базову вищу освіту за напрямом підготовки"));
    else if (okr == 7 || okr == 8) gbSpec->setTitle(QStringLiteral("і отримав повну вищу освіту за спеціальністю"));
    loading_ = wasLoading;
    CheckEditing();
}

void TfmEditRequest::facultyChanged() {
    const bool wasLoading = loading_;
    loading_ = true;
    const QString qual = cbQual->currentText();
    const QString group = cbGroup->currentText();
    cbQual->clear();
    cbGroup->clear();
    if (kv::core::dmData) {
        const QString faculty = cbFaculty->currentIndex() < 0 ? QString() : cbFaculty->currentData().toString();
        QStringList quals;
        for (const QSqlRecord& r : kv::core::dmData->tblQual.range({schoolId(), faculty})) quals << r.value("Qual_name").toString();
        kv::core::SortNames(quals);
        cbQual->addItems(quals);
        for (const QSqlRecord& r : kv::core::dmData->tblGroup.range({schoolId(), faculty}))
            cbGroup->addItem(r.value("Group_name").toString());
    }
    // The lists only offer names: the typed texts stay.
    cbQual->setEditText(qual);
    cbGroup->setEditText(group);
    loading_ = wasLoading;
    CheckEditing();
}

void TfmEditRequest::storeValues() {
    StoredValues = {edCertificated->text(), cbFaculty->currentText(), cbOkr->currentText(), cbForma->currentText(),
                    edSpecCode->text(),     edSpecName->text(),       cbQual->currentText().trimmed(), QString(),
                    edNote->text().trimmed(), cbGroup->currentText().trimmed(), edTermin->text()};
}

void TfmEditRequest::CheckEditing() {
    if (StoredValues.size() < 11) return;
    using kv::core::MarkCaption;
    const bool specPage = pcPages->currentWidget() == tsSpec;
    const bool groupPage = pcPages->currentWidget() == tsGroup;
    lblCertificated->setText(MarkCaption(edCertificated->text() != StoredValues[0], !dateOf(edCertificated).isValid(),
                                         lblCertificated->text()));
    lblFaculty->setText(MarkCaption(cbFaculty->currentText() != StoredValues[1], false, lblFaculty->text()));
    lblOkr->setText(MarkCaption(cbOkr->currentText() != StoredValues[2], cbOkr->currentText().isEmpty(), lblOkr->text()));
    lblSpecName->setText(MarkCaption(edSpecName->text() != StoredValues[5], specPage && edSpecName->text().isEmpty(),
                                     lblSpecName->text()));
    const QString qual = cbQual->currentText().trimmed();
    lblQual->setText(MarkCaption(qual != StoredValues[6], specPage && !gbQual->isHidden() && qual.isEmpty(), lblQual->text()));
    lblNote->setText(MarkCaption(edNote->text().trimmed() != StoredValues[8], false, lblNote->text()));
    lblGroup->setText(MarkCaption(cbGroup->currentText().trimmed() != StoredValues[9], false, lblGroup->text()));
    lblForma->setText(MarkCaption(cbForma->currentText() != StoredValues[3], groupPage && cbForma->currentIndex() < 0,
                                  lblForma->text()));
    lblTermin->setText(MarkCaption(edTermin->text() != StoredValues[10], groupPage && edTermin->text().trimmed().isEmpty(),
                                   lblTermin->text()));
    gbSpec->setTitle(MarkCaption(markedWith(lblSpecName, '*'), markedWith(lblSpecName, '?'), gbSpec->title()));
    gbQual->setTitle(MarkCaption(markedWith(lblQual, '*'), markedWith(lblQual, '?'), gbQual->title()));

    if (markedWith(lblOkr, '?')) {
        btnOk->setEnabled(false);
        return;
    }
    const QStringList captions = {lblCertificated->text(), lblFaculty->text(), gbSpec->title(), gbQual->title(),
                                  lblGroup->text(),        lblTermin->text(),  lblForma->text(), lblNote->text()};
    bool any = lblOkr->text().startsWith(QLatin1String("* "));
    for (const QString& c : captions) any = any || c.startsWith(QLatin1String("* ")) || c.startsWith(QLatin1String("? "));
    btnOk->setEnabled(any);
}

bool TfmEditRequest::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (edit == edSpecName || edit == cbQual->lineEdit()) && event->type() == QEvent::KeyPress && edit->text().isEmpty()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.size() == 1 && typed.at(0).isLetter() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            edit->insert(edit == edSpecName ? kv::text::upperCp1251(typed) : kv::text::lowerCp1251(typed));
            return true;
        }
    }
    if (edit && (edit == edCertificated || edit == edTermin) && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible()) {
            if (ImpossibleDateText(edit->text())) {
                kv::sys::showWarning(this, kImpossibleDateMessage);
                QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
                return QDialog::eventFilter(watched, event);
            }
            // An empty edit reads as the zero date and is asked about too.
            QDate d = kv::text::parseDateText(edit->text());
            if (!d.isValid()) d = QDate(1899, 12, 30);
            const QDate today = QDate::currentDate();
            if (d > today.addYears(kv::core::DateYearsAhead) || d < today.addYears(kv::core::DateYearsBack)) {
                if (!kv::sys::askYesNo(this, kDateQuestion, kv::sys::MsgKind::Warning))
                    QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmEditRequest::selectSpec() {
    TfmSelectSpec* picker = SpecPicker ? SpecPicker : fmSelectSpec;
    if (!picker) return;
    picker->StartName = edSpecName->text();
    if (picker->exec() != QDialog::Accepted) return;
    edSpecCode->setText(picker->SpecCode);
    edSpecName->setText(kv::core::SpecialityName(picker->SpecCode));
}

void TfmEditRequest::onOk() {
    cbQual->setEditText(cbQual->currentText().trimmed());
    edNote->setText(edNote->text().trimmed());
    cbGroup->setEditText(cbGroup->currentText().trimmed());
    if (editing()) {
        const QString okr = okrCode();
        row_.setValue("Okr", okr.isEmpty() ? QVariant() : QVariant(okr.toInt()));
        row_.setValue("Certificated", dateOf(edCertificated));
        row_.setValue("Termin", dateOf(edTermin));
        row_.setValue("Forma", cbForma->currentIndex() < 0 ? QVariant() : QVariant(QString::number(cbForma->currentIndex())));
        row_.setValue("Faculty_id", cbFaculty->currentIndex() < 0 ? QVariant() : cbFaculty->currentData());
        row_.setValue("Spec_id", textOrNull(edSpecCode->text()));
        row_.setValue("Spec_name", textOrNull(edSpecName->text()));
        row_.setValue("Qual_Name", textOrNull(cbQual->currentText()));
        row_.setValue("Group_name", textOrNull(cbGroup->currentText()));
        row_.setValue("Note", textOrNull(edNote->text()));
    }
    accept();
}

void RegisterRequestWindows() {
    // The required-field check names requests by this module's caption.
    kv::core::SetRequestCaptionProvider([](const QSqlRecord& r) { return GetRequestCaption(r, false); });
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmSelectSpec"), [] {
                                          if (!fmSelectSpec) fmSelectSpec = new TfmSelectSpec;
                                          return fmSelectSpec->windowTitle();
                                      }});
    hooks.longLivedWindows.push_back({QStringLiteral("TfmEditRequest"), [] {
                                          if (!fmEditRequest) fmEditRequest = new TfmEditRequest;
                                          SetRequisitesEditor(fmEditRequest);
                                          return fmEditRequest->windowTitle();
                                      }});
    hooks.shutdown.push_back([] {
        if (GetRequisitesEditor() == fmEditRequest) SetRequisitesEditor(nullptr);
        delete fmEditRequest;
        fmEditRequest = nullptr;
        delete fmSelectSpec;
        fmSelectSpec = nullptr;
    });
}

} // namespace kv::requests
