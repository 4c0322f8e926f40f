/*
 * Draws the plug-in's window and keeps its seven dials in step with the processor's parameters.
 * The editor's constructor binds each dial to a parameter, gives most of them coloured zones and
 * then starts a timer. A user's move travels from the dial through sliderValueChanged to the
 * parameter and the host; changes from elsewhere come back through the timer, which sets the dials
 * without notification and repaints. The look-and-feel draws each dial from its position, its step
 * and the zones registered for it. The parameters belong to the processor and must be bound before
 * a dial shows text or the timer runs.
 */
#include "PluginEditor.h"

#include <cstdio>

ParameterSlider::ParameterSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

ParameterSlider::~ParameterSlider() = default;

// The parameter must not be null: it is read at once, and the text function reads it again
// whenever the dial shows a value. The dial works on the parameter's normalised scale, so values
// pass between the two without conversion.
void ParameterSlider::Assign (juce::AudioParameterFloatBrakmor* parameterToUse, juce::Slider::SliderStyle style)
{
    parameter = parameterToUse;
    setSliderStyle (style);

    textFromValueFunction = [this] (double v)
    { return juce::String::fromUTF8 (parameter->GetValueAsText ((float) v).c_str()); };

    // Only the named choices can be reached from the dial; a list of fewer than two names
    // leaves the dial continuous.
    const int k = parameter->numChoices;
    // Index of the last named choice. With k = 6 and five names, n = 4: the range ends at 4 / 5 =
    // 0.8 with a step of 0.2, so each stop falls on i / (k - 1), the normalised value of choice i,
    // and the unnamed sixth at 1.0 stays out of reach.
    const int n = (int) parameter->choices.size() - 1;
    if (parameter->translation == juce::Choice && k >= 2 && n >= 1)
    {
        const double maximum = (double) n / (double) (k - 1);
        setRange (0.0, maximum, maximum / n);
    }
    else
    {
        // An interval of 0 makes the slider continuous; k evenly spaced choices need k - 1 steps,
        // so 21 choices give a step of 0.05.
        setRange (0.0, 1.0, k >= 2 ? 1.0 / (double) (k - 1) : 0.0);
    }

    setTextBoxStyle (juce::Slider::TextBoxBelow, true, 100, 20);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff909090));

    setVelocityBasedMode (false);
    // The last argument stops modifier keys from switching a drag to velocity mode, which would
    // otherwise take Alt away from the fine drag set up below.
    setVelocityModeParameters (0.05, 1, 0.1, false);

    // Alt held when a drag starts makes that whole drag ten times finer.
    onDragStart = [this] { setMouseDragSensitivity (juce::ModifierKeys::currentModifiers.isAltDown() ? 2500 : 250); };

    // The base class's default is normalised to 0..1, the scale of the dial.
    const juce::AudioProcessorParameter& asParameter = *parameter;
    setDoubleClickReturnValue (true, asParameter.getDefaultValue(),
                               juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
}

//==============================================================================
namespace
{
/** A shape built around the origin pointing up, turned to an angle and moved to a centre. */
juce::AffineTransform placeAt (float angle, double centreX, double centreY)
{
    // The rotation must come first: it turns about the origin, where the shapes are built. After
    // the move it would swing them around the component's corner.
    return juce::AffineTransform::rotation (angle).translated ((float) centreX, (float) centreY);
}

juce::DropShadow shadow (juce::uint32 argb, int radius, int offsetY)
{
    // JUCE expects a radius above zero, and callers truncate theirs to int: a dial radius of 40
    // gives a line unit of 1.6, and half of that truncates to 0.
    return juce::DropShadow (juce::Colour (argb), std::max (1, radius), { 0, offsetY });
}

/** Helvetica where the system has it; otherwise the first installed face drawn to its metrics,
    since the framework does no font substitution of its own on Linux. */
juce::String helveticaOrClone()
{
    const auto installed = juce::Font::findAllTypefaceNames();
    for (const char* name : { "Helvetica", "Nimbus Sans", "Nimbus Sans L", "Liberation Sans", "Arimo", "FreeSans" })
        if (installed.contains (name))
            return name;
    return "Helvetica";
}

juce::PathStrokeType strokeOf (double thickness)
{
    // Butt ends stop exactly at the arc's angles, so neighbouring colour zones meet without
    // overlapping.
    return juce::PathStrokeType ((float) thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}
} // namespace

BrakmorLookAndFeel::BrakmorLookAndFeel()
{
    // A colour set on a slider itself, as Assign does, takes precedence over this one.
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffa0a0a0));
    // Static, so the installed faces are listed once per process and not for each editor opened.
    static const juce::String sansSerif = helveticaOrClone();
    // Fonts resolve the default sans-serif name through the default look-and-feel, not through the
    // one set on a component, so the name goes there. It therefore applies to everything in the
    // process that shares this JUCE instance.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (sansSerif);
}

