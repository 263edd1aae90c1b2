/*
 * Builds the operator's two-tab form and runs the cycle that keeps its captions marked. Edits in
 * the data and password controls and the drawing pad lead to CheckChanges, which compares twelve
 * values with those held in storedValues_, marks labels, then groups, then tabs, and emits
 * changed(). CanFinish reads only the tab marks and the creation date, so its answer is as fresh
 * as the last check. An owner fills the form, if need be through LoadAgent, and calls StoreValues,
 * since checking is silent until then. It answers generateRequested() with GenerateKey for a new
 * operator or GenerateKeyFor for a loaded one, and takes the result from AgentRow.
 */
#include "hierarchy/frmOperatorPage.h"

#include "core/util.h"
#include "crypto/Rnd32.h"
#include "crypto/signing/frmMakeSign.h"
#include "crypto/signing/key_folders.h"
#include "crypto/ui/RndSensor.h"
#include "hierarchy/initnode.h"
#include "platform/system/messages.h"
#include "requests/filters/datebox.h"
#include "requests/window/namelists.h"
#include "requests/window/pibnames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::hierarchy {

namespace {

// ChosenKeyFolder shows this before it returns the drive A: folder, so the operator is told to
// insert the disk first.
const QString kDiskMessage = QStringLiteral(
    "Вставте дискету, на якій будуть створені Ваші особисті ключі.\nЦя дискета використовуватиметься для підписування даних,\n"
    "тому необхідно оберігати її від посторонніх осіб");
const QString kKeyPlaceholder = QStringLiteral("Ключ ще не згенеровано");

// Each item carries its database code as user data. LoadAgent finds an item by that code and
// AgentRow writes it, so the order on screen is free: in the document box position 0 holds code
// "1".
QComboBox* codeBox(QWidget* parent, const char* name, const QList<std::pair<QString, QString>>& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (const auto& [text, code] : items) box->addItem(text, code);
    // Adding the first item to an empty combo box selects it. Going back to -1 keeps the field
    // empty, so that it counts as missing until the operator chooses.
    box->setCurrentIndex(-1);
    return box;
}

// An editable box whose list only suggests names. NoInsert keeps Enter from adding the typed text
// to the list.
QComboBox* nameBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QString bare(const QString& caption) {
    return caption.startsWith('*') || caption.startsWith('?') ? caption.mid(2) : caption;
}
// False for an empty caption. The marks are read back from the captions themselves, so a caption's
// own text must not begin with '*' or '?'.
bool marked(const QString& caption, QChar mark) { return caption.startsWith(mark); }

} // namespace

