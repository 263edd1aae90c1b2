#pragma once
// "Імпортування даних у форматі DOS": the wizard over the DOS-era tables of one folder (a preview,
// the pairing of institutions and their faculties with the registry, the pairing of specialities
// with the classifier) and the transfer; and "Співставлення факультетів", the faculty pairing of
// one institution. Both are made once at start.

#include "core/filters.h"
#include "exchange/imports/dosimport.h"
#include "exchange/imports/doswork.h"
#include "platform/db/listquery.h"

#include <QDialog>

#include <QHash>

#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QToolButton;
namespace kv::core { class TdmData; }
namespace kv::requests { class ListQueryModel; class TfmSelectSpec; }

namespace kv::exchange::imports {

class TfmImportFaculty : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Співставлення факультетів");

    // The dialog pairs the faculties of the wizard's work tables `work`.
    TfmImportFaculty(kv::core::TdmData& dm, DosWorkTables& work, QWidget* parent = nullptr);
    ~TfmImportFaculty() override;

    // Set by the wizard before LoadFac.
    QString ParentCode;    // the institution's code, at most 8 characters
    QString SchoolIdText;  // School_id of the registry institution it is paired with

    // Opens the three lists for ParentCode and SchoolIdText.
    void LoadFac();

    QLabel* lblNote = nullptr;
    QTableView* gridUnmatched = nullptr;
    QTableView* gridFaculty = nullptr;
    QPushButton* btnMatch = nullptr;
    QTableView* gridMatched = nullptr;
    QPushButton* btnUnmatch = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    kv::db::ListQuery qrFaculty;  // the registry institution's current faculties
    kv::db::ListQuery qrUnmatched, qrMatched;

    void done(int result) override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void reload(const std::optional<int>& unmatchedChild = {}, const std::optional<int>& matchedChild = {});
    void matchFaculty();
    void unmatchFaculty();

    DosWorkTables& work_;
    kv::requests::ListQueryModel *unmatchedModel_ = nullptr, *facultyModel_ = nullptr, *matchedModel_ = nullptr;
};

class TfmImportDOS : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Імпортування даних у форматі DOS");

    explicit TfmImportDOS(kv::core::TdmData& dm, QWidget* parent = nullptr);
    ~TfmImportDOS() override;

    // Prepares the work tables from the chosen file's folder and shows the wizard modally; true
    // when the data were written. A failure is shown as "Помилка обробки пакету!".
    bool StartDOSImport(const QString& file);
    // The preparation without showing the wizard (StartDOSImport and the tests); throws KvError.
    void Prepare(const QString& file);
    // Closes every list and the work tables and frees the filter.
    void Release();

    void CheckEnableNext();
    // The transfer of every paired institution and faculty; ends the wizard with OK.
    void importdata();
    int Page() const;

    // The dialogs the wizard opens; the start-up ones when not set.
    TfmImportFaculty* FacultyDialog = nullptr;
    kv::requests::TfmSelectSpec* SpecPicker = nullptr;

    std::unique_ptr<kv::core::TSchoolFilter> ZakladFilter;
    DosData Data;
    DosWorkTables Work;
    DosTransferResult Result;

    QStackedWidget* pcPages = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    // page 0
    QGroupBox *gbDosZaklad = nullptr, *gbDosFaculty = nullptr, *gbDosRequest = nullptr, *gbDosAnketa = nullptr;
    QLabel *lblDosZaklad = nullptr, *lblDosRequest = nullptr, *lblDosAnketa = nullptr;
    QTableWidget *gridDosZaklad = nullptr, *gridDosFaculty = nullptr, *gridDosRequest = nullptr, *gridDosAnketa = nullptr;
    // page 1
    QPlainTextEdit* memZakladNote = nullptr;
    QTableView* gridUnmatched = nullptr;
    QTableView* gridZaklad = nullptr;
    QPlainTextEdit* memZaklad = nullptr;
    QToolButton* btnFilter = nullptr;
    QToolButton* btnNoFilter = nullptr;
    QPushButton* btnMatch = nullptr;
    QTableView* gridMatched = nullptr;
    QLabel* lblFaculty = nullptr;
    QTableView* gridMatchedFaculty = nullptr;
    QPushButton* btnUnmatch = nullptr;
    // page 2
    QPlainTextEdit* memSpecNote = nullptr;
    QTableView* gridSpec = nullptr;
    QPushButton* btnMatchSpec = nullptr;
    QTableView* gridMatchedSpec = nullptr;
    QPushButton* btnUnmatchSpec = nullptr;

    kv::db::ListQuery qrZaklad;  // the registry's current institutions
    kv::db::ListQuery qrUnmatched, qrMatched, qrMatchedFaculty, qrSpec, qrMatchedSpec;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPreview(QWidget* page);
    void buildSchools(QWidget* page);
    void buildSpecialities(QWidget* page);
    void next();
    void back();
    // page 0: each grid follows the row selected above it
    void showDosSchools();
    void showDosFaculties();
    void showDosRequests();
    void showDosPersons();
    const DosNode* currentDosSchool() const;
    const DosNode* currentDosFaculty() const;
    const DosNode* currentDosRequest() const;
    QList<const DosNode*> previewRequests_;
    // page 1
    void openSchoolLists();
    void reloadUnmatched(const std::optional<DosKey>& at = {});
    void reloadZaklad();
    void reloadMatched(const std::optional<DosKey>& at = {});
    void reloadMatchedFaculty();
    void updateSchoolButtons();
    void matchSchool();
    void unmatchSchool();
    // page 2
    void openSpecLists();
    void reloadSpecLists();
    void matchSpec();
    void unmatchSpec();

    QString regionName(const QString& code);
    QString districtName(const QString& code);
    QSqlRecord registrySchool(int schoolId);

    kv::core::TdmData& dm_;
    kv::requests::ListQueryModel *unmatchedModel_ = nullptr, *zakladModel_ = nullptr, *matchedModel_ = nullptr,
                                 *matchedFacultyModel_ = nullptr, *specModel_ = nullptr, *matchedSpecModel_ = nullptr;
    QHash<QString, QString> regions_, districts_;
    QHash<int, QSqlRecord> registry_;
};

// The instances made at start-up.
extern TfmImportDOS* fmImportDOS;
extern TfmImportFaculty* fmImportFaculty;
TfmImportDOS& ImportDosWindow();
// Adds both windows to the start-up table.
void RegisterDosImport();

} // namespace kv::exchange::imports
