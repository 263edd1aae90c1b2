#pragma once
// The institution filter as the listing windows use it: the condition and description built from
// the dialog's choices, and the calling order every listing window follows with its filter button
// and its remove-filter button.

#include "core/filters.h"
#include "platform/db/listquery.h"

#include <QString>

#include <memory>
#include <optional>

class QAbstractButton;
class QTableView;
class QToolButton;
class QWidget;

namespace kv::hierarchy {

// What the dialog's controls stand on when OK is pressed; a criterion without a value is not set.
struct SchoolFilterChoice {
    std::optional<int> typeId;  // NZtyp_id of the chosen type
    QString typeText;
    std::optional<int> regionCode;  // integer form of Region_id
    QString regionText;
    std::optional<int> districtCode;
    QString districtText;
    std::optional<QString> ministryCode;  // as stored
    QString ministryText;
    QString fullName, shortName, pib;  // typed texts
};

// The condition (parts each beginning with " and "; typed names only as the parameters NnameMask,
// LocalNameMask and DirPibMask) and the description without its leading "; ".
void BuildSchoolFilter(const SchoolFilterChoice& choice, QString& condition, QString& description);

// The calling order of a listing window. ChooseSchoolFilter shows the dialog with the window's
// current filter; on OK the window's filter becomes the dialog's new record, the remove button
// is enabled and the query rebuilt (filter line `line`); true on OK. RemoveSchoolFilter drops the
// filter, disables the button and rebuilds the query with an empty filter line.
bool ChooseSchoolFilter(QWidget* parent, std::unique_ptr<kv::core::TSchoolFilter>& filter, kv::db::ListQuery& query,
                        int line, QAbstractButton* removeButton);
void RemoveSchoolFilter(std::unique_ptr<kv::core::TSchoolFilter>& filter, kv::db::ListQuery& query, int line,
                        QAbstractButton* removeButton);

// The filter speed button and the remove-filter speed button (disabled) of a listing window.
std::pair<QToolButton*, QToolButton*> MakeFilterButtons(QWidget* parent);
// An institution grid: whole rows, one at a time, no title row, read only.
void SetupSchoolGrid(QTableView* grid);

} // namespace kv::hierarchy
