#pragma once

// The renderer's tests' fixture: a folder of their own, files written and read in the basic
// formats with the framework's readers and writers (another implementation than the renderer's),
// and the renderer run as a user runs it.

#include "RunProgram.h"
#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

inline ProgramRun run (const juce::StringArray& arguments, const juce::String& program = VESK_RENDER)
{
    juce::StringArray command { program };
    command.addArray (arguments);
    return runProgram (command, 60000);
}

struct RenderFixture : testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const juce::String& name) { return folder.getChildFile (name).getFullPathName(); }

    /** What is under the folder, hidden files too, by their paths in it: a file's bytes, a
        link's target (not followed), and a pipe's or a folder's kind (a pipe is not opened: nothing
        writes to it). */
    std::map<std::string, std::string> snapshot() const
    {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> found;
        const fs::path top (folder.getFullPathName().toStdString());
        for (const auto& entry : fs::recursive_directory_iterator (top))
        {
            auto& what = found[fs::relative (entry.path(), top).string()];
            if (entry.is_symlink())
                what = "link to " + fs::read_symlink (entry.path()).string();
            else if (entry.is_regular_file())
            {
                std::ifstream in (entry.path(), std::ios::binary);
                what.assign (std::istreambuf_iterator<char> (in), {});
            }
            else
                what = entry.is_directory() ? "folder" : "other";
        }
        return found;
    }

    /** The renderer run in the folder, as a user who gives it paths relative to where they are. */
    ProgramRun runInFolder (const juce::StringArray& arguments)
    {
        juce::StringArray command { "sh", "-c", "cd \"$0\" && exec \"$@\"", folder.getFullPathName(), VESK_RENDER };
        command.addArray (arguments);
        return runProgram (command, 60000);
    }

    /** Lets an ordinary user into the folder and read these files, whatever the suite's umask. */
    void openToOrdinaryUsers (const juce::StringArray& files) const
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
        for (const auto& f : files)
            ::chmod (f.toRawUTF8(), 0644);
    }

    /** What runs a command as an ordinary user, whom a file's or a folder's permissions and a limit
        on file sizes bind: the suite's own user, or "nobody" when the suite runs as root (root may
        write any file). */
    static juce::StringArray asOrdinaryUser()
    {
        if (::geteuid() == 0)
            return { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
        return {};
    }

    /** The renderer run as an ordinary user. */
    static ProgramRun runAsUser (const juce::StringArray& arguments)
    {
        auto command = asOrdinaryUser();
        command.add (VESK_RENDER);
        command.addArray (arguments);
        return runProgram (command, 60000);
    }

    /** Writes a file in any of the basic formats from a buffer. */
    juce::String write (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate, int bits = 24)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto file = folder.getChildFile (name);
        file.deleteFile(); // a file stream appends to what is there
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
        EXPECT_NE (writer, nullptr) << name;
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file.getFullPathName();
    }

    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        int bits = 0;
        juce::String format;
    };

    Audio read (const juce::String& name)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (name)));
        Audio audio;
        if (reader == nullptr)
            return audio;
        audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        audio.rate = reader->sampleRate;
        audio.bits = (int) reader->bitsPerSample;
        audio.format = reader->getFormatName();
        return audio;
    }
};

/** The LV2 build's URI, by which hosts find it, and the prefix of its parameters' URIs. */
inline const std::string pluginUri = "https://brakmor.example/plugins/vesk-distortion";

/** The renderer's test input: a 330 Hz sine at half scale, each channel a radian ahead. */
inline juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    return sine (channels, length, 330.0, rate, 0.5f, 1.0);
}
