#include "ocean.h"

#include <cmath>
#include <random>

namespace wl::fft {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.81;

double frequency(int index, int n, double length)
{
    return 2.0 * kPi * (index < n / 2 ? index : index - n) / length;
}

} // namespace

std::vector<std::complex<float>> initialSpectrum(const Ocean& o)
{
    const int n = o.size;
    std::mt19937 random(o.seed);
    std::uniform_real_distribution<double> uniform(1e-12, 1.0);
    const double wx = std::cos(o.windDirection), wy = std::sin(o.windDirection);
    const double l = o.windSpeed * o.windSpeed / kGravity;
    std::vector<std::complex<float>> h0(size_t(n) * size_t(n));
    for (int r = 0; r < n; ++r) {
        for (int m = 0; m < n; ++m) {
            // Two Gaussian numbers (Box-Muller), drawn for every point in the same order.
            const double u1 = uniform(random), u2 = uniform(random);
            const double g1 = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
            const double g2 = std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * kPi * u2);
            const double kx = frequency(m, n, o.length), ky = frequency(r, n, o.length);
            const double k2 = kx * kx + ky * ky;
            double phillips = 0;
            if (k2 > 0) {
                const double along = (kx * wx + ky * wy) / std::sqrt(k2);
                phillips = o.amplitude * std::exp(-1.0 / (k2 * l * l)) / (k2 * k2) * along * along;
            }
            const double a = std::sqrt(phillips / 2.0);
            h0[size_t(r) * size_t(n) + size_t(m)] = std::complex<float>(float(g1 * a), float(g2 * a));
        }
    }
    return h0;
}

std::vector<double> referenceHeights(const Ocean& o, const std::vector<std::complex<float>>& h0, double t,
                                     const std::vector<std::pair<int, int>>& points)
{
    const int n = o.size;
    // The spectrum at time t, then each height as the sum over every frequency.
    std::vector<std::complex<double>> h(h0.size());
    for (int r = 0; r < n; ++r) {
        for (int m = 0; m < n; ++m) {
            const double kx = frequency(m, n, o.length), ky = frequency(r, n, o.length);
            const double w = std::sqrt(kGravity * std::sqrt(kx * kx + ky * ky));
            const std::complex<double> a(h0[size_t(r) * size_t(n) + size_t(m)]);
            const std::complex<double> b(h0[size_t((n - r) % n) * size_t(n) + size_t((n - m) % n)]);
            h[size_t(r) * size_t(n) + size_t(m)] = a * std::polar(1.0, w * t) + std::conj(b) * std::polar(1.0, -w * t);
        }
    }
    std::vector<std::complex<double>> turn(static_cast<size_t>(n)); // e^{2 pi i j / n}
    for (int j = 0; j < n; ++j)
        turn[size_t(j)] = std::polar(1.0, 2.0 * kPi * j / n);
    std::vector<double> heights;
    for (const auto& [x, y] : points) {
        std::complex<double> sum = 0;
        for (int r = 0; r < n; ++r)
            for (int m = 0; m < n; ++m)
                sum += h[size_t(r) * size_t(n) + size_t(m)] * turn[size_t((long(m) * x + long(r) * y) % n)];
        heights.push_back(sum.real());
    }
    return heights;
}

} // namespace wl::fft
