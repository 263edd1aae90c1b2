#include "messages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kv::sys {
namespace {
MessageHook g_hook = nullptr;

QMessageBox::Icon iconOf(MsgKind kind) {
    switch (kind) {
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Information: return QMessageBox::Information;
    case MsgKind::Confirmation: return QMessageBox::Question;
    case MsgKind::Plain: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}
} // namespace

void setMessageHook(MessageHook hook) { g_hook = hook; }

void installUkrainianTranslation() {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

namespace {
QString& plainCaption() {
    static QString caption;
    return caption;
}
} // namespace

void setPlainMessageCaption(const QString& caption) { plainCaption() = caption; }

QString messageCaption(MsgKind kind) {
    switch (kind) {
    case MsgKind::Warning: return QStringLiteral("Попередження");
    case MsgKind::Error: return QStringLiteral("Помилка");
    case MsgKind::Information: return QStringLiteral("Повідомлення");
    case MsgKind::Confirmation: return QStringLiteral("Підтвердження");
    case MsgKind::Plain: return plainCaption().isEmpty() ? QCoreApplication::applicationName() : plainCaption();
    }
    return {};
}

void showMessage(QWidget* parent, MsgKind kind, const QString& text) {
    if (g_hook) {
        g_hook(kind, text);
        return;
    }
    QMessageBox box(iconOf(kind), messageCaption(kind), text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& text, MsgKind kind, QMessageBox::StandardButton defaultButton) {
    if (g_hook) return g_hook(kind, text) == QMessageBox::Yes;
    QMessageBox box(iconOf(kind), messageCaption(kind), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultButton);
    return box.exec() == QMessageBox::Yes;
}

} // namespace kv::sys
