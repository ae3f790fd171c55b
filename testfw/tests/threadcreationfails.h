#pragma once

// While one of these lives, every new thread of the process that asks for the default stack size
// (QThread without a stack size, std::thread) cannot be created: its stack is larger than the
// address space, as when the address space is used up. The default is restored at its end.

#include <pthread.h>

#include <cstddef>

class ThreadCreationFails
{
public:
    ThreadCreationFails()
    {
        saved = pthread_getattr_default_np(&original) == 0;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t(1) << 56);
        active = saved && pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadCreationFails()
    {
        if (active)
            pthread_setattr_default_np(&original);
        if (saved)
            pthread_attr_destroy(&original);
    }
    ThreadCreationFails(const ThreadCreationFails&) = delete;
    ThreadCreationFails& operator=(const ThreadCreationFails&) = delete;

    // False when the default could not be changed (the caller's test is then void).
    bool isActive() const { return active; }

private:
    pthread_attr_t original;
    bool saved = false;
    bool active = false;
};
