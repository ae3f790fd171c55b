// syncroot: builds a sync root for the local data server from folders of plain files.
//
//   syncroot [--no-stream] [--last-update TEXT] ROOT SOURCE...
//
// Each SOURCE is a folder whose files land at the top of the synchronised tree, or
// PREFIX=FOLDER to place them in a sub-folder (config=..., localization=..., compare=...).

#include "syncroot.h"

#include <cstring>
#include <exception>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: syncroot [--no-stream] [--last-update TEXT] ROOT SOURCE...\n"
                 "  SOURCE is FOLDER or PREFIX=FOLDER\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    syncroot::Options options;
    std::string root;
    std::vector<syncroot::Source> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-stream") {
            options.stream = false;
        } else if (a == "--last-update" && i + 1 < argc) {
            options.lastUpdate = argv[++i];
        } else if (a == "-h" || a == "--help" || (a.size() > 1 && a[0] == '-')) {
            return usage();
        } else if (root.empty()) {
            root = a;
        } else {
            const auto eq = a.find('=');
            if (eq == std::string::npos)
                sources.push_back({"", a});
            else
                sources.push_back({a.substr(0, eq), a.substr(eq + 1)});
        }
    }
    if (root.empty() || sources.empty())
        return usage();
    try {
        const auto s = syncroot::build(sources, root, options);
        std::cout << "syncroot: " << s.files << " files, " << s.bytes << " bytes, " << s.zbytes
                  << " stream bytes, last_update " << s.lastUpdate << " in " << root << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "syncroot: " << e.what() << "\n";
        return 1;
    }
}
