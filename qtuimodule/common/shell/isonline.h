#pragma once

namespace platform::online {
class Connectivity;
}

namespace QtUI {

// Whether the machine has a connection, judged without contacting any host.
// CORVENTA_FORCE_ONLINE=1 or 0 forces the answer.
bool isOnline();

// Tests substitute a fake; null stands for the system's check. Not owned.
void setConnectivity(platform::online::Connectivity* connectivity);

} // namespace QtUI
