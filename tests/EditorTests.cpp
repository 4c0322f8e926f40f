/*
 * Checks the editor against a live processor: where the dials sit at different window sizes, which
 * dial and caption the mode brings up, how values pass between dials and parameters, and which
 * pixels the look and feel draws. The fixture gives each test a new processor with an editor
 * attached to it. Tests change a parameter through the processor or move a dial, then call
 * timerCallback, UpdateAllParameters or a paint method themselves, because no message loop runs to
 * do it for them. Drawing is judged by sampling single pixels of an off-screen image, so the
 * geometry assumed here has to match the drawing code.
 */
#include "PluginEditor.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
using juce::Rectangle;

struct EditorFixture : testing::Test
{
    // The processor is declared before the editor because members are built in this order and
    // destroyed in reverse: the editor takes a reference to the processor and has to go first.
    TestProcessor t;
    MainAudioProcessorEditor editor { *t.processor };

    // The order here has to match the rectangles in the size table below, since the two vectors
    // are compared element by element.
    std::vector<Rectangle<int>> dials()
    {
        return { editor.inputGainSlider.getBounds(), editor.amountSlider.getBounds(), editor.modeSlider.getBounds(),
                 editor.lowCutSlider.getBounds(),    editor.tweakSlider.getBounds(),  editor.qualitySlider.getBounds(),
                 editor.highCutSlider.getBounds() };
    }

    juce::Image render()
    {
        // Painting the whole component tree, child dials included, also runs the editor's paint
        // code, which some tests need for its side effects rather than for the picture.
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        return image;
    }
};

TEST_F (EditorFixture, LaysOutTheDialsAtEverySize)
{
    struct Case
    {
        int width, height, side;
        std::vector<Rectangle<int>> dials; // input gain, amount, mode, low cut, tweak, quality, high cut
    };
    // The margins are fixed while the dials scale with the side. At 410 the right column ends at
    // 277 + 117 = 394, and at 250 at 163 + 71 = 234, both 16 pixels short of the edge, while the
    // left and top margins stay at 15 and 60. The quality dial shares the tweak dial's place,
    // inset by 5 pixels on each side: 146 + 5 = 151 and 117 - 10 = 107.
    const Case cases[] = {
        { 410,
          410,
          410,
          { { 15, 60, 117, 117 },
            { 277, 60, 117, 117 },
            { 126, 60, 156, 156 },
            { 15, 277, 117, 117 },
            { 146, 277, 117, 117 },
            { 151, 282, 107, 107 },
            { 277, 277, 117, 117 } } },
        { 250,
          250,
          250,
          { { 15, 60, 71, 71 },
            { 163, 60, 71, 71 },
            { 77, 60, 95, 95 },
            { 15, 163, 71, 71 },
            { 89, 163, 71, 71 },
            { 94, 168, 61, 61 },
            { 163, 163, 71, 71 } } },
        { 720,
          720,
          720,
          { { 15, 60, 205, 205 },
            { 499, 60, 205, 205 },
            { 222, 60, 274, 274 },
            { 15, 499, 205, 205 },
            { 257, 499, 205, 205 },
            { 262, 504, 195, 195 },
            { 499, 499, 205, 205 } } },
    };
    for (const auto& c : cases)
    {
        editor.setSize (c.width, c.height);
        EXPECT_EQ (editor.getWidth(), c.side);
        EXPECT_EQ (editor.getHeight(), c.side);
        EXPECT_EQ (dials(), c.dials) << c.width;
    }
}

