#pragma once

// The client as the tests of its whole window start it: its names, a scripted service and a
// network that is online.

#include "isonline.h"

#include "platform/online/connectivity.h"
#include "ulmora/scriptedbackend.h"
#include "ulmora/services.h"

#include <QApplication>
#include <QString>

#include <memory>

struct ScriptedClient
{
    platform::online::FakeConnectivity connectivity;
    std::shared_ptr<ulmora::ScriptedBackend> backend;

    void start()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("NorvaneLtd"));
        QCoreApplication::setApplicationName(QStringLiteral("Corventa"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.5.2"));
        QApplication::setQuitOnLastWindowClosed(false);
        backend = std::make_shared<ulmora::ScriptedBackend>();
        ulmora::Services::instance().setBackend(backend);
        QtUI::setConnectivity(&connectivity);
        connectivity.connected = true;
    }
};
