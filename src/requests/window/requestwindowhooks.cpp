#include "requests/window/requestwindowhooks.h"

namespace kv::requests {

RequestWindowHooks& requestWindowHooks() {
    static RequestWindowHooks hooks;
    return hooks;
}

} // namespace kv::requests
