#pragma once
// The one error of the report layer: a report that cannot be laid out or written, with the
// message the user sees.

#include <QString>
#include <stdexcept>

namespace kv::report {

class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace kv::report
