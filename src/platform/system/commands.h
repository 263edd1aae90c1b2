#pragma once
// Window commands never end the program with an error: whatever an operation throws reaches the
// user in the error box with its text, and the program goes on. Operations roll their
// transactions back as the exception leaves them, so the data stay as before the command.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace kv::sys {

inline const QString kOutOfMemory = QStringLiteral("Недостатньо пам'яті для виконання операції.");
inline const QString kUnknownError = QStringLiteral("Невідома помилка.");

// The text the user is shown for an exception: a KvError's message, the text of any other
// standard exception, the memory message for std::bad_alloc.
QString commandErrorText(std::exception_ptr error);

// Runs a command of a window; any exception is shown in the error box over `parent`. False when
// the command ended with an error.
bool runCommand(QWidget* parent, const std::function<void()>& command);

// The program's application object: an exception that leaves an event handler or a slot the
// windows did not guard themselves is shown in the error box instead of ending the program.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kv::sys
