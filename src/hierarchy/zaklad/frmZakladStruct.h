#pragma once
// "Структура закладу": the faculties of an institution and its groups (school classes), the lists
// the request requisites dialog offers. One instance lives from start-up to exit; the caller sets
// SchoolId and GroupFac and chooses the page before showing it.

#include "platform/db/listquery.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace kv::requests { class ListQueryModel; }

namespace kv::hierarchy {

// The Faculty_id of every item of the groups page's faculty box, index for index.
extern QStringList FacultyIds;

// The text-input box of the structure commands (up to 255 characters); true on OK with the text
// in `value`. Tests answer it through the hook.
using StructInputHook = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
void SetStructInputHook(StructInputHook hook);
bool StructInputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value);

class TfmZakladStruct : public QDialog {
    Q_OBJECT
public:
    explicit TfmZakladStruct(QWidget* parent = nullptr);
    ~TfmZakladStruct() override;

    int SchoolId = -1;
    QString GroupFac;  // at most 12 characters; emptied when the dialog hides

    // Sets the fields and the page (0 faculties, 1 groups) and shows the dialog modally.
    int ShowStructure(int schoolId, int page, const QString& groupFac = {});

    // ---- the commands
    void AddFaculty();
    void EditFaculty();
    void DelFaculty();
    void AddGroup();
    void EditGroup();
    void DelGroup();
    void LoadGroups();
    // Whether "Факультетові" is chosen; the chosen faculty's id (empty for none).
    bool ByFaculty() const;
    QString ChosenFacultyId() const;

    kv::db::ListQuery& FacultyList() { return *qryFaculty; }
    kv::db::ListQuery& GroupList() { return *qryGroup; }
    kv::db::ListQuery& QualList() { return *qryQual; }

    QTabWidget* pgcZakladStruct;
    QWidget *tbsFaculty, *tbsGroup, *tbsQual;
    QTableView *grdFaculty, *grdGroup, *grdQual;
    QPushButton *btnAddFaculty, *btnEditFaculty, *btnDelFaculty, *btnAddGroup, *btnEditGroup, *btnDelGroup, *btnClose;
    QGroupBox* rgGroupFac;
    QRadioButton *rbSchool, *rbFaculty;
    QComboBox* cbFaculty;
    QLabel* lblNote;
    QPlainTextEdit* memNote;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void opening();
    void openFaculties(const QString& stayOnName = {});
    void rebuildFacultyBox();
    void groupChoiceChanged();
    void updateButtons();
    void reloadModel(kv::requests::ListQueryModel* model, QTableView* grid, kv::db::ListQuery& query);
    void openGroupQuery(kv::db::ListQuery& query);
    void run(const std::function<void()>& command);

    std::unique_ptr<kv::db::ListQuery> qryFaculty, qryGroup, qryQual;
    kv::requests::ListQueryModel *facultyModel_, *groupModel_, *qualModel_;
    QButtonGroup* groupChoice_;
    bool loading_ = false;
};

// The instance made at start-up, nullptr before and after.
extern TfmZakladStruct* fmZakladStruct;

// The start-up window at its place in the table, the requisites dialog's "Додати..." buttons
// connected to it, and its freeing at shut-down.
void RegisterZakladStruct();

} // namespace kv::hierarchy
