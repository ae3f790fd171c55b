#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::console {

// A console window kept hidden while a run lasts. Each call reports success.
class HiddenConsole {
public:
    virtual ~HiddenConsole() = default;
    virtual bool allocate() = 0;
    // Finds the console's window and hides it; false when there is no window.
    virtual bool hideWindow() = 0;
    virtual bool release() = 0;
};

// A process here needs no console to be hidden: every step succeeds doing nothing.
class NullConsole : public HiddenConsole {
public:
    bool allocate() override { return true; }
    bool hideWindow() override { return true; }
    bool release() override { return true; }
};

// Records the calls into a journal shared with other fakes, so tests see one ordered list.
class FakeConsole : public HiddenConsole {
public:
    explicit FakeConsole(std::vector<std::string>& journal) : journal_(journal) {}
    bool allocateResult = true;
    bool hideResult = true;
    bool releaseResult = true;
    bool allocate() override
    {
        journal_.push_back("console.allocate");
        return allocateResult;
    }
    bool hideWindow() override
    {
        journal_.push_back("console.hide");
        return hideResult;
    }
    bool release() override
    {
        journal_.push_back("console.release");
        return releaseResult;
    }

private:
    std::vector<std::string>& journal_;
};

inline std::unique_ptr<HiddenConsole> createSystemConsole()
{
    return std::make_unique<NullConsole>();
}

} // namespace platform::console
