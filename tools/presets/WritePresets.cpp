// Writes the factory presets into the forms the hosts read them in, at build time:
//
//   VeskPresetFiles --lv2 BUNDLE         presets.ttl in the LV2 bundle, each preset's state as the
//                                        LV2 build stores and restores it, and the presets' entries
//                                        in the bundle's manifest.ttl (after the framework's own)
//   VeskPresetFiles --vst3 BUNDLE FOLDER one NAME.vstpreset per preset in FOLDER, for the VST3
//                                        bundle's processor class (as its moduleinfo.json names it)
//   VeskPresetFiles --states FOLDER      one NAME.state per preset in FOLDER: the state as the
//                                        standalone program saves and loads it (its Options menu)
//
// A preset document that is not a complete settings document stops the build: each must set
// every parameter to a value from 0 to 1 and carry a name that is fit for a menu and a file name.

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <stdexcept>

namespace
{
using FactoryPresets::Preset;

const juce::String pluginUri = JucePlugin_LV2URI;
// The LV2 build keeps the state in this property, as the framework's wrapper names it.
const juce::String stateUri = pluginUri + ":StateString";
const juce::String manifestMark = "# The factory presets (their states are in presets.ttl)";

[[noreturn]] void fail (const juce::String& message)
{
    throw std::runtime_error (message.toStdString());
}

/** Checks a preset before it reaches a host: its name, and a value from 0 to 1 for every parameter. */
void check (const Preset& preset, const juce::StringArray& seenNames)
{
    const auto where = "presets/" + preset.fileName + ".xml: ";
    const auto settings = preset.settings();
    if (settings == nullptr)
        fail (where + "not a settings document");
    if (preset.name.isEmpty() || preset.name.length() > 40
        || ! preset.name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -")
        || preset.name.trim() != preset.name)
        fail (where + "the name (\"preset\") must be 1 to 40 letters, digits, blanks and hyphens");
    if (seenNames.contains (preset.name, true))
        fail (where + "a second preset named " + preset.name);

    MainAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        const auto value = settings->getDoubleAttribute (id, -1.0);
        if (! settings->hasAttribute (id) || ! (value >= 0.0 && value <= 1.0))
            fail (where + id + " must be given, from 0 to 1");
    }
}

/** The preset's state as the plug-in's wrappers hand it on: the framework's binary envelope. */
juce::MemoryBlock stateOf (const Preset& preset)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*preset.settings(), block);
    return block;
}

juce::String presetUri (const Preset& preset)
{
    return pluginUri + ":preset-" + preset.name.toLowerCase().replaceCharacter (' ', '-');
}

void writeFile (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        fail ("cannot write " + file.getFullPathName());
}

void writeLv2 (const juce::File& bundle)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    // What the framework wrote, without what an earlier run of this program added.
    auto manifest = manifestFile.loadFileAsString().upToFirstOccurrenceOf (manifestMark, false, false).trimEnd();
    if (manifest.isEmpty())
        fail ("no manifest.ttl in " + bundle.getFullPathName());

    juce::String states = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    manifest << "\n\n" << manifestMark << "\n";
    for (const auto& preset : FactoryPresets::all())
    {
        const auto header = "\n<" + presetUri (preset) + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri
                            + "> ;\n\trdfs:label \"" + preset.name + "\" ;\n";
        manifest << header << "\trdfs:seeAlso <presets.ttl> .\n";
        states << header << "\tstate:state [\n\t\t<" << stateUri << "> \"" << stateOf (preset).toBase64Encoding()
               << "\"\n\t] .\n";
    }
    writeFile (manifestFile, manifest);
    writeFile (bundle.getChildFile ("presets.ttl"), states);
}

/** The processor class's identifier, as the bundle's module information gives it. */
juce::String processorClassOf (const juce::File& bundle)
{
    const auto info = bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    const auto audioClass = info.upToFirstOccurrenceOf ("\"Audio Module Class\"", false, false);
    const auto cid = audioClass.fromLastOccurrenceOf ("\"CID\"", false, false)
                         .fromFirstOccurrenceOf ("\"", false, false)
                         .upToFirstOccurrenceOf ("\"", false, false);
    if (cid.length() != 32 || ! cid.containsOnly ("0123456789ABCDEFabcdef"))
        fail ("no processor class in " + bundle.getFullPathName() + "/Contents/Resources/moduleinfo.json");
    return cid;
}

/** A VST3 preset file: the header (its identifier, version 1, the processor class and where the
    chunk list starts), the processor's state as the "Comp" chunk and the list of chunks. Numbers
    are little-endian. */
juce::MemoryBlock vstPreset (const juce::String& processorClass, const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (processorClass.toRawUTF8(), 32);
    const auto chunkOffset = (juce::int64) out.getPosition() + 8;
    out.writeInt64 (chunkOffset + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (chunkOffset);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

/** One file per preset, NAME.EXTENSION, in a folder that holds nothing else. */
template <typename Bytes>
void writeEach (const juce::File& folder, const juce::String& extension, Bytes&& bytesOf)
{
    folder.deleteRecursively();
    if (! folder.createDirectory())
        fail ("cannot make " + folder.getFullPathName());
    for (const auto& preset : FactoryPresets::all())
    {
        const auto file = folder.getChildFile (preset.name + extension);
        const juce::MemoryBlock bytes = bytesOf (preset);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            fail ("cannot write " + file.getFullPathName());
    }
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        juce::StringArray names;
        for (const auto& preset : FactoryPresets::all())
        {
            check (preset, names);
            names.add (preset.name);
        }
        const juce::String option = argc > 1 ? argv[1] : "";
        const auto here = juce::File::getCurrentWorkingDirectory();
        if (option == "--lv2" && argc == 3)
            writeLv2 (here.getChildFile (argv[2]));
        else if (option == "--vst3" && argc == 4)
        {
            const auto processorClass = processorClassOf (here.getChildFile (argv[2]));
            writeEach (here.getChildFile (argv[3]), ".vstpreset",
                       [&] (const Preset& preset) { return vstPreset (processorClass, stateOf (preset)); });
        }
        else if (option == "--states" && argc == 3)
            writeEach (here.getChildFile (argv[2]), ".state", stateOf);
        else
            fail ("usage: VeskPresetFiles --lv2 BUNDLE | --vst3 BUNDLE FOLDER | --states FOLDER");
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "VeskPresetFiles: %s\n", e.what());
        return 1;
    }
}