TfrmOperatorPage::TfrmOperatorPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmOperatorPage"));
    tabs = new QTabWidget(this);
    // Both tab pages are created without a parent; addTab hands them over to the tab widget, which
    // then owns them.
    tabData = new QWidget;
    tabKey = new QWidget;
    tabs->addTab(tabData, QStringLiteral("Дані про оператора"));
    tabs->addTab(tabKey, QStringLiteral("Ключ"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(tabs);

    // ---- data tab
    gbDoc = new QGroupBox(QStringLiteral("Документ, що засвідчує особу"), tabData);
    lblDocType = new QLabel(QStringLiteral("Вид"), gbDoc);
    lblSeria = new QLabel(QStringLiteral("Серія"), gbDoc);
    lblNumber = new QLabel(QStringLiteral("Номер"), gbDoc);
    cbDocType = codeBox(gbDoc, "cbDocType",
                        {{QStringLiteral("Паспорт"), QStringLiteral("1")}, {QStringLiteral("Свідоцтво про народження"), QStringLiteral("0")},
                         {QStringLiteral("Військовий квиток"), QStringLiteral("2")}});
    edtSeria = new QLineEdit(gbDoc);
    edtSeria->setObjectName(QStringLiteral("edtSeria"));
    // The limit of 10 characters applies to typing and pasting here, and the number edit below has
    // the same one.
    edtSeria->setMaxLength(10);
    edtNumber = new QLineEdit(gbDoc);
    edtNumber->setObjectName(QStringLiteral("edtNumber"));
    edtNumber->setMaxLength(10);
    auto* docGrid = new QGridLayout(gbDoc);
    docGrid->addWidget(lblDocType, 0, 0);
    docGrid->addWidget(cbDocType, 1, 0);
    docGrid->addWidget(lblSeria, 0, 1);
    docGrid->addWidget(edtSeria, 1, 1);
    docGrid->addWidget(lblNumber, 0, 2);
    docGrid->addWidget(edtNumber, 1, 2);

    gbPib = new QGroupBox(QStringLiteral("Прізвище, ім'я та по-батькові"), tabData);
    lblSurname = new QLabel(QStringLiteral("Прізвище"), gbPib);
    lblName = new QLabel(QStringLiteral("Ім'я"), gbPib);
    lblPatronymic = new QLabel(QStringLiteral("По-батькові"), gbPib);
    LnEdit = nameBox(gbPib, "LnEdit");
    fnEdit = nameBox(gbPib, "fnEdit");
    mnEdit = nameBox(gbPib, "mnEdit");
    auto* pibGrid = new QGridLayout(gbPib);
    pibGrid->addWidget(lblSurname, 0, 0);
    pibGrid->addWidget(LnEdit, 1, 0);
    pibGrid->addWidget(lblName, 0, 1);
    pibGrid->addWidget(fnEdit, 1, 1);
    pibGrid->addWidget(lblPatronymic, 0, 2);
    pibGrid->addWidget(mnEdit, 1, 2);

    gbPost = new QGroupBox(QStringLiteral("Посада оператора"), tabData);
    cbPost = codeBox(gbPost, "cbPost",
                     {{QStringLiteral("Адміністратор"), QStringLiteral("1")},
                      {QStringLiteral("Уповноважений навчального закладу"), QStringLiteral("3")},
                      {QStringLiteral("Керівник навчального закладу"), QStringLiteral("2")}, {QStringLiteral("Міністр"), QStringLiteral("0")}});
    (new QVBoxLayout(gbPost))->addWidget(cbPost);
    gbBirthday = new QGroupBox(QStringLiteral("Дата народження"), tabData);
    edtBirthday = new kv::requests::filters::DateBox(gbBirthday);
    edtBirthday->setObjectName(QStringLiteral("edtBirthday"));
    (new QVBoxLayout(gbBirthday))->addWidget(edtBirthday);
    gbSex = new QGroupBox(QStringLiteral("Стать"), tabData);
    rgSex = new QButtonGroup(this);
    auto* sexRow = new QHBoxLayout(gbSex);
    // The button ids double as the SEX codes: LoadAgent checks button 0 or 1 from the row, and
    // AgentRow writes the checked id back as text.
    for (const auto& [text, id] : {std::pair{QStringLiteral("Чоловік"), 0}, std::pair{QStringLiteral("Жінка"), 1}}) {
        auto* b = new QRadioButton(text, gbSex);
        rgSex->addButton(b, id);
        sexRow->addWidget(b);
    }
    auto* dataLayout = new QGridLayout(tabData);
    dataLayout->addWidget(gbDoc, 0, 0, 1, 2);
    dataLayout->addWidget(gbPib, 1, 0, 1, 2);
    dataLayout->addWidget(gbPost, 2, 0, 1, 2);
    dataLayout->addWidget(gbBirthday, 3, 0);
    dataLayout->addWidget(gbSex, 3, 1);

    // ---- key tab
    RandomSensor = new kv::crypto::TRandomSensor(tabKey);
    RandomSensor->setObjectName(QStringLiteral("RandomSensor"));
    RandomSensor->setToolTip(QStringLiteral("Накресліть 25 ліній"));
    RandomSensor->setMinimumSize(160, 120);
    auto* lblDraw = new QLabel(QStringLiteral("Намалювати \nтут :"), tabKey);
    auto* gbPassword = new QGroupBox(QStringLiteral("Введіть пароль для шифрування ключа"), tabKey);
    gbPassword->setToolTip(QStringLiteral("Це пароль використовується для шифрування ключа на дискеті. Скористатися ключем можна "
                                          "тільки та особа, яка знає цей пароль"));
    edtPassword = new QLineEdit(gbPassword);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword2 = new QLineEdit(gbPassword);
    edtPassword2->setObjectName(QStringLiteral("edtPassword2"));
    for (QLineEdit* e : {edtPassword, edtPassword2}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(32);
    }
    edtPassword->setToolTip(QStringLiteral("Будь-який рядок довжиною до 32 символів. \nРегістр символів та національна розкладка \n"
                                           "не має значення"));
    edtPassword2->setToolTip(QStringLiteral("Тут треба ввести той самий рядок, що в попередньому полі.\nРегістр символів та "
                                            "національна розкладка не має значення."));
    auto* pwLayout = new QVBoxLayout(gbPassword);
    pwLayout->addWidget(edtPassword);
    pwLayout->addWidget(edtPassword2);
    gbPublicKey = new QGroupBox(QStringLiteral("Відкритий ключ"), tabKey);
    gbPublicKey->setToolTip(QStringLiteral("Тут виводиться повідомлення про те, що ключ згенеровано або змінено. Поки ключ не "
                                           "згенеровано рядок статусу пустий"));
    edtKey1 = new QLineEdit(gbPublicKey);
    edtKey1->setObjectName(QStringLiteral("edtKey1"));
    edtKey2 = new QLineEdit(gbPublicKey);
    edtKey2->setObjectName(QStringLiteral("edtKey2"));
    // The public key is shown in two parts, the first 128 characters above and the rest below. The
    // boxes are for display only; the whole key is kept in publicKey_.
    for (QLineEdit* e : {edtKey1, edtKey2}) {
        e->setReadOnly(true);
        e->setPlaceholderText(kKeyPlaceholder);
    }
    auto* keyLayout = new QVBoxLayout(gbPublicKey);
    keyLayout->addWidget(edtKey1);
    keyLayout->addWidget(edtKey2);
    gbExpired = new QGroupBox(tabKey);
    cbExpired = new QCheckBox(QStringLiteral("Дію ключа припинено"), gbExpired);
    cbExpired->setEnabled(false);
    edtExpired = new QLineEdit(gbExpired);
    edtExpired->setReadOnly(true);
    auto* expLayout = new QHBoxLayout(gbExpired);
    expLayout->addWidget(cbExpired);
    expLayout->addWidget(edtExpired);
    gbExpired->hide();
    btnGenerate = new QPushButton(QStringLiteral("Згенерувати ключ"), tabKey);
    btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    btnGenerate->setToolTip(QStringLiteral("Згенерувати ключ та\nзаписати його на дискету."));
    gbCreated = new QGroupBox(QStringLiteral("Дані створено"), tabKey);
    edtCreated = new QLineEdit(gbCreated);
    edtCreated->setObjectName(QStringLiteral("edtCreated"));
    edtCreated->setReadOnly(true);
    (new QVBoxLayout(gbCreated))->addWidget(edtCreated);
    gbCreated->hide();
    auto* gbPlace = new QGroupBox(QStringLiteral("Де згенерувати ключ"), tabKey);
    rgKeyPlace = new QButtonGroup(this);
    auto* placeLayout = new QVBoxLayout(gbPlace);
    for (const auto& [text, id] : {std::pair{QStringLiteral("На дискеті"), 0}, std::pair{QStringLiteral("На локальному диску"), 1}}) {
        auto* b = new QRadioButton(text, gbPlace);
        rgKeyPlace->addButton(b, id);
        placeLayout->addWidget(b);
    }
    // Id 1, the local disk, is the default, and LoadAgent returns to it. ChosenKeyFolder treats id
    // 0 alone as the floppy disk.
    rgKeyPlace->button(1)->setChecked(true);
    auto* keyGrid = new QGridLayout(tabKey);
    keyGrid->addWidget(lblDraw, 0, 0);
    keyGrid->addWidget(RandomSensor, 0, 1, 2, 1);
    keyGrid->addWidget(gbPassword, 0, 2);
    keyGrid->addWidget(gbPlace, 1, 2);
    keyGrid->addWidget(gbPublicKey, 2, 0, 1, 3);
    keyGrid->addWidget(gbExpired, 3, 0, 1, 3);
    keyGrid->addWidget(btnGenerate, 4, 0);
    keyGrid->addWidget(gbCreated, 4, 1, 1, 2);

    // ---- changes
    auto check = [this] { CheckChanges(); };
    for (QComboBox* b : {cbDocType, cbPost}) connect(b, &QComboBox::currentIndexChanged, this, check);
    // Normalises the series while it is typed. setText emits textChanged but not textEdited, so
    // this handler does not call itself, while the check connected to textChanged still runs. The
    // caret goes back to its place, cut to the new length in case the text became shorter.
    connect(edtSeria, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int caret = edtSeria->cursorPosition();
        const QString normal = kv::core::NormalizeSeria(text);
        if (normal != text) {
            edtSeria->setText(normal);
            edtSeria->setCursorPosition(std::min(caret, int(normal.size())));
        }
    });
    connect(edtSeria, &QLineEdit::textChanged, this, check);
    // Drops what is not a digit and beeps. The caret moves back by the number of characters
    // removed: typing "12a" leaves it at 3 with one removed, so the text becomes "12" and the
    // caret stands at 2. The max keeps it from going below 0.
    connect(edtNumber, &QLineEdit::textEdited, this, [this](const QString& text) {
        int removed = 0;
        const QString digits = DigitsOnly(text, removed);
        if (removed == 0) return;
        const int caret = edtNumber->cursorPosition();
        edtNumber->setText(digits);
        edtNumber->setCursorPosition(std::max(0, caret - removed));
        QApplication::beep();
    });
    connect(edtNumber, &QLineEdit::textChanged, this, check);
    for (QComboBox* b : {LnEdit, fnEdit, mnEdit}) {
        connect(b, &QComboBox::editTextChanged, this, [this, b] {
            // The first name and patronymic suggestions depend on the chosen sex, so those two
            // lists are refilled on each change of text. The surname box gets no list.
            if (b != LnEdit) kv::requests::FillNameList(b, sexIndex());
            CheckChanges();
        });
    }
    // A switch between the buttons toggles both of them, one off and one on; only the one going on
    // is handled. It empties all three name boxes, also when the button is checked from code, so
    // names must be set after the sex, as LoadAgent does.
    connect(rgSex, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (!on) return;
        for (QComboBox* b : {LnEdit, fnEdit, mnEdit}) b->setEditText(QString());
        CheckChanges();
    });
    connect(edtBirthday, &kv::requests::filters::DateBox::valueChanged, this, check);
    for (QLineEdit* e : {edtPassword, edtPassword2}) connect(e, &QLineEdit::textChanged, this, check);
    connect(RandomSensor, &kv::crypto::TRandomSensor::OnStateChange, this, check);
    // The page holds neither the signing dialog nor the node's id at this point, so it passes the
    // click on, and its owner calls a generating method with them.
    connect(btnGenerate, &QPushButton::clicked, this, &TfrmOperatorPage::generateRequested);
    // The button starts disabled here because CheckChanges, which otherwise sets its state,
    // returns early until StoreValues has run.
    btnGenerate->setEnabled(false);
}

