// Measuring rendered audio: energies and spectra (FFTW).
#include "mixer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace mixer {
namespace {

// Counts the frames of the window [from, from + count) that exist, with the interleaved size
// rounded down to whole frames. Example: 10 stereo samples make 5 frames, so from 3 with count 4
// gives 2, and from 5 or beyond gives 0. With no channels there are 0 frames.
size_t Available(std::span<const float> interleaved, int channels, size_t from, size_t count)
{
    const size_t frames = channels > 0 ? interleaved.size() / static_cast<size_t>(channels) : 0;
    return from >= frames ? 0 : std::min(count, frames - from);
}

// The window's samples (one channel, or the channels' mean for channel < 0)
// under a Hann window, transformed; the squared magnitudes of its bins.
std::vector<double> Power(std::span<const float> interleaved, int channels, int channel, size_t from,
                          size_t n)
{
    // A Hann window over fewer than two samples would divide by n - 1 = 0, so such windows give no
    // bins, and the callers read the empty result as silence.
    if (n < 2)
        return {};
    double* in = fftw_alloc_real(n);
    // The real-to-complex transform of n samples fills n / 2 + 1 bins (n = 8 gives bins 0..4),
    // kept in FFTW's own aligned arrays.
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    for (size_t i = 0; i < n; ++i) {
        const float* frame = interleaved.data() + (from + i) * static_cast<size_t>(channels);
        double v = 0;
        if (channel >= 0) {
            v = frame[channel];
        } else {
            for (int c = 0; c < channels; ++c)
                v += frame[c];
            v /= channels;
        }
        // The Hann weight is 0 at both ends and 1 in the middle (n = 5 gives 0, 0.5, 1, 0.5, 0).
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        in[i] = v * w;
    }
    // FFTW_ESTIMATE builds the plan without trial runs, so the filled input is not overwritten
    // before execution; the plan lives only for this call.
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    fftw_execute(plan);
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return power;
}

} // namespace

double Energy(std::span<const float> interleaved, int channels, int channel, size_t from, size_t count)
{
    const size_t n = Available(interleaved, channels, from, count);
    // Only one existing channel is measured here; channel -1 (the mean) gives 0.
    if (n == 0 || channel < 0 || channel >= channels)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double v =
            interleaved[(from + i) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        sum += v * v;
    }
    // The mean is over the frames present, not over count.
    return sum / static_cast<double>(n);
}

double Rms(std::span<const float> interleaved, int channels, int channel, size_t from, size_t count)
{
    return std::sqrt(Energy(interleaved, channels, channel, from, count));
}

double DominantFrequency(std::span<const float> interleaved, int channels, int channel, size_t from,
                         size_t count, int rate)
{
    const size_t n = Available(interleaved, channels, from, count);
    if (channel < 0 || channel >= channels)
        return 0;
    const std::vector<double> power = Power(interleaved, channels, channel, from, n);
    if (power.size() < 3)
        return 0;
    // The search starts at bin 1 so that DC never wins; power.size() >= 3 guarantees at least bins
    // 1 and 2.
    const auto peak = static_cast<size_t>(std::max_element(power.begin() + 1, power.end()) - power.begin());
    if (power[peak] <= 1e-18)
        return 0;
    // The peak between bins: a parabola through the log magnitudes around it.
    double shift = 0;
    // peak is always at least 1, so peak - 1 exists; a peak in the top bin has no right neighbour
    // and stays unrefined.
    if (peak + 1 < power.size()) {
        const double a = std::log(power[peak - 1] + 1e-30), b = std::log(power[peak] + 1e-30),
                     c = std::log(power[peak + 1] + 1e-30);
        // d < 0 means the parabola through the log values opens downward; its vertex lies 0.5 * (a
        // - c) / d bins from the peak, kept within half a bin.
        const double d = a - 2 * b + c;
        if (d < 0)
            shift = std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
    }
    // Bin k sits at k * rate / n Hz. Example: n = 1024 at 44,100 Hz with peak 10 and shift 0.25
    // gives 10.25 * 44100 / 1024, about 441.4 Hz.
    return (static_cast<double>(peak) + shift) * rate / static_cast<double>(n);
}

std::vector<double> Spectrum(std::span<const float> interleaved, int channels, size_t from, size_t count)
{
    const size_t n = Available(interleaved, channels, from, count);
    // Channel -1 averages all channels before the window; the square root turns each power into a
    // magnitude.
    std::vector<double> power = Power(interleaved, channels, -1, from, n);
    for (double& p : power)
        p = std::sqrt(p);
    return power;
}

} // namespace mixer
