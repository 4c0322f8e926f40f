#include "SettingsDocument.h"

#include <cmath>
#include <ctime>
#include <string>

namespace SettingsDocument
{
double chooseSampleRate (double currentRate, double rememberedRate) noexcept
{
    const double rate = (currentRate > 0.0 && currentRate <= 1.0e8) ? currentRate : rememberedRate;
    return juce::jlimit (0.0, 1.0e7, rate);
}

std::unique_ptr<juce::XmlElement> create (const juce::String& pluginName,
                                          const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                          double sampleRate)
{
    auto settings = std::make_unique<juce::XmlElement> ("settings");
    settings->setAttribute ("plugin", pluginName);

    const std::time_t now = std::time (nullptr);
    std::tm utc {};
    char date[50] = {};
    if (gmtime_r (&now, &utc) != nullptr)
        std::strftime (date, sizeof (date), "%FT%TZ", &utc);
    settings->setAttribute ("date", date);

    settings->setAttribute ("samplerate", juce::String ((juce::int64) sampleRate));

    for (auto* entry : parameters)
        if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (entry))
            settings->setAttribute (parameter->paramID, (double) parameter->getValue());

    return settings;
}

std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
{
    // The framework's binary XML envelope (copyXmlToBinary): a magic number, the length of the
    // text, then the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    return parse (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, declared));
}

std::unique_ptr<juce::XmlElement> parse (const char* text, int length)
{
    // The framework's string reader would read past the end of text that is not UTF-8.
    if (length <= 0 || length > maxDocumentSize
        || ! isValidUtf8 (reinterpret_cast<const unsigned char*> (text), length))
        return nullptr;

    // A settings document is one element with attributes: it needs no document type, and one
    // would let the text define entities of its own, which the plug-in never writes.
    juce::XmlDocument document (juce::String::fromUTF8 (text, length));
    document.setDocumentTypeDeclarationsAllowed (false);

    auto settings = document.getDocumentElement();
    if (settings == nullptr || ! settings->getTagName().equalsIgnoreCase ("settings"))
        return nullptr;
    return settings;
}

void apply (const juce::XmlElement& settings, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    // One look-up per parameter, each a walk of the attribute list: linear in the document.
    for (auto* entry : parameters)
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (entry);
        if (parameter == nullptr || ! settings.hasAttribute (parameter->paramID))
            continue;

        const auto value = (float) readLeadingNumber (settings.getStringAttribute (parameter->paramID));
        parameter->setValue (std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value));
    }
}

bool isValidUtf8 (const unsigned char* text, int length) noexcept
{
    for (int i = 0; i < length;)
    {
        const unsigned lead = text[i];
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const int extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 0;
        if (extra == 0 || i + extra >= length)
            return false;

        unsigned codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (text[i + k] & 0x3fu);
        }
        const unsigned smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

double readLeadingNumber (const juce::String& text)
{
    // Copied byte by byte into a std::string, which grows geometrically: the text may be megabytes.
    const char* p = text.toRawUTF8();
    std::string safe;
    while (*p != 0)
    {
        const char c = *p++;
        safe += c;
        if (c != 'e' && c != 'E')
            continue;
        if (*p == '+' || *p == '-')
            safe += *p++;
        while (*p == '0')
            ++p;
        const char* digits = p;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
        const auto length = (size_t) (p - digits);
        safe += length > 4 ? std::string ("9999") : length == 0 ? std::string ("0") : std::string (digits, length);
    }
    auto reader = juce::CharPointer_UTF8 (safe.c_str());
    return juce::CharacterFunctions::readDoubleValue (reader);
}
} // namespace SettingsDocument
