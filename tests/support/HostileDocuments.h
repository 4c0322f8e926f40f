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
// byte count, nesting without end, entities of a document type declaration, and sizes that would
// make a careless reader slow. Every one names "amount" (as 0.875) where it can; only a document
// the reader accepts whole may apply it.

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

/** A settings element with as many distinct attributes as fit in the given number of bytes. */
inline std::string manyAttributes (size_t bytes)
{
    const std::string end = R"( amount="0.875"/>)";
    std::string s = "<settings";
    for (int i = 0;; ++i)
    {
        const auto attribute = " a" + std::to_string (i) + "=\"\"";
        if (s.size() + attribute.size() + end.size() > bytes)
            return s + end;
        s += attribute;
    }
}

// The sanitizer builds read every byte many times slower, and a host wraps a project in base64
// and XML of its own: there the largest documents are a tenth of their size, still far over the
// 1 MiB that is read at all.
#ifdef VESK_SANITIZED
constexpr int hostileScale = 10;
#else
constexpr int hostileScale = 1;
#endif

inline std::vector<HostileDocument> hostileDocuments()
{
    // Deep enough to overflow the stack of a reader that recursed without a bound, and short
    // enough to be read at all: a document of over 1 MiB is refused unread.
    constexpr int depth = 80000;
    const std::string deep = repeated ("<a>", depth) + repeated ("</a>", depth);
    const std::string closers = repeated ("/></", depth);
    const std::string open = R"(<settings amount="0.875">)";
    const std::string bigEntity (500000, 'x');
    std::string manyEntities, manyReferences;
    for (int i = 0; i < 20000; ++i)
    {
        manyEntities += " <!ENTITY e" + std::to_string (i) + " \"v\">";
        manyReferences += "&e" + std::to_string (i) + ";";
    }

    return {
        { "closers in an attribute", open + "<b v=\"" + closers + "\"/>" + deep + "</settings>", false },
        { "closers in a comment", open + "<!--" + closers + "-->" + deep + "</settings>", false },
        { "closers in CDATA", open + "<![CDATA[" + closers + "]]>" + deep + "</settings>", false },
        { "closers in a processing instruction", open + "<?pi " + closers + "?>" + deep + "</settings>", false },
        { "300 000 unclosed elements", open + repeated ("<a>", 300000), false },

        // A document type declaration is refused whole, whatever it declares.
        { "an entity that names itself",
          "<!DOCTYPE settings [<!ENTITY xa \"&_xa;\">]><settings amount=\"0.875\" plugin=\"&xa;\"/>", false },
        { "entities that double at every level",
          "<!DOCTYPE settings [<!ENTITY xa \"&_xa;\"<a>&#x41;/>]><settings amount=\"0.875\" plugin=\"&xa;\"/>", false },
        { "an entity that puts itself back",
          "<!DOCTYPE settings [<!ENTITY ab \"xy;&\">]><settings amount=\"0.875\" plugin=\"&ab;\"/>", false },
        { "an entity named twice in its own value",
          R"(<!DOCTYPE settings [<!ENTITY a "&xa;&xa;">]><settings amount="0.875" plugin="&a;"/>)", false },
        { "an element entity named twice in its own value",
          R"(<!DOCTYPE settings [z z z z z z z <!ENTITY a "<x>&a;&a;</x>">]><settings amount="0.875">&a;</settings>)",
          false },
        { "an entity of 500 000 characters named 100 000 times",
          "<!DOCTYPE settings [<!ENTITY a \"" + bigEntity + "\">]><settings amount=\"0.875\" plugin=\""
              + repeated ("&a;", 100000) + "\"/>",
          false },
        { "20 000 references to 20 000 entities",
          "<!DOCTYPE settings [" + manyEntities + "]><settings amount=\"0.875\" plugin=\"" + manyReferences + "\"/>",
          false },

        // Sizes: over 1 MiB is refused unread; under it, reading is linear in the size.
        { hostileScale == 1 ? "attributes filling 25 MB" : "attributes filling 2.5 MB",
          manyAttributes ((25 << 20) / hostileScale), false },
        { "attributes filling 2.7 MB", manyAttributes (2700000), false },
        { "as many attributes as fit in 1 MiB", manyAttributes ((1 << 20) - 1), true },
        { std::to_string (50 / hostileScale) + " MB of text in a value",
          R"(<settings plugin=")" + std::string ((50 << 20) / hostileScale, 'x') + R"(" amount="0.875"/>)", false },
        { "a value of 2 000 000 entities",
          R"(<settings plugin=")" + repeated ("&amp;", 2000000) + R"(" amount="0.875"/>)", false },
        { "a value of 200 000 entities", R"(<settings plugin=")" + repeated ("&amp;", 200000) + R"(" amount="0.875"/>)",
          true },
    };
}
