/*
 * Declares a dialog that owns its institution query and filter, and leaves its answer in two
 * public fields for the caller to read once the dialog is accepted.
 */
#pragma once
// "Імпорт з інших баз даних": the institution and the document type a text import is written for.

#include "core/filters.h"
#include "platform/db/listquery.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
namespace kv::core { class TdmData; }
namespace kv::requests { class ListQueryModel; }

namespace kv::exchange::imports {

class TfmImportOther : public QDialog {
    Q_OBJECT
public:
    explicit TfmImportOther(kv::core::TdmData& dm, QWidget* parent = nullptr);
    ~TfmImportOther() override;

    // Both ids stay 0 until OK is pressed with an institution and a document type chosen.
    int SchoolId = 0;
    int OkrId = 0;

    QLabel* lblZaklad = nullptr;
    QToolButton* btnFilter = nullptr;
    QToolButton* btnNoFilter = nullptr;
    QTableView* gridZaklad = nullptr;
    QLabel* lblOkr = nullptr;
    QComboBox* cbOkr = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    kv::db::ListQuery qrZaklad;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void reload();
    void checkOk();
    // Starts out null, meaning no filter; showEvent() applies it again at each showing.
    std::unique_ptr<kv::core::TSchoolFilter> filter_;
    // Owned by the dialog through Qt parentage and bound to qrZaklad.
    kv::requests::ListQueryModel* model_ = nullptr;
};

} // namespace kv::exchange::imports
