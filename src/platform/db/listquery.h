#pragma once
// A list query as the list windows design it: SQL text in numbered lines that operations rewrite
// line by line, named parameters for every outside value, and the rows of its last opening with
// the row the user stands on.

#include "platform/db/database.h"

#include <QSqlRecord>

#include <optional>

namespace kv::db {

class ListQuery {
public:
    explicit ListQuery(Database& db, QStringList lines = {}, QString name = {});

    Database& database() const { return *db_; }
    const QString& name() const { return name_; }

    // ---- text (changing it closes the query, as a changed text does)
    const QStringList& lines() const { return lines_; }
    void setLines(const QStringList& lines);
    // Writes line `n` (0 to 255), adding empty lines up to it when the text is shorter.
    void setLine(int n, const QString& text);
    QString line(int n) const;
    QString text() const { return lines_.join('\n'); }

    // ---- parameters: the text names them as ":Name"; names compare without regard to case
    void setParam(const QString& name, const QVariant& value);
    void removeParam(const QString& name);
    const Params& params() const { return params_; }

    // ---- rows
    void open();  // runs the text with its parameters; stands on the first row
    void close();
    bool isOpen() const { return open_; }
    int rowCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.isEmpty(); }
    const QSqlRecord& row(int i) const { return rows_.at(i); }
    int currentIndex() const { return current_; }  // -1 when closed or empty
    void setCurrentIndex(int i);
    std::optional<QSqlRecord> current() const;
    // Moves to the first row whose `field` equals `value` exactly (as text); false leaves the position.
    bool locate(const QString& field, const QVariant& value);

    // ---- the windows' grids follow the query unless their controls are disabled
    void disableControls() { ++disabled_; }
    void enableControls() { if (disabled_ > 0) --disabled_; }
    bool controlsDisabled() const { return disabled_ > 0; }

private:
    Database* db_;
    QString name_;
    QStringList lines_;
    Params params_;
    QList<QSqlRecord> rows_;
    int current_ = -1;
    bool open_ = false;
    int disabled_ = 0;
};

// Disables a query's controls for its lifetime, so they are enabled again also when a step throws.
class ControlsDisabled {
public:
    explicit ControlsDisabled(ListQuery& q) : q_(q) { q_.disableControls(); }
    ~ControlsDisabled() { q_.enableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    ListQuery& q_;
};

} // namespace kv::db