// Returns -1 while no button is checked.
int TfrmOperatorPage::sexIndex() const { return rgSex->checkedId(); }

// The positions are fixed, because CheckChanges addresses them by number: 0 post, 1 document type,
// 2 series, 3 number, 4 surname, 5 sex, 6 birth date, 7 key, 8 created, 9 expired, 10 first name,
// 11 patronymic. A new value belongs at the end. Texts are trimmed and the series normalised, so
// blanks around a value do not count as a change.
QStringList TfrmOperatorPage::currentValues() const {
    QStringList v;
    v << cbPost->currentText() << cbDocType->currentText() << kv::core::NormalizeSeria(edtSeria->text().trimmed())
      << edtNumber->text().trimmed() << LnEdit->currentText().trimmed() << QString::number(sexIndex())
      << (edtBirthday->isSet() ? edtBirthday->value().toString(QStringLiteral("dd.MM.yyyy")) : QString())
      << edtKey1->text() + edtKey2->text() << edtCreated->text() << edtExpired->text() << fnEdit->currentText().trimmed()
      << mnEdit->currentText().trimmed();
    return v;
}

// Takes the present state as the new reference. The check that follows therefore finds no
// difference, and only the marks for missing values remain.
void TfrmOperatorPage::StoreValues() {
    storedValues_ = currentValues();
    CheckChanges();
}

