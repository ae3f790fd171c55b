#pragma once

namespace wl {

// Turns off the wait for the display's refresh at buffer swaps on the current GLX drawable,
// where the driver offers it, so that a swap never holds the measured run back.
void noSwapWait();

} // namespace wl
