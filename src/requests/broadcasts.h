#pragma once
// After a request changes, every open window that shows requests refreshes itself. There is no
// message bus: a broadcast walks the main window's MDI children from the last to the first and
// calls the refresh of each child that implements RequestViewRefresh. The data path window, which
// lives on its own, is reached through the hook it sets while it is open.

#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;

namespace kv::db { class ListQuery; }

namespace kv::requests {

// Which kind of window a child is: the refresh arguments differ by kind.
enum class RequestViewKind { RequestWindow, ZakladList, Tree };

// A window that shows requests implements this to take part in the broadcasts.
class RequestViewRefresh {
public:
    virtual ~RequestViewRefresh() = default;
    virtual RequestViewKind ViewKind() const = 0;
    // The request window gets (institution, request); the institution list and the tree get the
    // institution with an empty request id.
    virtual void NotifyRequestStatus(int schoolId, const QString& requestId) = 0;
    virtual void RefreshAllRequestCont(const QString& requestId, const kv::db::ListQuery* source) = 0;
    virtual void UpdateAllRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* source) = 0;
    virtual void RefreshAllRequestCount(int schoolId, const kv::db::ListQuery* source) = 0;
};

// The request window adds what OpenRequest needs.
class RequestWindowView : public RequestViewRefresh {
public:
    RequestViewKind ViewKind() const override { return RequestViewKind::RequestWindow; }
    virtual QString ShownRequestId() const = 0;
    virtual void ShowTicketColumns() = 0;           // questionnaire grid with the ticket-extension columns
    virtual bool HistoryQueryOpen() const = 0;
    virtual void ShowHistoryAt(int updateId, const QDateTime& updateTime) = 0;
    virtual QWidget* Widget() = 0;
};

// The data path window's tabs, while it is open.
class DataPathRefresh {
public:
    virtual ~DataPathRefresh() = default;
    virtual void RefreshNotSigned(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime) = 0;
    virtual void RefreshSigned(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime) = 0;
    virtual void RefreshNewPack(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime) = 0;
    virtual void UpdateRequestRekv(int schoolId, const QString& requestId) = 0;
};
void SetDataPathRefresh(DataPathRefresh* window);  // nullptr when it closes
DataPathRefresh* GetDataPathRefresh();

// The data path tabs a status broadcast refreshes.
enum : unsigned char { dpNotSigned = 1, dpSigned = 2, dpNewPack = 4 };

// The MDI children to walk, first to last (the main window's, unless a test sets its own).
using ChildWindowsSource = std::function<QList<QWidget*>()>;
void SetChildWindowsSource(ChildWindowsSource source);  // empty: the main window's children
QList<QWidget*> RequestChildWindows();

void NotifyRequestStatus(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                         unsigned char dataPathTabs, bool reposition);
void RefreshAllRequestCont(const QString& requestId, const kv::db::ListQuery* source);
void UpdateAllRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* source);
void RefreshAllRequestCount(int schoolId, const kv::db::ListQuery* source);

// ---- Opening the request window
// Makes a new request window for the request id the window takes at creation.
using RequestWindowFactory = std::function<RequestWindowView*(const QString& requestId)>;
void SetRequestWindowFactory(RequestWindowFactory factory);
// The request id a request window being created takes its request from (first 12 characters).
const QString& OpeningRequestId();

// The window showing the request (every matching window is brought forward, the last met is
// returned), or a new one; nullptr when the version does not exist or no window can be made.
RequestWindowView* OpenRequest(const QString& requestId, int updateId, const QDateTime& updateTime);
RequestWindowView* OpenRequestHistory(const QString& requestId, int updateId, const QDateTime& updateTime);

} // namespace kv::requests
