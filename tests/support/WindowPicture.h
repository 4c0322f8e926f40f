#pragma once

// An X window's picture as xwd writes it, for the window tests that compare what two windows show.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/** The pixels of an X window's picture that xwd wrote (its header, then its colours, then its
    rows), one row after another; empty when the file is not one of 32-bit pixels. */
struct WindowPicture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rows;

    static WindowPicture load (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        WindowPicture picture;
        if (! file.loadFileAsData (bytes) || bytes.getSize() < 100)
            return picture;
        const auto* data = static_cast<const uint8_t*> (bytes.getData());
        const auto field = [data] (size_t index) { return juce::ByteOrder::bigEndianInt (data + 4 * index); };
        const auto headerSize = (size_t) field (0), width = (size_t) field (4), height = (size_t) field (5);
        const auto bitsPerPixel = (size_t) field (11), bytesPerLine = (size_t) field (12),
                   colours = (size_t) field (19);
        const auto start = headerSize + 12 * colours, rowBytes = width * bitsPerPixel / 8;
        if (bitsPerPixel != 32 || rowBytes > bytesPerLine || start + bytesPerLine * height > bytes.getSize())
            return picture;
        picture.width = (int) width;
        picture.height = (int) height;
        for (size_t y = 0; y < height; ++y)
            picture.rows.insert (picture.rows.end(), data + start + y * bytesPerLine,
                                 data + start + y * bytesPerLine + rowBytes);
        return picture;
    }

    /** The red, green and blue of one pixel (xwd's 32-bit pixels hold blue, green, red, unused). */
    std::array<int, 3> colourAt (int x, int y) const
    {
        const auto* pixel = rows.data() + 4 * ((size_t) y * (size_t) width + (size_t) x);
        return { pixel[2], pixel[1], pixel[0] };
    }

    bool operator== (const WindowPicture& other) const
    {
        return width == other.width && height == other.height && rows == other.rows;
    }
};
