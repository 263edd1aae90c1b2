#pragma once
// "Фільтрування відісланих пакетів": which sent packages the data path window lists, by number,
// formation date (the end day included) and the operator who sent them. One instance lives from
// start-up to exit; the number and date fields keep their values from one use to the next.

#include "exchange/datapath/datapathops.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kv::requests::filters { class DateBox; }

namespace kv::exchange::datapath {

class TfmFilterPackOut : public QDialog {
    Q_OBJECT
public:
    explicit TfmFilterPackOut(QWidget* parent = nullptr);

    // The choice of the last "Добре".
    const PackOutFilter& Filter() const { return filter_; }
    QString FilterText() const { return filter_.FilterText(); }
    bool ByAgent() const { return filter_.ByAgent(); }
    QStringList AgentIds;  // AGENT_ID of each item of cbAgent

    // What the show handler does: the node's signed operators into cbAgent, no operator chosen.
    void LoadAgents();
    void UpdateOk();
    void EqualNumbers();
    void EqualDates();
    void Clear();
    void Accept();

    QSpinBox *spePackNumberBegin, *spePackNumberEnd;
    kv::requests::filters::DateBox *dtePackDateBegin, *dtePackDateEnd;
    QToolButton *sbPackNumber, *sbPackDate;
    QComboBox* cbAgent;
    QPushButton *bbtnOk, *bbtnCancel, *bbtnClear;

protected:
    void showEvent(QShowEvent* event) override;

private:
    PackOutFilter filter_;
};

extern TfmFilterPackOut* fmFilterPackOut;

} // namespace kv::exchange::datapath
