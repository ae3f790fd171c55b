/*
 * Builds a random wind-driven sea as a wave spectrum and works out its heights in double
 * precision, by two routes that agree up to rounding. One evaluates the whole spectrum at a time t
 * and sums it for a grid point; the other groups a point's terms by turn count once, then needs
 * only a short sum per time. Both take their angular frequencies from turnsPerRepeat(), which
 * depends on repeatSeconds, so fitRepeat() has to run before any turns, phases or spectra are
 * computed, and the Ocean must stay unchanged between them.
 */
#include "ocean.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace wl::fft {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.81;

// Indices from n / 2 up stand for negative frequencies: with n = 1024, index 1023 gives -1 and 512
// gives -512, each then times 2 pi / length.
double frequency(int index, int n, double length)
{
    return 2.0 * kPi * (index < n / 2 ? index : index - n) / length;
}

} // namespace

std::vector<std::complex<float>> initialSpectrum(const Ocean& o)
{
    const int n = o.size;
    std::mt19937 random(o.seed);
    // The lower bound keeps log(u1) finite.
    std::uniform_real_distribution<double> uniform(1e-12, 1.0);
    const double wx = std::cos(o.windDirection), wy = std::sin(o.windDirection);
    // The length that sets where long waves fade out: wind speed 30 gives 900 / 9.81, about 91.7.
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
            // The zero frequency would divide by zero, so it keeps no energy; its random numbers
            // are drawn all the same.
            if (k2 > 0) {
                const double along = (kx * wx + ky * wy) / std::sqrt(k2);
                phillips = o.amplitude * std::exp(-1.0 / (k2 * l * l)) / (k2 * k2) * along * along;
            }
            // Halving shares the variance between the real and imaginary parts.
            const double a = std::sqrt(phillips / 2.0);
            h0[size_t(r) * size_t(n) + size_t(m)] = std::complex<float>(float(g1 * a), float(g2 * a));
        }
    }
    return h0;
}

void fitRepeat(Ocean& o)
{
    constexpr double kMaxTurns = 1000;
    const double k = std::sqrt(2.0) * kPi * o.size / o.length; // the highest grid frequency
    // With the default values the limit is about 940 seconds, so the 200 stay as they are.
    o.repeatSeconds = std::min(o.repeatSeconds, kMaxTurns * 2.0 * kPi / std::sqrt(kGravity * k));
}

int turnsPerRepeat(const Ocean& o, int m, int r)
{
    const double kx = frequency(m, o.size, o.length), ky = frequency(r, o.size, o.length);
    const double w = std::sqrt(kGravity * std::sqrt(kx * kx + ky * ky));
    // For (1, 0) and the defaults, w is about 0.248 and makes 7.9 turns in 200 seconds, so 7.
    // Opposite frequencies get the same count, which the real-valued heights rely on.
    return int(std::floor(w * o.repeatSeconds / (2.0 * kPi)));
}

std::vector<std::complex<double>> referenceSpectrum(const Ocean& o, const std::vector<std::complex<float>>& h0,
                                                    double t, const std::function<void()>& eachRow)
{
    const int n = o.size;
    std::vector<std::complex<double>> h(h0.size());
    for (int r = 0; r < n; ++r) {
        eachRow();
        for (int m = 0; m < n; ++m) {
            const double w = 2.0 * kPi * turnsPerRepeat(o, m, r) / o.repeatSeconds;
            const std::complex<double> a(h0[size_t(r) * size_t(n) + size_t(m)]);
            // The entry of -k; the modulo maps index 0 to itself instead of to n.
            const std::complex<double> b(h0[size_t((n - r) % n) * size_t(n) + size_t((n - m) % n)]);
            h[size_t(r) * size_t(n) + size_t(m)] = a * std::polar(1.0, w * t) + std::conj(b) * std::polar(1.0, -w * t);
        }
    }
    return h;
}

double referenceHeight(const Ocean& o, const std::vector<std::complex<double>>& spectrum, int x, int y)
{
    const int n = o.size;
    std::vector<std::complex<double>> turn(static_cast<size_t>(n)); // e^{2 pi i j / n}
    for (int j = 0; j < n; ++j)
        turn[size_t(j)] = std::polar(1.0, 2.0 * kPi * j / n);
    // The heights are real: only the real parts of the terms are added.
    double sum = 0;
    for (int r = 0; r < n; ++r) {
        // For n = 8, r = 3, y = 5 and x = 3, j starts at 15 mod 8 = 7, then goes 2, 5, 0. A single
        // subtraction is enough only while x lies in 0 to n - 1.
        int j = int(long(r) * y % n); // (m x + r y) mod n, stepped along the row
        for (int m = 0; m < n; ++m) {
            const std::complex<double>& h = spectrum[size_t(r) * size_t(n) + size_t(m)];
            sum += h.real() * turn[size_t(j)].real() - h.imag() * turn[size_t(j)].imag();
            j += x;
            if (j >= n)
                j -= n;
        }
    }
    return sum;
}

