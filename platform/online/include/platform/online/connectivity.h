#pragma once

#include <memory>
#include <string>

namespace platform::online {

class Connectivity {
public:
    virtual ~Connectivity() = default;
    virtual bool isConnected() = 0;
};

// Passive check, never contacting any host: some interface other than the loopback is up and
// carries a default route (IPv4 from <procNet>/route, IPv6 from <procNet>/ipv6_route).
class RouteTableConnectivity : public Connectivity {
public:
    explicit RouteTableConnectivity(std::string procNet = "/proc/net",
                                    std::string sysClassNet = "/sys/class/net");
    bool isConnected() override;

private:
    bool interfaceUp(const std::string& name) const;
    std::string procNet_;
    std::string sysClassNet_;
};

class FakeConnectivity : public Connectivity {
public:
    bool connected = true;
    int calls = 0;
    bool isConnected() override
    {
        ++calls;
        return connected;
    }
};

// The name of the switch that forces the answer: "1" online, "0" offline, anything else (or
// unset) leaves it to the passive check.
constexpr const char* kForceOnlineVariable = "CORVENTA_FORCE_ONLINE";

// Wraps a check with the environment switch, read on every call.
class SwitchableConnectivity : public Connectivity {
public:
    explicit SwitchableConnectivity(std::unique_ptr<Connectivity> passive);
    bool isConnected() override;

private:
    std::unique_ptr<Connectivity> passive_;
};

// The route-table check behind the environment switch.
std::unique_ptr<Connectivity> createSystemConnectivity();

} // namespace platform::online
