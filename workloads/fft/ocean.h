#pragma once

#include <complex>
#include <utility>
#include <vector>

namespace wl::fft {

struct Ocean
{
    int size = 1024;       // grid points along each side, a power of two
    double length = 1000;  // metres along each side
    double windSpeed = 30;
    double windDirection = 0.5;
    double amplitude = 2e-5;
    unsigned seed = 7;
};

// The starting spectrum h0(k) of every grid frequency (Phillips spectrum with Gaussian noise),
// row by row: index m + r * size, m and r wrapping to negative frequencies past size / 2.
std::vector<std::complex<float>> initialSpectrum(const Ocean& ocean);

// The heights at grid points (x, y) at time t, each summed straight from the spectrum: the CPU
// reference of the whole FFT chain.
std::vector<double> referenceHeights(const Ocean& ocean, const std::vector<std::complex<float>>& h0, double t,
                                     const std::vector<std::pair<int, int>>& points);

} // namespace wl::fft
