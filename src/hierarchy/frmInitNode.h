#pragma once
// "Ініціалізація вузла": the first-start wizard that makes the installation a node. Page 0 the
// node's type (and its institution, faculty, region or district), page 1 its requisites, page 2
// its main operator with a new key. The node row lives in memory until finishing writes it.

#include "core/filters.h"
#include "platform/db/listquery.h"
#include "platform/db/table.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace kv::core { class TdmData; }
namespace kv::crypto { class TfmMakeSign; }
namespace kv::requests { class ListQueryModel; }

namespace kv::hierarchy {

class TfrmOperatorPage;

inline const QString kMsgNoRegistryInArchive = QStringLiteral("В даному архіві відсутній реєстр навчальних закладів!");

class TfmInitNode : public QDialog {
    Q_OBJECT
public:
    // `node` is the row in memory the wizard fills; `signer` the run's signing dialog.
    TfmInitNode(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, kv::db::FieldValues& node, QWidget* parent = nullptr);
    ~TfmInitNode() override;

    int NodeTypeIndex() const;
    void SetNodeType(int index);
    int Page() const;
    void Next();
    void Back();
    // "Згенерувати ключ": the folder chosen on the page unless one is given.
    void GenerateKey(const QString& folder = {});
    // "Інший довідник навчальних закладів...": the registry of that archive into DATA.
    void LoadOtherRegistry(const QString& archive);
    bool NextEnabled() const;

    kv::db::ListQuery qrGetZaklady;
    std::unique_ptr<kv::core::TSchoolFilter> SchoolFilter;
    QStringList NodeFacultyIds;

    QStackedWidget* pages = nullptr;
    QButtonGroup* rgNodeType = nullptr;
    QWidget* panelRegistry = nullptr;
    QLabel* lblZaklad = nullptr;
    QTableView* gridZaklady = nullptr;
    QToolButton* btnFilter = nullptr;
    QToolButton* btnNoFilter = nullptr;
    QPushButton* btnOtherRegistry = nullptr;
    QLabel* lblFaculty = nullptr;
    QComboBox* cbFaculty = nullptr;
    QLabel* lblRegion = nullptr;
    QComboBox* cbRegion = nullptr;
    QLabel* lblDistrict = nullptr;
    QComboBox* cbDistrict = nullptr;
    QLineEdit* edtNodeName = nullptr;
    QLineEdit* edtNodeEmail = nullptr;
    QLineEdit* edtNodePhones = nullptr;
    QLineEdit* edtNodeAdress = nullptr;
    QLineEdit* edtNodeWebpage = nullptr;
    TfrmOperatorPage* operatorPage = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void reject() override;

private:
    void BuildPages();
    void OnNodeType();
    void OnRegistryMove();
    void LoadFaculties();
    void LoadDistricts();
    void UpdateNext();
    void CopyFromRegistry();
    void FillNodeRow();
    void Finish();
    void UpdatePageButtons();

    kv::core::TdmData& dm_;
    kv::crypto::TfmMakeSign& signer_;
    kv::db::FieldValues& node_;
    kv::requests::ListQueryModel* model_ = nullptr;
    QStringList regionIds_, districtIds_;
    bool operatorStarted_ = false;
    bool keyMade_ = false;
};

} // namespace kv::hierarchy
