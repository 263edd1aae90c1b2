#include "platform/db/listquery.h"

#include "platform/system/error.h"

namespace kv::db {

ListQuery::ListQuery(Database& db, QStringList lines, QString name) : db_(&db), name_(std::move(name)), lines_(std::move(lines)) {}

void ListQuery::setLines(const QStringList& lines) {
    close();
    lines_ = lines;
}

void ListQuery::setLine(int n, const QString& text) {
    if (n < 0 || n > 255) throw KvError(QStringLiteral("Номер рядка запиту поза межами: %1").arg(n));
    close();
    while (lines_.size() <= n) lines_ << QString();
    lines_[n] = text;
}

QString ListQuery::line(int n) const { return n >= 0 && n < lines_.size() ? lines_.at(n) : QString(); }

void ListQuery::setParam(const QString& name, const QVariant& value) {
    for (auto& p : params_)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    params_.append({name, value});
}

void ListQuery::removeParam(const QString& name) {
    params_.removeIf([&](const auto& p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void ListQuery::open() {
    close();
    QSqlQuery q = db_->exec(text(), params_);
    while (q.next()) rows_ << q.record();
    open_ = true;
    current_ = rows_.isEmpty() ? -1 : 0;
}

void ListQuery::close() {
    rows_.clear();
    open_ = false;
    current_ = -1;
}

void ListQuery::setCurrentIndex(int i) {
    if (i < 0 || i >= rows_.size()) throw KvError(QStringLiteral("Рядок %1 поза межами списку").arg(i));
    current_ = i;
}

std::optional<QSqlRecord> ListQuery::current() const {
    if (current_ < 0) return std::nullopt;
    return rows_.at(current_);
}

bool ListQuery::locate(const QString& field, const QVariant& value) {
    const QString want = value.toString();
    for (int i = 0; i < rows_.size(); ++i) {
        const QSqlRecord& r = rows_.at(i);
        const int col = r.indexOf(field);
        if (col < 0) return false;
        if (!r.isNull(col) && r.value(col).toString() == want) {
            current_ = i;
            return true;
        }
    }
    return false;
}

} // namespace kv::db