BrakmorLookAndFeel::~BrakmorLookAndFeel() = default;

void BrakmorLookAndFeel::setColorZones (ParameterSlider* slider, ZoneMap zones)
{
    colorZones.emplace (slider, std::move (zones));
}

void BrakmorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                           float start, float end, juce::Slider& slider)
{
    // All further sizes derive from this radius and from t, 4% of it, so the dial scales as a
    // whole. The drawing runs from back to front: marks, value arc, marks again, ring, knob,
    // pointer.
    const double radius = std::min (0.4 * width, 0.4 * height);
    const double t = 0.04 * radius;
    const double centreX = x + 0.5 * width;
    const double centreY = y + 0.5 * height + 6.0; // the dial sits below the middle of its area
    const float markLength = (float) (0.1 * radius);

    AddSteps (g, slider, start, end, radius, t, centreX, centreY, markLength, true);

    // Value arc: from the start to the value angle, in the colour of each zone it crosses.
    const ZoneMap zones = colorZones[&slider];
    // The zones come in ascending order of their ends, as the map's keys. With ends 0.68, 0.9 and
    // 1.0 and pos = 0.8, the first colour runs to 0.68, the second is cut off at 0.8, and the
    // third is skipped because `from` has reached the angle. A dial without registered zones gets
    // an empty map and no arc.
    const float angle = start + pos * (end - start);
    float from = start;
    for (const auto& [zoneEnd, colour] : zones)
    {
        if (angle > from)
        {
            const float to = std::min (start + zoneEnd * (end - start), angle);
            // The centre line lies at 0.91 of the radius and the stroke is 0.18 wide, so the band
            // covers 0.82 to 1.0: between the knob's edge at 0.8 and the ring at 1.02.
            const auto arcRadius = (float) (radius - 2.25 * t);
            juce::Path arc;
            arc.addCentredArc ((float) centreX, (float) centreY, arcRadius, arcRadius, 0.0f, from, to, true);
            g.setColour (colour);
            g.strokePath (arc, strokeOf (1.8 * markLength));
            from = to;
        }
    }

    // The arc has covered the opaque marks of the first pass; this translucent pass lets them show
    // through its colour.
    AddSteps (g, slider, start, end, radius, t, centreX, centreY, markLength, false);

    juce::Path ring;
    ring.addEllipse ((float) (centreX - 1.02 * radius), (float) (centreY - 1.02 * radius), (float) (2.04 * radius),
                     (float) (2.04 * radius));
    g.setColour (juce::Colour (0xff000000));
    g.strokePath (ring, strokeOf (0.5 * t));
    // The shadow is that of the filled disc, not of the stroked line, so it also tints the arc and
    // marks. The knob drawn next hides its middle.
    shadow (0x50000000, (int) (0.5 * t), -(int) t).drawForPath (g, ring);

    const auto knobX = (float) (centreX - 0.8 * radius);
    const auto knobY = (float) (centreY - 0.8 * radius);
    const auto knobSize = (float) (1.6 * radius);
    juce::Path knob;
    knob.addEllipse (knobX, knobY, knobSize, knobSize);
    shadow (0xff000000, (int) t, (int) t).drawForPath (g, knob);

    // White one pixel higher and black one pixel lower leave thin crescents around the gradient
    // disc, which read as a bevel lit from above.
    g.setColour (juce::Colour (0xffffffff));
    g.fillEllipse (knobX, knobY - 1.0f, knobSize, knobSize);
    g.setColour (juce::Colour (0xff000000));
    g.fillEllipse (knobX, knobY + 1.0f, knobSize, knobSize);

    // A radial gradient centred 0.6 of the radius above the middle; its second point only sets its
    // reach, 1.6 radii.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa0a0a0), (float) centreX,
                                             (float) (centreY - 0.6 * radius), juce::Colour (0xff707070),
                                             (float) centreX, (float) (centreY + radius + 0.1), true));
    g.fillEllipse (knobX, knobY, knobSize, knobSize);

    juce::Path pointer;
    // Built pointing up, from 0.72 to 0.32 of the radius above the centre and 0.12 wide, then
    // turned to the value's angle.
    pointer.addRectangle ((float) (-1.5 * t), (float) (2.0 * t - 0.8 * radius), (float) (3.0 * t),
                          (float) (0.4 * radius));
    pointer.applyTransform (placeAt (angle, centreX, centreY));
    shadow (0xff000000, (int) (0.5 * t), (int) t).drawForPath (g, pointer);
    g.setColour (juce::Colour (0xfff0f0f0));
    g.fillPath (pointer);
}

