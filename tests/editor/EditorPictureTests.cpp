// The background picture against the controls that stand on it: every caption
// readable where it is painted, every knob seat drawn for its knob, and each
// track's colour carried down its column. Runs without a display.

#include "EditorFixture.h"
#include "Images.h"

#include <cmath>
#include <cstdlib>

namespace
{
    // As in EditorViewTests: nothing in this process may reach a display.
    const bool displayRemoved = [] { setenv ("DISPLAY", "unix:4077", 1); return true; }();

    //==============================================================================
    /** Relative luminance of an sRGB colour, 0 for black to 1 for white. */
    double luminance (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    /** The contrast ratio of two opaque colours, 1 (none) to 21 (black on white). */
    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    juce::Image paintEditor (juce::Component& editor)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    juce::Image bareBackground()
    {
        return juce::ImageFileFormat::loadFrom (Images::sambabackpan_png, (size_t) Images::sambabackpan_pngSize);
    }

    /** The smallest rectangle holding every pixel in which a and b differ. */
    juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
    {
        int left = a.getWidth(), top = a.getHeight(), right = -1, bottom = -1;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
            }
        }

        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
    }

    //==============================================================================
    /** How far from its centre a rotary slider paints its ring, measured on
        the slider as its look and feel paints it, without its thumb.
    */
    float ringRadius (juce::Slider& slider)
    {
        const auto thumb = slider.findColour (juce::Slider::thumbColourId);
        slider.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
        const auto alone = slider.createComponentSnapshot (slider.getLocalBounds(), false, 1.0f);
        slider.setColour (juce::Slider::thumbColourId, thumb);

        const auto centre = slider.getLocalBounds().toFloat().getCentre();
        float furthest = 0.0f;

        for (int y = 0; y < alone.getHeight(); ++y)
            for (int x = 0; x < alone.getWidth(); ++x)
                if (alone.getPixelAt (x, y).getAlpha() >= 128)
                    furthest = juce::jmax (furthest, centre.getDistanceFrom ({ x + 0.5f, y + 0.5f }));

        return furthest;
    }

    /** The picture's pixels whose centres lie between two radii of a point. */
    template <typename Visit>
    void forEachPixelBetween (const juce::Image& picture, juce::Point<float> centre, float inner, float outer, Visit&& visit)
    {
        const auto box = juce::Rectangle<float> (outer * 2.0f, outer * 2.0f).withCentre (centre).getSmallestIntegerContainer();

        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto distance = centre.getDistanceFrom ({ x + 0.5f, y + 0.5f });

                if (distance >= inner && distance <= outer)
                    visit (x, y, picture.getPixelAt (x, y));
            }
        }
    }

    /** The brightest pixel along a radial line of a knob's scale; angles as
        the rotary slider counts them, clockwise from 12 o'clock.
    */
    double brightestAlong (const juce::Image& picture, juce::Point<float> centre, float angle, float inner, float outer)
    {
        double brightest = 0.0;

        for (auto r = inner; r <= outer; r += 0.25f)
        {
            const auto p = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * r;
            brightest = juce::jmax (brightest, luminance (picture.getPixelAt ((int) p.x, (int) p.y)));
        }

        return brightest;
    }

    float angleOf (juce::Slider& slider, double value)
    {
        const auto rotary = slider.getRotaryParameters();
        return rotary.startAngleRadians
             + (float) slider.valueToProportionOfLength (value) * (rotary.endAngleRadians - rotary.startAngleRadians);
    }
}

//==============================================================================
using EditorPictureTest = EditorFixture;

