/*
 * Turns the choices of the institution search dialog into a query condition with a readable
 * description, and carries a listing window through setting and dropping that filter. A chosen
 * filter passes from the dialog into the window's own record and then into one line of its query,
 * so record, remove button and query change together. Small helpers give the windows like buttons
 * and grids.
 */
#include "hierarchy/schoolfilter.h"

#include "core/listqueries.h"
#include "hierarchy/frmSearchZaklad.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>

namespace kv::hierarchy {

void BuildSchoolFilter(const SchoolFilterChoice& c, QString& condition, QString& description) {
    condition.clear();
    description.clear();
    // Codes from the dictionaries go in as numbers (or as a quoted text for the ministry), so no
    // text of a dictionary row can change the statement.
    if (c.typeId) {
        condition += QStringLiteral(" and type=%1").arg(*c.typeId);
        description += QStringLiteral("; Тип закладу - ") + c.typeText;
    }
    if (c.regionCode) {
        // The stored code is cast to a number before the comparison, so a region kept as "05"
        // matches the choice 5.
        condition += QStringLiteral(" and Cast (Region_id AS integer)=%1").arg(*c.regionCode);
        description += QStringLiteral("; Регіон - ") + c.regionText;
    }
    if (c.districtCode) {
        condition += QStringLiteral(" and Cast (district_id as integer)=%1").arg(*c.districtCode);
        description += QStringLiteral("; Район - ") + c.districtText;
    }
    if (c.ministryCode) {
        QString quoted = *c.ministryCode;
        // Doubling the apostrophe keeps it inside the SQL literal: a code A'1 is written as
        // 'A''1'.
        quoted.replace('\'', QStringLiteral("''"));
        condition += QStringLiteral(" and ministry_id='%1'").arg(quoted);
        description += QStringLiteral("; Міністерство - ") + c.ministryText;
    }
    if (!c.fullName.isEmpty()) {
        // The typed text goes into the description alone; the condition only names the parameter,
        // so the query's owner has to bind a value to it.
        condition += QStringLiteral(" and lower(Nname) like :NnameMask");
        description += QStringLiteral("; Повна назва - ") + c.fullName;
    }
    if (!c.shortName.isEmpty()) {
        condition += QStringLiteral(" and lower(Local_name) like :LocalNameMask");
        description += QStringLiteral("; Коротка назва - ") + c.shortName;
    }
    if (!c.pib.isEmpty()) {
        condition += QStringLiteral(" and lower(Dir_pib) like :DirPibMask");
        description += QStringLiteral("; Директор - ") + c.pib;
    }
    // Each part starts with "; ", so the first two characters go: "; Регіон - X" becomes "Регіон -
    // X".
    if (!description.isEmpty()) description.remove(0, 2);
}

bool ChooseSchoolFilter(QWidget* parent, std::unique_ptr<kv::core::TSchoolFilter>& filter, kv::db::ListQuery& query,
                        int line, QAbstractButton* removeButton) {
    TfmSearchZaklad* dialog = fmSearchZaklad;
    std::unique_ptr<TfmSearchZaklad> own;
    if (!dialog) {
        own = std::make_unique<TfmSearchZaklad>(parent);
        dialog = own.get();
    }
    dialog->SchoolFilter = filter.get();
    const bool ok = dialog->exec() == QDialog::Accepted;
    // The dialog only borrows the record. The pointer is cleared before the assignment below
    // destroys the old filter, so the shared dialog keeps no dangling pointer.
    dialog->SchoolFilter = nullptr;
    if (!ok) return false;
    filter = dialog->GetSchoolFilter();
    if (removeButton) removeButton->setEnabled(true);
    kv::core::RebuildQueryFilter(0, query, filter.get(), line);
    return true;
}

void RemoveSchoolFilter(std::unique_ptr<kv::core::TSchoolFilter>& filter, kv::db::ListQuery& query, int line,
                        QAbstractButton* removeButton) {
    filter.reset();
    if (removeButton) removeButton->setEnabled(false);
    kv::core::RebuildQueryFilter(0, query, nullptr, line);
}

std::pair<QToolButton*, QToolButton*> MakeFilterButtons(QWidget* parent) {
    auto* filter = new QToolButton(parent);
    filter->setText(QStringLiteral("Ф"));
    filter->setToolTip(QStringLiteral("Фільтрування навчальних закладів"));
    auto* remove = new QToolButton(parent);
    remove->setText(QStringLiteral("×"));
    remove->setToolTip(QStringLiteral("Зняти фільтр"));
    remove->setEnabled(false);
    return {filter, remove};
}

void SetupSchoolGrid(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
}

} // namespace kv::hierarchy
