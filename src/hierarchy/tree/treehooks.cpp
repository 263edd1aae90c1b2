/*
 * Holds the one set of report hooks shared by all callers.
 */
#include "hierarchy/tree/treehooks.h"

namespace kv::hierarchy {

TreeReportHooks& treeReportHooks() {
    static TreeReportHooks hooks;
    return hooks;
}

} // namespace kv::hierarchy
