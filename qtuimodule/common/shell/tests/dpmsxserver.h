#pragma once

// An X server on 127.0.0.1 that has a screen, a screen saver and the DPMS extension, and little
// else: what the display time-outs of the run guard talk to, on a machine whose X server (Xvfb)
// has no DPMS. It speaks the X11 protocol to each client in turn: the connection setup, the
// requests Xlib sends when it opens a display, the screen saver's and DPMS's requests, and an
// error for any other request. DPMS refuses time-outs out of their order, as real servers do.

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>

class DpmsXServer
{
public:
    struct Stages
    {
        int standby = 0;
        int suspend = 0;
        int off = 0;
    };

    DpmsXServer();
    ~DpmsXServer();
    DpmsXServer(const DpmsXServer&) = delete;
    DpmsXServer& operator=(const DpmsXServer&) = delete;

    // The DISPLAY of this server; empty when it could not listen.
    QByteArray display() const { return displayName; }

    // As the user set them (xset dpms, xset s).
    void setStages(const Stages& stages);
    Stages stages() const;
    int screenSaverTimeout() const;
    // How many requests the server did not know.
    int unknownRequests() const { return unknown; }

private:
    void serve();
    void serveClient(int fd);

    QByteArray displayName;
    int listenFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> unknown{0};
    mutable std::mutex mutex;
    Stages dpms;
    int screenSaver = 0;
    std::thread thread;
};
