#include "messages.h"

#include <QAbstractButton>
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
    // Qt's own widgets and dialogs (calendars, file dialogs) speak Ukrainian whatever the
    // desktop's language is.
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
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

QString boxText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && (text.at(i + 1) == u'\n' || text.at(i + 1) == u'\r') && text.at(i + 1) != c) ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void setButtonTexts(QMessageBox& box) {
    const std::pair<QMessageBox::StandardButton, const char16_t*> texts[] = {
        {QMessageBox::Yes, u"&Так"}, {QMessageBox::No, u"&Ні"}, {QMessageBox::Cancel, u"&Відмова"},
        {QMessageBox::NoToAll, u"Ні для вс&іх"}, {QMessageBox::YesToAll, u"Так для в&сіх"}};
    for (const auto& [which, text] : texts)
        if (QAbstractButton* b = box.button(which)) b->setText(QString::fromUtf16(text));
}

void showMessage(QWidget* parent, MsgKind kind, const QString& text) {
    if (g_hook) {
        g_hook(kind, text);
        return;
    }
    QMessageBox box(iconOf(kind), messageCaption(kind), boxText(text), QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& text, MsgKind kind, QMessageBox::StandardButton defaultButton) {
    if (g_hook) return g_hook(kind, text) == QMessageBox::Yes;
    QMessageBox box(iconOf(kind), messageCaption(kind), boxText(text), QMessageBox::Yes | QMessageBox::No, parent);
    setButtonTexts(box);
    box.setDefaultButton(defaultButton);
    return box.exec() == QMessageBox::Yes;
}

} // namespace kv::sys
