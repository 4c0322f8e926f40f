#include "HostileDocuments.h"
#include "SettingsDocument.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
std::unique_ptr<juce::XmlElement> saved (MainAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

TEST (Settings, DefaultsAt48kHzInAttributeOrder)
{
    TestProcessor t (48000.0);
    juce::MemoryBlock block;
    t->getStateInformation (block);
    // After the 8-byte envelope header: the XML declaration, a blank, then the element.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9)
                          .fromFirstOccurrenceOf ("?> ", false, false);

    const std::regex expected (R"(<settings plugin="BraKMOR Vesk Distortion" date="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ" )"
                               R"(samplerate="48000" inputgain="0.6800000071525574" amount="0.3300000131130219" )"
                               R"(mode="0.1578947305679321" low="0.0" tweak="0.5" high="1.0" quality="0.0"/>)");
    EXPECT_TRUE (std::regex_match (text.toStdString(), expected)) << text.toStdString();

    const auto xml = saved (*t.processor);
    ASSERT_NE (xml, nullptr);
    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    const auto date = juce::Time::fromISO8601 (xml->getStringAttribute ("date"));
    EXPECT_LT (std::abs (date.toMilliseconds() - now), 5000);
}

TEST (Settings, SampleRateRules)
{
    const std::pair<double, const char*> cases[] = {
        { 0.0, "96000" }, { 44100.0, "44100" }, { 88200.7, "88200" }, { 200000000.0, "96000" }, { -5.0, "96000" },
    };
    for (const auto& [rate, expected] : cases)
    {
        TestProcessor t (rate);
        EXPECT_EQ (saved (*t.processor)->getStringAttribute ("samplerate"), expected) << rate;
    }

    // A rate the block preparation remembered stands in for an implausible one.
    TestProcessor t (44100.0);
    t->PreCalculate();
    t->setRateAndBufferSizeDetails (200000000.0, 512);
    EXPECT_EQ (saved (*t.processor)->getStringAttribute ("samplerate"), "44100");
}

TEST (Settings, SavingAndLoadingRestoresEveryValueExactly)
{
    TestProcessor a;
    juce::Random random (5);
    for (int i = 0; i < 7; ++i)
        a->getParameters()[i]->setValue (random.nextFloat());
    juce::MemoryBlock block;
    a->getStateInformation (block);

    TestProcessor b;
    b->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (a.values(), b.values());
}

TEST (Settings, ReadsEachAttributeByTheRules)
{
    struct Case
    {
        std::string document;
        int parameter;
        float expected;
    };
    const float untouched = 0.33f; // amount's default
    const Case cases[] = {
        { R"(<settings amount="0.25"/>)", 1, 0.25f },
        { R"(<SETTINGS amount="0.25"/>)", 1, 0.25f },
        { R"(<Settings amount="0.25"/>)", 1, 0.25f },
        { R"(<settings Amount="0.25"/>)", 1, untouched },
        { R"(<settings amount="1.7"/>)", 1, 1.0f },
        { R"(<settings amount="-3"/>)", 1, 0.0f },
        { R"(<settings amount="abc"/>)", 1, 0.0f },
        { R"(<settings amount=""/>)", 1, 0.0f },
        { R"(<settings amount="0.25xyz"/>)", 1, 0.25f },
        { R"(<settings amount="  0.5"/>)", 1, 0.5f },
        { R"(<settings amount="2.5e-1"/>)", 1, 0.25f },
        { R"(<settings amount="nan"/>)", 1, 0.0f },
        { R"(<settings amount="inf"/>)", 1, 1.0f },
        { R"(<settings amount="-inf"/>)", 1, 0.0f },
        { R"(<settings amount="1e400"/>)", 1, 1.0f },
        { R"(<settings amount="1e99999999999"/>)", 1, 1.0f }, // an exponent beyond the reader's int
        { R"(<settings amount="1e-99999999999"/>)", 1, 0.0f },
        { R"(<settings amount="2.5e-0001"/>)", 1, 0.25f },
        { R"(<settings amount="0.5e"/>)", 1, 0.5f },
        { R"(<settings amount="0.1" amount="0.9"/>)", 1, 0.1f }, // the first match counts
        { R"(<settings amount="0.1")", 1, 0.1f },                // the parser forgives a missing end
        { R"(<settings amount="0.1"/><more/>)", 1, 0.1f },
        { R"(<settings plugin="Something else" amount="0.75"/>)", 1, 0.75f },
        { R"(<settings/>)", 1, untouched },
        { R"(<other amount="0.25"/>)", 1, untouched },
        { R"(<settings mode="1.0" quality="0.6"/>)", 2, 1.0f },
        { R"(<settings><amount>0.2</amount></settings>)", 1, untouched },
        { R"(<settings amount="0.6"><a><b><c/></b></a></settings>)", 1, 0.6f }, // children are ignored
        { "<settings plugin=\"Vesk \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8\" amount=\"0.45\"/>", 1, 0.45f }, // UTF-8
    };
    for (const auto& c : cases)
    {
        TestProcessor t;
        const auto block = wrap (c.document);
        t->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (t->getParameters()[c.parameter]->getValue(), c.expected) << c.document;
    }
}

TEST (Settings, BadBytesChangeNothing)
{
    std::vector<juce::MemoryBlock> inputs;
    inputs.emplace_back();                                                // empty
    inputs.push_back (juce::MemoryBlock ("\x56\x43\x32\x21\xff\xff", 6)); // header, truncated
    inputs.push_back (wrap (std::string (200000, '<')));
    inputs.push_back (wrap ("\xff\xfe<settings amount=\"0.1\"/>"));
    inputs.push_back (wrap ("<settings amount=\"0.1\" high=\"-" + std::string (80, '\xff') + "0\"/>"));
    inputs.push_back (wrap ("<settings amount=\"0.1\"><a></" + std::string (60, '\xd7') + "/>")); // lead bytes only
    inputs.push_back (wrap ("<settings amount=\"0.1\" x=\"\xe2\x82")); // cut inside a character
    inputs.push_back (wrap ("<settings amount=\"0.1\"><a>&#x4"));      // cut inside a character reference
    {
        juce::Random random (9);
        juce::MemoryBlock noiseBytes (4096);
        random.fillBitsRandomly (noiseBytes.getData(), noiseBytes.getSize());
        inputs.push_back (noiseBytes);
        auto valid = wrap (R"(<settings amount="0.1"/>)");
        valid.setSize (valid.getSize() - 6); // cut into the document
        inputs.push_back (valid);
    }
    {
        std::string deep;
        for (int i = 0; i < 200000; ++i)
            deep += "<a>";
        inputs.push_back (wrap (deep));
        std::string nested = "<settings amount=\"0.1\">";
        for (int i = 0; i < 100000; ++i)
            nested += "<a>";
        for (int i = 0; i < 100000; ++i)
            nested += "</a>";
        inputs.push_back (wrap (nested + "</settings>"));
    }

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        TestProcessor t;
        const auto before = t.values();
        t->setStateInformation (inputs[i].getData(), (int) inputs[i].getSize());
        EXPECT_EQ (t.values(), before) << "input " << i;
    }
}

