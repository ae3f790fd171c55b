#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::power {

enum class RequestType { SystemRequired, DisplayRequired };

// 0 stands for "no request".
using RequestHandle = std::uint64_t;

// Requests that keep the machine and the display awake, for a given reason.
class PowerRequests {
public:
    virtual ~PowerRequests() = default;
    // Returns 0 when no request can be made; nothing is held then.
    virtual RequestHandle createRequest(const std::string& reason) = 0;
    virtual bool setRequest(RequestHandle handle, RequestType type) = 0;
    virtual bool clearRequest(RequestHandle handle, RequestType type) = 0;
    // Drops whatever the request still holds.
    virtual bool closeRequest(RequestHandle handle) = 0;
};

// Records the calls into a journal shared with other fakes, so tests see one ordered list.
class FakePowerRequests : public PowerRequests {
public:
    explicit FakePowerRequests(std::vector<std::string>& journal) : journal_(journal) {}
    bool failCreate = false;
    RequestHandle createRequest(const std::string& reason) override;
    bool setRequest(RequestHandle handle, RequestType type) override;
    bool clearRequest(RequestHandle handle, RequestType type) override;
    bool closeRequest(RequestHandle handle) override;

private:
    std::vector<std::string>& journal_;
    RequestHandle next_ = 1;
};

// The desktop's inhibit interfaces over D-Bus: the system bus's login1 manager for the
// machine, the session bus's org.freedesktop.ScreenSaver for the display. Without either bus
// createRequest gives 0.
std::unique_ptr<PowerRequests> createSystemPowerRequests();

std::string toString(RequestType type);

} // namespace platform::power
