#include "requests/filters/LongStud.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/broadcasts.h"
#include "requests/changeblocks.h"
#include "requests/filters/datebox.h"
#include "requests/requeststatus.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::requests::filters {

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

const QStringList kAnketaKey = {"Request_id", "Update_id", "Update_time", "Anketa_id"};

QVariantList keyOf(const QSqlRecord& r) {
    return {r.value("Request_id"), r.value("Update_id"), AsDateTime(r.value("Update_time")), r.value("Anketa_id")};
}

} // namespace

TfrmLongStudEdit::TfrmLongStudEdit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLongStudEdit"));
    setWindowTitle(QStringLiteral("Продовження студентських та учнівських квитків"));
    resize(418, 247);
    rgAction = new QGroupBox(QStringLiteral(" Дія ... "), this);
    rbExtend = new QRadioButton(QStringLiteral("Продовжити"), rgAction);
    rbCancel = new QRadioButton(QStringLiteral("Скасувати"), rgAction);
    auto* actions = new QHBoxLayout(rgAction);
    actions->addWidget(rbExtend);
    actions->addWidget(rbCancel);
    gbDocument = new QGroupBox(QStringLiteral(" Документ, що продовжується ... "), this);
    etDocumentSeria = new QLineEdit(gbDocument);
    etDocumentSeria->setMaxLength(10);
    etDocumentNumber = new QLineEdit(gbDocument);
    etDocumentNumber->setMaxLength(10);
    auto* doc = new QGridLayout(gbDocument);
    doc->addWidget(new QLabel(QStringLiteral("Серія :"), gbDocument), 0, 0);
    doc->addWidget(etDocumentSeria, 0, 1);
    doc->addWidget(new QLabel(QStringLiteral("Номер :"), gbDocument), 0, 2);
    doc->addWidget(etDocumentNumber, 0, 3);
    deBirthday = new DateBox(this);
    auto* valid = new QHBoxLayout;
    valid->addWidget(new QLabel(QStringLiteral("Дійсний до :"), this));
    valid->addWidget(deBirthday);
    valid->addStretch();
    bbtnSave = new QPushButton(QStringLiteral("Ok"), this);
    bbtnCancel = new QPushButton(QStringLiteral("Повернутися"), this);
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    footer->addWidget(bbtnSave);
    footer->addWidget(bbtnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(rgAction);
    top->addWidget(gbDocument);
    top->addLayout(valid);
    top->addLayout(footer);
    setTabOrder(rbExtend, rbCancel);
    setTabOrder(rbCancel, etDocumentSeria);
    setTabOrder(etDocumentSeria, etDocumentNumber);
    setTabOrder(etDocumentNumber, deBirthday);
    setTabOrder(deBirthday, bbtnSave);
    setTabOrder(bbtnSave, bbtnCancel);

    for (QLineEdit* e : {etDocumentSeria, etDocumentNumber}) {
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] { updateOk(); });
        connect(e, &QLineEdit::editingFinished, this, [this] { lookupSameTicket(); });
    }
    connect(deBirthday, &DateBox::valueChanged, this, [this] { updateOk(); });
    connect(bbtnSave, &QPushButton::clicked, this, [this] { bbtnSaveClick(); });
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmLongStudEdit::isNew() const { return storedKey_.isEmpty() && row_.value("Oper").toString() != QLatin1String("1"); }

void TfrmLongStudEdit::showRow() {
    (row_.value("Sex").toString() == QLatin1String("1") ? rbCancel : rbExtend)->setChecked(true);
    etDocumentSeria->setText(row_.value("Pers_doc_seria").toString());
    etDocumentNumber->setText(row_.value("Pers_doc_num").toString());
    const QVariant birthday = row_.value("Birthday");
    deBirthday->setValue(birthday.typeId() == QMetaType::QDate ? birthday.toDate() : kv::db::dateFromStored(birthday));
    etDocumentSeria->setModified(false);
    etDocumentNumber->setModified(false);
}

void TfrmLongStudEdit::prepare(const QSqlRecord& request, bool editable) {
    for (QWidget* w : {static_cast<QWidget*>(rgAction), static_cast<QWidget*>(gbDocument), static_cast<QWidget*>(deBirthday)})
        w->setEnabled(true);
    row_.setValue("Birthday", request.value("Termin"));
    showRow();
    rbExtend->isChecked() ? rbExtend->setFocus() : rbCancel->setFocus();
    updateOk();
    if (!editable) {
        for (QWidget* w : {static_cast<QWidget*>(rgAction), static_cast<QWidget*>(gbDocument), static_cast<QWidget*>(deBirthday)})
            w->setEnabled(false);
        bbtnSave->setEnabled(false);
    }
}

bool TfrmLongStudEdit::AddLongStud(const VersionKey& block, kv::db::ListQuery* list, const kv::core::TAnketaFilter* filter) {
    const auto request = FindRequestVersion(block);
    if (!request) return false;
    block_ = block;
    list_ = list;
    filter_ = filter;
    storedKey_.clear();
    row_ = EmptyRow("Anketa");
    row_.setValue("Request_id", block.requestId);
    row_.setValue("Update_id", block.updateId);
    row_.setValue("Update_time", block.updateTime);
    row_.setValue("History", "0");
    row_.setValue("Payment", "0");
    row_.setValue("Oper", "0");
    row_.setValue("Sex", "0");
    row_.setValue("Anketa_id", QString::fromStdString(kv::crypto::GenerateRandomId(12)));
    // A block that is signed or no longer the last one is shown, never written.
    prepare(*request, IsOpenBlock(block));
    return exec() == QDialog::Accepted;
}

