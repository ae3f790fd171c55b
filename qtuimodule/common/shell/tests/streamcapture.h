#pragma once

// Captures what the process writes to one of its standard streams while the capture lives, so
// tests can read the exact lines the shell prints before its log exists.

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

class StreamCapture
{
public:
    explicit StreamCapture(FILE* stream) : m_stream(stream)
    {
        std::fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        m_file = std::tmpfile();
        dup2(fileno(m_file), fileno(m_stream));
    }
    ~StreamCapture() { finish(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Restores the stream and gives everything written meanwhile; later calls give the same.
    QByteArray finish()
    {
        if (!m_file)
            return m_text;
        std::fflush(m_stream);
        dup2(m_saved, fileno(m_stream));
        close(m_saved);
        std::rewind(m_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            m_text.append(buffer, int(n));
        std::fclose(m_file);
        m_file = nullptr;
        return m_text;
    }

private:
    FILE* m_stream;
    int m_saved = -1;
    FILE* m_file = nullptr;
    QByteArray m_text;
};
