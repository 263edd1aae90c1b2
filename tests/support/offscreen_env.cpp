// Test programs never need a display: Qt uses its offscreen platform unless told otherwise, also
// when CTest runs a program only to list its tests.
#include <cstdlib>

namespace {
const bool kOffscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0; }();
}