void BrakmorLookAndFeel::AddSteps (juce::Graphics& g, juce::Slider& slider, float start, float end, double radius,
                                   double lineUnit, double centreX, double centreY, double markLength, bool beneathArc)
{
    // The step as a share of the travel, not of 0..1: an interval of 0.2 on a range ending at 0.8
    // gives 0.25, hence five marks. A continuous dial (0), very fine steps and a two-way switch
    // (1.0) get eleven marks, one per tenth.
    float step = (float) (slider.getInterval() / (slider.getMaximum() - slider.getMinimum()));
    if (step < 0.019f || step > 0.79f)
        step = 0.1f;

    // A mark lies on the counter-clockwise side of the ray through its angle.
    const auto w = (float) (beneathArc ? 0.707 * lineUnit : 0.4 * lineUnit);
    juce::Path mark;
    // Reaches from 0.96 down to 0.86 of the radius, inside the band of the value arc.
    mark.addRectangle (-w, (float) -(radius - lineUnit), w, (float) markLength);

    // The sum of float steps may end slightly above 1; the margin keeps the last mark, and it is
    // smaller than the smallest step, 0.019.
    for (float p = 0.0f; p <= 1.01f; p += step)
    {
        auto placed = mark;
        placed.applyTransform (placeAt (start + p * (end - start), centreX, centreY));
        if (beneathArc)
        {
            shadow (0x40ffffff, (int) (0.1 * lineUnit), (int) (0.25 * lineUnit)).drawForPath (g, placed);
            g.setColour (juce::Colour (0xff000000));
        }
        else
        {
            g.setColour (juce::Colour (0x50000000));
        }
        g.fillPath (placed);
    }
}

juce::Font BrakmorLookAndFeel::getLabelFont (juce::Label& label)
{
    // 12.8 at the default size, which fits the dials' 20-pixel text boxes.
    return label.getFont().withHeight (fontSize * 0.8f);
}

juce::Font BrakmorLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (juce::FontOptions (fontSize));
}

void BrakmorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                               bool shouldDrawButtonAsDown)
{
    // The two pixels cut from the left and top leave room for the face, which is the same
    // rectangle moved up and left over its black shadow. Pressed, it moves by one pixel only and
    // so sinks towards the shadow.
    auto r = button.getLocalBounds();
    r.removeFromLeft (2);
    r.removeFromTop (2);
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (r);

    const int shift = shouldDrawButtonAsDown ? -1 : -2;
    g.setColour (juce::Colour (button.getToggleState() ? 0xff808080 : 0xff484848));
    g.fillRect (r.translated (shift, shift));
}

void BrakmorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    const bool on = button.getToggleState();
    g.setColour (juce::Colour (! button.isEnabled() ? 0xffa0a0a0 : (on ? 0xffffffff : 0xffb0b0b0)));

    // For an 80 x 24 button with a 16-point font: yIndent 4, cornerSize 12, fontHeight 10, and
    // both side indents 2 + 6 = 8, leaving 64 pixels for text. A side joined to another button has
    // an indent of only 2 + 3 = 5.
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    const int cornerSize = std::min (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    const int down = shouldDrawButtonAsDown ? 1 : 0;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent + 1 + 2 * down, yIndent + 1 + 2 * down, textWidth,
                          button.getHeight() - 2 * yIndent - 4, juce::Justification::centred, 2, 0.0f);
}

