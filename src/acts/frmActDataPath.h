#pragma once
// The acts package window "Формування нового пакета": the acts not yet in the package by
// institution, and the acts of the package being composed; moving acts between them by act, by
// selection or by whole institutions; clearing and forming the package.

#include "acts/actpack.h"

#include <QDialog>

#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace kv::exchange { class FormingUi; }

namespace kv::acts {

class TfrmActDataPath : public QDialog {
    Q_OBJECT
public:
    TfrmActDataPath(TdmActsDataPath& dp, QWidget* parent = nullptr);

    QTabWidget* pcNewPack;
    QComboBox* cbFilterSending;
    QTableWidget *rxdbgNewSchool, *rxdbgNewActs, *rxdbgPackSchool, *rxdbgPackActs;
    QPushButton *btnOpenSignedRequest, *btnAddSignedRequestIntoNewPack, *btnOpenNewPackRequest, *btnRemoveRequestFromNewPack,
        *bbtnCreateNewPack, *bbtnClearNewPack, *bbtnCloseDataPathForm;
    QAction *acOpenRetOrders, *acOpenSignRetOrder, *acInPack, *acFromPack, *acClearPack, *acCreatePack, *acSelectAllNew,
        *acSelectAllPack;
    QMenu *pmnNonSigned, *pmnNewPack;
    QTimer *tmrNonSigned, *tmrNewPack;

    // The dialogs forming uses; the real ones unless a test sets its own.
    kv::exchange::FormingUi* formingUi = nullptr;

    void RefreshLists();
    void InPack();
    void FromPack();
    void ClearPack();
    void CreateActPack();
    // The name the progress window shows while whole institutions move (tests read it).
    QStringList ShownSchoolNames;

private:
    void fillSchools(QTableWidget* grid, const std::vector<TdmActsDataPath::SchoolRow>& rows, std::vector<int>& ids);
    void fillActs(bool pack);
    void enable();
    void processSelectedSchools(bool pack);
    int currentSchool(QTableWidget* grid, const std::vector<int>& ids) const;
    QStringList selectedActs(QTableWidget* grid, const std::vector<TdmActsDataPath::ActRow>& acts) const;

    TdmActsDataPath& dp_;
    std::vector<int> newSchools_, packSchools_;
    std::vector<TdmActsDataPath::ActRow> newActs_, packActs_;
};

void ShowActDataPath(QWidget* parent);

} // namespace kv::acts