// The framework's reader used to return to a processing instruction followed by text forever,
// so a corrupt project hung the host; now the instruction is passed over like a comment.
TEST (Settings, AProcessingInstructionBeforeTextDoesNotHangTheReader)
{
    for (const char* document : { R"(<settings amount="0.25"><?note?>text</settings>)",
                                  R"(<settings amount="0.25"> <?note?> /text<?x?></settings>)",
                                  R"(<settings amount="0.25"><a><?note?>text</a><b/></settings>)" })
    {
        TestProcessor t;
        const auto block = wrap (document);
        t->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (t.parameter ("amount").get(), 0.25f) << document;
    }
}

// A saved document is about 300 bytes; one of up to 1 MiB (its terminator included) is read, a
// longer one is refused unread.
TEST (Settings, ADocumentOfUpTo1MiBApplies)
{
    for (const auto& [padding, applies] : { std::pair (100, true), std::pair (0, true), std::pair (-1, false) })
    {
        const std::string end = R"(" amount="0.875"/>)";
        const std::string start = R"(<settings plugin=")";
        const auto document =
            start + std::string ((size_t) ((1 << 20) - 1 - padding) - start.size() - end.size(), 'x') + end;
        TestProcessor t;
        const auto block = wrap (document);
        t->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (t.parameter ("amount").get() == 0.875f, applies) << document.size() << " bytes";
    }
}

