#pragma once

// The test workloads' kernel: each value goes `rounds` steps along a linear congruential
// chain, which the host can follow exactly; and a workload of that kernel around a work.

#include "workload.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wltest {

inline const char* const kChainSource = R"CL(
__kernel void chain(__global uint* values, uint rounds)
{
    uint x = values[get_global_id(0)];
    for (uint i = 0; i < rounds; ++i)
        x = x * 1664525u + 1013904223u;
    values[get_global_id(0)] = x;
}
)CL";

inline uint32_t chained(uint32_t x, uint32_t rounds)
{
    for (uint32_t i = 0; i < rounds; ++i)
        x = x * 1664525u + 1013904223u;
    return x;
}

// A workload with no data whose device work is `Work`, under test id `id`.
template <class Work>
class ChainWorkload : public wl::Workload
{
public:
    explicit ChainWorkload(const std::string& id) : Workload(id, "fps") {}

protected:
    void load(const wl::DataFolder&) override {}
    std::string programSource() const override { return kChainSource; }
    std::unique_ptr<wl::DeviceWork> createWork(wl::Device& device) override { return std::make_unique<Work>(device); }
};

} // namespace wltest
