#pragma once
// "Редагування реквізитів вузла": the node's name, e-mail, phones, address, home page and its
// region, district and ministry. It edits a row in memory; the caller writes it on OK. Every
// caption that differs from its starting value is marked "* ", an empty name "? ".

#include "platform/db/table.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kv::core { class TdmData; }

namespace kv::hierarchy {

class TfmEditNodeProps : public QDialog {
    Q_OBJECT
public:
    explicit TfmEditNodeProps(QWidget* parent = nullptr);

    // Fills the controls from the row (its region's districts in the district list), stores the
    // starting values and marks.
    void Load(kv::core::TdmData& dm, const QSqlRecord& node);
    // The edited fields, edits trimmed; empty codes as null.
    kv::db::FieldValues Values() const;

    void StoreValues();
    void checkediting();

    QGroupBox *gbNodeName, *gbNodeEmail, *gbNodePhones, *gbNodeAddress, *gbNodeHomepage, *gbNodeRegion, *gbNodeDistrict,
        *gbNodeMinistry;
    QLineEdit *dbeNodeName, *dbeNodeEmail, *dbeNodePhones, *dbeNodeAddress, *dbeHomepage;
    QComboBox *rxdblcRegion, *rxdblcDistrict, *rxdblcMinistry;
    QPushButton *btnOk, *btnCancel;

private:
    void fillDistricts(const QString& regionId);
    QStringList currentValues() const;
    QList<QGroupBox*> groups() const;

    kv::core::TdmData* dm_ = nullptr;
    QStringList stored_;
};

// The dialog of the run, made by the start-up.
extern TfmEditNodeProps* fmEditNodeProps;
TfmEditNodeProps& EditNodePropsDialog();

} // namespace kv::hierarchy
