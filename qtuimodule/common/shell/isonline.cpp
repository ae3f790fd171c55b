/*
 * Answers from the object given to setConnectivity while one is set, else from a system one made
 * at the first such query and kept.
 */
#include "isonline.h"

#include "platform/online/connectivity.h"

#include <memory>

namespace QtUI {

namespace {

struct ConnectivityState {
    // Not owned: it must stay alive until replaced; null returns to the system one.
    platform::online::Connectivity* override = nullptr;
    std::unique_ptr<platform::online::Connectivity> system;
};

ConnectivityState& connectivityState()
{
    static ConnectivityState s;
    return s;
}

} // namespace

void setConnectivity(platform::online::Connectivity* connectivity)
{
    connectivityState().override = connectivity;
}

bool isOnline()
{
    ConnectivityState& s = connectivityState();
    if (s.override)
        return s.override->isConnected();
    if (!s.system)
        s.system = platform::online::createSystemConnectivity();
    return s.system->isConnected();
}

} // namespace QtUI