// A host may hold a window of another shape (Ardour widens its own for its toolbar). The editor
// takes the size it is given and lays out the square of the smaller side in it, centred across:
// every dial, its value text and its caption are inside the window.
TEST_F (EditorFixture, AWindowOfAnotherShapeShowsTheSquareLayoutWhole)
{
    // Wide windows shift the square by half the spare width: 462 by 410 moves each dial (462 -
    // 410) / 2 = 26 pixels to the right. In the tall 410 by 520 window the shift is 0 and the
    // spare height stays below the layout.
    const std::pair<int, int> sizes[] = { { 462, 410 }, { 500, 410 }, { 410, 520 }, { 300, 250 }, { 720, 500 } };
    for (const auto& [width, height] : sizes)
    {
        const int side = std::min (width, height);
        // The reference positions come from the editor itself at the square size, so this test
        // keeps holding if the dial proportions change.
        editor.setSize (side, side);
        auto square = dials();
        for (auto& dial : square)
            dial = dial.translated ((width - side) / 2, 0);

        editor.setSize (width, height);
        EXPECT_EQ (editor.getBounds(), Rectangle<int> (0, 0, width, height));
        EXPECT_EQ (dials(), square) << width << " by " << height;
        // withTop keeps the bottom edge and moves the top up by 15 pixels, so the rectangle tested
        // covers the caption above the dial as well as the dial with its value text.
        for (auto* dial : { &editor.inputGainSlider, &editor.amountSlider, &editor.modeSlider, &editor.lowCutSlider,
                            &editor.tweakSlider, &editor.qualitySlider, &editor.highCutSlider })
        {
            EXPECT_TRUE (editor.getLocalBounds().contains (dial->getBounds().withTop (dial->getY() - 15)))
                << width << " by " << height << ": " << dial->getBounds().toString();
        }
    }
}

TEST_F (EditorFixture, StartsAt410AndKeepsItsLimits)
{
    EXPECT_EQ (editor.getBounds(), Rectangle<int> (0, 0, 410, 410));
    EXPECT_TRUE (editor.isResizable());
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 250);
    EXPECT_EQ (constrainer->getMaximumWidth(), 720);
    EXPECT_EQ (constrainer->getMinimumHeight(), 250);
    EXPECT_EQ (constrainer->getMaximumHeight(), 720);
}

// A drag of the editor's corner (or of a host window's edge, through the same constrainer) keeps
// the editor square and within its limits, whatever shape the drag asks for.
TEST_F (EditorFixture, ADraggedCornerKeepsTheEditorSquare)
{
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The shapes cover wide and tall drags inside the limits, 800 by 900 above both maxima, and
    // 200 by 260 with a width under the minimum. Which side decides the final size is left open;
    // the result just has to be square and between 250 and 720.
    const struct
    {
        int width, height;
    } drags[] = { { 600, 400 }, { 400, 600 }, { 300, 700 }, { 800, 900 }, { 200, 260 }, { 720, 250 } };
    for (const auto& drag : drags)
    {
        // Each drag starts from the same square, so the outcome of one cannot influence the next.
        editor.setSize (410, 410);
        // What the resizable corner asks of the constrainer while it is dragged.
        constrainer->setBoundsForComponent (&editor, { 0, 0, drag.width, drag.height }, false, false, true, true);
        const auto bounds = editor.getBounds();
        EXPECT_EQ (bounds.getWidth(), bounds.getHeight()) << drag.width << " by " << drag.height;
        EXPECT_GE (bounds.getWidth(), 250) << drag.width << " by " << drag.height;
        EXPECT_LE (bounds.getWidth(), 720) << drag.width << " by " << drag.height;
    }
}

TEST_F (EditorFixture, BottomCentreDialFollowsTheModeParameter)
{
    // The parameter times 19 is rounded to the nearest step, and step 12 is mode 13. So 12.4 still
    // rounds to 12 and shows the tweak dial, while 12.5 rounds up to 13, which is mode 14, and
    // shows the quality dial.
    const std::pair<float, bool> cases[] = {
        { 12.0f / 19.0f, true }, { 12.4f / 19.0f, true }, { 12.5f / 19.0f, false }, { 3.0f / 19.0f, false }
    };
    for (const auto& [value, tweakShown] : cases)
    {
        t.set ("mode", value);
        // Nothing but this paint runs between the parameter change and the checks, so painting has
        // to be what swaps the two dials.
        render();
        EXPECT_EQ (editor.tweakSlider.isVisible(), tweakShown) << value * 19.0f;
        EXPECT_EQ (editor.qualitySlider.isVisible(), ! tweakShown) << value * 19.0f;
    }
}