void TfrmOperatorPage::CheckChanges() {
    // An empty list means there is no reference yet, which is also the state LoadAgent sets while
    // it fills the controls. This way out emits no changed(). The checking_ flag makes a nested
    // call return at once.
    if (storedValues_.isEmpty() || checking_) return;
    checking_ = true;
    const QStringList v = currentValues();
    // A key needs a password entered the same way twice, at least one part of the name, and a
    // drawing pad whose State() is true.
    btnGenerate->setEnabled(!edtPassword->text().isEmpty() && edtPassword2->text() == edtPassword->text() &&
                            !(v[4] + v[10] + v[11]).isEmpty() && RandomSensor->State());
    // The caption's present text, with any mark from the last pass, goes through MarkCaption
    // again, so the labels themselves hold the state of the marks.
    auto label = [&](QLabel* l, int i, bool missing) { l->setText(kv::core::MarkCaption(v[i] != storedValues_[i], missing, l->text())); };
    auto group = [&](QGroupBox* g, bool changed, bool missing) { g->setTitle(kv::core::MarkCaption(changed, missing, g->title())); };
    auto anyOf = [](std::initializer_list<QString> captions, QChar mark) {
        for (const QString& c : captions)
            if (marked(c, mark)) return true;
        return false;
    };
    group(gbPost, v[0] != storedValues_[0], v[0].isEmpty());
    label(lblDocType, 1, v[1].isEmpty());
    label(lblSeria, 2, v[2].isEmpty());
    label(lblNumber, 3, v[3].isEmpty());
    // The list copies the captions as they are now, so it has to be built after the three labels
    // were marked. Marks rise step by step: a stored row with an empty series gives "?" on the
    // label, then on the document group, then on the first tab, and CanFinish returns false.
    const auto docs = {lblDocType->text(), lblSeria->text(), lblNumber->text()};
    group(gbDoc, anyOf(docs, '*'), anyOf(docs, '?'));
    label(lblSurname, 4, v[4].isEmpty());
    label(lblName, 10, v[10].isEmpty());
    label(lblPatronymic, 11, v[11].isEmpty());
    const auto names = {lblSurname->text(), lblName->text(), lblPatronymic->text()};
    group(gbPib, anyOf(names, '*'), anyOf(names, '?'));
    // With no sex chosen the value is the text "-1", not an empty one, so the missing test asks
    // for the id instead.
    group(gbSex, v[5] != storedValues_[5], sexIndex() < 0);
    group(gbBirthday, v[6] != storedValues_[6], v[6].isEmpty());
    const auto dataGroups = {gbPost->title(), gbDoc->title(), gbPib->title(), gbSex->title(), gbBirthday->title()};
    tabs->setTabText(0, kv::core::MarkCaption(anyOf(dataGroups, '*'), anyOf(dataGroups, '?'), tabs->tabText(0)));
    // Both boxes must hold text. A key of 128 characters or fewer would leave the second one empty
    // and keep the "?" mark.
    group(gbPublicKey, v[7] != storedValues_[7], edtKey1->text().isEmpty() || edtKey2->text().isEmpty());
    // The group takes its mark even while it is hidden, so the key tab shows "?" until there is a
    // creation date.
    group(gbCreated, v[8] != storedValues_[8], v[8].isEmpty());
    cbExpired->setText(kv::core::MarkCaption(v[9] != storedValues_[9], false, cbExpired->text()));
    const auto keyParts = {gbPublicKey->title(), gbCreated->title(), cbExpired->text()};
    tabs->setTabText(1, kv::core::MarkCaption(anyOf(keyParts, '*'), anyOf(keyParts, '?'), tabs->tabText(1)));
    // The flag is cleared before the signal goes out, so a listener finds all marks in place and
    // may start a new check itself.
    checking_ = false;
    emit changed();
}

