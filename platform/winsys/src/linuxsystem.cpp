/*
 * Reads the monitor layout from the X server and the system's name and version from uname and
 * os-release. Each query starts afresh and keeps no result, but the monitor query swaps Xlib's
 * process-wide error handler while its connection is open. Failures shrink the answer: no display
 * gives an empty list, and no os-release file leaves only the readable name empty.
 */
#include <winsys/system.h>

#include <sys/utsname.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace winsys {

namespace {

// Xlib's default handler ends the process; errors on this connection only lose the monitor
// list. Errors of other connections go on to the handler installed before.
std::atomic<Display*> ownDisplay{nullptr};
XErrorHandler previousHandler = nullptr;

// The return value is ignored by Xlib; what matters is that the handler returns at all for this
// connection.
int ignoreXError(Display* display, XErrorEvent* event)
{
    if (display == ownDisplay.load())
        return 0;
    return previousHandler ? previousHandler(display, event) : 0;
}

std::string unquoted(const std::string& value)
{
    std::string v = value;
    // Trailing blanks and the carriage return of a CRLF line go first, since otherwise the closing
    // quote would not be the last character and the pair would stay.
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.pop_back();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

}  // namespace

LinuxSystem::LinuxSystem(std::string root) : root_(std::move(root)) {}

std::vector<MonitorRect> LinuxSystem::monitors()
{
    std::vector<MonitorRect> list;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return list;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return list;
    // Set before the handler is installed, so that the handler knows this connection from its
    // first error on.
    ownDisplay = display;
    previousHandler = XSetErrorHandler(ignoreXError);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5 on the server; an older one, say 1.4, goes to the per-screen
    // fallback below.
    if (XRRQueryExtension(display, &eventBase, &errorBase) &&
        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* monitors =
            XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        // RandR gives position and size, the list wants edges: x 1920 with width 1280 becomes left
        // 1920, right 3200.
        for (int i = 0; monitors && i < count; ++i)
            list.push_back({monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width,
                            monitors[i].y + monitors[i].height});
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    if (list.empty()) {
        // Without RandR monitors every screen counts as one monitor.
        for (int s = 0; s < ScreenCount(display); ++s)
            list.push_back({0, 0, DisplayWidth(display, s), DisplayHeight(display, s)});
    }
    // X errors arrive asynchronously. Waiting for the server here brings in those still due while
    // the ignoring handler is in place; after the next line they would reach the previous one.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    ownDisplay = nullptr;
    XCloseDisplay(display);
    return list;
}

std::optional<OsRecord> LinuxSystem::osRecord()
{
    struct utsname u {};
    if (uname(&u) != 0)
        return std::nullopt;
    OsRecord record;
    record.sysname = u.sysname;
    record.release = u.release;
    record.machine = u.machine;
    // The paths below begin with a slash, so the default root becomes an empty prefix.
    const std::string base = root_ == "/" ? "" : root_;
    for (const char* rel : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(base + rel);
        if (!in)
            continue;
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        record.prettyName = osReleasePrettyName(text);
        // The first file that opens decides, even if it holds no name.
        break;
    }
    return record;
}

std::string osReleasePrettyName(const std::string& osRelease)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(osRelease);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        // The split is at the first equals sign, so later ones stay in the value; a repeated key
        // keeps its last value.
        fields[line.substr(0, eq)] = unquoted(line.substr(eq + 1));
    }
    if (!fields["PRETTY_NAME"].empty())
        return fields["PRETTY_NAME"];
    std::string name = fields["NAME"];
    // NAME=Debian with VERSION="12 (bookworm)" gives "Debian 12 (bookworm)"; with either one
    // missing there is no stray blank.
    if (!fields["VERSION"].empty())
        name += (name.empty() ? "" : " ") + fields["VERSION"];
    return name;
}

}  // namespace winsys
