#pragma once
// A date edit with a drop-down calendar that can also be empty: its lowest date stands for "no
// date" and shows as a blank.

#include <QDateEdit>

namespace kv::requests::filters {

class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);
    // Invalid when empty.
    QDate value() const;
    // An invalid date empties the box.
    void setValue(const QDate& d);
    bool isSet() const { return value().isValid(); }

signals:
    void valueChanged();

private:
    static QDate emptyDate();
};

} // namespace kv::requests::filters