// A complete form just taken as reference has no "*" on either tab, so it cannot be finished until
// something in it differs.
bool TfrmOperatorPage::CanFinish() const {
    const QString a = tabs->tabText(0), b = tabs->tabText(1);
    return !edtCreated->text().isEmpty() && !marked(a, '?') && !marked(b, '?') && (marked(a, '*') || marked(b, '*'));
}

QString TfrmOperatorPage::ChosenKeyFolder() {
    if (rgKeyPlace->checkedId() == 0) {
        kv::sys::showInfo(this, kDiskMessage);
        return kv::crypto::DriveAFolder();
    }
    return kv::crypto::KeyFolder();
}

// The new AGENT_ID is set before makeKey, which passes it to the signing dialog along with the
// name. Without russMain nothing is replaced; once past that test, agentId_ and nodeId_ keep their
// new values even if no key comes out.
bool TfrmOperatorPage::GenerateKey(kv::crypto::TfmMakeSign& signer, const QString& nodeId, const QString& folder) {
    CheckChanges();
    if (!signer.russMain) return false;
    agentId_ = QString::fromStdString(kv::crypto::GenerateRandomId(12));
    nodeId_ = nodeId;
    {
        // The document type becomes code "1", the passport, whatever was chosen before. Signals
        // are blocked so that no check runs halfway; the one at the end of makeKey picks up the
        // change.
        const QSignalBlocker block(cbDocType);
        cbDocType->setCurrentIndex(cbDocType->findData(QStringLiteral("1")));
    }
    return makeKey(signer, folder, true);
}

