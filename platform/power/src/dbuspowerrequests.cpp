/*
 * Keeps the machine and the display awake through two D-Bus services, one on each bus.
 * createRequest only files the reason under a new handle; setRequest makes the calls and stores
 * the proof of the hold in the same entry, a descriptor for the machine or a cookie for the
 * display. clearRequest gives one of them back, and closeRequest gives back both before it drops
 * the entry. The two holds are independent, so one can fail or end while the other stays.
 */
#include "platform/power/powerrequests.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <map>

namespace platform::power {

namespace {

const char* const kApplication = "Corventa";
// A short wait: the callers are on the GUI thread.
constexpr int kCallTimeoutMs = 2000;

struct Request {
    QString reason;
    QDBusUnixFileDescriptor sleepLock; // login1 holds the inhibition while this is open
    // A separate flag marks the hold, so no cookie value, 0 included, has to stand for "none".
    bool hasCookie = false;
    quint32 cookie = 0;
};

class DBusPowerRequests : public PowerRequests {
public:
    RequestHandle createRequest(const std::string& reason) override
    {
        // One bus is enough to get a handle; a type whose bus is absent fails later, in
        // setRequest.
        if (!QDBusConnection::systemBus().isConnected()
            && !QDBusConnection::sessionBus().isConnected())
            return 0;
        const RequestHandle handle = next_++;
        requests_[handle].reason = QString::fromStdString(reason);
        return handle;
    }

    bool setRequest(RequestHandle handle, RequestType type) override
    {
        auto it = requests_.find(handle);
        // Handles start at 1, so 0 is never found and fails here like a closed one.
        if (it == requests_.end())
            return false;
        Request& r = it->second;
        if (type == RequestType::SystemRequired) {
            // Setting a type twice holds it once, so a single clear is enough to release it.
            if (r.sleepLock.isValid())
                return true;
            auto call = QDBusMessage::createMethodCall(
                "org.freedesktop.login1", "/org/freedesktop/login1",
                "org.freedesktop.login1.Manager", "Inhibit");
            // The arguments are what, who, why and mode. "block" holds sleep off for as long as
            // the lock exists, where "delay" would only postpone it.
            call << QString("sleep:idle") << QString(kApplication) << r.reason << QString("block");
            QDBusReply<QDBusUnixFileDescriptor> reply =
                QDBusConnection::systemBus().call(call, QDBus::Block, kCallTimeoutMs);
            if (!reply.isValid() || !reply.value().isValid())
                return false;
            // The stored copy keeps the descriptor open after the reply is destroyed; without it
            // the inhibition would end on return.
            r.sleepLock = reply.value();
            return true;
        }
        if (r.hasCookie)
            return true;
        auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                                   "/org/freedesktop/ScreenSaver",
                                                   "org.freedesktop.ScreenSaver", "Inhibit");
        call << QString(kApplication) << r.reason;
        QDBusReply<quint32> reply =
            QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
        if (!reply.isValid())
            return false;
        r.cookie = reply.value();
        r.hasCookie = true;
        return true;
    }

    bool clearRequest(RequestHandle handle, RequestType type) override
    {
        auto it = requests_.find(handle);
        if (it == requests_.end())
            return false;
        Request& r = it->second;
        if (type == RequestType::SystemRequired) {
            // Closing our copy of the descriptor ends the inhibition.
            const bool held = r.sleepLock.isValid();
            r.sleepLock = QDBusUnixFileDescriptor();
            return held;
        }
        if (!r.hasCookie)
            return false;
        // The cookie counts as spent whatever the service answers, so a second clear returns false
        // without another call.
        r.hasCookie = false;
        auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                                   "/org/freedesktop/ScreenSaver",
                                                   "org.freedesktop.ScreenSaver", "UnInhibit");
        call << r.cookie;
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    bool closeRequest(RequestHandle handle) override
    {
        auto it = requests_.find(handle);
        if (it == requests_.end())
            return false;
        // Both clears must come before the erase, because clearRequest looks the handle up again.
        // Their results are ignored: false may only mean that the type was not held.
        clearRequest(handle, RequestType::SystemRequired);
        clearRequest(handle, RequestType::DisplayRequired);
        requests_.erase(it);
        return true;
    }

private:
    std::map<RequestHandle, Request> requests_;
    RequestHandle next_ = 1;
};

} // namespace

std::unique_ptr<PowerRequests> createSystemPowerRequests()
{
    return std::make_unique<DBusPowerRequests>();
}

} // namespace platform::power
