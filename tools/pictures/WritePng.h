#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

/** Writes the image as a PNG file in place of any file of that name; says what it did. */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile(); // a file stream appends to what is there
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
    return true;
}
