#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Wraps a text in the framework's binary XML envelope, whether or not the text is valid XML. */
inline juce::MemoryBlock wrap (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Settings documents built to take a host down through the XML reader: nesting hidden from a
// byte count, nesting without end, and sizes that would make a careless reader quadratic.
// Every one names "amount" (as 0.875) where it can; only a document the reader accepts whole
// may apply it.

struct HostileDocument
{
    std::string name;
    std::string text;
    bool valid; // a valid settings document: its "amount" applies
};

inline std::string repeated (const std::string& piece, int times)
{
    std::string s;
    s.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The sanitizer builds read every byte a hundred times slower: there the large documents are a
// tenth of their size, still far beyond what a quadratic reader could finish.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int hostileScale = 10;
#else
constexpr int hostileScale = 1;
#endif

inline std::vector<HostileDocument> hostileDocuments()
{
    constexpr int depth = 300000;
    const std::string deep = repeated ("<a>", depth) + repeated ("</a>", depth);
    const std::string closers = repeated ("/></", depth);
    const std::string open = R"(<settings amount="0.875">)";

    std::vector<HostileDocument> documents;
    documents.push_back (
        { "closers in an attribute", open + "<b v=\"" + closers + "\"/>" + deep + "</settings>", false });
    documents.push_back ({ "closers in a comment", open + "<!--" + closers + "-->" + deep + "</settings>", false });
    documents.push_back ({ "closers in CDATA", open + "<![CDATA[" + closers + "]]>" + deep + "</settings>", false });
    documents.push_back (
        { "closers in a processing instruction", open + "<?pi " + closers + "?>" + deep + "</settings>", false });
    documents.push_back ({ "a million unclosed elements", open + repeated ("<a>", 1000000), false });
    documents.push_back ({ "an entity that names itself",
                           "<!DOCTYPE settings [<!ENTITY xa \"&_xa;\">]><settings amount=\"0.875\" plugin=\"&xa;\"/>",
                           false });
    documents.push_back (
        { "entities that double at every level",
          "<!DOCTYPE settings [<!ENTITY xa \"&_xa;\"<a>&#x41;/>]><settings amount=\"0.875\" plugin=\"&xa;\"/>",
          false });
    documents.push_back ({ "an entity that puts itself back",
                           "<!DOCTYPE settings [<!ENTITY ab \"xy;&\">]><settings amount=\"0.875\" plugin=\"&ab;\"/>",
                           false });

    std::string attributes = "<settings";
    for (int i = 0; i < 200000 / hostileScale; ++i)
        attributes += " a" + std::to_string (i) + "=\"0.5\"";
    documents.push_back (
        { std::to_string (200000 / hostileScale) + " attributes", attributes + " amount=\"0.875\"/>", true });

    documents.push_back (
        { std::to_string (50 / hostileScale) + " MB of text in a value",
          R"(<settings plugin=")" + std::string ((50 << 20) / hostileScale, 'x') + R"(" amount="0.875"/>)", true });
    documents.push_back (
        { "a value of " + std::to_string (2000000 / hostileScale) + " entities",
          R"(<settings plugin=")" + repeated ("&amp;", 2000000 / hostileScale) + R"(" amount="0.875"/>)", true });
    return documents;
}
