/*
 * Initialises the service library once per constructed object, then reads the login state back
 * from it on every call.
 */
#include "networkservices.h"

#include "resourcehandler.h"

#include "ulmora/services.h"

namespace QtUI {

NetworkServices::NetworkServices()
{
    ResourceHandler* resources = ResourceHandler::instance();
    const std::string output = resources->outputPath().toStdString();
    ulmora::Services::instance().initialize(output, output, resources->certificatePath().toStdString(),
                                            ulmora::Proxy());
}

QString NetworkServices::storedUserName() const
{
    return QString::fromStdString(ulmora::Services::instance().getStoredUserName());
}

bool NetworkServices::isLoggedIn() const
{
    // Being logged in means nothing more here than having a non-empty stored user name.
    return !storedUserName().isEmpty();
}

} // namespace QtUI
