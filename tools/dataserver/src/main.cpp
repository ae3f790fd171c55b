// dataserver: serves a sync root on the loopback interface until it is stopped.
//
//   dataserver --root DIR [--port N] [--host 127.0.0.1] [--port-file FILE]
//
// Prints the manifest's address; --port-file writes the port for scripts that start it with
// port 0.

#include "dataserver.h"

#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string root, host = "127.0.0.1", portFile;
    unsigned long port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--root" && hasValue)
            root = argv[++i];
        else if (a == "--port" && hasValue)
            port = std::stoul(argv[++i]);
        else if (a == "--host" && hasValue)
            host = argv[++i];
        else if (a == "--port-file" && hasValue)
            portFile = argv[++i];
        else {
            std::cerr << "usage: dataserver --root DIR [--port N] [--host 127.0.0.1] "
                         "[--port-file FILE]\n";
            return 2;
        }
    }
    if (root.empty() || port > 65535) {
        std::cerr << "dataserver: --root is required\n";
        return 2;
    }

    // Wait for SIGINT or SIGTERM on this thread; the server threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        dataserver::DataServer server(root, static_cast<unsigned short>(port), host);
        if (!portFile.empty()) {
            std::ofstream(portFile + ".tmp") << server.port() << "\n";
            std::rename((portFile + ".tmp").c_str(), portFile.c_str());
        }
        std::cout << "dataserver: serving " << root << " at " << server.manifestUrl() << std::endl;
        int sig = 0;
        sigwait(&signals, &sig);
        std::cout << "dataserver: stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "dataserver: " << e.what() << "\n";
        return 1;
    }
}