//==============================================================================
MainAudioProcessorEditor::MainAudioProcessorEditor (MainAudioProcessor& owner)
    : AudioProcessorEditor (&owner),
      mainProcessor (&owner)
{
    setResizable (true, true);
    setResizeLimits (250, 250, 720, 720);
    // Square wherever the size is asked for: the corner, and hosts that check a size first.
    getConstrainer()->setFixedAspectRatio (1.0);
    // Calls resized() at once, so the limits and the aspect ratio are set before it.
    setSize (410, 410);
    setLookAndFeel (&editorLookAndFeel);

    const std::pair<ParameterSlider*, juce::AudioParameterFloatBrakmor*> bindings[] = {
        { &inputGainSlider, owner.inputGainParam }, { &amountSlider, owner.amountParam },
        { &modeSlider, owner.modeParam },           { &lowCutSlider, owner.lowCutParam },
        { &tweakSlider, owner.tweakParam },         { &highCutSlider, owner.highCutParam },
        { &qualitySlider, owner.qualityParam },
    };
    for (const auto& [slider, parameter] : bindings)
    {
        // Assign dereferences the parameter, so the processor must have created all seven before
        // it opens an editor.
        slider->Assign (parameter, juce::Slider::RotaryVerticalDrag);
        slider->addListener (this);
        addAndMakeVisible (slider);
    }

    // The sixth oversampling factor has neither a name nor a place on the dial: only automation or a
    // stored setting selects it. While it is in use the dial, at its last place, says "32x" instead
    // of the 16x of that place.
    qualitySlider.textFromValueFunction = [this, named = qualitySlider.textFromValueFunction] (double value)
    {
        // Asks the parameter and not the dial: a parameter at 1.0 is clamped to the dial's end at
        // 0.8, where both factors look alike. Index 5 with five names gives 1 << 5, hence "32x".
        const int index = qualitySlider.parameter->GetChoiceIndex();
        return value >= qualitySlider.getMaximum() && index >= (int) qualitySlider.parameter->choices.size()
                   ? juce::String (1 << index) + "x"
                   : named (value);
    };

    // One zone over the whole travel. The oversampling dial is given none and so shows no arc.
    const BrakmorLookAndFeel::ZoneMap cyan { { 1.0f, juce::Colour (0xff30c0c0) } };
    editorLookAndFeel.setColorZones (&lowCutSlider, cyan);
    editorLookAndFeel.setColorZones (&highCutSlider, cyan);
    editorLookAndFeel.setColorZones (&modeSlider, cyan);
    editorLookAndFeel.setColorZones (&inputGainSlider, { { 0.68f, juce::Colour (0xff60d030) },
                                                         { 0.9f, juce::Colour (0xffffd820) },
                                                         { 1.0f, juce::Colour (0xffff4000) } });
    editorLookAndFeel.setColorZones (&amountSlider, { { 0.4f, juce::Colour (0xff60d030) },
                                                      { 0.7f, juce::Colour (0xffffd820) },
                                                      { 1.0f, juce::Colour (0xffff4000) } });
    editorLookAndFeel.setColorZones (&tweakSlider,
                                     { { 0.5f, juce::Colour (0xff30a0f0) }, { 1.0f, juce::Colour (0xff00d080) } });

    // Last, because the callback reads the parameter of every dial.
    startTimer (200);
}

MainAudioProcessorEditor::~MainAudioProcessorEditor()
{
    // The Timer base class outlives the members, so the timer is stopped while the dials it
    // updates still exist.
    stopTimer();
    // The look-and-feel is a member and is destroyed before the component base class, which must
    // not keep a pointer to it.
    setLookAndFeel (nullptr);
}

void MainAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The bottom-centre dial follows the mode parameter at once...
    const int selectedMode = 1 + mainProcessor->modeParam->GetChoiceIndex();
    // The two dials share one place, so exactly one of them is visible. The index counts from 0,
    // the modes from 1.
    tweakSlider.setVisible (selectedMode == 13);
    qualitySlider.setVisible (selectedMode != 13);

    g.fillAll (juce::Colour (0xff282828));

    g.setColour (juce::Colour (0xffe0e0e0));
    g.setFont (g.getCurrentFont().withHeight ((float) labelFontHeight));
    // ...while its caption follows the mode the audio thread last prepared.
    const bool cannon = mainProcessor->modeNumber.load (std::memory_order_relaxed) == 13;
    // The caption can name the other dial of the pair until the audio thread has taken up a new
    // mode; the timer's repaints then bring it into line.
    const std::pair<const juce::Slider*, const char*> captions[] = {
        { &inputGainSlider, "Input gain" },
        { &amountSlider, "Amount" },
        { &modeSlider, "Mode" },
        { &lowCutSlider, "Low cut" },
        { &highCutSlider, "High cut" },
        { cannon ? &tweakSlider : &qualitySlider, cannon ? "Cannon" : "Oversampling" },
    };
    for (const auto& [slider, caption] : captions)
        g.drawFittedText (caption, slider->getX(), slider->getY() - 15, slider->getWidth(), labelFontHeight,
                          juce::Justification::centred, 1, 0.0f);

    g.setColour (juce::Colour (0xff000000));
    // With the label height of 16 the bar ends at 27, the y at which the version line below
    // begins; that 27 is a literal, so the two must change together.
    g.fillRect (0, 0, getWidth(), labelFontHeight + 11);

    char version[50];
    std::snprintf (version, sizeof (version), "v%d - ", 293);
    g.setFont (g.getCurrentFont().withHeight (12.5f));
    g.drawFittedText (juce::String (version) + JucePlugin_ManufacturerWebsite, 7, 27, getWidth() - 7, labelFontHeight,
                      juce::Justification::centred, 1, 0.0f);

    g.setColour (juce::Colour (0xffa0a0a0));
    g.setFont (g.getCurrentFont().withHeight ((float) labelFontHeight));
    g.drawFittedText ("BraKMOR's Vesk Distortion", 7, 6, getWidth() - 7, labelFontHeight, juce::Justification::centred,
                      1, 0.0f);
}

