#pragma once
// What the first-start tests share: the node rows a second connection to DATA/kvelor.sqlite finds
// while the wizard is open.

#include "core/util.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

inline int nodeRowsFromOutside() {
    int rows = -1;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "outside");
        other.setDatabaseName(QDir(kv::core::DataDir).filePath("kvelor.sqlite"));
        if (other.open()) {
            QSqlQuery q(other);
            if (q.exec("select count(*) from Node") && q.next()) rows = q.value(0).toInt();
        }
        other.close();
    }
    QSqlDatabase::removeDatabase("outside");
    return rows;
}
