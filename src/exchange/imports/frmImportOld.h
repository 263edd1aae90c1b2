#pragma once
// "Імпортування даних у старому форматі": the wizard over an older product's package unpacked in
// IMPORT/WORK. Page 0 previews the package, pages 1 to 3 pair its institutions, faculties and
// specialities with this node's (automatically as "Далі >" leaves a page, then by hand), and
// "Далі >" on the last page runs the transfer.

#include "core/filters.h"
#include "exchange/imports/oldimport.h"
#include "platform/db/listquery.h"

#include <QDialog>
#include <QSqlRecord>

#include <functional>
#include <memory>

class QGroupBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QToolButton;

namespace kv::core { class TdmData; }
namespace kv::requests { class ListQueryModel; }

namespace kv::exchange::imports {

class TfmImportOld : public QDialog {
    Q_OBJECT
public:
    explicit TfmImportOld(QWidget* parent = nullptr);
    ~TfmImportOld() override;

    // Prepares the work tables from the package in `folder` and shows the wizard modally; the
    // answer is ImportDone. A failure while preparing shows "Помилка імпорту пакету !".
    bool StartOldImport(kv::core::TdmData& dm, const QString& folder);
    // The data were written and the package marked; cleared when StartOldImport begins.
    bool ImportDone = false;

    // Sets every button from the lists and the page.
    void CheckButtons();
    void Next();
    void Back();
    // The transfer; ends the wizard with OK when ImportDone, else with Cancel.
    void ImportPackage();

    // The speciality picker (TfmSelectSpec by default): true with its code and name.
    std::function<bool(QWidget*, QString& code, QString& name)> ChooseSpec;
    // How the transfer asks and shows (the program's dialogs by default).
    OldImportUi TransferUi;
    // Called whenever the wizard is about to show modally, with it open (tests drive it there).
    std::function<void(TfmImportOld&)> OnShown;

    OldPackage* Package() { return pack_.get(); }
    bool AllSchoolsMatched = false, FacultiesCompared = false, SpecsCompared = false;
    std::unique_ptr<kv::core::TSchoolFilter> ZakladFilter;

    QStackedWidget* pcPages = nullptr;
    QPushButton *btnBack = nullptr, *btnNext = nullptr, *btnCancel = nullptr;
    // Page 0
    QGroupBox *gbSchools = nullptr, *gbRequests = nullptr, *gbAnketas = nullptr;
    QTableWidget *gridSchools = nullptr, *gridRequests = nullptr, *gridAnketas = nullptr;
    QPlainTextEdit *memSchool = nullptr, *memRequest = nullptr;
    // Page 1
    QPlainTextEdit* memNote1 = nullptr;
    QTableWidget* gridPackSchools = nullptr;
    QPlainTextEdit* memPackSchool = nullptr;
    QTableView* gridRegistry = nullptr;
    QPlainTextEdit* memRegistry = nullptr;
    QToolButton *btnFilter = nullptr, *btnNoFilter = nullptr;
    QPushButton* btnPairSchools = nullptr;
    QTableWidget* gridSchoolPairs = nullptr;
    QPushButton* btnUnpairSchools = nullptr;
    std::unique_ptr<kv::db::ListQuery> qryRegistry;
    // Page 2
    QPlainTextEdit* memNote2 = nullptr;
    QTableWidget *gridPackFaculties = nullptr, *gridLocalFaculties = nullptr, *gridFacultyPairs = nullptr;
    QPushButton *btnPairFaculties = nullptr, *btnTakeFaculty = nullptr, *btnUnpairFaculties = nullptr;
    // Page 3
    QPlainTextEdit* memNote3 = nullptr;
    QListWidget* lbPackSpecs = nullptr;
    QTableWidget* gridSpecPairs = nullptr;
    QPushButton *btnPairSpec = nullptr, *btnTakeSpec = nullptr, *btnUnpairSpec = nullptr;

    void PairSchools();
    void UnpairSchools();
    void PairFaculties();
    void TakeFaculty();
    void UnpairFaculties();
    void PairSpec();
    void TakeSpec();
    void UnpairSpec();

protected:
    void done(int result) override;

private:
    void buildPreview(QWidget* page);
    void buildSchools(QWidget* page);
    void buildFaculties(QWidget* page);
    void buildSpecs(QWidget* page);
    void showPage(int page);
    void loadPreview();
    void previewSchoolChanged();
    void previewRequestChanged();
    void loadSchoolsPage();
    void loadFacultiesPage();
    void loadLocalFaculties();
    void loadSpecsPage();
    void registryChanged();
    // Runs a step on the pair tables; its failure is shown and the wizard goes on. True when it ran.
    bool guarded(const std::function<void()>& step);
    void unpair(const char* table, QTableWidget* grid, const QList<QSqlRecord>& rows);

    kv::core::TdmData* dm_ = nullptr;
    std::unique_ptr<OldPackage> pack_;
    kv::requests::ListQueryModel* registryModel_ = nullptr;
    QList<QSqlRecord> schools_, requests_, packSchools_, schoolPairs_, packFaculties_, localFaculties_, facultyPairs_, specPairs_;
};

// The run's wizard, made at start-up (or on first use).
TfmImportOld& ImportOldWizard();
// Registers the wizard with the start-up table and puts the older-product import behind the main
// window's hook.
void RegisterImportOld();

} // namespace kv::exchange::imports
