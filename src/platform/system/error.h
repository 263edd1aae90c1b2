#pragma once
// The one exception type of operations: it carries the message the user is shown.

#include <QString>
#include <stdexcept>

namespace kv {

class KvError : public std::runtime_error {
public:
    explicit KvError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace kv
