// The program entry: one pass of the restart loop per application object; exit code 8888
// asks for a new pass, with every singleton living on.

#include "corventacommunityclient.h"
#include "desktopclient.h"
#include "resourcehandler.h"
#include "databasemanager.h"
#include "messagebox.h"
#include "networkmanager.h"
#include "restartexitcode.h"
#include "syncmanager.h"
#include "testmode.h"

#include "rz/cl/Functions.h"

#include <QtGlobal>

namespace {

// The singletons go in the reverse order of their use. The network manager goes before the
// application log, whose file it may still write to (a failed log-out); the log itself and
// the handler and dictionary it reads are released last, after main.
void releaseSingletons(bool started)
{
    QtUI::SyncManager::destroyInstance();
    QtUI::TestMode::shutdown();
    QtUI::NetworkManager::destroyInstance();
    if (started)
        delete QtUI::DatabaseManager::instance();
}

} // namespace

int main(int argc, char** argv)
{
    if (QtUI::hasQtMessagesSwitch(argc, argv))
        QtUI::setQtMessagesEnabled(true);
    qInstallMessageHandler(QtUI::qtMessageHandler);

    bool started = false;
    int result = 0;
    for (;;) {
        auto* client = new QtUI::CorventaCommunityClient(argc, argv);
        if (!QtUI::checkProgramFolder()) {
            delete client;
            result = 1;
            break;
        }
        QtUI::ResourceHandler::instance();
        QtUI::waitForOtherClientsRun();

        if (!rz::cl::canLoadRuntime()) {
            QtUI::showCannotLoadOpenCLBox();
            delete client;
            result = 0;
            break;
        }

        started = true;
        if (!client->start()) {
            delete client;
            result = 0;
            break;
        }

        result = client->exec();
        delete client;
        if (result != QtUI::RestartExitCode)
            break;
    }
    releaseSingletons(started);
    return result;
}