// Unlike the swap of the dials, which follows the parameter, the caption follows modeNumber, which
// changes when PreCalculate runs.
TEST_F (EditorFixture, BottomCaptionFollowsThePreparedMode)
{
    // The caption strip above the bottom-centre dial, drawn in the window's own paint.
    const Rectangle<int> strip (140, 260, 130, 18);
    const auto captionPixels = [&]
    {
        // Calling paint directly leaves the child dials out, so a difference in the strip can come
        // from the window's own drawing alone. The copy gives the strip its own pixels instead of
        // a view into the larger image.
        juce::Image image (juce::Image::ARGB, 410, 410, true);
        juce::Graphics g (image);
        editor.paint (g);
        return image.getClippedImage (strip).createCopy();
    };
    // Assumes both images have the same size, which holds because both are cut with the same
    // strip.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    const auto oversampling = captionPixels();
    t.mode (13); // selected, but not yet prepared by the audio thread
    EXPECT_TRUE (same (captionPixels(), oversampling));

    // Stands in for the audio thread: it takes the selected mode from the parameter and publishes
    // it in modeNumber.
    t->PreCalculate();
    ASSERT_EQ (t->modeNumber.load(), 13);
    const auto cannon = captionPixels();
    EXPECT_FALSE (same (cannon, oversampling));

    t.mode (4);
    t->PreCalculate();
    EXPECT_TRUE (same (captionPixels(), oversampling));
}

