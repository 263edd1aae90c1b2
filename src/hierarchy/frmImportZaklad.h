#pragma once
// "Імпорт навчальних закладів": the operator moves institutions of a registry between the list
// of those not chosen and the list of those chosen, and imports the chosen ones into School.

#include "core/filters.h"
#include "platform/db/listquery.h"

#include <QDialog>

#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace kv::core { class TdmData; }
namespace kv::requests { class ListQueryModel; }

namespace kv::hierarchy {

class Registry;

class TfmImportZaklad : public QDialog {
    Q_OBJECT
public:
    explicit TfmImportZaklad(kv::core::TdmData& dm, QWidget* parent = nullptr);
    ~TfmImportZaklad() override;

    // The unpack folder, or the own database's alias; set before every show.
    QString DatabaseName;
    std::unique_ptr<kv::core::TSchoolFilter> SchoolFilter;

    // Opens the registry and shows the dialog; Rejected at once (after the message) when the
    // registry cannot be opened.
    int exec() override;

    void ChooseCurrent();
    void ChooseAll();
    void RemoveCurrent();
    void RemoveAll();
    void Import();

    std::unique_ptr<kv::db::ListQuery> qryPresentZaklad, qrySelectedZaklad;
    QTableView* gridPresent = nullptr;
    QTableView* gridSelected = nullptr;
    QPlainTextEdit* memPresent = nullptr;
    QPlainTextEdit* memSelected = nullptr;
    QToolButton* btnFilter = nullptr;
    QToolButton* btnNoFilter = nullptr;
    QPushButton* btnChoose = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnChooseAll = nullptr;
    QPushButton* btnRemoveAll = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void done(int result) override;

private:
    bool OpenRegistry();
    void Reopen();
    void RowChanged();
    void Mark(kv::db::ListQuery& list, bool all, const QString& value);

    kv::core::TdmData& dm_;
    std::unique_ptr<Registry> registry_;
    kv::requests::ListQueryModel* presentModel_ = nullptr;
    kv::requests::ListQueryModel* selectedModel_ = nullptr;
};

// The run's dialog, made on first use.
TfmImportZaklad& ImportZakladDialog(kv::core::TdmData& dm);
// The first start's import on the own registry (alias "kvelor").
void RunSchoolImport(kv::core::TdmData& dm, const QString& databaseName);

} // namespace kv::hierarchy
