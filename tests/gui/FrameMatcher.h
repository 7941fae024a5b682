#pragma once

// Tells which frame of a picture strip a rendered widget shows: the frame
// whose pixels differ least from the snapshot.

#include "qvk_gui_pictures.h"

#include <vector>

namespace guitest
{
    /** The component drawn at twice its size, which is the pictures' own size. */
    inline juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f); }

    /** Mean absolute difference per channel (0..255) over the whole image. */
    inline double difference (const juce::Image& a, const juce::Image& bIn)
    {
        const auto b =
            bIn.getBounds() == a.getBounds() ? bIn : bIn.rescaled (a.getWidth(), a.getHeight(), juce::Graphics::highResamplingQuality);
        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
        double sum = 0.0;
        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
                sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                       + std::abs (ca.getBlue() - cb.getBlue()) + std::abs (ca.getAlpha() - cb.getAlpha());
            }
        }
        return sum / (4.0 * a.getWidth() * a.getHeight());
    }

    struct Match
    {
        int frame;
        double difference;
    };

    /** Compares against every frame of a strip with frames stacked vertically
        in the given column.
    */
    inline Match closestFrame (const juce::Image& shot, const juce::Image& strip, int numFrames, int numColumns = 1, int column = 0)
    {
        const int w = strip.getWidth() / numColumns, h = strip.getHeight() / numFrames;
        Match best{ -1, 1e9 };
        for (int k = 0; k < numFrames; ++k)
        {
            const double d = difference (shot, strip.getClippedImage ({ column * w, k * h, w, h }));
            if (d < best.difference)
                best = { k, d };
        }
        return best;
    }

    inline Match closestFrame (const juce::Image& shot, const QVK::Picture& picture, int numFrames, int numColumns = 1, int column = 0)
    {
        return closestFrame (shot, picture.toImage(), numFrames, numColumns, column);
    }
} // namespace guitest
