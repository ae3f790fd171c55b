/*
 * Builds the desktop client first, then sets the application name over it.
 */
#include "corventacommunityclient.h"

namespace QtUI {

CorventaCommunityClient::CorventaCommunityClient(int& argc, char** argv) : DesktopClient(argc, argv)
{
    setApplicationName(QStringLiteral("Corventa"));
}

} // namespace QtUI
