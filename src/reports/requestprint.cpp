/*
 * Builds and previews the paper order for one request. The run template looks up the request and
 * its institution, presets the pre-print dialog and, once it is accepted, creates a form whose
 * constructor lays out the bands and table columns. Fill then loads the persons into MemData and
 * writes the title, header, summary and signature texts into items the constructor created. The
 * flag cards_ selects between two variants of columns, fonts and wording, and the column list in
 * the constructor has to stay in step with the row values built in fill.
 */
#include "reports/requestprint.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/db/cp1251sql.h"
#include "platform/db/values.h"
#include "platform/report/report_error.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "reports/prereport.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace kv::reports {

using namespace kv::report;

namespace {

constexpr double kWidth = 190;   // between the 10 mm side margins of A4

// A field that is null or absent from the record gives an empty string, so callers can join the
// result without checking first.
QString str(const QSqlRecord& r, const char* field) { return r.value(QLatin1String(field)).toString(); }
// A field counts as set only if it exists, is not null and has non-empty text. A stored 0 is
// therefore set, because its text is "0".
bool isSet(const QSqlRecord& r, const char* field) {
    const QVariant v = r.value(QLatin1String(field));
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

QFont formFont(bool cards, double size, bool bold = false) {
    QFont f(cards ? QStringLiteral("Liberation Sans") : QStringLiteral("Liberation Serif"));
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
}

// One table column: the caption, the MemData field it shows and its width in millimetres. A null
// field marks the running number, which the report supplies instead of the data.
struct Column {
    const char* caption;
    const char* field;
    double width;
};

// The person rows of the request: current versions that are not cancelled, any change block.
const QString kGetAnketa = QStringLiteral(
    "select anketa_id,pib, sex, birthday, dp_class, pers_doc_type, pers_doc_num, pers_doc_seria, payment\n"
    "from anketa\n"
    "where history='0' and oper<>'2' and\n"
    "request_id=:RequestId\n"
    "order by pib collate CP1251");

// Strict "less than" for the sort in fill: a negative comparison result means a comes first, and
// equal keys give false both ways, as the standard sort requires.
bool lessCp1251(const QByteArray& a, const QByteArray& b) {
    return kv::db::compareCp1251(a.constData(), int(a.size()), b.constData(), int(b.size())) < 0;
}

} // namespace

QString UkrDateText(const QDate& date) { return kv::text::longDateText(date); }

// The field lists fix the order in which fill must append its values. MemData is built from the
// parameter cards and not from cards_, because cards_ is declared after it and has no value yet at
// that point.
TRequestPrintForm::TRequestPrintForm(bool cards)
    : MemData(cards ? QStringList{"nPib", "nSex", "Birthday", "nDT", "Pers_doc_seria", "Pers_doc_num", "nPayment", "Privileg"}
                    : QStringList{"nPib", "nSex", "Birthday", "nDT", "Pers_doc_seria", "Pers_doc_num", "nDp_class"}),
      cards_(cards) {
    report.title = QStringLiteral("Замовлення");
    report.font = formFont(cards, 10);
    report.leftMargin = report.rightMargin = 10;
    report.topMargin = 0;
    report.bottomMargin = 10;
    report.printIfEmpty = false;
    report.pageHeaderOnFirstPage = true;
    report.pageFooterOnLastPage = true;
    // The report keeps the address of this object's own MemData, which is why the class forbids
    // copying: a copied report would still point at the first form's rows.
    report.setDataSource(&MemData);

    Band& title = report.band(BandKind::Title);
    laTitle1 = &title.addLabel(QStringLiteral("П І Д Т В Е Р Д Ж Е Н Н Я"), 0, 4, kWidth);
    laTitle1->name = QStringLiteral("laTitle1");
    laTitle1->font = formFont(cards, 14, true);
    laTitle1->alignment = Qt::AlignHCenter | Qt::AlignTop;
    laTitle2 = &title.addLabel(QString(), 0, 11, kWidth);
    laTitle2->name = QStringLiteral("laTitle2");
    laTitle2->font = formFont(cards, 12, true);
    laTitle2->alignment = Qt::AlignHCenter | Qt::AlignTop;
    // This memo is placed last in the title band because headerLines returns a varying number of
    // lines; the two labels above it have fixed places at 4 and 11 mm.
    memHeader = &title.addMemo(0, 19, kWidth);
    memHeader->name = QStringLiteral("memHeader");
    memHeader->font = formFont(cards, 11);
    title.height = 22;

    // Column captions: a two-line header where the person's document spans its three columns.
    const std::vector<Column> before = {
        {" № п/п", nullptr, 10},
        {cards ? "Прізвище, ім'я, по батькові" : "Прізвище, ім'я, по батькові випускника", "nPib", cards ? 56.0 : 62.0},
        {"Стать", "nSex", 12},
        {"Дата народж.", "Birthday", 20}};
    // These three columns share one wide caption above their own. Together with the lists before
    // and after they must add up to kWidth: the cards give 98 + 44 + 48 = 190, the other form 104
    // + 46 + 40 = 190. Widening one column means narrowing another in the same variant.
    const std::vector<Column> document = {
        {"Тип", "nDT", 10}, {"Серія", "Pers_doc_seria", cards ? 15.0 : 16.0}, {"Номер", "Pers_doc_num", cards ? 19.0 : 20.0}};
    const std::vector<Column> after = cards ? std::vector<Column>{{"Джерело оплати", "nPayment", 24}, {"Пільги", "Privileg", 24}}
                                            : std::vector<Column>{{"Примітка", "nDp_class", 40}};

    Band& cols = report.band(BandKind::ColumnHeader);
    Band& detail = report.band(BandKind::Detail);
    detail.height = 5;
    const QFont head = formFont(cards, 9, true), cell = formFont(cards, 9);
    // Draws one framed header cell. The captions are plain char literals holding UTF-8, hence the
    // explicit conversion to QString.
    auto caption = [&](const char* text, double x, double top, double w, double h) {
        auto& c = cols.addLabel(QString::fromUtf8(text), x, top, w, h);
        c.frame = Frame::all();
        c.alignment = Qt::AlignCenter;
        c.font = head;
    };
    // Puts the detail cell of a column at the same x and width as its caption, so that header and
    // body line up. Each cell grows with the band, which keeps the frames of a row equally tall
    // when one of its texts needs more room.
    auto value = [&](const Column& c, double x) {
        TextItem& t = c.field ? detail.addField(QLatin1String(c.field), x, 0, c.width, 5)
                              : detail.addSystem(SystemData::RecordNumber, QString(), x, 0, c.width, 5);
        t.frame = Frame::all();
        t.growWithBand = true;
        t.font = cell;
        // The name is aligned left and the other columns are centred. The field is compared as
        // text, since comparing the char pointers would depend on how literals are stored.
        t.alignment = Qt::AlignVCenter | (c.field && QLatin1String(c.field) == QLatin1String("nPib") ? Qt::AlignLeft : Qt::AlignHCenter);
    };
    // Running left edge in millimetres: each loop below places a column at x and then moves x on
    // by its width, so the order of the loops is the order on paper.
    double x = 0;
    // a gap of 2 mm between the header text and the table
    for (const Column& c : before) { caption(c.caption, x, 2, c.width, 14); value(c, x); x += c.width; }
    double docWidth = 0;
    for (const Column& c : document) docWidth += c.width;
    // The shared caption takes 2 to 10 mm and the three captions under it 10 to 16 mm. The other
    // captions run from 2 to 16 mm, so both kinds end at the band height of 16.
    caption(cards ? "Документ що засвідчує особу" : "Документ, що засвідчує особу", x, 2, docWidth, 8);
    for (const Column& c : document) { caption(c.caption, x, 10, c.width, 6); value(c, x); x += c.width; }
    for (const Column& c : after) { caption(c.caption, x, 2, c.width, 14); value(c, x); x += c.width; }
    cols.height = 16;

    Band& summary = report.band(BandKind::Summary);
    // The attachments line exists only in the form without cards. For the cards memSummary stays
    // null, and fill tests it before writing.
    if (!cards) {
        summary.addLabel(QStringLiteral("Додатки:"), 0, 4, 20).font = formFont(cards, 11);
        // Starts 2 mm after the 20 mm label and takes the rest of the line: 22 + 168 = 190.
        memSummary = &summary.addMemo(22, 4, kWidth - 22);
        memSummary->name = QStringLiteral("memSummary");
        memSummary->font = formFont(cards, 11);
        summary.height = 10;
    } else {
        summary.height = 4;
    }

    Band& footer = report.band(BandKind::PageFooter);
    MemFooter = &footer.addMemo(0, 3, kWidth);
    MemFooter->name = QStringLiteral("MemFooter");
    MemFooter->font = formFont(cards, 10);
    // The page number occupies the right 40 mm, from 150 to 190, at 44 to 49 mm down the band. The
    // signature memo starts at 3 mm, so the lines from footerLines have about 41 mm before they
    // reach it.
    auto& page = footer.addSystem(SystemData::PageNumber, kPageNumberUk, kWidth - 40, 44, 40, 5);
    page.alignment = Qt::AlignRight;
    page.font = formFont(cards, 9);
    footer.height = 49;
}

// Turns an exception from fill into one general message and a false result. The text carried by
// the exception is not shown to the user.
bool TRequestPrintForm::Fill(const std::optional<QSqlRecord>& request, const std::optional<QSqlRecord>& school,
                             const TfrmPreReport& dialog) {
    try {
        fill(request, school, dialog);
        return true;
    } catch (const std::exception&) {
        kv::sys::showError(nullptr, kFillFailed);
        return false;
    }
}

void TRequestPrintForm::fill(const std::optional<QSqlRecord>& request, const std::optional<QSqlRecord>& school,
                             const TfrmPreReport& dialog) {
    // Tested before the query and before any item is written, so a missing request leaves the form
    // as the constructor built it.
    if (!request) throw KvError(QStringLiteral("Заявку не знайдено"));
    auto& dm = kv::core::RequireDataModule();
    const int okr = request->value(QStringLiteral("Okr")).toInt();
    const QString okrText = QString::number(okr);

    QSqlQuery q = dm.dbKVELOR.exec(kGetAnketa, {{QStringLiteral("RequestId"), str(*request, "Request_id")}});
    laTitle2->text = QStringLiteral("замовлення на виготовлення ") + kv::core::DocCountText(okr, 0);

    // A person row waiting to be sorted: the key is the displayed name in UTF-8, the values are in
    // MemData's column order.
    struct Row {
        QByteArray key;
        QVariantList values;
    };
    std::vector<Row> rows;
    int contracts = 0;
    while (q.next()) {
        // Only the stored text "1" means a contract; a null or other value counts as state-funded.
        // With 30 persons of whom 4 are on contract, headerLines later prints 26 and 4.
        const bool contract = q.value(QStringLiteral("payment")).toString() == QLatin1String("1");
        if (contract) ++contracts;
        const QString pib = kv::core::PibToText(q.value(QStringLiteral("pib")).toString());
        const QString dp = kv::core::DpClassAbbr(okrText, q.value(QStringLiteral("dp_class")).toString());
        // The first six values are common to both forms and follow the constructor's field list
        // exactly; the next step adds the remaining one or two.
        QVariantList v{pib,
                       kv::core::SexShortName(q.value(QStringLiteral("sex")).toString()),
                       kv::db::dateFromStored(q.value(QStringLiteral("birthday"))),
                       kv::core::PersDocTypeAbbr(q.value(QStringLiteral("pers_doc_type")).toString()),
                       q.value(QStringLiteral("pers_doc_seria")).toString(),
                       q.value(QStringLiteral("pers_doc_num")).toString()};
        // The cards have separate columns for payment and class, so the class text lands in
        // Privileg. The other form has a single remarks column, where a contract is added to the
        // class after a comma.
        if (cards_) v << (contract ? QStringLiteral("контракт") : QString()) << dp;
        else v << (contract ? dp + QStringLiteral(", Ко") : dp);
        rows.push_back({pib.toUtf8(), std::move(v)});
    }
    q.finish();
    // The query ordered the stored names, while the paper shows the text PibToText made of them,
    // so the rows are sorted again by what is printed. The stable sort keeps the query's order for
    // persons whose printed names are equal.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return lessCp1251(a.key, b.key); });
    // Emptying the source first lets a second fill replace the rows instead of adding to them.
    MemData.clear();
    for (Row& r : rows) MemData.appendRow(std::move(r.values));
    // Still correct after the loop above: moving the values out of the rows does not change how
    // many rows there are.
    const int n = int(rows.size());

    // The institution is needed only from here on, so when it is missing the title and the person
    // rows are already filled while the header and the signature block are not.
    if (!school) throw KvError(QStringLiteral("Навчальний заклад не знайдено"));
    memHeader->lines.clear();
    memHeader->lines = headerLines(*request, *school, dialog, n, contracts);
    if (memSummary)
        memSummary->lines = QStringList{QStringLiteral("електронне замовлення у файлах ") + QString(49, QLatin1Char('_'))};
    MemFooter->lines.clear();
    MemFooter->lines = footerLines(*request, *school, dialog);
}

// Builds the header paragraphs in print order. The number of persons is n and the number of those
// on contract is c, both counted by fill; the school name comes from the dialog, so an edit made
// there is what gets printed.
QStringList TRequestPrintForm::headerLines(const QSqlRecord& request, const QSqlRecord& school, const TfrmPreReport& dialog,
                                           int n, int c) const {
    auto& dm = kv::core::RequireDataModule();
    const int k = request.value(QStringLiteral("Okr")).toInt();
    QStringList out;
    out << QStringLiteral("   Повна назва навчального закладу для друку на документах: ") + dialog.txtSchool->text();

    if (cards_ || k == 6 || k == 7 || k == 8) {
        // Both identifiers go into the lookup because the range is keyed by institution and then
        // faculty. If no row is found the line is left out.
        if (isSet(request, "Faculty_id")) {
            const auto faculty = dm.tblFaculty.firstInRange({school.value(QStringLiteral("School_id")),
                                                              request.value(QStringLiteral("Faculty_id"))});
            if (faculty) out << QStringLiteral("   Факультет: ") + str(*faculty, "Fname");
        }
        if (isSet(request, "Group_name")) out << QStringLiteral("   Група: ") + str(request, "Group_name");
    }

    const QString forma = str(request, "Forma");
    const QString asks = str(school, "Rectorat") + QLatin1Char(' ') + str(school, "Rname") + QStringLiteral(" просить виготовити ") +
                         QString::number(n) + QLatin1Char(' ') + kv::core::DocCountText(k, n) + QStringLiteral(" для ");
    if (cards_) {
        const int type = school.value(QStringLiteral("Type")).toInt();
        QString sentence = QStringLiteral("  ") + asks;
        // Types 1 to 3 and document kind 12 speak of pupils, everything else of students. A null
        // Type takes the student wording unless the kind is 12.
        if ((type >= 1 && type <= 3 && !school.isNull(QStringLiteral("Type"))) || k == 12) {
            sentence += QStringLiteral("учнів ");
        } else {
            sentence += QStringLiteral("студентів ");
            if (forma == QLatin1String("0")) sentence += QStringLiteral("денної");
            else if (forma == QLatin1String("1")) sentence += QStringLiteral("заочної");
            else if (forma == QLatin1String("2")) sentence += QStringLiteral("вечірньої");
            sentence += QStringLiteral(" форми навчання згідно з поданим нижче списком.");
        }
        out << sentence;
        // The stored date only decides whether the line appears; the date printed is the one in
        // the dialog, which starts from the stored one and can be changed by the user.
        if (isSet(request, "Certificated"))
            out << QStringLiteral("   Дата видачі ") + kv::core::DocKindPlural(k) + QStringLiteral(": ") + UkrDateText(dialog.dateRet->date());
        if (isSet(request, "Termin"))
            out << QStringLiteral("   Дійсні до: ") + UkrDateText(request.value(QStringLiteral("Termin")).toDate());
        return out;
    }

    // A null or unreadable date is invalid here, and the sentence is then printed without a year.
    const QDate certificated = request.value(QStringLiteral("Certificated")).toDate();
    QString sentence = QStringLiteral("   ") + asks + QStringLiteral("випускників ") +
                       (certificated.isValid() ? QString::number(certificated.year()) : QString()) +
                       QStringLiteral(" навчального року згідно з поданим списком ");
    // The state-funded share is whatever is not on contract, so the two numbers always add up to
    // n.
    if (k >= 3 && k <= 8)
        sentence += QStringLiteral("(з них за державним замовленням - ") + QString::number(n - c) +
                    QStringLiteral(", на контрактній основі - ") + QString::number(c) + QStringLiteral("). ");
    out << sentence;

    if (forma == QLatin1String("0")) out << QStringLiteral("   Форма навчання: денна");
    else if (forma == QLatin1String("1")) out << QStringLiteral("   Форма навчання: заочна");
    else if (forma == QLatin1String("2")) out << QStringLiteral("   Форма навчання: вечірня");

    // For kinds 5 to 8 a name written in the request is printed as it stands. Otherwise a set
    // Spec_id leads to RequestSpecName: kind 7 with a name takes the first branch, kind 7 without
    // one or kind 3 with an identifier takes the second. With neither branch met no line is added.
    if (isSet(request, "Spec_name") && k >= 5 && k <= 8) {
        const QString label = k == 5   ? QStringLiteral("Назва спеціальності згідно з ліцензією: ")
                              : k == 6 ? QStringLiteral("Назва напряму підготовки: ")
                                       : QStringLiteral("Назва спеціальності: ");
        out << QStringLiteral("   ") + label + str(request, "Spec_name") + QLatin1Char('.');
    } else if (isSet(request, "Spec_id")) {
        const QString label = k == 5   ? QStringLiteral("Назва спеціальності згідно ліцензії: ")
                              : k == 6 ? QStringLiteral("Назва напряму підготовки: ")
                                       : QStringLiteral("Назва спеціальності: ");
        // An empty name is passed as an invalid QVariant, so an empty text and a null reach
        // RequestSpecName in the same form.
        const QVariant specName = isSet(request, "Spec_name") ? request.value(QStringLiteral("Spec_name")) : QVariant();
        out << QStringLiteral("   ") + label + kv::core::RequestSpecName(specName, request.value(QStringLiteral("Spec_id"))) +
                   QLatin1Char('.');
    }

    // The label depends on the kind, and kind 6 already has the degree in its label. When kind 6
    // has no stored qualification the branch below still prints that label on its own; other kinds
    // print nothing.
    if (isSet(request, "Qual_Name") && ((k >= 3 && k <= 8) || k == 13 || k == 14)) {
        const QString label = k == 3 || k == 4 ? QStringLiteral("Отримувана кваліфікація згідно ліцензії: ")
                              : k == 6         ? QStringLiteral("Кваліфікація: бакалавра ")
                              : k == 13        ? QStringLiteral("Здобута професія: ")
                              : k == 14        ? QStringLiteral("Підвищення кваліфікації за професією: ")
                                               : QStringLiteral("Кваліфікація: ");
        out << QStringLiteral("   ") + label + str(request, "Qual_Name") + QLatin1Char('.');
    } else if (k == 6) {
        out << QStringLiteral("   Кваліфікація: бакалавра ");
    }

    if (k == 3) out << QStringLiteral("   Приймались до ПТУ на базі 9-ти класів.");
    if (k == 4) out << QStringLiteral("   Приймались до ПТУ на базі 11-ти класів.");

    if (isSet(request, "Certificated"))
        out << QStringLiteral("   Дата вручення ") + kv::core::DocKindPlural(k) + QStringLiteral(": ") + UkrDateText(dialog.dateRet->date());
    return out;
}

// Builds the signature block. The empty strings are blank lines for spacing, and one reading of
// the current date serves both places, so they cannot differ around midnight.
QStringList TRequestPrintForm::footerLines(const QSqlRecord& request, const QSqlRecord& school, const TfrmPreReport& dialog) const {
    auto& dm = kv::core::RequireDataModule();
    QString respon = dialog.txtRespon->text();
    // The responsible person is taken from the first source that has one: the dialog, then the
    // agent behind the request's signature, then the institution's Resp_pib.
    if (respon.isEmpty()) {
        std::optional<QSqlRecord> agent;
        // Two steps lead to the agent: Sign_id finds the signature row and its AGENT_ID finds the
        // agent. If either lookup finds nothing, agent stays empty and the institution's value is
        // used.
        if (isSet(request, "Sign_id"))
            if (const auto sign = dm.tblSign.locate({QStringLiteral("SIGN_ID")}, {request.value(QStringLiteral("Sign_id"))}))
                agent = dm.tblAgent.firstInRange({sign->value(QStringLiteral("AGENT_ID"))});
        respon = agent ? kv::core::PibToText(str(*agent, "PIB")) : str(school, "Resp_pib");
    }
    const QString phone = dialog.txtPhone->text().isEmpty() ? str(school, "Resp_phone") : dialog.txtPhone->text();
    const QDate today = QDate::currentDate();
    return {str(school, "Dir_post") + QLatin1Char(' ') + QString(37, QLatin1Char('_')) + QLatin1Char(' ') + str(school, "Dir_pib"),
            QString(),
            kv::text::dateText(today),
            QString(),
            QStringLiteral("Відповідальний ") + respon,
            QString(),
            QStringLiteral("Контактний тел. ") + phone,
            QString(),
            UkrDateText(today) + QString(67, QLatin1Char(' ')) + QStringLiteral("М.П.")};
}

namespace {

// The common run of both print functions; Form decides the variant and must offer report and Fill
// as TRequestPrintForm does.
template <class Form>
void RunRequestPrint(const QString& requestId, bool preview) {
    auto& dm = kv::core::RequireDataModule();
    TfrmPreReport dialog;
    // A request that is not found does not stop the run here: the dialog opens without presets,
    // and Fill reports the failure after OK.
    const std::optional<QSqlRecord> request = dm.tblRequest.lastInRange({requestId});
    std::optional<QSqlRecord> school;
    if (request) school = dm.tblSchool.lastInRange({request->value(QStringLiteral("School_id"))});
    if (school) dialog.txtSchool->setText(str(*school, "Zname"));
    if (request && isSet(*request, "Certificated")) dialog.dateRet->setDate(request->value(QStringLiteral("Certificated")).toDate());
    // Returning before the form is created means that a cancelled dialog runs no person query and
    // builds no report.
    if (dialog.exec() != QDialog::Accepted) return;
    Form form;
    // Replaces the top margin of 0 set in the constructor with the one chosen in the dialog, and
    // has to happen before the preview lays out the pages.
    form.report.topMargin = dialog.topMarginMm();
    form.Fill(request, school, dialog);
    if (preview) PreviewReport(form.report);
}

} // namespace

void PrintDiplRequest(const QString& requestId, bool preview) { RunRequestPrint<TfmDiplRequestPrint>(requestId, preview); }
void PrintCertRequest(const QString& requestId, bool preview) { RunRequestPrint<TfmCertRequestPrint>(requestId, preview); }

} // namespace kv::reports
