#include "commands.h"

#include "error.h"
#include "messages.h"

#include <QWidget>

#include <new>

namespace kv::sys {

QString commandErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const KvError& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? kUnknownError : text;
    } catch (...) {
        return kUnknownError;
    }
}

bool runCommand(QWidget* parent, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (...) {
        const QString text = commandErrorText(std::current_exception());
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        showError(parent, text);
        return false;
    }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString text = commandErrorText(std::current_exception());
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        QWidget* parent = receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() : nullptr;
        showError(parent, text);
        return true;
    }
}

} // namespace kv::sys
