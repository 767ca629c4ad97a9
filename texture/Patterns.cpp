#include "texture/Patterns.h"

#include "texture/Noise.h"

namespace {

constexpr double kGraniteScale = 4.0;  // granite grains are a quarter of a noise cell
constexpr int kGraniteOctaves = 6;

}  // namespace

double Granite(const TVector3& q) noexcept {
    const TVector3 b = q * kGraniteScale;
    double freq = 1.0;
    double sum = 0.0;
    for (int octave = 0; octave < kGraniteOctaves; ++octave) {
        double t = 0.5 - Noise(b * freq);
        if (t < 0.0) {
            t = -t;
        }
        sum += t / freq;
        freq *= 2.0;
    }
    return sum;
}

double Marble(const TVector3& q, const TPatternState& pattern) noexcept {
    return q.x +
           pattern.turbulence.x * Turbulence(q, pattern.octaves, pattern.lambda, pattern.omega);
}