TEST_F (EditorPictureTest, EveryCaptionStandsOutFromWhatIsPaintedBehindIt)
{
    ASSERT_TRUE (displayRemoved);
    auto& e = openEditor();
    pumpMessages();

    struct Caption { const char* name; juce::Label& label; };

    const Caption captions[] {
        { "Track Name:", e.trackNameCaption }, { "Drum Kit:", e.drumKitCaption },
        { "hpf", e.hpfLabel }, { "lpf", e.lpfLabel }, { "rev", e.revLabel },
        { "Pitch", e.pitchLabel }, { "Track Fx", e.trackFxLabel }, { "Inst", e.instLabel },
        { "Key", e.keyLabel }, { "Load", e.loadLabel }, { "Pan", e.panLabel },
        { "Volume", e.volumeLabel }, { "Mute", e.muteLabel }, { "Master", e.masterLabel },
        { "Drum Kits", e.drumKitsLabel }, { "Fx", e.fxLabel }, { "kit label", processor->kitLabel },
    };

    // WCAG's level for small text.
    constexpr double least = 4.5;

    for (const auto& c : captions)
    {
        SCOPED_TRACE (c.name);

        // The text's ink is where the editor with the caption differs from
        // the editor without it; around it, a margin that the eye reads too.
        const auto withText = paintEditor (e);
        c.label.setVisible (false);
        const auto behind = paintEditor (e);
        c.label.setVisible (true);

        const auto ink = differingArea (withText, behind);
        ASSERT_FALSE (ink.isEmpty()) << "no text painted";

        const auto area = ink.expanded (2, 1).getIntersection (e.getLocalBounds());
        const auto textColour = c.label.findColour (juce::Label::textColourId);
        double worst = 21.0;
        juce::Point<int> worstAt;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto ratio = contrast (textColour, behind.getPixelAt (x, y));

                if (ratio < worst)
                {
                    worst = ratio;
                    worstAt = { x, y };
                }
            }
        }

        std::cout << "    " << c.name << ": " << juce::String (worst, 2) << ":1 at least, text at " << ink.toString() << std::endl;
        EXPECT_GE (worst, least) << "at " << worstAt.toString() << ", text at " << ink.toString();
    }
}

TEST_F (EditorPictureTest, EveryKnobSitsOnADarkFlatFaceOutToItsRingWithARimAround)
{
    auto& e = openEditor();
    const auto picture = bareBackground();
    ASSERT_TRUE (picture.isValid());

    std::vector<std::pair<juce::String, juce::Slider*>> knobs {
        { "hpf", &e.highSlider }, { "lpf", &e.notchSlider }, { "rev", &e.revSlider }, { "master", &e.levelSlider } };

    for (int t = 0; t < 8; ++t)
    {
        knobs.push_back ({ "pitch " + juce::String (t + 1), &e.pitSliders[t] });
        knobs.push_back ({ "pan " + juce::String (t + 1), &e.pannSliders[t] });
    }

    for (const auto& [name, slider] : knobs)
    {
        SCOPED_TRACE (name);
        const auto centre = slider->getBounds().toFloat().getCentre();
        const auto ring = ringRadius (*slider);
        ASSERT_GT (ring, 10.0f);

        // Out to the ring's outer edge one colour, and a dark one: no skin,
        // no keyhole between the ring's ends.
        const auto face = picture.getPixelAt ((int) centre.x, (int) centre.y);
        EXPECT_LT (luminance (face), 0.02);
        int spots = 0;

        forEachPixelBetween (picture, centre, 0.0f, ring, [&] (int x, int y, juce::Colour c)
        {
            const auto off = juce::jmax (std::abs (c.getRed() - face.getRed()), std::abs (c.getGreen() - face.getGreen()),
                                         std::abs (c.getBlue() - face.getBlue()));

            if (off > 4 && spots++ == 0)
                ADD_FAILURE() << "the face changes at " << x << ", " << y << ": " << c.toDisplayString (false)
                              << " against " << face.toDisplayString (false);
        });

        // Just outside the ring, the rim stands out from the face.
        double rim = 0.0;
        int count = 0;
        forEachPixelBetween (picture, centre, ring + 1.5f, ring + 3.0f, [&] (int, int, juce::Colour c) { rim += luminance (c); ++count; });
        ASSERT_GT (count, 0);
        EXPECT_GT (rim / count, 0.05) << "ring at " << ring;
    }
}

