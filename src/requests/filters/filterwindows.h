#pragma once
// What this library adds to the program: the two filter dialogs as long-lived windows, and the
// hierarchy tree's questionnaire search command.

#include "platform/db/listquery.h"
#include "requests/requestops.h"

class QWidget;

namespace kv::requests::filters {

class TfrmSearchResult;

// Creates TfmSearchAnketa and TfmSearchRequest under their class names in the start-up's table
// of long-lived windows, and frees them at shut-down.
void RegisterFilterWindows();

// What the tree tells its search command.
struct TreeSearchContext {
    bool requestListHasRows = false;  // its request list is open with at least one row
    VersionKey currentRequest;        // the request version that list stands on
    int currentSchoolId = 0;          // the tree's current institution
};

// The tree's search: the dialog, then on "Ok" the search into `querySearch`; places 1 and 2 show
// the results window over it as an MDI child of the main window (or a top-level window when there
// is none). The window is returned; nullptr when none was made.
TfrmSearchResult* TreeSearchCommand(kv::db::ListQuery& querySearch, const TreeSearchContext& context, QWidget* parent = nullptr);

} // namespace kv::requests::filters