void MainAudioProcessorEditor::resized()
{
    // A host may give a window of another shape (Ardour widens its window for its toolbar): the
    // editor takes it as it is and lays out a square of the smaller side, centred across, so that
    // nothing falls outside what the host shows.
    const int width = getWidth();
    // At 600 x 410 the square's side is 410 and xOffset is 95; a dial is 117 pixels wide, the mode
    // dial 156, and the bottom row starts at 277. In a window taller than it is wide, xOffset is 0
    // and the spare space stays at the bottom.
    const int height = getHeight();
    const auto size = (float) std::min (width, height);
    const float xOffset = ((float) width - size) * 0.5f;
    const float dial = size / 3.5f;
    const float bigDial = (4.0f * dial) / 3.0f;
    const auto m = (float) margin;
    const float bottomY = (size - m) - dial;
    const float centreX = (size * 0.5f - dial * 0.5f) + xOffset;

    const auto place = [] (juce::Component& c, float x, float y, float side)
    { c.setBounds ((int) x, (int) y, (int) side, (int) side); };
    // The top row starts at 60 to leave room for the title bar, the version line, which ends at
    // 43, and the captions, which start 15 pixels above the dials.
    place (inputGainSlider, m + xOffset, 60.0f, dial);
    place (amountSlider, (size - m - dial) + xOffset, 60.0f, dial);
    place (modeSlider, (size * 0.5f - bigDial * 0.5f) + xOffset, 60.0f, bigDial);
    place (lowCutSlider, xOffset + m, bottomY, dial);
    place (tweakSlider, centreX, bottomY, dial);
    // In the same place as the tweak dial, but five pixels smaller on each side.
    qualitySlider.setBounds ((int) (centreX + 5.0f), (int) (bottomY + 5.0f), (int) (dial - 10.0f),
                             (int) (dial - 10.0f));
    // bottomY serves as x here: in a square, size - margin - dial is both the top of the bottom
    // row and the left edge of the right column.
    place (highCutSlider, xOffset + bottomY, bottomY, dial);
}

void MainAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    if (slider == nullptr)
        return;
    if (auto* bound = dynamic_cast<ParameterSlider*> (slider); bound != nullptr && bound->parameter != nullptr)
        bound->parameter->setValueNotifyingHost ((float) slider->getValue());
    // Set after the parameter holds its new value, so that a recalculation finds that value and
    // not the old one.
    mainProcessor->recalculationPending = true;
}

void MainAudioProcessorEditor::timerCallback()
{
    UpdateAllParameters();
    // Repainting also lets paint() swap the bottom-centre dial when automation or restored
    // settings change the mode.
    repaint();
}

void MainAudioProcessorEditor::UpdateAllParameters()
{
    // Without dontSendNotification each tick would write the dials back to the parameters. The
    // unnamed oversampling choice at 1.0 would then be overwritten with 0.8, the end of its dial.
    for (auto* slider :
         { &inputGainSlider, &amountSlider, &modeSlider, &lowCutSlider, &highCutSlider, &tweakSlider, &qualitySlider })
        slider->setValue (slider->parameter->get(), juce::dontSendNotification);
    // setValue leaves the text alone when the value is unchanged, as on a switch between the last
    // named factor and the unnamed one, which both sit at the dial's end.
    qualitySlider.updateText(); // its last place shows either of two factors
}