TEST_F (EditorPictureTest, PitchAndPanScalesMarkTheEndsAndTheCentreOfTheKnobsTravel)
{
    auto& e = openEditor();
    const auto picture = bareBackground();

    for (int t = 0; t < 8; ++t)
    {
        for (auto* slider : { &e.pitSliders[t], &e.pannSliders[t] })
        {
            SCOPED_TRACE (testing::Message() << (slider == &e.pitSliders[t] ? "pitch " : "pan ") << t + 1);
            const auto centre = slider->getBounds().toFloat().getCentre();
            const auto ring = ringRadius (*slider);
            const auto scale = [&] (float angle) { return brightestAlong (picture, centre, angle, ring + 5.0f, ring + 8.5f); };

            // Pitch 0 and the pan's centre are the middle of the range.
            const auto middle = (slider->getMinimum() + slider->getMaximum()) / 2.0;

            for (auto value : { slider->getMinimum(), middle, slider->getMaximum() })
                EXPECT_GT (scale (angleOf (*slider, value)), 0.4) << "no mark for " << value << " at " << angleOf (*slider, value);

            // Half a step off the centre mark, nothing; straight down, outside
            // the travel, no mark and no lug.
            const auto step = angleOf (*slider, slider->getMinimum() + slider->getInterval()) - angleOf (*slider, slider->getMinimum());
            EXPECT_LT (scale (angleOf (*slider, middle) + step / 2.0f), 0.05);
            EXPECT_LT (scale (juce::MathConstants<float>::pi), 0.05);
        }
    }
}

TEST_F (EditorPictureTest, EachTracksColourRunsDownThroughItsInstrumentAndItsKnobs)
{
    auto& e = openEditor();
    const auto picture = bareBackground();

    // The colour tab at the head of each strip.
    std::vector<juce::Colour> tabs;

    for (int t = 0; t < 8; ++t)
    {
        const auto strip = processor->trackButtons[t].getBounds();
        tabs.push_back (picture.getPixelAt (strip.getCentreX(), 93));
        ASSERT_GT (tabs.back().getSaturation(), 0.4f) << "track " << t + 1;
    }

    const auto hueDistance = [] (juce::Colour a, juce::Colour b)
    {
        const auto d = std::abs (a.getHue() - b.getHue());
        return juce::jmin (d, 1.0f - d);
    };

    const auto nearestTab = [&] (juce::Colour c)
    {
        int best = 0;

        for (int t = 1; t < 8; ++t)
            if (hueDistance (c, tabs[(size_t) t]) < hueDistance (c, tabs[(size_t) best]))
                best = t;

        return best;
    };

    for (int t = 0; t < 8; ++t)
    {
        SCOPED_TRACE (testing::Message() << "track " << t + 1);

        // Under the instrument button.
        const auto instrument = processor->trackButtons[t].getBounds();
        const auto under = picture.getPixelAt (instrument.getCentreX(), instrument.getBottom() + 4);
        EXPECT_GT (under.getSaturation(), 0.3f);
        EXPECT_EQ (nearestTab (under), t);

        // Around both knobs, just outside their rings: the rim, on its left.
        for (auto* slider : { &e.pitSliders[t], &e.pannSliders[t] })
        {
            const auto centre = slider->getBounds().toFloat().getCentre();
            const auto ring = ringRadius (*slider);
            float r = 0, g = 0, b = 0;
            int count = 0;

            forEachPixelBetween (picture, centre, ring + 1.5f, ring + 3.0f, [&] (int x, int y, juce::Colour c)
            {
                if (std::abs (y + 0.5f - centre.y) < 6.0f && x < centre.x)
                {
                    r += c.getFloatRed(); g += c.getFloatGreen(); b += c.getFloatBlue();
                    ++count;
                }
            });

            ASSERT_GT (count, 0);
            const auto rim = juce::Colour::fromFloatRGBA (r / count, g / count, b / count, 1.0f);
            EXPECT_GT (rim.getSaturation(), 0.2f) << rim.toDisplayString (false);
            EXPECT_EQ (nearestTab (rim), t) << rim.toDisplayString (false);
        }
    }
}
