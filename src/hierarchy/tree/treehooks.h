#pragma once
// The tree's report items lead to windows built elsewhere (the general-order statistics and the
// blank-forms report). Each hook shows its own parameter dialog for the chosen node's kind and
// then its report; an item whose hook is empty stays visible and disabled.

#include <QString>

#include <functional>

class QWidget;

namespace kv::hierarchy {

struct TreeReportHooks {
    // "Статистика по школах обласного підпорядкування" (a region).
    std::function<void(QWidget* parent, int kind, const QString& regionId)> regionSchoolStatistics;
    // "Статистика по школах районого підпорядкування": a region (empty district) or a district.
    std::function<void(QWidget* parent, int kind, const QString& regionId, const QString& districtId)> districtSchoolStatistics;
    // "Статистика по ПТУ" (a region).
    std::function<void(QWidget* parent, int kind, const QString& regionId)> ptuStatistics;
    // "Звіт по бланкам для НЗ" (an institution).
    std::function<void(QWidget* parent, int kind, int schoolId)> blankReport;
};

TreeReportHooks& treeReportHooks();

} // namespace kv::hierarchy
