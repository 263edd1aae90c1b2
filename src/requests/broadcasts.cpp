#include "requests/broadcasts.h"

#include "core/dmudata.h"
#include "core/mainwindow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

namespace kv::requests {

namespace {

DataPathRefresh* g_dataPath = nullptr;
ChildWindowsSource g_children;
RequestWindowFactory g_factory;
QString g_openingId;

// The children as guarded pointers: a request window whose request is gone closes itself while
// it refreshes, and the walk must not touch it afterwards.
QList<QPointer<QWidget>> walkOrder() {
    QList<QPointer<QWidget>> out;
    const QList<QWidget*> children = RequestChildWindows();
    for (auto it = children.crbegin(); it != children.crend(); ++it) out << QPointer<QWidget>(*it);
    return out;
}

template <class F>
void forEachView(F&& f) {
    for (const QPointer<QWidget>& w : walkOrder()) {
        if (!w) continue;
        if (auto* view = dynamic_cast<RequestViewRefresh*>(w.data())) f(*view);
    }
}

} // namespace

void SetDataPathRefresh(DataPathRefresh* window) { g_dataPath = window; }
DataPathRefresh* GetDataPathRefresh() { return g_dataPath; }

void SetChildWindowsSource(ChildWindowsSource source) { g_children = std::move(source); }

QList<QWidget*> RequestChildWindows() {
    if (g_children) return g_children();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<kv::core::TfmMainKVELOR*>(w)) return main->childWindows();
    return {};
}

void NotifyRequestStatus(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                         unsigned char dataPathTabs, bool reposition) {
    forEachView([&](RequestViewRefresh& v) {
        if (v.ViewKind() == RequestViewKind::RequestWindow) v.NotifyRequestStatus(schoolId, requestId);
        else v.NotifyRequestStatus(schoolId, QString());
    });
    if (DataPathRefresh* dp = g_dataPath) {
        const int school = reposition ? schoolId : -1;
        const QString request = reposition ? requestId : QString();
        if (dataPathTabs & dpNotSigned) dp->RefreshNotSigned(school, request, updateId, updateTime);
        if (dataPathTabs & dpSigned) dp->RefreshSigned(school, request, updateId, updateTime);
        if (dataPathTabs & dpNewPack) dp->RefreshNewPack(school, request, updateId, updateTime);
    }
}

void RefreshAllRequestCont(const QString& requestId, const kv::db::ListQuery* source) {
    forEachView([&](RequestViewRefresh& v) { v.RefreshAllRequestCont(requestId, source); });
}

void UpdateAllRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* source) {
    if (g_dataPath) g_dataPath->UpdateRequestRekv(schoolId, requestId);
    forEachView([&](RequestViewRefresh& v) { v.UpdateAllRequestRekv(schoolId, requestId, source); });
}

void RefreshAllRequestCount(int schoolId, const kv::db::ListQuery* source) {
    forEachView([&](RequestViewRefresh& v) { v.RefreshAllRequestCount(schoolId, source); });
    if (DataPathRefresh* dp = g_dataPath) {
        dp->RefreshNotSigned(-1, QString(), 0, QDateTime());
        dp->RefreshSigned(-1, QString(), 0, QDateTime());
    }
}

void SetRequestWindowFactory(RequestWindowFactory factory) { g_factory = std::move(factory); }
const QString& OpeningRequestId() { return g_openingId; }

namespace {
// A window inside the main window's MDI area is brought forward through its sub-window: restored
// when minimised and made the active one.
void bringForward(QWidget* w) {
    QMdiSubWindow* sub = nullptr;
    for (QWidget* p = w->parentWidget(); p && !sub; p = p->parentWidget()) sub = qobject_cast<QMdiSubWindow*>(p);
    w->show();
    if (!sub) {
        w->raise();
        w->activateWindow();
        return;
    }
    if (sub->isMinimized() || sub->isHidden()) sub->showNormal();
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    sub->raise();
}
} // namespace

RequestWindowView* OpenRequest(const QString& requestId, int updateId, const QDateTime& updateTime) {
    if (!kv::core::dmData) return nullptr;
    const auto version = kv::core::dmData->tblRequest.locate({"Request_id", "Update_id", "Update_time"},
                                                             {requestId, updateId, updateTime});
    if (!version) return nullptr;
    const bool ticket = !version->isNull("Okr") && version->value("Okr").toInt() == 15;
    g_openingId = requestId.left(12);
    RequestWindowView* found = nullptr;
    for (const QPointer<QWidget>& w : walkOrder()) {
        if (!w) continue;
        auto* view = dynamic_cast<RequestWindowView*>(w.data());
        if (!view || view->ShownRequestId().left(12) != g_openingId) continue;
        if (ticket) view->ShowTicketColumns();
        bringForward(w.data());
        found = view;
    }
    if (found || !g_factory) return found;
    RequestWindowView* made = g_factory(g_openingId);
    if (made && ticket) made->ShowTicketColumns();
    return made;
}

RequestWindowView* OpenRequestHistory(const QString& requestId, int updateId, const QDateTime& updateTime) {
    RequestWindowView* w = OpenRequest(requestId, updateId, updateTime);
    if (w && w->HistoryQueryOpen()) w->ShowHistoryAt(updateId, updateTime);
    return w;
}

} // namespace kv::requests