bool TfrmLongStudEdit::ZminLongStud(const QString& anketaId, const VersionKey& block, const QSqlRecord& source,
                                    const QVariant& photo, kv::db::ListQuery* list, const kv::core::TAnketaFilter* filter) {
    const auto request = FindRequestVersion(block);
    if (!request) return false;
    const auto version = dm().tblAnketa.locate(
        kAnketaKey, {block.requestId, source.value("update_id").toInt(), AsDateTime(source.value("update_time")), anketaId});
    if (!version) {
        kv::sys::showError(this, QStringLiteral("Анкету не знайдено!"));
        return false;
    }
    block_ = block;
    list_ = list;
    filter_ = filter;
    const bool inPlace = version->value("Update_id").toInt() == block.updateId &&
                         AsDateTime(version->value("Update_time")) == block.updateTime;
    if (inPlace) {
        row_ = *version;
        storedKey_ = keyOf(*version);
        if (row_.value("Oper").toString() != QLatin1String("0")) row_.setValue("Oper", "1");
    } else {
        storedKey_.clear();
        row_ = EmptyRow("Anketa");
        for (int i = 0; i < row_.count(); ++i)
            if (source.indexOf(row_.fieldName(i)) >= 0) row_.setValue(i, source.value(row_.fieldName(i)));
        row_.setValue("Request_id", block.requestId);
        row_.setValue("Update_id", block.updateId);
        row_.setValue("Update_time", block.updateTime);
        row_.setValue("Anketa_id", anketaId);
        row_.setValue("Photo", photo.isNull() ? QVariant() : QVariant(photo.toByteArray()));
        row_.setValue("Oper", "1");
        row_.setValue("History", "0");
    }
    prepare(*request, Editable && IsOpenBlock(block));
    return exec() == QDialog::Accepted;
}

void TfrmLongStudEdit::updateOk() {
    bbtnSave->setEnabled(!etDocumentSeria->text().isEmpty() && !etDocumentNumber->text().isEmpty() && deBirthday->isSet());
}

void TfrmLongStudEdit::lookupSameTicket() {
    if (!isNew() || !isVisible()) return;
    if (!etDocumentSeria->isModified() && !etDocumentNumber->isModified()) return;
    if (etDocumentSeria->text().isEmpty() || etDocumentNumber->text().isEmpty()) return;
    etDocumentSeria->setModified(false);
    etDocumentNumber->setModified(false);
    QSqlQuery q = dm().dbKVELOR.exec(
        QStringLiteral("select Pers_Doc_Type, Sex, BirthDay, Ipn, Payment, HostelNumber, Photo from Anketa "
                       "where Pers_doc_seria=:Seria and Pers_doc_num=:Number and Oper<>'2' and History<>'1'"),
        {{"Seria", etDocumentSeria->text()}, {"Number", etDocumentNumber->text()}});
    if (!q.next()) return;
    if (!kv::sys::askYesNo(this, QStringLiteral("Така анкета вже існує. Завантажити її ?"), kv::sys::MsgKind::Warning)) return;
    for (const char* f : {"Pers_Doc_Type", "Sex", "BirthDay", "Ipn", "Payment", "HostelNumber", "Photo"})
        row_.setValue(QString::fromLatin1(f), q.value(QString::fromLatin1(f)));
    row_.setValue("Pers_doc_seria", etDocumentSeria->text());
    row_.setValue("Pers_doc_num", etDocumentNumber->text());
    showRow();
    updateOk();
    bbtnSave->setFocus();
}

void TfrmLongStudEdit::bbtnSaveClick() {
    auto& d = dm();
    if (isNew()) {
        etDocumentSeria->setModified(false);
        etDocumentNumber->setModified(false);
        if (d.QueryHasRows(QStringLiteral("select 1 from Anketa where Request_ID=:rid and Update_ID=:uid and Update_Time=:ut "
                                          "and Pers_doc_seria=:Seria and Pers_doc_num=:Number and Oper<>'2' and History<>'1'"),
                           {{"rid", block_.requestId}, {"uid", block_.updateId}, {"ut", block_.updateTime},
                            {"Seria", etDocumentSeria->text()}, {"Number", etDocumentNumber->text()}})) {
            kv::sys::showMessage(this, kv::sys::MsgKind::Plain, QStringLiteral("Така анкета вже існує."));
            return;
        }
    }
    row_.setValue("Sex", rbCancel->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    row_.setValue("Pers_doc_num", etDocumentNumber->text().trimmed());
    row_.setValue("Pers_doc_seria", kv::core::NormalizeSeria(etDocumentSeria->text().trimmed()));
    row_.setValue("Birthday", deBirthday->value());
    if (row_.value("Dp_class").toString().isEmpty()) row_.setValue("Dp_class", "0");
    row_.setValue("Pers_doc_type", "3");
    const QString anketaId = row_.value("Anketa_id").toString();
    {
        kv::db::Transaction tx(d.dbKVELOR);
        if (storedKey_.isEmpty()) d.tblAnketa.insert(RowValues(row_, "Anketa"));
        else d.tblAnketa.update(RowValues(row_, "Anketa"), kAnketaKey, storedKey_);
        if (row_.value("Oper").toString() != QLatin1String("0")) kv::core::MarkLastVersionActual(anketaId, d.tblA_id);
        tx.commit();
    }
    accept();
    RefreshAllRequestCont(block_.requestId, list_);
    if (list_) kv::core::BuildAnketaSQL(block_.requestId, anketaId, *list_, filter_);
}

bool TfrmLongStudEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == etDocumentSeria || watched == etDocumentNumber)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kv::requests::filters
