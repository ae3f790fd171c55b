#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>

#include <ng/testlocale.h>

// Puts the process in a locale whose decimal separator is the comma, the C library's and the
// C++ global one, and back when it goes; generated privately where the system lacks it.
class CommaLocale
{
public:
    CommaLocale()
    {
        if (!m_c.active())
            return;
        try {
            m_previous = std::locale::global(std::locale(std::setlocale(LC_ALL, nullptr)));
            m_active = true;
        } catch (const std::runtime_error&) {
        }
    }
    ~CommaLocale()
    {
        if (m_active)
            std::locale::global(m_previous);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return m_active; }

private:
    ng::testing::ScopedLocale m_c{"de_DE.UTF-8"};
    std::locale m_previous;
    bool m_active = false;
};
