#pragma once
// A date box of the filters: typed as "dd.mm.yyyy" or picked from a drop-down calendar, and
// possibly empty. A typed text that is not a date shows in red and gives no date.

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kv::requests::filters {

class DateBox : public QWidget {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);
    // Invalid when empty or when the typed text is not a date.
    QDate value() const;
    // An invalid date empties the box.
    void setValue(const QDate& d);
    bool isSet() const { return value().isValid(); }
    // Something is typed that is not a date.
    bool hasError() const;

    QLineEdit* edit() const { return edit_; }
    QToolButton* button() const { return button_; }
    QCalendarWidget* calendar() const { return calendar_; }
    // Opens the calendar at the box's date, or at today when the box has none.
    void showCalendar();

signals:
    void valueChanged();

private:
    void onTextChanged();
    QLineEdit* edit_;
    QToolButton* button_;
    QMenu* popup_;
    QCalendarWidget* calendar_;
    QDate last_;
    bool lastError_ = false;
};

} // namespace kv::requests::filters
