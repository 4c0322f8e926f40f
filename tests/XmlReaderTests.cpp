// The framework's XML reader with document type declarations allowed, as its other users (the
// standalone program's settings file, say) read: entities expand as declared, and documents
// built to make their expansion endless, exponential or quadratic end at the reader's limits.
// (The reader splits a declaration's internal subset at white space: declarations stand apart.)

#include "HostileDocuments.h"

#include <gtest/gtest.h>

namespace
{
struct Parsed
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error;
};

Parsed parse (const std::string& text)
{
    juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int) text.size()));
    auto element = document.getDocumentElement();
    return { std::move (element), document.getLastParseError() };
}

TEST (XmlReader, ExpandsDeclaredEntities)
{
    const std::pair<std::string, juce::String> cases[] = {
        { R"(<!DOCTYPE s [<!ENTITY a "x">]><s v="&a;"/>)", "x" },
        // a reference inside an entity is named by what follows its own ampersand
        { R"(<!DOCTYPE s [<!ENTITY b "B"> <!ENTITY a "x&b;y&b;z">]><s v="&a;"/>)", "xByBz" },
        { R"(<!DOCTYPE s [<!ENTITY c "C"> <!ENTITY b "&c;&c;"> <!ENTITY a "&b;-&b;">]><s v="&a;"/>)", "CC-CC" },
        { R"(<!DOCTYPE s [<!ENTITY a "&lt;&#x41;&amp;">]><s v="&a;"/>)", "<A&" },
        { R"(<!DOCTYPE s [<!ENTITY a "one"> <!ENTITY a "two">]><s v="&a;"/>)", "one" }, // the first counts
        { R"(<!DOCTYPE s [<!ENTITY % p "<!ENTITY a 'x'>"> %p;]><s v="&a;"/>)", "x" },   // a parameter entity
        { R"(<!DOCTYPE s [<!ENTITY a "x">]><s v="&b;"/>)", "b" }, // an unknown one stays as its name
    };
    for (const auto& [text, expected] : cases)
    {
        const auto parsed = parse (text);
        ASSERT_NE (parsed.element, nullptr) << text;
        EXPECT_EQ (parsed.element->getStringAttribute ("v"), expected) << text;
    }
}

TEST (XmlReader, EntitiesBuiltToExplodeEndAtTheReadersLimits)
{
    const std::string bigEntity (500000, 'x');
    std::string parameterReferences;
    for (int i = 0; i < 100000; ++i)
        parameterReferences += "%p; ";

    const std::pair<std::string, std::string> cases[] = {
        { "itself, twice, at every level", R"(<!DOCTYPE s [<!ENTITY a "<x>&a;&a;</x>">]><s>&a;</s>)" },
        { "itself, twice, in an attribute", R"(<!DOCTYPE s [<!ENTITY a "&a;&a;">]><s v="&a;"/>)" },
        { "doubling over 40 levels",
          []
          {
              std::string declarations = R"(<!ENTITY e0 "xxxxxxxxxx">)";
              for (int i = 1; i <= 40; ++i)
                  declarations += " <!ENTITY e" + std::to_string (i) + " \"&e" + std::to_string (i - 1) + ";&e"
                                  + std::to_string (i - 1) + ";\">";
              return "<!DOCTYPE s [" + declarations + "]><s v=\"&e40;\"/>";
          }() },
        { "500 000 characters named 100 000 times",
          "<!DOCTYPE s [<!ENTITY a \"" + bigEntity + "\">]><s v=\"" + repeated ("&a;", 100000) + "\"/>" },
        { "500 000 characters named 100 000 times in text",
          "<!DOCTYPE s [<!ENTITY a \"" + bigEntity + "\">]><s>" + repeated ("&a;", 100000) + "</s>" },
        { "a parameter entity named 100 000 times", "<!DOCTYPE s [<!ENTITY % p \"<!ENTITY a '" + std::string (100, 'x')
                                                        + "'>\"> " + parameterReferences + "]><s v=\"&a;\"/>" },
        { "empty entities, each naming the next 100 times, five deep",
          []
          {
              std::string declarations = R"(<!ENTITY e0 "">)";
              for (int i = 1; i <= 5; ++i)
                  declarations += " <!ENTITY e" + std::to_string (i) + " \""
                                  + repeated ("&e" + std::to_string (i - 1) + ";", 100) + "\">";
              return "<!DOCTYPE s [" + declarations + "]><s v=\"&e5;\"/>";
          }() },
    };
    for (const auto& [name, text] : cases)
    {
        const auto parsed = parse (text);
        EXPECT_EQ (parsed.element, nullptr) << name;
        EXPECT_TRUE (parsed.error.contains ("too")) << name << ": " << parsed.error;
    }
}

// Within the limits, a document of many entities and many references is read in time linear in
// its size (the suite's time-out is what a quadratic reader would meet).
TEST (XmlReader, ManyEntitiesAndReferencesAreRead)
{
    std::string declarations, references, expected;
    for (int i = 0; i < 20000; ++i)
    {
        declarations += " <!ENTITY e" + std::to_string (i) + " \"" + std::to_string (i % 10) + "\">";
        references += "&e" + std::to_string (i) + ";";
        expected += std::to_string (i % 10);
    }
    const auto parsed = parse ("<!DOCTYPE s [" + declarations + "]><s v=\"" + references + "\"/>");
    ASSERT_NE (parsed.element, nullptr) << parsed.error;
    EXPECT_EQ (parsed.element->getStringAttribute ("v"), juce::String (expected));
}

// A document read from a file names other files in its declaration: the reader opens none of them
// (their text would land in the values, and /dev/zero or a FIFO would never end), and their
// entities stay unknown.
TEST (XmlReader, NoExternalEntityIsOpened)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("secret.dtd").replaceWithText (R"(<!ENTITY a "secret">)");

    const std::pair<const char*, juce::String> cases[] = {
        { R"(<!DOCTYPE s SYSTEM "secret.dtd"><s v="&a;"/>)", "a" },
        { R"(<!DOCTYPE s SYSTEM "/dev/zero"><s v="&a;"/>)", "a" },
        { R"(<!DOCTYPE s [<!ENTITY % p SYSTEM "secret.dtd"> %p;]><s v="&a;"/>)", "a" },
        { R"(<!DOCTYPE s [<!ENTITY % p SYSTEM "/dev/zero"> %p;]><s v="&a;"/>)", "a" },
    };
    const auto file = folder.getChildFile ("document.xml");
    for (const auto& [text, expected] : cases)
    {
        file.replaceWithText (text);
        juce::XmlDocument document (file);
        const auto element = document.getDocumentElement();
        ASSERT_NE (element, nullptr) << text << ": " << document.getLastParseError();
        EXPECT_EQ (element->getStringAttribute ("v"), expected) << text;
    }
    folder.deleteRecursively();
}

TEST (XmlReader, ADeclarationIsRefusedWhenNotAllowed)
{
    for (const bool allowed : { true, false })
    {
        juce::XmlDocument document (R"(<!DOCTYPE s [<!ENTITY a "x">]><s v="&a;"/>)");
        document.setDocumentTypeDeclarationsAllowed (allowed);
        EXPECT_EQ (document.getDocumentElement() != nullptr, allowed);
    }
}

// Attribute names are pooled for the whole program: many distinct ones take linear time, and
// the pool still gives one string for one name.
TEST (XmlReader, ManyDistinctAttributeNamesArePooled)
{
    const auto parsed = parse (manyAttributes (2 << 20));
    ASSERT_NE (parsed.element, nullptr);
    const int count = parsed.element->getNumAttributes();
    EXPECT_GT (count, 150000);

    const juce::Identifier name ("a12345");
    EXPECT_EQ (parsed.element->getAttributeName (12345).getCharPointer().getAddress(),
               name.getCharPointer().getAddress());
}
} // namespace
