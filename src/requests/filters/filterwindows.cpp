#include "requests/filters/filterwindows.h"

#include "core/mainwindow.h"
#include "core/options.h"
#include "core/startup.h"
#include "requests/filters/Search.h"
#include "requests/filters/SerchRes.h"
#include "requests/filters/anketasearch.h"
#include "requests/filters/frmSearchAnketa.h"
#include "requests/filters/frmSearchRequest.h"

#include <QApplication>
#include <QLineEdit>

namespace kv::requests::filters {

void RegisterFilterWindows() {
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmSearchAnketa"), [] {
                                          if (!fmSearchAnketa) fmSearchAnketa = new TfmSearchAnketa;
                                          return fmSearchAnketa->windowTitle();
                                      }});
    hooks.longLivedWindows.push_back({QStringLiteral("TfmSearchRequest"), [] {
                                          if (!fmSearchRequest) fmSearchRequest = new TfmSearchRequest;
                                          return fmSearchRequest->windowTitle();
                                      }});
    hooks.shutdown.push_back([] {
        delete fmSearchRequest;
        fmSearchRequest = nullptr;
        delete fmSearchAnketa;
        fmSearchAnketa = nullptr;
    });
}

TfrmSearchResult* TreeSearchCommand(kv::db::ListQuery& querySearch, const TreeSearchContext& context, QWidget* parent) {
    AnketaSearch search;
    {
        TfrmSearch dialog(context.requestListHasRows, parent);
        if (dialog.exec() != QDialog::Accepted) return nullptr;
        search.text = dialog.txtPib->text();
    }
    if (kv::core::Option) {
        search.wholeWords = kv::core::Option->WholeWords;
        search.caseSensitive = kv::core::Option->CaseSensitive;
        search.place = kv::core::Option->SearchPlace;
    }
    search.request = context.currentRequest;
    search.schoolId = context.currentSchoolId;
    TfrmSearchResult* window = nullptr;
    RunAnketaSearch(querySearch, search, [&] {
        window = new TfrmSearchResult(querySearch);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<kv::core::TfmMainKVELOR*>(w)) {
                main->addChild(window);
                return;
            }
        window->show();
    });
    return window;
}

} // namespace kv::requests::filters
