#pragma once

#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

// Puts the process in a locale whose decimal separator is the comma (C and C++ global locales),
// and back to "C" when it goes. A system without that locale gets one generated privately, so
// the tests that need it never quietly skip.
class CommaLocale
{
public:
    CommaLocale()
    {
        if (!activate()) {
            const char* tmp = std::getenv("CORVENTA_TEST_TMP");
            const std::string dir = std::string(tmp ? tmp : "/tmp") + "/sysinfo-locales";
            const std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '"
                                    + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
            // localedef may report warnings through its exit code; activate() decides.
            const int rc = std::system(cmd.c_str());
            (void)rc;
            setenv("LOCPATH", dir.c_str(), 1);
            activate();
        }
    }
    ~CommaLocale()
    {
        if (m_active)
            std::locale::global(m_previous);
        std::setlocale(LC_ALL, "C");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return m_active; }

private:
    bool activate()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (!std::setlocale(LC_ALL, name))
                continue;
            try {
                m_previous = std::locale::global(std::locale(name));
                m_active = true;
                return true;
            } catch (const std::runtime_error&) {
            }
        }
        std::setlocale(LC_ALL, "C");
        return false;
    }

    std::locale m_previous;
    bool m_active = false;
};
