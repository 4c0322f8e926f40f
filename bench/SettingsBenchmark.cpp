// Time to load a settings document into a processor, for a plain project and for documents built
// to make a careless reader slow: many attributes, tens of megabytes, deep or hidden nesting. And
// the framework's XML reader with document type declarations allowed (as its other users read),
// on an entity whose value holds n references: the time per megabyte stays flat as n grows.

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

    for (const int references : { 20000, 40000, 80000, 250000 })
    {
        const auto text = "<!DOCTYPE s [<!ENTITY a \"" + repeated ("&lt;", references) + "\">]><s v=\"&a;\"/>";
        const auto start = std::chrono::steady_clock::now();
        const auto element = juce::XmlDocument (juce::String (text)).getDocumentElement();
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        const double megabytes = (double) text.size() / 1.0e6;
        std::printf ("XML with declarations, an entity of %d references (%.2f MB): %.1f ms, %.1f ms per MB%s\n",
                     references, megabytes, ms, ms / megabytes, element != nullptr ? "" : " (refused)");
    }
    return 0;
}
