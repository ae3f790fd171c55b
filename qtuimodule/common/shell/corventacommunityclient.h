#ifndef QTUI_CORVENTACOMMUNITYCLIENT_H
#define QTUI_CORVENTACOMMUNITYCLIENT_H

#include "desktopclient.h"

namespace QtUI {

// The client as shipped: the desktop client under the application name "Corventa".
class CorventaCommunityClient : public DesktopClient
{
    Q_OBJECT

public:
    CorventaCommunityClient(int& argc, char** argv);
};

} // namespace QtUI

#endif
