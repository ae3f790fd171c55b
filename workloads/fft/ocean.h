#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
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
    // Every wave's angular frequency is a whole number of turns in this time, so that the sea
    // repeats after it and the phase of a long run stays exact in single precision
    // (fitRepeat()).
    double repeatSeconds = 200;
};

// Shortens the repeat time where the fastest wave would turn so often in it that its phase at a
// time within it lost precision in single precision.
void fitRepeat(Ocean& ocean);

// The starting spectrum h0(k) of every grid frequency (Phillips spectrum with Gaussian noise),
// row by row: index m + r * size, m and r wrapping to negative frequencies past size / 2.
std::vector<std::complex<float>> initialSpectrum(const Ocean& ocean);

// The angular frequency of grid frequency (m, r) in turns per repeat time: sqrt(g |k|) rounded
// down to a whole number of them.
int turnsPerRepeat(const Ocean& ocean, int m, int r);

// The CPU reference, summed straight from the spectrum: the spectrum at time t, h(k, t) =
// h0(k) e^{i w t} + conj(h0(-k)) e^{-i w t}, in the layout of initialSpectrum() (`eachRow` is
// called before each row, to stop on)...
std::vector<std::complex<double>> referenceSpectrum(const Ocean& ocean, const std::vector<std::complex<float>>& h0,
                                                    double t, const std::function<void()>& eachRow);
// ...the height at grid point (x, y), the sum of h(k, t) e^{2 pi i (m x + r y) / size} over every
// frequency...
double referenceHeight(const Ocean& ocean, const std::vector<std::complex<double>>& spectrum, int x, int y);
// The same height at any time from a sum over the spectrum's angular frequencies instead: the
// terms of grid point (x, y) added up by turns per repeat (`turns`, allTurns()), so that a
// point's heights over a run cost a sum over the spectrum once and then one term a frequency
// each: h(x, y, t) = Re sum_j (ahead_j p_j(t) + back_j conj(p_j(t))), p_j(t) = e^{2 pi i j t / T}
// (phases()), T the repeat time.
struct PointWaves
{
    std::vector<std::complex<double>> ahead, back;
};
std::vector<int> allTurns(const Ocean& ocean);
PointWaves pointWaves(const Ocean& ocean, const std::vector<std::complex<float>>& h0, const std::vector<int>& turns,
                      int x, int y);
std::vector<std::complex<double>> phases(const Ocean& ocean, size_t count, double t);
double pointHeight(const PointWaves& waves, const std::vector<std::complex<double>>& phases);
// ...and the RGBA colour of a point of height `centre` between the heights of its neighbours
// along x and y, heights multiplied by `scale` for the shading.
std::array<uint8_t, 4> referenceColour(double centre, double left, double right, double up, double down,
                                       double scale);

} // namespace wl::fft
