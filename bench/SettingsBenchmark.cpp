// Time to load a settings document into a processor, for a plain project and for documents built
// to make a careless reader slow: many attributes, tens of megabytes, deep or hidden nesting.

#include "HostileDocuments.h"
#include "TestProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

int main()
{
    TestProcessor reference;
    juce::MemoryBlock plain;
    reference->getStateInformation (plain);

    std::vector<std::pair<std::string, juce::MemoryBlock>> documents { { "a saved project", plain } };
    for (const auto& document : hostileDocuments())
        documents.emplace_back (document.name, wrap (document.text));

    for (const auto& [name, bytes] : documents)
    {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run)
        {
            TestProcessor t;
            const auto start = std::chrono::steady_clock::now();
            t->setStateInformation (bytes.getData(), (int) bytes.getSize());
            times.push_back (
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element (times.begin(), times.begin() + 2, times.end());
        std::printf ("settings load, %s (%.1f MB): median %.2f ms\n", name.c_str(), (double) bytes.getSize() / 1.0e6,
                     times[2]);
    }
    return 0;
}
