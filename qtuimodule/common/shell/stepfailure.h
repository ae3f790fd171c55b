#pragma once

#include <QString>

#include <exception>
#include <new>

namespace QtUI {

// Runs one step of a worker and hands back why it failed, empty when it did not. Nothing may
// leave a thread's run() or a slot that a worker's signal calls: it would end the program, so
// whatever the step throws, an allocation that failed included, becomes that step's failure.
template <class Step>
QString stepFailure(Step&& step)
{
    try {
        step();
        return QString();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return what.isEmpty() ? QStringLiteral("an exception without a text") : what;
    } catch (...) {
        return QStringLiteral("an exception of an unknown type");
    }
}

} // namespace QtUI
