// Draws the sound of every named mode from the real processor: its transfer curve and the
// spectrum of a 1 kHz sine at the default settings, one PNG page per mode, for the README.

#include "TestProcessor.h"
#include "WritePng.h"

#include <cstdio>

namespace
{
constexpr double rate = 48000.0;
constexpr int fftOrder = 15, fftSize = 1 << fftOrder;

/** The processor at its defaults on a mono bus, with the mode set. */
TestProcessor processorInMode (int index)
{
    TestProcessor processor (rate, true);
    processor->prepareToPlay (rate, 512);
    processor.mode (index + 1);
    return processor;
}

/** The processor's output for a mono input, played in 512-sample blocks. */
std::vector<float> run (TestProcessor& processor, juce::AudioBuffer<float> buffer)
{
    processor.process (buffer, 512);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

/** Full-scale triangle near 1 kHz from sample `from` on: each edge is a ramp from -1 to 1 that the
    20 Hz low cut and the DC blocker leave almost whole (a ramp of seconds would show only those
    filters), and the odd frequency lets the samples fall all along the curve. */
juce::AudioBuffer<float> triangle (int from, int length)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
    {
        const double phase = std::fmod (997.0 * (from + i) / rate, 1.0);
        b.setSample (0, i, (float) (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase));
    }
    return b;
}

void frame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
{
    g.setColour (juce::Colour (0xff1b1b1b));
    g.fillRect (area);
    g.setColour (juce::Colours::grey);
    g.drawRect (area, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (15.0f));
    g.drawText (title, area.withHeight (24.0f).translated (0.0f, -26.0f), juce::Justification::centredLeft);
}

void drawTransferCurve (juce::Graphics& g, juce::Rectangle<float> area, int index)
{
    frame (g, area, "Transfer curve: output against input, -1 to 1");
    auto processor = processorInMode (index);
    run (processor, triangle (0, (int) rate / 2)); // settle
    const auto in = triangle ((int) rate / 2, (int) rate / 4);
    const auto out = run (processor, in);

    const auto toPoint = [&] (float x, float y)
    {
        return juce::Point<float> (area.getX() + (x + 1.0f) * 0.5f * area.getWidth(),
                                   area.getBottom() - (juce::jlimit (-1.0f, 1.0f, y) + 1.0f) * 0.5f * area.getHeight());
    };
    g.setColour (juce::Colours::grey.withAlpha (0.5f));
    g.drawLine ({ toPoint (-1.0f, 0.0f), toPoint (1.0f, 0.0f) });
    g.drawLine ({ toPoint (0.0f, -1.0f), toPoint (0.0f, 1.0f) });
    g.setColour (juce::Colour (0xffff8c1a));
    for (int i = 0; i < in.getNumSamples(); ++i)
        g.fillRect (juce::Rectangle<float> (2.0f, 2.0f).withCentre (toPoint (in.getSample (0, i), out[(size_t) i])));
}

void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area, int index)
{
    frame (g, area, "Spectrum of a 1 kHz sine at -6 dBFS: 20 Hz to 24 kHz, 0 to -140 dB");
    auto processor = processorInMode (index);
    const auto out = run (processor, sine (1, (int) rate + fftSize, 1000.0, rate, 0.5f));

    std::vector<float> data (2 * fftSize, 0.0f);
    std::copy (out.end() - fftSize, out.end(), data.begin());
    juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::blackmanHarris, true);
    window.multiplyWithWindowingTable (data.data(), fftSize);
    juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data());

    const auto xOf = [&] (double hz)
    { return area.getX() + (float) (std::log (hz / 20.0) / std::log (24000.0 / 20.0)) * area.getWidth(); };
    const auto yOf = [&] (float db)
    { return area.getY() + juce::jlimit (0.0f, 1.0f, -db / 140.0f) * area.getHeight(); };

    g.setColour (juce::Colours::grey.withAlpha (0.4f));
    g.setFont (juce::FontOptions (11.0f));
    for (double hz : { 100.0, 1000.0, 10000.0 })
    {
        g.drawVerticalLine ((int) xOf (hz), area.getY(), area.getBottom());
        g.drawText (hz < 1000.0 ? "100 Hz" : juce::String ((int) hz / 1000) + " kHz",
                    juce::Rectangle<float> (xOf (hz) + 3.0f, area.getBottom() - 16.0f, 60.0f, 14.0f),
                    juce::Justification::centredLeft);
    }
    for (float db = -20.0f; db > -140.0f; db -= 20.0f)
        g.drawHorizontalLine ((int) yOf (db), area.getX(), area.getRight());

    // The loudest bin in each pixel column: above a few kHz many bins share one column.
    std::vector<float> columnDb ((size_t) area.getWidth(), -200.0f);
    for (int bin = 1; bin < fftSize / 2; ++bin)
    {
        const double hz = bin * rate / fftSize;
        const auto column = (int) (xOf (hz) - area.getX());
        if (hz < 20.0 || column < 0 || column >= (int) columnDb.size())
            continue;
        // 2/N scales a sine's bin to its amplitude; the window's gain was compensated.
        const float db = juce::Decibels::gainToDecibels (data[(size_t) bin] * 2.0f / fftSize, -200.0f);
        columnDb[(size_t) column] = std::max (columnDb[(size_t) column], db);
    }
    juce::Path path;
    bool started = false; // Path::isEmpty() stays true until the first line
    for (size_t column = 0; column < columnDb.size(); ++column)
    {
        if (columnDb[column] <= -200.0f)
            continue;
        const juce::Point<float> p (area.getX() + (float) column, yOf (columnDb[column]));
        if (std::exchange (started, true))
            path.lineTo (p);
        else
            path.startNewSubPath (p);
    }
    g.setColour (juce::Colour (0xff4fc3f7));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ScopedNoDenormals noDenormals;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    MainAudioProcessor named;
    const juce::AudioProcessorParameter& modeNames = *named.modeParam;
    for (int index = 0; index < 14; ++index)
    {
        juce::Image page (juce::Image::RGB, 1000, 470, true);
        juce::Graphics g (page);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (juce::FontOptions (24.0f, juce::Font::bold));
        g.drawText ("Mode " + juce::String (index + 1) + ": " + modeNames.getText ((float) index / 19.0f, 100), 20, 10,
                    960, 34, juce::Justification::centredLeft);
        g.setFont (juce::FontOptions (13.0f));
        g.drawText ("At the default settings (input gain -0.0 dB, amount 33 %, 1x), 48 kHz", 20, 42, 960, 20,
                    juce::Justification::centredLeft);
        drawTransferCurve (g, { 20.0f, 100.0f, 350.0f, 350.0f }, index);
        drawSpectrum (g, { 400.0f, 100.0f, 580.0f, 350.0f }, index);

        if (! writePng (page, folder.getChildFile ("sound-" + juce::String (index + 1).paddedLeft ('0', 2) + ".png")))
            return 1;
    }
    return 0;
}
