#pragma once
// "Фільтрування навчальних закладів": the one institution filter dialog of the run. The data
// module makes it once at start; every listing window hands it its own filter and takes a new
// record on OK. The dialog keeps no filter of its own between uses.

#include "core/filters.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kv::hierarchy {

// One institution type, the object behind each item of the type box.
class TSchoolType {
public:
    int Id = 0;
    QString Name;
};

class TfmSearchZaklad : public QDialog {
    Q_OBJECT
public:
    explicit TfmSearchZaklad(QWidget* parent = nullptr);
    ~TfmSearchZaklad() override;

    // The record shown when the dialog opens, or none; set by the caller before every show.
    const kv::core::TSchoolFilter* SchoolFilter = nullptr;
    // A new record of the controls as they stand and the condition and description of the last OK.
    std::unique_ptr<kv::core::TSchoolFilter> GetSchoolFilter() const;
    // The controls from the record (the condition is not rebuilt). The record's region's districts
    // are loaded first, so its district index means what it meant.
    void SetSchoolFilter(const kv::core::TSchoolFilter& filter);
    void Clear();

    QComboBox* cbType = nullptr;
    QLineEdit* edtFullName = nullptr;
    QLineEdit* edtShortName = nullptr;
    QLineEdit* edtPib = nullptr;
    QComboBox* cbRegion = nullptr;
    QComboBox* cbDistrict = nullptr;
    QComboBox* cbMinistry = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    QStringList RegionIds, DistrictIds, MinistryIds;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillBoxes();
    void LoadDistricts();
    void UpdateButtons();
    void OnOk();

    std::vector<std::unique_ptr<TSchoolType>> types_;
    QString condition_, description_;
};

// The dialog of the run (made by the data module's step 14), nullptr before and after.
extern TfmSearchZaklad* fmSearchZaklad;
// Makes the run's dialog (once) and frees it at the end of the run.
void CreateSearchZaklad();

} // namespace kv::hierarchy
