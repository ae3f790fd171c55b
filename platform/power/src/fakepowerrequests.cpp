/*
 * Logs a call before settling its result, so a refused create appears in the journal too. Handles
 * are not checked: set, clear and close return true for any number.
 */
#include "platform/power/powerrequests.h"

namespace platform::power {

std::string toString(RequestType type)
{
    return type == RequestType::SystemRequired ? "system" : "display";
}

RequestHandle FakePowerRequests::createRequest(const std::string& reason)
{
    journal_.push_back("power.create " + reason);
    // A refused create does not use up a number: after one refusal at the start, the next success
    // still gets 1.
    return failCreate ? 0 : next_++;
}

bool FakePowerRequests::setRequest(RequestHandle handle, RequestType type)
{
    journal_.push_back("power.set " + std::to_string(handle) + " " + toString(type));
    return true;
}

bool FakePowerRequests::clearRequest(RequestHandle handle, RequestType type)
{
    journal_.push_back("power.clear " + std::to_string(handle) + " " + toString(type));
    return true;
}

bool FakePowerRequests::closeRequest(RequestHandle handle)
{
    journal_.push_back("power.close " + std::to_string(handle));
    return true;
}

} // namespace platform::power
