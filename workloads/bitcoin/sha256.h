#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wl::bitcoin {

using Digest = std::array<uint8_t, 32>;
using State = std::array<uint32_t, 8>;

// SHA-256 as FIPS 180-4 writes it down: the reference the kernel is checked against.
Digest sha256(const uint8_t* data, size_t length);
// Bitcoin's hash of a block header: SHA-256 of SHA-256.
Digest sha256d(const uint8_t* data, size_t length);
// The state after compressing one 64-byte block from the initial state (the kernel starts
// from it, since the first block of a header does not depend on the nonce).
State midstate(const uint8_t* block64);

} // namespace wl::bitcoin
