/*
 * Answers whether the machine has a way out by reading the kernel's tables, without sending
 * anything. isConnected scans the IPv4 table, then the IPv6 one, for a default route and passes
 * the interface of a candidate to interfaceUp, which looks at that interface's own files. The
 * first route that passes ends the scan with true; a table that cannot be read yields no routes,
 * so with neither readable the answer is false. createSystemConnectivity puts the environment
 * switch in front, which can answer without opening a file.
 */
#include "platform/online/connectivity.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::online {

namespace {

constexpr unsigned long kIffUp = 0x1;
constexpr unsigned long kRtfUp = 0x1;
constexpr unsigned long kRtfReject = 0x200;

} // namespace

RouteTableConnectivity::RouteTableConnectivity(std::string procNet, std::string sysClassNet)
    : procNet_(std::move(procNet)), sysClassNet_(std::move(sysClassNet))
{
}

bool RouteTableConnectivity::interfaceUp(const std::string& name) const
{
    // The name becomes part of a path, so an empty one, one with a slash or one with a leading dot
    // is refused before a file is opened.
    if (name.empty() || name == "lo" || name.find('/') != std::string::npos || name[0] == '.')
        return false;
    std::ifstream in(sysClassNet_ + "/" + name + "/flags");
    std::string text;
    if (!(in >> text))
        return false;
    unsigned long flags = 0;
    try {
        // Base 0 follows the prefix: "0x1003" is read as hexadecimal, and 0x1003 & 0x1 is 1, so
        // the interface is up. Text that is no number, or too large a one, throws and counts as
        // down.
        flags = std::stoul(text, nullptr, 0);
    } catch (const std::exception&) {
        return false;
    }
    if (!(flags & kIffUp))
        return false;
    // The administrative flag alone says nothing about the link; "unknown" is what virtual
    // links (tunnels, some bridges) report while they carry traffic.
    std::ifstream state(sysClassNet_ + "/" + name + "/operstate");
    std::string operstate;
    // With no readable state, the up flag decides alone.
    if (!(state >> operstate))
        return true;
    return operstate == "up" || operstate == "unknown";
}

bool RouteTableConnectivity::isConnected()
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hexadecimal fields)
    std::ifstream v4(procNet_ + "/route");
    std::string line;
    std::getline(v4, line); // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // Both fields must be zero: destination 0 with a narrower mask covers only part of the
        // addresses. Flags "0003" pass, while "0201" is up but carries the reject bit.
        if (destination == "00000000" && mask == "00000000" && (f & kRtfUp) && !(f & kRtfReject)
            && interfaceUp(iface))
            return true;
    }

    // destination prefix-length source source-length next-hop metric refcnt use flags iface
    std::ifstream v6(procNet_ + "/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refcnt, use, flags,
            iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refcnt
              >> use >> flags >> iface))
            continue;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // This table writes addresses as 32 hexadecimal digits without colons, so a default route
        // is 32 zeros with prefix length 00.
        if (destination == std::string(32, '0') && prefix == "00" && (f & kRtfUp)
            && !(f & kRtfReject) && interfaceUp(iface))
            return true;
    }
    return false;
}

SwitchableConnectivity::SwitchableConnectivity(std::unique_ptr<Connectivity> passive)
    : passive_(std::move(passive))
{
}

bool SwitchableConnectivity::isConnected()
{
    if (const char* force = std::getenv(kForceOnlineVariable)) {
        if (std::string(force) == "1")
            return true;
        if (std::string(force) == "0")
            return false;
    }
    return passive_->isConnected();
}

std::unique_ptr<Connectivity> createSystemConnectivity()
{
    return std::make_unique<SwitchableConnectivity>(std::make_unique<RouteTableConnectivity>());
}

} // namespace platform::online