// Nesting hidden from a byte count, nesting without end, a document type declaration, a document
// over 1 MiB: the reader refuses them whole. Valid documents of up to 1 MiB apply, in time linear
// in their size.
TEST (Settings, HostileDocumentsTakeNothingDownAndChangeNothing)
{
    for (const auto& document : hostileDocuments())
    {
        TestProcessor t;
        auto expected = t.values();
        if (document.valid)
            expected[1] = 0.875f;
        const auto block = wrap (document.text);
        t->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (t.values(), expected) << document.name;
    }
}

TEST (SettingsDocument, ReadsASettingsElementFromBytesAlone)
{
    const std::pair<juce::MemoryBlock, bool> cases[] = {
        { wrap (R"(<settings amount="0.5"/>)"), true },
        { wrap (R"(<Settings/>)"), true },
        { wrap (R"(<other amount="0.5"/>)"), false },
        { wrap ("<settings>" + repeated ("<a>", 63) + repeated ("</a>", 63) + "</settings>"), true },
        { wrap ("<settings>" + repeated ("<a>", 64) + repeated ("</a>", 64) + "</settings>"), false },
        { wrap ("<settings plugin=\"\xc3\"/>"), false }, // a lead byte without its continuation
        // The reader refuses a document type declaration where it meets one, wherever it stands
        // before the element; text that only looks like one is no declaration.
        { wrap (R"(<!DOCTYPE settings><settings amount="0.5"/>)"), false },
        { wrap (R"(<?xml version="1.0"?> <!-- a --> <?pi?> <!DOCTYPE settings><settings/>)"), false },
        { wrap (R"(<settings plugin="&lt;!DOCTYPE settings [&lt;!ENTITY a 'b'&gt;]&gt;"/>)"), true },
        { wrap (R"(<settings amount="0.5"><!-- <!DOCTYPE settings> --></settings>)"), true },
        { wrap (R"(<settings amount="0.5"><![CDATA[<!DOCTYPE settings>]]></settings>)"), true },
        { wrap (R"(<?pi <!DOCTYPE settings> ?><settings/>)"), true },
        { juce::MemoryBlock(), false },
        { juce::MemoryBlock ("<settings/>", 11), false }, // no envelope
    };
    for (const auto& [bytes, accepted] : cases)
        EXPECT_EQ (SettingsDocument::read (bytes.getData(), (int) bytes.getSize()) != nullptr, accepted)
            << bytes.toString();
}

TEST (SettingsDocument, Utf8Check)
{
    const std::pair<std::string, bool> cases[] = {
        { "plain", true },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", true }, // e-acute, euro, guitar
        { "\xc3", false },                                // cut short
        { "\xc3\x28", false },                            // no continuation byte
        { "\xc0\xaf", false },                            // overlong '/'
        { "\xed\xa0\x80", false },                        // a surrogate
        { "\xf4\x90\x80\x80", false },                    // beyond U+10FFFF
        { "\xff", false },
        { std::string ("ok\0\xff", 4), true }, // stops at the terminator
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (
            SettingsDocument::isValidUtf8 (reinterpret_cast<const unsigned char*> (text.data()), (int) text.size()),
            valid)
            << text;
}
} // namespace
