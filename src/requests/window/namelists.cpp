#include "requests/window/namelists.h"

#include "core/dmudata.h"
#include "platform/text/qt_text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStringList>

namespace kv::requests {

namespace {

// The table a box reads: two letters of its name and the sex digit, only the four known ones.
QString nameTable(const QComboBox* box, int sexIndex) {
    const QString prefix = box->objectName().left(2).toLower();
    if ((prefix != QLatin1String("fn") && prefix != QLatin1String("mn")) || (sexIndex != 0 && sexIndex != 1)) return {};
    return prefix + QString::number(sexIndex);
}

std::optional<QStringList> namesFor(const QString& table, const QString& letter) {
    if (!kv::core::dmData || table.isEmpty()) return std::nullopt;
    try {
        QSqlQuery q = kv::core::dmData->dbKVELOR.exec(
            QStringLiteral("select NAME from %1 where FL=:FL order by COUNTSEX desc").arg(table), {{"FL", letter}});
        QStringList out;
        while (q.next()) out << q.value(0).toString().trimmed();
        return out;
    } catch (...) {
        return std::nullopt;  // no dictionary: the list stays as it was
    }
}

void capitalise(QComboBox* box, const QString& letter) {
    QLineEdit* edit = box->lineEdit();
    const QString text = box->currentText();
    if (text.isEmpty() || text.left(1) == letter) return;
    const int caret = edit ? edit->cursorPosition() : 0;
    const QSignalBlocker quiet(box);
    box->setEditText(letter + text.mid(1));
    if (edit) edit->setCursorPosition(caret);
}

} // namespace

void FillNameList(QComboBox* box, int sexIndex) {
    if (!box) return;
    const QString text = box->currentText();
    if (text.isEmpty()) {
        const QSignalBlocker quiet(box);
        box->clear();
        box->setProperty("nameTag", 0);
        return;
    }
    const QString letter = kv::text::upperCp1251(text.left(1));
    const int sex = sexIndex < 0 ? 0 : sexIndex;
    const int tag = int(letter.at(0).unicode()) * 2 + sex;
    const bool unchanged = box->property("nameTag").toInt() == tag && text.startsWith(letter);
    if (sexIndex >= 0 && !unchanged) {
        QLineEdit* edit = box->lineEdit();
        const int caret = edit ? edit->cursorPosition() : 0;
        const QString table = nameTable(box, sexIndex);
        std::optional<QStringList> names = table.isEmpty() ? std::optional<QStringList>(QStringList()) : namesFor(table, letter);
        if (names) {
            const QSignalBlocker quiet(box);
            box->clear();
            box->addItems(*names);
            box->setCurrentIndex(-1);
            box->setEditText(letter + text.mid(1));
            if (edit) edit->setCursorPosition(caret);
        }
    }
    if (box->count() == 0 || !box->currentText().startsWith(letter)) capitalise(box, letter);
    box->setProperty("nameTag", tag);
}

std::optional<bool> FirstNameKnown(const QString& name, int sexIndex) {
    if (!kv::core::dmData || (sexIndex != 0 && sexIndex != 1)) return std::nullopt;
    try {
        return kv::core::dmData->QueryHasRows(QStringLiteral("select NAME from fn%1 where NAME=:NAME").arg(sexIndex),
                                              {{"NAME", name}});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kv::requests
