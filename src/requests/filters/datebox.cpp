#include "requests/filters/datebox.h"

namespace kv::requests::filters {

QDate DateBox::emptyDate() { return QDate(1800, 1, 1); }

DateBox::DateBox(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setMinimumDate(emptyDate());
    setSpecialValueText(QStringLiteral(" "));
    setDate(emptyDate());
    connect(this, &QDateEdit::dateChanged, this, [this] { emit valueChanged(); });
}

QDate DateBox::value() const { return date() == emptyDate() ? QDate() : date(); }

void DateBox::setValue(const QDate& d) { setDate(d.isValid() && d > emptyDate() ? d : emptyDate()); }

} // namespace kv::requests::filters
