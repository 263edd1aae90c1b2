#include "requests/filters/datebox.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace kv::requests::filters {
namespace {
const QString kFormat = QStringLiteral("dd.MM.yyyy");
const QString kMask = QStringLiteral("99.99.9999;_");

// The digits typed, without the mask's dots and blanks.
QString typedDigits(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c.isDigit()) digits += c;
    return digits;
}
} // namespace

DateBox::DateBox(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("dateEdit"));
    edit_->setInputMask(kMask);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 12);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("dateButton"));
    button_->setArrowType(Qt::DownArrow);
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    setFocusProxy(edit_);

    popup_ = new QMenu(this);
    calendar_ = new QCalendarWidget(popup_);
    calendar_->setObjectName(QStringLiteral("dateCalendar"));
    calendar_->setLocale(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setGridVisible(true);
    auto* action = new QWidgetAction(popup_);
    action->setDefaultWidget(calendar_);
    popup_->addAction(action);

    connect(edit_, &QLineEdit::textChanged, this, &DateBox::onTextChanged);
    connect(button_, &QToolButton::clicked, this, &DateBox::showCalendar);
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate d) {
        setValue(d);
        popup_->close();
        edit_->setFocus();
    });
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate d) {
        setValue(d);
        popup_->close();
    });
}

QDate DateBox::value() const {
    const QDate d = QDate::fromString(edit_->text(), kFormat);
    return d.isValid() ? d : QDate();
}

bool DateBox::hasError() const { return !typedDigits(edit_->text()).isEmpty() && !value().isValid(); }

void DateBox::setValue(const QDate& d) {
    if (d.isValid()) edit_->setText(d.toString(kFormat));
    else edit_->clear();
}

void DateBox::showCalendar() {
    const QDate start = value().isValid() ? value() : QDate::currentDate();
    calendar_->setSelectedDate(start);
    calendar_->setCurrentPage(start.year(), start.month());
    popup_->popup(mapToGlobal(QPoint(0, height())));
    calendar_->setFocus();
}

void DateBox::onTextChanged() {
    const bool error = hasError();
    const QDate now = value();
    if (error == lastError_ && now == last_) return;
    if (error != lastError_) {
        edit_->setStyleSheet(error ? QStringLiteral("QLineEdit { color: #c00000; }") : QString());
        edit_->setToolTip(error ? QStringLiteral("Невірна дата") : QString());
    }
    lastError_ = error;
    last_ = now;
    emit valueChanged();
}

} // namespace kv::requests::filters