TEST_F (EditorFixture, DialsTakeTheParameterScaleAndText)
{
    EXPECT_EQ (editor.inputGainSlider.getMinimum(), 0.0);
    EXPECT_EQ (editor.inputGainSlider.getMaximum(), 1.0);
    EXPECT_EQ (editor.inputGainSlider.getInterval(), 0.0);
    // The dial covers less than its parameter: 0 to 0.8 in steps of 0.2 gives five places for six
    // factors, and 13 steps of 1/19 give 14 places for twenty modes.
    EXPECT_DOUBLE_EQ (editor.qualitySlider.getMaximum(), 0.8);
    EXPECT_DOUBLE_EQ (editor.qualitySlider.getInterval(), 0.2);
    EXPECT_DOUBLE_EQ (editor.modeSlider.getMaximum(), 13.0 / 19.0);
    EXPECT_DOUBLE_EQ (editor.modeSlider.getInterval(), 1.0 / 19.0);

    editor.UpdateAllParameters();
    // The default of 0.68 gives a gain of 0.99432, about -0.05 dB, so one decimal shows zero but
    // keeps the minus sign.
    EXPECT_EQ (editor.inputGainSlider.getTextFromValue (editor.inputGainSlider.getValue()), "-0.0 dB");
    EXPECT_EQ (editor.modeSlider.getTextFromValue (editor.modeSlider.getValue()), "Cratered");
    EXPECT_EQ (editor.tweakSlider.getTextFromValue (0.5), "  0 ");
    const char* qualityNames[] = { "1x", "2x", "4x", "8x", "16x" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (editor.qualitySlider.getTextFromValue (0.2 * i), qualityNames[i]);

    // The sixth factor, which only automation or a stored setting selects, is shown as the one in
    // use, though the dial stays at its last place; the dial's next turn leaves it.
    const auto shownText = [&]
    {
        for (auto* child : editor.qualitySlider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->getText();
        return juce::String ("(no text box)");
    };
    // The parameter times 5 is rounded to a factor: 0.95 gives 4.75, so 5, which is 32x. Going
    // from 1.0 to 0.8 leaves the dial at 0.8 both times, so the text has to be refreshed even when
    // the dial's own value does not change.
    for (const auto& [value, shown] : { std::pair { 1.0f, "32x" }, { 0.8f, "16x" }, { 0.95f, "32x" }, { 0.6f, "8x" } })
    {
        editor.qualitySlider.parameter->setValueNotifyingHost (value);
        editor.UpdateAllParameters();
        EXPECT_EQ (shownText(), shown) << value;
    }

    EXPECT_TRUE (editor.amountSlider.isDoubleClickReturnEnabled());
    EXPECT_FLOAT_EQ ((float) editor.amountSlider.getDoubleClickReturnValue(), 0.33f);
    EXPECT_FLOAT_EQ ((float) editor.modeSlider.getDoubleClickReturnValue(), 3.0f / 19.0f);
    EXPECT_FALSE (editor.amountSlider.isTextBoxEditable());
    EXPECT_EQ (editor.amountSlider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE (editor.amountSlider.getVelocityBasedMode());
}

TEST_F (EditorFixture, AMovedDialWritesItsParameterAndRequestsARecalculation)
{
    // Cleared first, so that a true afterwards has to come from the dial's move. The synchronous
    // notification runs the listeners inside setValue, so the result can be checked at once.
    t->recalculationPending = false;
    editor.amountSlider.setValue (0.8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (t.parameter ("amount").get(), 0.8f);
    EXPECT_TRUE (t->recalculationPending.load());
}

TEST_F (EditorFixture, TheRefreshCopiesValuesWithoutWritingBack)
{
    t->recalculationPending = false;
    // The quality of 1.0 lies beyond the dial's end at 0.8. A refresh that notified its listeners
    // would write the clamped 0.8 back over it.
    t.set ("high", 0.25f).set ("quality", 1.0f);
    editor.timerCallback();
    EXPECT_DOUBLE_EQ (editor.highCutSlider.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (editor.qualitySlider.getValue(), 0.8); // the sixth choice shows at the dial's end
    EXPECT_EQ (t.parameter ("quality").get(), 1.0f);         // and the parameter keeps it
    EXPECT_FALSE (t->recalculationPending.load());
}

//==============================================================================
/** One dial drawn alone by the look and feel, into an image, on a plain background. */
struct DialPicture
{
    // Sets the dial without notification, so the parameter is left alone, then calls the drawing
    // method directly, without the text box. The radius and centre repeat the geometry of
    // drawRotarySlider and have to change with it: for a size of 400 the radius is 160 and the
    // centre is (200, 206), 6 pixels below the middle.
    DialPicture (ParameterSlider& slider, BrakmorLookAndFeel& lookAndFeel, double value, int size)
        : image (juce::Image::ARGB, size, size, true)
    {
        slider.setValue (value, juce::dontSendNotification);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (background));
        const auto rotary = slider.getRotaryParameters();
        lookAndFeel.drawRotarySlider (g, 0, 0, size, size, (float) slider.valueToProportionOfLength (value),
                                      rotary.startAngleRadians, rotary.endAngleRadians, slider);
        radius = 0.4 * size;
        centre = { 0.5 * size, 0.5 * size + 6.0 };
        start = rotary.startAngleRadians;
        end = rotary.endAngleRadians;
    }

    /** The colour at a fraction of the travel, at the given fraction of the radius. */
    juce::Colour at (double travel, double radiusFraction) const
    {
        // Rotary angles run clockwise from the top, hence the sine for x and the negated cosine
        // for y. A travel below 0 or above 1 continues past the ends of the dial.
        const double angle = start + travel * (end - start);
        const auto p = centre + juce::Point<double> (std::sin (angle), -std::cos (angle)) * radius * radiusFraction;
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    static constexpr juce::uint32 background = 0xff282828;
    juce::Image image;
    double radius, start, end;
    juce::Point<double> centre;
};

/** Whether a pixel inside the ring shows the given colour; the ring's shadow darkens the whole
    disc it encloses. */
bool near (juce::Colour a, juce::uint32 expected)
{
    // The shadow is black at alpha 0x50, about 31 percent, so the background's 0x28 (40) is
    // expected as about 27. The tolerance of 12 per channel absorbs antialiasing.
    const auto e = juce::Colour (expected).overlaidWith (juce::Colour (0x50000000));
    return std::abs (a.getRed() - e.getRed()) < 12 && std::abs (a.getGreen() - e.getGreen()) < 12
           && std::abs (a.getBlue() - e.getBlue()) < 12;
}

TEST_F (EditorFixture, ValueArcIsDrawnInTheZonesItCrosses)
{
    // With the dial at 0.8, the points at 0.33 and 0.75 lie on the drawn part in two different
    // zones, while 0.87 and 0.95 lie past the value and must show plain background.
    DialPicture inputGain (editor.inputGainSlider, editor.editorLookAndFeel, 0.8, 400);
    const double arc = 0.91; // arc radius as a fraction of R, between the step marks' ends
    EXPECT_TRUE (near (inputGain.at (0.33, arc), 0xff60d030)) << inputGain.at (0.33, arc).toDisplayString (true);
    EXPECT_TRUE (near (inputGain.at (0.75, arc), 0xffffd820)) << inputGain.at (0.75, arc).toDisplayString (true);
    EXPECT_TRUE (near (inputGain.at (0.87, arc), DialPicture::background)) << "nothing beyond the value";
    EXPECT_TRUE (near (inputGain.at (0.95, arc), DialPicture::background)) << "no orange part";

    DialPicture zero (editor.inputGainSlider, editor.editorLookAndFeel, 0.0, 400);
    // At 0.8 this dial is at the end of its travel, so an arc would cover all three points if the
    // quality dial drew one.
    DialPicture quality (editor.qualitySlider, editor.editorLookAndFeel, 0.8, 400);
    for (double travel : { 0.15, 0.45, 0.85 })
    {
        EXPECT_TRUE (near (zero.at (travel, arc), DialPicture::background)) << travel;
        EXPECT_TRUE (near (quality.at (travel, arc), DialPicture::background)) << travel;
    }

    DialPicture full (editor.lowCutSlider, editor.editorLookAndFeel, 1.0, 400);
    for (double travel : { 0.15, 0.45, 0.85, 0.97 })
        EXPECT_TRUE (near (full.at (travel, arc), 0xff30c0c0)) << travel;
}

/** Step marks crossed when walking round the dial's travel just inside the arc. */
int countMarks (const DialPicture& picture)
{
    int marks = 0;
    bool inMark = false;
    // The walk runs from travel -0.01 to 1.01, so the marks at both ends are crossed whole.
    for (int i = -20; i <= 2020; ++i)
    {
        // The shadowed background has a brightness of about 27 / 255 = 0.11, so the 0.08 threshold
        // picks out the darker marks. A mark spans several samples and counts once, on entry.
        const bool dark = picture.at (i / 2000.0, 0.88).getBrightness() < 0.08f;
        marks += (dark && ! inMark) ? 1 : 0;
        inMark = dark;
    }
    return marks;
}

TEST_F (EditorFixture, StepMarksFollowTheDialsInterval)
{
    // Marks include both ends: four quality steps give 5 and thirteen mode steps give 14. The
    // dials stand at 0 so that no value arc covers the ring.
    EXPECT_EQ (countMarks (DialPicture (editor.amountSlider, editor.editorLookAndFeel, 0.0, 400)), 11);
    EXPECT_EQ (countMarks (DialPicture (editor.qualitySlider, editor.editorLookAndFeel, 0.0, 400)), 5);
    EXPECT_EQ (countMarks (DialPicture (editor.modeSlider, editor.editorLookAndFeel, 0.0, 400)), 14);
}

TEST (LookAndFeel, TheFirstZoneRegistrationStays)
{
    BrakmorLookAndFeel lookAndFeel;
    ParameterSlider slider;
    lookAndFeel.setColorZones (&slider, { { 1.0f, juce::Colour (0xff112233) } });
    // The second call for the same slider must leave the stored zones as they were. The zones are
    // looked up by slider and then by the zone's upper limit, and at() throws if either key is
    // missing.
    lookAndFeel.setColorZones (&slider, { { 1.0f, juce::Colour (0xff445566) } });
    EXPECT_EQ (lookAndFeel.colorZones.at (&slider).at (1.0f), juce::Colour (0xff112233));
}
} // namespace
