#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The plug-in's half-band oversampler written the plain way: one output at a time, each the
    ordered sum over the symmetric pairs of taps from +0, then the centre tap, with the filter
    state moved along by two samples for every sample. It is the formula the framework's FIR
    stage has always computed, kept as the reference that its fast form must match to the bit
    and as the cost that the benchmark compares it with. The stages are the plug-in's: stage 0
    (0.05, -90 dB up; 0.06, -75 dB down), then stage k (0.1, -90 + 10k; 0.12, -75 + 10k). */
class PlainOversampler
{
public:
    PlainOversampler (int numStages, int numChannels)
    {
        for (int k = 0; k < numStages; ++k)
            stages.emplace_back (k == 0 ? 0.05f : 0.1f, -90.0f + 10.0f * (float) k, k == 0 ? 0.06f : 0.12f,
                                 -75.0f + 10.0f * (float) k, numChannels);
        raised.resize ((size_t) numStages + 1, std::vector<std::vector<float>> ((size_t) numChannels));
    }

    /** Raises n samples of one channel by 2^stages; the result stays in raisedChannel(). */
    float* up (int channel, const float* in, int n)
    {
        raised[0][(size_t) channel].assign (in, in + n);
        for (size_t k = 0; k < stages.size(); ++k)
        {
            const auto& from = raised[k][(size_t) channel];
            auto& to = raised[k + 1][(size_t) channel];
            to.resize (from.size() * 2);
            stages[k].up (channel, from.data(), to.data(), from.size());
        }
        return raised.back()[(size_t) channel].data();
    }

    /** Lowers the raised samples of one channel (as up() left them, or changed in place) into
        n samples of out. */
    void down (int channel, float* out, int n)
    {
        for (size_t k = stages.size(); k > 0; --k)
        {
            const auto& from = raised[k][(size_t) channel];
            auto& to = raised[k - 1][(size_t) channel];
            stages[k - 1].down (channel, from.data(), to.data(), to.size());
        }
        std::copy_n (raised[0][(size_t) channel].data(), n, out);
    }

private:
    struct Stage
    {
        Stage (float widthUp, float dbUp, float widthDown, float dbDown, int numChannels)
            : firUp (design (widthUp, dbUp)),
              firDown (design (widthDown, dbDown)),
              stateUp ((size_t) numChannels, std::vector<float> (firUp.size(), 0.0f)),
              stateDown ((size_t) numChannels, std::vector<float> (firDown.size(), 0.0f)),
              centreDown ((size_t) numChannels, std::vector<float> (firDown.size() / 4 + 1, 0.0f)),
              position ((size_t) numChannels, 0)
        {
        }

        static std::vector<float> design (float width, float db)
        {
            const auto c = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, db);
            return { c->getRawCoefficients(), c->getRawCoefficients() + c->getFilterOrder() + 1 };
        }

        void up (int channel, const float* in, float* out, size_t n)
        {
            const float* fir = firUp.data();
            const size_t N = firUp.size(), half = N / 2;
            float* buf = stateUp[(size_t) channel].data();
            for (size_t i = 0; i < n; ++i)
            {
                buf[N - 1] = 2 * in[i];
                float sum = 0.0f;
                for (size_t k = 0; k < half; k += 2)
                    sum += (buf[k] + buf[N - k - 1]) * fir[k];
                out[2 * i] = sum;
                out[2 * i + 1] = buf[half + 1] * fir[half];
                for (size_t k = 0; k < N - 2; k += 2)
                    buf[k] = buf[k + 2];
            }
        }

        void down (int channel, const float* in, float* out, size_t n)
        {
            const float* fir = firDown.data();
            const size_t N = firDown.size(), half = N / 2, quarter = half / 2;
            float* buf = stateDown[(size_t) channel].data();
            float* centre = centreDown[(size_t) channel].data();
            size_t pos = position[(size_t) channel];
            for (size_t i = 0; i < n; ++i)
            {
                buf[N - 1] = in[2 * i];
                float sum = 0.0f;
                for (size_t k = 0; k < half; k += 2)
                    sum += (buf[k] + buf[N - k - 1]) * fir[k];
                sum += centre[pos] * fir[half];
                centre[pos] = in[2 * i + 1];
                out[i] = sum;
                for (size_t k = 0; k < N - 2; ++k)
                    buf[k] = buf[k + 2];
                pos = pos == 0 ? quarter : pos - 1;
            }
            position[(size_t) channel] = pos;
        }

        std::vector<float> firUp, firDown;
        std::vector<std::vector<float>> stateUp, stateDown, centreDown;
        std::vector<size_t> position;
    };

    std::vector<Stage> stages;
    // raised[k][channel]: the signal at 2^k times the host rate
    std::vector<std::vector<std::vector<float>>> raised;
};

/** The kinds of the framework's FIR kernel that this CPU can run, slowest first: the ones the
    fast oversampler is compared and timed with. */
inline std::vector<juce::dsp::OversamplingFIRKernel::Kind> kernelsOfThisCpu()
{
    using Kernel = juce::dsp::OversamplingFIRKernel;
    std::vector<Kernel::Kind> kinds;
    for (auto kind : { Kernel::plain, Kernel::sse2, Kernel::avx2, Kernel::neon })
        if (Kernel::isAvailable (kind))
            kinds.push_back (kind);
    return kinds;
}
