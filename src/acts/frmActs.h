#pragma once
// The acts windows: the browse base of the two list windows, the act list of the institutions
// (the module's main window), the documents of one act, the document editor and the act-type
// dialog. All are modal dialogs working on the one TdmActs.

#include <QDialog>
#include <QString>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace kv::acts {

class TdmActs;

class TfrmBaseBrowse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBaseBrowse(QWidget* parent = nullptr);

    QGroupBox* gpbBase;
    QWidget* pnlSignSendFilter;
    QLabel* lblSending;
    QTableWidget* dbgBrowse;
    QWidget* pnlAnketaButtons;
    QToolButton *btnOperationOpen, *btnOperationAdd, *btnOperationDel;
    QAction *acOpen, *acAdd, *acDelete, *acPrint;
    QMenu* pmnForGrid;
    QString CaptionPrefix;

    // The counter in the caption and the base enabling; the derived windows add their rules.
    void DataChange();

protected:
    void showEvent(QShowEvent* e) override;
    virtual int RecordCount() const = 0;
    virtual int RecordNumber() const = 0;  // 1-based, 0 when empty
    virtual void OwnRules() {}
    QToolButton* addSpeedButton(QAction* action);
};

class TfrmActRequest : public TfrmBaseBrowse {
    Q_OBJECT
public:
    explicit TfrmActRequest(TdmActs& dm, QWidget* parent = nullptr);

    QGroupBox* gbSchool;
    QTableWidget* dbgSchool;
    QComboBox* cbFilterSending;
    QToolButton* btnOperationEdit;
    QAction *acEdit, *acPreparePack;
    QToolBar* tlbActs;
    QToolButton *bbtnPrint, *bbtnCreatePack;
    QMenuBar* menuBar;
    QMenu* mnuRetOrders;

    void FillActs();

protected:
    int RecordCount() const override;
    int RecordNumber() const override;
    void OwnRules() override;

private:
    void open();
    void add();
    void edit();
    void remove();
    void print();
    TdmActs& dm_;
    bool filling_ = false;
};

class TfrmActReturns : public TfrmBaseBrowse {
    Q_OBJECT
public:
    TfrmActReturns(TdmActs& dm, QString actId, bool canEdit, QWidget* parent = nullptr);

    QToolButton *spbPrint;
    QPushButton* sbtnClose;
    const QString ActId;
    const bool CanEdit;

    void FillReturns();

protected:
    int RecordCount() const override;
    int RecordNumber() const override;
    void OwnRules() override;

private:
    TdmActs& dm_;
    bool filling_ = false;
};

class TfrmActAnketaEdit : public QDialog {
    Q_OBJECT
public:
    TfrmActAnketaEdit(TdmActs& dm, QString actId, QWidget* parent = nullptr);

    QComboBox* dbcbDocType;
    QLineEdit *dbePersonSeria, *dbePersonalDocumentNumber, *edFam, *edName;
    QPlainTextEdit* dbmReason;
    QPushButton *bbtnAddNewAnketa, *bbtnOk, *bbtnCancel;

    // Shows the edited row's values in the controls.
    void LoadRow();
    void DisableEditing();
    void EnableRule();
    bool Modified() const { return modified_; }

    void reject() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void initialsChanged();
    void ok();
    void addNext();
    TdmActs& dm_;
    QString act_;
    bool modified_ = false;
    bool loading_ = false;
};

class TfrmActType : public QDialog {
    Q_OBJECT
public:
    explicit TfrmActType(int current, QWidget* parent = nullptr);
    QComboBox* cbActType;
    QPushButton *btnOk, *btnCancel;
};

// The entry point of the main window's menu.
void ShowActRequest(QWidget* parent);
void ShowActReturns(QWidget* parent, const QString& actId, const QString& schoolName, bool canEdit);
// An empty document id adds a document.
void ShowActAnketaEdit(QWidget* parent, const QString& actId, const QString& anketaId);
// The chosen type, or kNoActType when cancelled.
int ChooseActType(QWidget* parent, int current);

} // namespace kv::acts