bool TfrmOperatorPage::GenerateKeyFor(kv::crypto::TfmMakeSign& signer, const QString& folder, bool setCreated) {
    CheckChanges();
    if (!signer.russMain) return false;
    // makeKey also returns true when a key loaded earlier is still held, so success here means
    // that the key differs from the one held before the call.
    const QString before = publicKey_;
    return makeKey(signer, folder, setCreated) && publicKey_ != before;
}

// Shared end of both generating methods; the caller has already tested russMain, which is used
// here without a check. If the signing dialog fails or returns an empty key, publicKey_, the key
// boxes and the creation date stay as they were. The result tells whether a key is held, not
// whether this call made it.
bool TfrmOperatorPage::makeKey(kv::crypto::TfmMakeSign& signer, const QString& folder, bool setCreated) {
    // The generator is seeded from the pad before the key pair is requested, and the global flag
    // records that this has been done.
    signer.russMain->InitRandom(RandomSensor->GetSeedData(), RandomSensor->GetKeyData());
    kv::core::RandomInitialized = true;
    const QString name = QStringList{LnEdit->currentText().trimmed(), fnEdit->currentText().trimmed(), mnEdit->currentText().trimmed()}
                             .join(' ');
    QString key;
    if (signer.GenerateKey(name, agentId_, edtPassword->text(), folder, key) && !key.isEmpty()) {
        publicKey_ = key;
        // A key of 200 characters, for example, puts 128 into the first box and 72 into the
        // second. The carets go to 0 so that long text shows from its beginning.
        edtKey1->setText(key.left(128));
        edtKey2->setText(key.mid(128));
        edtKey1->setCursorPosition(0);
        edtKey2->setCursorPosition(0);
        if (setCreated) {
            gbCreated->show();
            created_ = QDateTime::currentDateTime();
            edtCreated->setText(created_.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        }
    }
    // The key and date boxes are not connected to the check, so this call is what brings their
    // marks and the tab captions up to date.
    CheckChanges();
    return !publicKey_.isEmpty();
}

void TfrmOperatorPage::LoadAgent(const QSqlRecord& row) {
    // Without reference values CheckChanges does nothing while the controls are filled one by one.
    // The caller has to run StoreValues afterwards to start it again.
    storedValues_.clear();
    const auto value = [&](const char* name) { return row.value(QString::fromLatin1(name)); };
    agentId_ = value("AGENT_ID").toString();
    nodeId_ = value("NODE_ID").toString();
    publicKey_ = value("PUBLIC_KEY").toString();
    created_ = value("CREATED").toDateTime();
    // A code that is not in the box gives -1 from findData, which leaves the box with no choice.
    // Only the first character of the column is used as the code.
    const auto choose = [](QComboBox* box, const QString& code) { box->setCurrentIndex(box->findData(code)); };
    choose(cbPost, value("POST").toString().left(1));
    choose(cbDocType, value("PERS_DOC_TYPE").toString().left(1));
    edtSeria->setText(kv::core::NormalizeSeria(value("PERS_DOC_SERIA").toString()));
    edtNumber->setText(value("PERS_DOC_NUM").toString());
    const QString sex = value("SEX").toString();
    // "1" checks button 1 and any other text that is not empty checks button 0. An empty value has
    // to leave both unchecked, but an exclusive group refuses to uncheck its checked button, so
    // exclusivity is lifted for that moment.
    if (QAbstractButton* b = rgSex->button(sex == QLatin1String("1") ? 1 : 0); b && !sex.isEmpty()) b->setChecked(true);
    else if (rgSex->checkedButton()) {
        rgSex->setExclusive(false);
        rgSex->checkedButton()->setChecked(false);
        rgSex->setExclusive(true);
    }
    // The name comes after the sex, because checking a sex button empties the name boxes.
    kv::requests::SplitPib(value("PIB").toString(), LnEdit, fnEdit, mnEdit);
    // Both lists are filled for the sex just loaded; a box whose text stayed the same emits no
    // editTextChanged and would keep its former list.
    for (QComboBox* b : {fnEdit, mnEdit}) kv::requests::FillNameList(b, sexIndex());
    const QDateTime birthday = value("BIRTHDAY").toDateTime();
    edtBirthday->setValue(birthday.isValid() ? birthday.date() : QDate());
    edtKey1->setText(publicKey_.left(128));
    edtKey2->setText(publicKey_.mid(128));
    edtKey1->setCursorPosition(0);
    edtKey2->setCursorPosition(0);
    edtCreated->setText(created_.isValid() ? created_.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString());
    gbCreated->setVisible(created_.isValid());
    const QDateTime expired = value("EXPIRED").toDateTime();
    edtExpired->setText(expired.isValid() ? expired.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString());
    // Passwords and drawing never carry over from one operator to the next: a new key needs both
    // passwords and a new drawing again.
    edtPassword->clear();
    edtPassword2->clear();
    RandomSensor->Clear();
    rgKeyPlace->button(1)->setChecked(true);
    tabs->setCurrentIndex(0);
}

// Not const, because it writes cleaned texts back into the controls. If a text does change, the
// usual check runs and changed() may be emitted during this call.
QList<std::pair<QString, QVariant>> TfrmOperatorPage::AgentRow() {
    const QString pib = kv::requests::MakePib(LnEdit, fnEdit, mnEdit, kv::core::PibSeparator);
    edtSeria->setText(kv::core::NormalizeSeria(edtSeria->text().trimmed()));
    edtNumber->setText(edtNumber->text().trimmed());
    // An empty series or number is written as a database NULL, not as an empty text. The birth
    // date and sex below follow the same rule when they are not set.
    auto orNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    return {{QStringLiteral("AGENT_ID"), agentId_},
            {QStringLiteral("SIGN_ID"), QStringLiteral("Null")},
            {QStringLiteral("NODE_ID"), nodeId_},
            {QStringLiteral("PERS_DOC_TYPE"), cbDocType->currentData().toString()},
            {QStringLiteral("PERS_DOC_SERIA"), orNull(edtSeria->text())},
            {QStringLiteral("PERS_DOC_NUM"), orNull(edtNumber->text())},
            {QStringLiteral("BIRTHDAY"), edtBirthday->isSet() ? QVariant(QDateTime(edtBirthday->value(), QTime(0, 0))) : QVariant()},
            {QStringLiteral("SEX"), sexIndex() < 0 ? QVariant() : QVariant(QString::number(sexIndex()))},
            {QStringLiteral("PIB"), pib},
            {QStringLiteral("POST"), cbPost->currentData().toString()},
            {QStringLiteral("PUBLIC_KEY"), publicKey_},
            {QStringLiteral("CREATED"), created_},
            {QStringLiteral("EXPIRED"), QVariant()},
            {QStringLiteral("HISTORY"), QStringLiteral("0")}};
}

} // namespace kv::hierarchy
