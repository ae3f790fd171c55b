#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

namespace ng::testing {

// Puts the process's C library in a named locale ("tr_TR.UTF-8", "tr_TR.ISO-8859-9"), as the
// application does from its environment, and back to the locale before when it goes. A system
// without the locale gets it generated privately, so that the tests never pass in "C" unnoticed;
// where even that fails, active() is false and why() says so.
class ScopedLocale
{
public:
    explicit ScopedLocale(const std::string& name)
    {
        const char* before = std::setlocale(LC_ALL, nullptr);
        m_before = before ? before : "C";
        if (!std::setlocale(LC_ALL, name.c_str()))
            generate(name);
        m_active = std::setlocale(LC_ALL, name.c_str()) != nullptr;
        if (!m_active) {
            m_why = "the locale " + name + " is neither installed nor can be generated";
            std::setlocale(LC_ALL, m_before.c_str());
        }
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return m_active; }
    const std::string& why() const { return m_why; }

    // On the CI machine the project's scripts install the locales: missing is a failure there,
    // elsewhere a skip.
    static bool required()
    {
        const char* ci = std::getenv("CI");
        return ci && std::string(ci) == "true";
    }

private:
    static void generate(const std::string& name)
    {
        const std::string::size_type dot = name.find('.');
        if (dot == std::string::npos)
            return;
        const char* tmp = std::getenv("CORVENTA_TEST_TMP");
        // A folder of each locale's own: the C library remembers the folders in which it did
        // not find a locale, and never looks into them for it again.
        const std::string dir = std::string(tmp ? tmp : "/tmp") + "/corventa-locales/" + name;
        const std::string cmd = "mkdir -p '" + dir + "' && localedef -i '" + name.substr(0, dot) + "' -f '"
                                + name.substr(dot + 1) + "' '" + dir + "/" + name + "' >/dev/null 2>&1";
        // localedef reports warnings through its exit code; the setlocale after it decides.
        const int rc = std::system(cmd.c_str());
        (void)rc;
        // With LOCPATH set the C library no longer looks into the system's locale archive, so
        // every later locale of the process is generated as well.
        const char* path = std::getenv("LOCPATH");
        setenv("LOCPATH", (path && *path ? dir + ":" + path : dir).c_str(), 1);
    }

    std::string m_before;
    std::string m_why;
    bool m_active = false;
};

// The locales the locale-independence tables run under: Turkish folds "I" to a dotless "ı"
// (a byte of its own in ISO-8859-9), German writes a decimal comma.
inline const char* const kLocales[] = {"tr_TR.UTF-8", "tr_TR.ISO-8859-9", "de_DE.UTF-8"};

} // namespace ng::testing
