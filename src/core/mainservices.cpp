#include "mainservices.h"

namespace kv::core {

MainWindowServices& mainServices() {
    static MainWindowServices services;
    return services;
}

} // namespace kv::core