std::vector<int> allTurns(const Ocean& o)
{
    const int n = o.size;
    std::vector<int> turns(size_t(n) * size_t(n));
    for (int r = 0; r < n; ++r)
        for (int m = 0; m < n; ++m)
            turns[size_t(r) * size_t(n) + size_t(m)] = turnsPerRepeat(o, m, r);
    return turns;
}

// `turns` must come from allTurns() for the same Ocean, as it is read with the spectrum's index
// and must not be empty.
PointWaves pointWaves(const Ocean& o, const std::vector<std::complex<float>>& h0, const std::vector<int>& turns, int x,
                      int y)
{
    const int n = o.size;
    std::vector<std::complex<double>> turn(static_cast<size_t>(n)); // e^{2 pi i j / n}
    for (int j = 0; j < n; ++j)
        turn[size_t(j)] = std::polar(1.0, 2.0 * kPi * j / n);
    PointWaves w;
    const int most = *std::max_element(turns.begin(), turns.end());
    // One slot for each count from 0 to the largest: a top count of 212 needs 213.
    w.ahead.assign(size_t(most) + 1, 0.0);
    w.back.assign(size_t(most) + 1, 0.0);
    for (int r = 0; r < n; ++r) {
        int j = int(long(r) * y % n); // (m x + r y) mod n, stepped along the row
        for (int m = 0; m < n; ++m) {
            const size_t k = size_t(r) * size_t(n) + size_t(m);
            const std::complex<double> a(h0[k]);
            const std::complex<double> b(h0[size_t((n - r) % n) * size_t(n) + size_t((n - m) % n)]);
            w.ahead[size_t(turns[k])] += a * turn[size_t(j)];
            // Both terms belong to the same k and share its spatial factor; only their direction
            // in time differs, hence two sums.
            w.back[size_t(turns[k])] += std::conj(b) * turn[size_t(j)];
            j += x;
            if (j >= n)
                j -= n;
        }
    }
    return w;
}

// A `count` of ahead.size() covers every slot of a PointWaves.
std::vector<std::complex<double>> phases(const Ocean& o, size_t count, double t)
{
    std::vector<std::complex<double>> p(count);
    for (size_t j = 0; j < count; ++j)
        p[j] = std::polar(1.0, 2.0 * kPi * double(j) / o.repeatSeconds * t);
    return p;
}

double pointHeight(const PointWaves& w, const std::vector<std::complex<double>>& p)
{
    double sum = 0;
    // Stops at the shorter list, so too few phases silently drop the fastest waves.
    for (size_t j = 0; j < w.ahead.size() && j < p.size(); ++j)
        sum += (w.ahead[j] * p[j] + w.back[j] * std::conj(p[j])).real();
    return sum;
}

std::array<uint8_t, 4> referenceColour(double centre, double left, double right, double up, double down, double scale)
{
    // A lit water colour: the surface normal against the sun, deep to shallow water by height,
    // sun glint and foam on the crests.
    const double dx = (right - left) * scale, dy = (down - up) * scale;
    const double normal[3] = {-dx, -dy, 1.0}, sun[3] = {0.4, 0.3, 0.85};
    const double dot = normal[0] * sun[0] + normal[1] * sun[1] + normal[2] * sun[2];
    const double lengths = std::sqrt(dx * dx + dy * dy + 1.0) * std::sqrt(0.4 * 0.4 + 0.3 * 0.3 + 0.85 * 0.85);
    const double light = std::clamp(dot / lengths, 0.0, 1.0);
    // Maps scaled heights from -1 to 1 onto 0 to 1.
    const double crest = std::clamp(centre * scale * 0.5 + 0.5, 0.0, 1.0);
    const double edge = std::clamp((crest - 0.85) / 0.15, 0.0, 1.0);
    // Smooth step from no foam at a scaled height of 0.7 to full foam at 1; 0.85 gives edge 0.5
    // and foam 0.5.
    const double foam = edge * edge * (3.0 - 2.0 * edge);
    const double deep[3] = {0.02, 0.12, 0.25}, shallow[3] = {0.1, 0.45, 0.6};
    std::array<uint8_t, 4> rgba{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) {
        const double water = (deep[c] + (shallow[c] - deep[c]) * crest) * (0.35 + 0.65 * light);
        // The high power confines the glint to normals close to the sun: light 0.9 leaves only
        // about 0.015. Clamping keeps the byte conversion in range.
        const double colour = std::clamp(water + 0.9 * std::pow(light, 40.0) + 0.8 * foam, 0.0, 1.0);
        rgba[size_t(c)] = uint8_t(colour * 255.0);
    }
    return rgba;
}

} // namespace wl::fft
