/*
 * Supplies the request grid's cell text from the rows of a list query. Most columns are worked out
 * from the row itself, with dictionary names cached by code; the count in the first column is read
 * from the database in blocks, when a cell first asks for it. These caches fill inside const
 * methods that a view calls while painting. Once the query holds other rows, rebuilt() must run,
 * because blocks are remembered by row position and would otherwise pass for already read.
 */
#include "hierarchy/tree/requestlist.h"

#include "core/util.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QPointer>
#include <QSqlQuery>
#include <QTimer>

namespace kv::hierarchy {

using kv::requests::DateCellText;
using kv::requests::GridColumn;

namespace {
QString s(const QSqlRecord& r, const char* f) { return r.value(QLatin1String(f)).toString(); }
} // namespace

RequestListModel::RequestListModel(kv::db::ListQuery& query, QObject* parent) : ListQueryModel(query, parent) {
    // The returned function keeps the bare pointer and outlives this constructor, so pass string
    // literals only.
    auto date = [](const char* f) { return [f](const QSqlRecord& r) { return DateCellText(r.value(QLatin1String(f))); }; };
    // The last item of an entry is its sort field; sortFieldOf() falls back to the first item when
    // it is empty. The count column must stay first, since data() and sortFieldOf() know it by
    // index 0.
    setColumns({
        {"AnketaCount", QStringLiteral("Анкет"), [](const QSqlRecord&) { return QString(); }, {}},
        {"OperName", QStringLiteral("Опер."),
         [](const QSqlRecord& r) { return kv::core::OperAbbr(r.value("Oper").toInt(), r.value("Update_id").toInt()); }, "Oper"},
        {"Certificated", QStringLiteral("Дата видачі"), date("Certificated"), {}},
        {"DocType", QStringLiteral("Тип документа"),
         [this](const QSqlRecord& r) {
             const QString okr = s(r, "Okr");
             return cached(okrs_, okr, [okr] { return okr.isEmpty() ? QString() : kv::core::OkrShortName(okr); });
         }, "Okr"},
        {"FacName", QStringLiteral("Факультет"),
         [this](const QSqlRecord& r) {
             const QString school = s(r, "School_id"), faculty = s(r, "Faculty_id");
             if (faculty.isEmpty()) return QString();
             // The separator keeps pairs apart: school "1" with faculty "23" and school "12" with
             // faculty "3" would otherwise share the key "123".
             return cached(faculties_, school + QChar(1) + faculty, [&] { return kv::core::GetFacultyName(school, faculty); });
         }, "Faculty_id"},
        {"Group_name", QStringLiteral("Група"), {}, {}},
        {"Spec_name1", QStringLiteral("Спеціальність"),
         [this](const QSqlRecord& r) {
             const QVariant name = r.value("Spec_name"), id = r.value("Spec_id");
             // A row with its own name bypasses the cache, whose key is the id alone; otherwise
             // its text could appear in other rows with that id.
             if (!name.toString().isEmpty()) return kv::core::RequestSpecName(name, id);
             return cached(specs_, id.toString(), [&] { return kv::core::RequestSpecName(name, id); });
         }, {}},
        {"Qual_name", QStringLiteral("Кваліфікація"), {}, {}},
        {"Termin", QStringLiteral("Дата заверш. дії"), date("Termin"), {}},
        {"FormaName", QStringLiteral("Форма навч."), [](const QSqlRecord& r) { return kv::core::FormaText(s(r, "Forma"), false); },
         "Forma"},
        {"Note", QStringLiteral("Примітка"), {}, {}},
        {"Request_id", QStringLiteral("Request_id"), {}, {}},
        {"Update_id", QStringLiteral("Update_id"), {}, {}},
    });
}

QString RequestListModel::cached(QHash<QString, QString>& cache, const QString& key, const std::function<QString()>& look) const {
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QString value;
    try {
        value = look();
    } catch (const std::exception&) {
        value.clear();  // a code the dictionary does not know shows nothing
    }
    // A failed lookup is stored as blank too, so it is not repeated until rebuilt() empties the
    // cache.
    cache.insert(key, value);
    return value;
}

void RequestListModel::rebuilt() {
    counts_.clear();
    blocksRead_.clear();
    countFailed_ = false;
    faculties_.clear();
    okrs_.clear();
    specs_.clear();
    reload();
}

void RequestListModel::readCounts(int row) const {
    // With a block size of 50, for example, row 120 gives block 2, which covers rows 100 to 149.
    const int block = row / kCountBlock;
    if (blocksRead_.contains(block)) return;
    // Marked before the query runs, so a failing block is not queried again at each repaint.
    blocksRead_.insert(block);
    const auto& q = query();
    QStringList names;
    kv::db::Params params;
    for (int i = block * kCountBlock; i < std::min(q.rowCount(), (block + 1) * kCountBlock); ++i) {
        const QString name = QStringLiteral("R%1").arg(names.size());
        names << QLatin1Char(':') + name;
        params.append({name, q.row(i).value(QStringLiteral("Request_id"))});
    }
    if (names.isEmpty()) return;
    try {
        QSqlQuery c = q.database().exec(
            QStringLiteral("SELECT Request_ID, Count(Anketa_id) AS Cnt from Anketa where History='0' and coalesce(Oper,'')<>'2' "
                           "and Request_ID in (%1) group by Request_ID")
                .arg(names.join(QLatin1Char(','))),
            params);
        while (c.next()) counts_.insert(c.value(0).toString(), c.value(1).toInt());
        // Grouping returns no row for a request without matches. Storing 0 lets anketaCount() show
        // "0" there and keep an empty cell for a count that could not be read.
        for (const auto& [name, id] : params)
            if (!counts_.contains(id.toString())) counts_.insert(id.toString(), 0);
    } catch (const std::exception& e) {
        if (countFailed_) return;
        countFailed_ = true;
        // Reported once per rebuild, after the paint that asked.
        const QString text = QString::fromUtf8(e.what());
        // The text is captured by value because the exception is gone by then, and the model is
        // not captured, so it may be destroyed first.
        QTimer::singleShot(0, [text] { kv::sys::showMessage(nullptr, kv::sys::MsgKind::Plain, text); });
    }
}

QString RequestListModel::anketaCount(int row) const {
    if (row < 0 || row >= query().rowCount()) return {};
    readCounts(row);
    auto it = counts_.constFind(query().row(row).value(QStringLiteral("Request_id")).toString());
    return it == counts_.constEnd() ? QString() : QString::number(*it);
}

QVariant RequestListModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole && index.isValid() && index.column() == 0) return anketaCount(index.row());
    return ListQueryModel::data(index, role);
}

// No value means the column cannot be sorted: the count is not a field of the query. Column 1
// gives "Oper", column 2 its own name, "Certificated".
std::optional<QString> RequestListModel::sortFieldOf(int column) const {
    if (column <= 0 || column >= columns().size()) return std::nullopt;
    const GridColumn& c = columns().at(column);
    // An empty name, unlike no value, marks a column that the caller has to treat specially.
    if (c.field == QLatin1String("Spec_name1")) return QString();
    return c.sortField.isEmpty() ? c.field : c.sortField;
}

} // namespace kv::hierarchy
