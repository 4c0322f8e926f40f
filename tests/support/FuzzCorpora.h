#pragma once

#include <juce_core/juce_core.h>

/** Calls replay (bytes, file) for every input in the fuzzer's seed folder and, where the fuzzer
    has run (and a folder is named), in the corpus it kept; returns how many inputs there were. */
template <typename Replay>
int replayFuzzCorpora (const juce::File& seeds, const juce::File& corpus, Replay&& replay)
{
    int replayed = 0;
    for (const auto& folder : { seeds, corpus })
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            {
                juce::MemoryBlock input;
                entry.getFile().loadFileAsData (input);
                replay (input, entry.getFile());
                ++replayed;
            }
    return replayed;
}
