#ifndef QTUI_NETWORKSERVICES_H
#define QTUI_NETWORKSERVICES_H

#include <QString>

namespace QtUI {

// The network manager's view of the service library: initialises it once and asks it who is
// logged in. It has no state of its own.
class NetworkServices
{
public:
    NetworkServices();

    QString storedUserName() const;
    bool isLoggedIn() const;
};

} // namespace QtUI

#endif
