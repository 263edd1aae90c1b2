#pragma once
// The preferences dialog: the distance of a printout's heading from the top of the page.

#include "formbases.h"

class QLineEdit;
class QTabWidget;

namespace kv::core {

class TfrmPreferences : public TfrmTemplatePBOk {
    Q_OBJECT
public:
    explicit TfrmPreferences(QWidget* parent = nullptr);

    QTabWidget* pages = nullptr;
    QLineEdit* edtTitleHeight = nullptr;  // up to 2 digits; empty until typed

protected:
    void onSave() override;
};

// Shows the dialog modally; the caller then writes Preference.TitleHeight to the ini file,
// whichever button closed it.
void ShowPreferences(QWidget* parent = nullptr);

} // namespace kv::core
