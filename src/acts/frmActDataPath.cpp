#include "acts/frmActDataPath.h"

namespace kv::acts {

void ShowActDataPath(QWidget*) {}

} // namespace kv::acts
