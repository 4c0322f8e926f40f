#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The settings document that the host stores in its project: one element "settings" whose
    attributes carry the plug-in's name, the time of saving, the sample rate and the
    normalised value of every parameter, wrapped in the framework's binary XML envelope.

    Reading works on the host's bytes alone, so that a project file from anywhere can be
    checked without a processor.
*/
namespace SettingsDocument
{
/** The rate that a saved document names: the current rate when it is above 0 and at most
    1e8, otherwise the remembered one, limited to 0..1e7. */
double chooseSampleRate (double currentRate, double rememberedRate) noexcept;

/** The document of the named plug-in with these parameters, saved now at this sample rate. */
std::unique_ptr<juce::XmlElement> create (const juce::String& pluginName,
                                          const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                          double sampleRate);

/** The longest document that is read: a saved one is about 300 bytes. */
constexpr int maxDocumentSize = 1 << 20;

/** The settings element inside a host's bytes, or nullptr when they hold none: bytes that are
    not the framework's envelope, or text that parse() refuses. */
std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

/** The settings element of a document's text (up to a terminator or the length), as a settings
    file holds it, or nullptr for text that is not UTF-8 or longer than maxDocumentSize, a
    document with a document type declaration, a document the reader refuses (broken, nested too
    deeply) or a root element with another name. */
std::unique_ptr<juce::XmlElement> parse (const char* text, int length);

/** Sets each parameter that the document names to the number it gives, limited to 0..1.
    A parameter the document does not name is left alone. */
void apply (const juce::XmlElement& settings, const juce::Array<juce::AudioProcessorParameter*>& parameters);

/** Strict UTF-8 up to a terminator or the length: every lead byte followed by its continuation
    bytes, no overlong forms, surrogates or code points beyond U+10FFFF. */
bool isValidUtf8 (const unsigned char* text, int length) noexcept;

/** The number at the start of a text, as the framework's reader reads it ("0.25xyz" gives 0.25,
    "abc" gives 0), with exponents longer than four digits cut to 9999 first: longer ones
    overflow the reader's integer, and once the value is limited to 0..1 none differs. */
double readLeadingNumber (const juce::String& text);
} // namespace SettingsDocument
