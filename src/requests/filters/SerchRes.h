#pragma once
// The results window of the questionnaire search, an MDI child over the search list: the found
// questionnaires, the description of the current one's request and its photo, and the way to the
// questionnaire editors and to the request window.
//
// A questionnaire is changed only in its request's open change block: when the request's last
// block is open, a version found in an older block is carried into it by the editor; when the
// last block is signed or cancelled, the questionnaire is only shown.

#include "platform/db/listquery.h"
#include "requests/requestops.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace kv::requests::filters {

// Where the results window leads to windows built elsewhere; empty until connected.
struct SearchResultHooks {
    // The questionnaire editor (the core's ZminAnketa): the found version `source` with `photo`,
    // in `openBlock`; `editable` false only shows it. True when it stored a change.
    std::function<bool(const QString& anketaId, const VersionKey& openBlock, const QSqlRecord& source,
                       const QVariant& photo, bool editable)>
        changeAnketa;
    // The photo viewer, modal.
    std::function<void(const QImage& photo)> showPhoto;
};
SearchResultHooks& searchResultHooks();

class TfrmSearchResult : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSearchResult(kv::db::ListQuery& searchList, QWidget* parent = nullptr);

    // The memo and the photo for the search list's current row.
    void ShowCurrentAnketa();
    // "Змінити анкету".
    void ChangeAnketa();
    // "Відкрити заявку".
    void OpenCurrentRequest();
    // Fills the grid from the search list, on its current row.
    void Reload();

    QPlainTextEdit* memoRequest;
    QTableWidget* rxdbgAnketa;
    QGroupBox* gbPhoto;
    QLabel* imgPhoto;
    QPushButton *buttonChangeAnketa, *btnRequestOpen, *buttonClose;
    QToolButton *spPreferences, *sbNonData;

    // The window's opening size, also where a frame around it asks for its size.
    QSize sizeHint() const override { return hint_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariant currentPhoto() const;
    void selectionChanged();

    kv::db::ListQuery& list_;
    QSize hint_{630, 440};
    QImage photo_;
    bool filling_ = false;
};

} // namespace kv::requests::filters
