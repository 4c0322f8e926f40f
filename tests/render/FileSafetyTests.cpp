// vesk-render loses no file: not on a disk that fills, not through paths spelled another way, not
// on a hostile or damaged input, whose refusal is one line and exit status 1.

#include "RenderFixture.h"

#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** Bytes built up as a file's header is: numbers of a given width and byte order, and text. */
struct Bytes
{
    std::string data;

    Bytes& text (const std::string& s)
    {
        data += s;
        return *this;
    }
    Bytes& number (juce::uint64 value, int size, bool bigEndian)
    {
        for (int i = 0; i < size; ++i)
            data += (char) (value >> (8 * (bigEndian ? size - 1 - i : i)));
        return *this;
    }
    Bytes& le (juce::uint64 value, int size) { return number (value, size, false); }
    Bytes& be (juce::uint64 value, int size) { return number (value, size, true); }
    Bytes& zeros (size_t n) { return text (std::string (n, '\0')); }
    Bytes cut (size_t n) const { return { data.substr (0, n) }; }
};

/** A WAV file: its format chunk (format tag, channels, bits per sample in containers of `bytes`),
    an optional chunk before the data, and `frames` frames of data, declared as `declaredData`
    bytes when that is given. */
Bytes wav (int tag, int channels, int bits, int bytes, int frames, const std::string& before = {},
           long long declaredData = -1)
{
    const auto dataSize = (size_t) (frames * channels * bytes);
    Bytes body;
    body.text ("WAVE").text ("fmt ").le (16, 4).le ((juce::uint64) tag, 2).le ((juce::uint64) channels, 2);
    body.le (48000, 4).le ((juce::uint64) (48000 * channels * bytes), 4).le ((juce::uint64) (channels * bytes), 2);
    body.le ((juce::uint64) bits, 2).text (before).text ("data");
    body.le (declaredData >= 0 ? (juce::uint64) declaredData : dataSize, 4);
    for (size_t i = 0; i < dataSize; ++i)
        body.data += (char) (i * 37);
    return Bytes().text ("RIFF").le (body.data.size(), 4).text (body.data);
}

/** An AIFF file: its common chunk (channels, frames, bits per sample at 44.1 kHz) and, when
    `withSound`, its sound chunk with `dataBytes` bytes. */
Bytes aiff (int channels, int frames, int bits, size_t dataBytes, bool withSound = true)
{
    Bytes body;
    body.text ("AIFF").text ("COMM").be (18, 4).be ((juce::uint64) channels, 2).be ((juce::uint64) frames, 4);
    body.be ((juce::uint64) bits, 2).be (0x400EAC44, 4).zeros (6); // 44100 as an 80-bit float
    if (withSound)
        body.text ("SSND").be (dataBytes + 8, 4).zeros (8).zeros (dataBytes);
    return Bytes().text ("FORM").be (body.data.size(), 4).text (body.data);
}

/** A chunk of a RIFF file. */
std::string chunk (const std::string& id, size_t size, size_t held)
{
    return Bytes().text (id).le (size, 4).zeros (held).data;
}

// A hostile or damaged input is refused in one line with exit status 1, and nothing is written.
// Each row's file is built to pass one check and meet the next: a header that declares its data
// in a chunk the file does not reach, a frame of no bytes or wider than any buffer, a codec that
// does not decode to what the file sounds like, a length beyond what it holds.
TEST_F (RenderFixture, AHostileOrDamagedInputIsRefusedInOneLineAndChangesNothing)
{
    const auto big = chunk ("LIST", 100000, 100000);
    // A FLAC file of 4000 frames whose header declares 2^33: a length past 32 bits, longer than
    // the file holds.
    const juce::File flacFile (write ("long.flac", tone (2, 4000, 48000.0), 48000.0, 16));
    juce::MemoryBlock flac;
    ASSERT_TRUE (flacFile.loadFileAsData (flac));
    auto* streamInfo = static_cast<unsigned char*> (flac.getData()) + 8; // after "fLaC" and the block header
    streamInfo[13] = (unsigned char) ((streamInfo[13] & 0xf0) | 0x02);   // the top 4 of the 36 bits of the total
    std::memset (streamInfo + 14, 0, 4);

    // An RF64 file that the sound-file fuzzer found: a LIST chunk before the data that declares
    // 4 GiB and holds sizes of all ones, which libsndfile's reader of subchunks walks for minutes.
    juce::MemoryOutputStream rf64;
    juce::Base64::convertFromBase64 (
        rf64, "UkY2NP////9XQVZFZHM2NBwAAABgAQAAAAAAAAABAAAAAAAAQAAAAAAAAAAAAAAATElTVP//////////////////////////"
              "/////////////////////////////////////////////////////////////////////+//////////////////////////"
              "/////////////////////////////////////////////////////wEAAABAAAAAAAAAAAAAAABMSVNU////////////////"
              "/////1ZFZHM2NBwAAABgAQAAAAAAAAABAAAAAAAAQAAAAAAAAAAAAAAATElTVP//////////////////////////////////"
              "////////////////////////////////////////////////////////////////////////////////////////////////"
              "/////////////////////////////////////////////wEAAABAAAAAAAAAAAAAAP//////////////////////////////"
              "////////////////////////////////////////////////////////////////////////////////////////////////"
              "/////////////////09wdXNIZWFkARVyPuwYET/WG4g/N8oVcj7sGBE/1huIPzfKvjMec7w=");
    // Two more of the fuzzer's: a WAV file whose LIST chunk holds subchunks of sizes of all ones
    // (libsndfile reads what the renderer does not need), an RF64 file without its ds64 chunk
    // and with a data chunk longer than the file, after which libsndfile reads the audio as chunks.
    const auto decoded = [] (const char* base64)
    {
        juce::MemoryOutputStream bytes;
        juce::Base64::convertFromBase64 (bytes, base64);
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getDataSize());
    };
    const auto listOfAllOnes =
        decoded ("UklGRv7+AAdXQVZFTElTVCgAAAAnBXf/////////////////////////////////9////////////9dxcAKbTxEQAIAA");
    const auto rf64WithoutDs64 =
        decoded ("UkY2NFhpAABXQVZFZGF0YU9NZ2dMSVNURDNTVEQz///3//////////////////////////////9JU1REM1NURDP/////////"
                 "////////////////////////////////////////H2ZM//8fZgN2b3Jiaf//////////////H2ZM//8fZgN2b3JiaXNM//9U"
                 "ZwMA");
    // And an ID3 tag that ends at an MPEG frame's sync, with a WAV file behind it, which
    // libsndfile read as one after the tag and walked as the first.
    const auto wavBehindATag =
        decoded ("SUQzAgAAAAAAAP/7UklGRgD1AABXQVZFTElTVE9JRP//////////////////////////////////////////////P///////"
                 "////////////////9////////////////////////////////////////////////////////////0NBUFBMAgAAAE9wdXNU"
                 "YWdzTSZnL1OmAv//Rk9iYg==");
    // And a WAV file whose data chunk, of an odd length, runs past its end: libsndfile seeks past
    // the end to the next chunk, as a file allows, and reads nothing there.
    const auto oddDataPastTheEnd =
        decoded ("UklGRqQAAABXQVZFZm10IBAAAAABAAIAgLsAAABJbmZvAAgAZGF0YQEAAppMSVNUgP//fv62HQAAAAAAAP//////////////"
                 "////////////////////////////////////////////////AAAA/////////////////////wEAAAAAAAAA/+/////////8"
                 "/////yP/////////AAAAAAAAAAAAAAAAAAAAg0x/Sg==");
    // And an RF64 file whose ds64 chunk gives its data 2^62 bytes: libsndfile seeks that far.
    const auto hugeRf64Data =
        decoded ("UkY2NP////9XQVZFZHM2NBwAAABgAQAAAABJTlNUAAAAAABkczY0AAAAdQAAAAAAZm10ICgAAAD+/wIAgLsAAADuAgAEABAA"
                 "FgAQAAMAAAABAAAAAAAQAIAAAKoAOJtxZGF0Yf////9JTkZPMwOD////////////////////////////////////////////"
                 "///////////////////////////3////////////////////////////////////////////////////////////////////"
                 "//////////83ZAYB////////////////////////////////////AQb//////////zSQCVJJRkakAAAAV0FWRWZtdCAQAGo6"
                 "twymOwA=");
    // And a WAV file of MPEG layer 3 (format tag 0x55), whose format chunk libsndfile reads past
    // its end, and the LIST chunk that it finds there.
    const auto mpegInWav =
        decoded ("UklGRv////9XQVZFZm10ICAAAABVAAMABgABl1StagAAAAC7zMHKLSChB0b///9XRUH/VmZtdCAgAAAASU5GT0M/7cos////"
                 "//////////////////////f///9kYXRhQwD//wAAAAAAAABSSUZGAAAAAAAAAAAAAAAAAAAAAAAAAAAAAeX/KlZhAP/hAFs=");
    // A FLAC file whose metadata block declares 16 MiB, which libFLAC would allocate.
    Bytes bigBlock;
    bigBlock.text ("fLaC").be (0x00000022, 4).zeros (34).be (0x04ffffff, 4).zeros (64);
    // A header of a format that libsndfile reads and the renderer does not (MATLAB 4).
    Bytes mat4;
    mat4.be (0x000003e8, 4).be (1, 4).be (1, 4).zeros (100);

    struct Case
    {
        std::string name, bytes, message;
    };
    const std::vector<Case> cases {
        { "an RF64 file whose LIST chunk declares 4 GiB",
          std::string (static_cast<const char*> (rf64.getData()), rf64.getDataSize()),
          "not a sound file that the renderer reads" },
        { "a FLAC file whose metadata block declares 16 MiB", bigBlock.data,
          "not a sound file that the renderer reads" },
        { "a MATLAB 4 file", mat4.data, "not a sound file that the renderer reads" },
        { "a WAV file whose LIST chunk holds subchunks of sizes of all ones", listOfAllOnes,
          "not a sound file that the renderer reads" },
        { "an RF64 file without its ds64 chunk", rf64WithoutDs64, "not a sound file that the renderer reads" },
        { "a WAV file behind an ID3 tag", wavBehindATag, "not a sound file that the renderer reads" },
        { "a WAV file whose odd data chunk runs past its end", oddDataPastTheEnd, "is cut short or damaged" },
        { "an RF64 file whose data is 2^62 bytes long", hugeRf64Data, "is cut short or damaged" },
        { "a WAV file of MPEG layer 3", mpegInWav, "a WAV file of MP3 samples, which the renderer does not read" },
        { "an empty file", "", "not a sound file that the renderer reads" },
        { "the first 40 bytes of a WAV file with a large chunk before its data",
          wav (1, 2, 16, 2, 100, big).cut (40).data, "not a sound file that the renderer reads" },
        { "a WAV file cut inside a large chunk before its data", wav (1, 2, 16, 2, 100, big).cut (5000).data,
          "not a sound file that the renderer reads" },
        { "a WAV file whose data chunk declares 4 GiB", wav (1, 2, 16, 2, 100, {}, 0xfffffff0).data,
          "is cut short or damaged: it holds 100 of the 1073741820 samples" },
        { "a WAV file of u-law samples", wav (7, 1, 8, 1, 100).data,
          "U-Law samples, which the renderer does not read" },
        { "a WAV file of A-law samples", wav (6, 2, 8, 1, 100).data,
          "A-Law samples, which the renderer does not read" },
        { "a WAV file of IMA ADPCM samples", wav (0x11, 2, 4, 1, 100).data,
          "a WAV file of IMA ADPCM samples, which the renderer does not read: convert it to PCM or FLAC first" },
        { "a WAV file of MS ADPCM samples", wav (0x2, 1, 4, 1, 100).data,
          "a WAV file of MS ADPCM samples, which the renderer does not read" },
        { "a WAV file of GSM samples", wav (0x31, 1, 0, 1, 100).data,
          "a WAV file of GSM 6.10 samples, which the renderer does not read" },
        { "a WAV file of 8 channels", wav (1, 8, 16, 2, 100).data, "8 channels: only mono and stereo" },
        { "a WAV file of no channels", wav (1, 0, 16, 2, 100).data, "not a sound file that the renderer reads" },
        { "an AIFF file of 0 bytes a frame", aiff (2, 100, 0, 400).data, "not a sound file that the renderer reads" },
        { "an AIFF file of frames wider than any buffer", aiff (2, 100, 30000, 400).data,
          "not a sound file that the renderer reads" },
        { "an AIFF file that ends before its sound chunk", aiff (2, 100, 16, 0, false).data,
          "not a sound file that the renderer reads" },
        { "an AIFF file that declares more frames than it holds", aiff (2, 100, 16, 200).data,
          "is cut short or damaged: it holds 50 of the 100 samples" },
        { "a FLAC file that declares 2^33 frames",
          std::string (static_cast<const char*> (flac.getData()), flac.getSize()),
          "is cut short or damaged: it holds 4000 of the 8589934592 samples" },
    };

    const auto output = folder.getChildFile ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("an earlier render"));
    for (const auto& c : cases)
    {
        const auto input = folder.getChildFile ("in.bin");
        std::ofstream (input.getFullPathName().toStdString(), std::ios::binary) << c.bytes;
        const auto before = snapshot();
        const auto result = run ({ input.getFullPathName(), output.getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.name << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.name << ": one line: " << result.output;
        EXPECT_EQ (snapshot(), before) << c.name;
    }
}

/** A file system of its own for a test: a small tmpfs where the suite runs as root, else none
    (and a limit on the size of the files the renderer writes stands for it). */
struct SmallDisk
{
    juce::File folder;
    bool mounted = false;

    SmallDisk (const juce::File& at, int bytes)
        : folder (at)
    {
        folder.createDirectory();
        mounted = geteuid() == 0
                  && runProgram ({ "mount", "-t", "tmpfs", "-o", "size=" + juce::String (bytes), "vesk-disk",
                                   folder.getFullPathName() })
                             .exitCode
                         == 0;
        // Open to the ordinary user whom a limit on file sizes binds (without the sticky bit that a
        // tmpfs has, which would keep that user from replacing root's file).
        ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    }
    ~SmallDisk()
    {
        if (mounted)
            runProgram ({ "umount", folder.getFullPathName() });
    }
};

// A disk that fills as the render is written, at its first block, half-way or with only its last
// block to go, in every format: exit status 1, the earlier output as it was and nothing left
// beside it. On a small tmpfs when the suite runs as root, and under a limit on file sizes.
TEST_F (RenderFixture, ADiskThatFillsLeavesTheEarlierOutputAsItWas)
{
    const auto in = write ("in.wav", noise (2, 48000, 0.5f), 48000.0, 24);
    openToOrdinaryUsers ({ in });
    constexpr int pageSize = 4096, diskSize = 1 << 20;
    SmallDisk disk (folder.getChildFile ("disk"), diskSize);
    std::cout << (disk.mounted ? "on a tmpfs of 1 MiB, and under a limit on file sizes\n"
                               : "under a limit on file sizes\n");

    for (const char* name : { "out.wav", "out.aiff", "out.flac" })
    {
        // The whole render's size, written elsewhere first.
        ASSERT_EQ (run ({ in, path (name) }).exitCode, 0);
        const auto whole = (int) folder.getChildFile (name).getSize();
        ASSERT_LT (whole, diskSize / 2);
        for (const double part : { 0.0, 0.5, 1.0 })
        {
            // Room for that part of the render, and for none of its last page (or bytes).
            const int room = std::max (0, (int) (part * whole) / pageSize * pageSize - (part == 1.0 ? pageSize : 0));
            const auto row =
                juce::String (name) + " with room for " + juce::String (room) + " of " + juce::String (whole);
            const auto output = disk.folder.getChildFile (name);
            const auto withoutFiller = [this]
            {
                auto files = snapshot();
                files.erase ("disk/filler");
                return files;
            };
            // On the full tmpfs (as root), and under the limit on file sizes: as the suite's user, or
            // as an ordinary one when that is root, whom the limit binds with the signal it sends.
            for (const bool filled : { true, false })
            {
                if (filled && ! disk.mounted)
                    continue;
                ASSERT_TRUE (output.replaceWithText ("an earlier render"));
                ::chmod (output.getFullPathName().toRawUTF8(), 0666);
                juce::StringArray command;
                const auto filler = disk.folder.getChildFile ("filler");
                filler.deleteFile();
                if (filled)
                {
                    // Filled up to the room left (tmpfs counts whole pages).
                    struct statvfs space = {};
                    ASSERT_EQ (statvfs (disk.folder.getFullPathName().toRawUTF8(), &space), 0);
                    const auto free = (long long) space.f_bavail * (long long) space.f_bsize;
                    const std::string fill ((size_t) std::max (0LL, free - room), 'x');
                    std::ofstream (filler.getFullPathName().toStdString(), std::ios::binary) << fill;
                }
                else
                {
                    command = asOrdinaryUser();
                    command.addArray ({ "prlimit", "--fsize=" + juce::String (room) });
                }
                command.addArray ({ VESK_RENDER, in, output.getFullPathName() });
                const auto how = row + (filled ? " (a full disk)" : " (a limit on file sizes)");
                const auto before = withoutFiller();
                const auto result = runProgram (command);
                EXPECT_EQ (result.exitCode, 1) << how << ": " << result.output;
                EXPECT_TRUE (result.output.contains ("cannot write " + output.getFullPathName()))
                    << how << ": " << result.output;
                EXPECT_FALSE (result.output.contains ("System error")) << how << ": " << result.output;
                EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << how << ": one line: " << result.output;
                EXPECT_EQ (withoutFiller(), before) << how;
            }
        }
        folder.getChildFile (name).deleteFile();
    }
}

// The output keeps the permissions of the file it replaces; a new one gets a new file's (the
// user's umask). The settings file too.
TEST_F (RenderFixture, AReplacedFileKeepsItsPermissions)
{
    const auto in = write ("in.wav", tone (2, 4000, 44100.0), 44100.0);
    const auto modeOf = [] (const juce::File& f)
    {
        struct stat s = {};
        ::stat (f.getFullPathName().toRawUTF8(), &s);
        return (int) (s.st_mode & 07777);
    };
    const auto umaskNow = []
    {
        const auto m = ::umask (0);
        ::umask (m);
        return (int) m;
    }();

    for (const int mode : { 0600, 0640, 0664, 0755, -1 })
    {
        const auto out = folder.getChildFile ("out.wav"), settings = folder.getChildFile ("settings.xml");
        out.deleteFile();
        settings.deleteFile();
        if (mode >= 0)
        {
            ASSERT_TRUE (out.replaceWithText ("an earlier render"));
            ASSERT_TRUE (settings.replaceWithText (R"(<settings plugin="BraKMOR Vesk Distortion" amount="0.25"/>)"));
            ::chmod (out.getFullPathName().toRawUTF8(), (mode_t) mode);
            ::chmod (settings.getFullPathName().toRawUTF8(), (mode_t) mode);
        }
        const auto result =
            run ({ in, out.getFullPathName(), "--set", "amount=50%", "--save-settings", settings.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const int expected = mode >= 0 ? mode : 0666 & ~umaskNow;
        EXPECT_EQ (modeOf (out), expected) << std::oct << mode;
        EXPECT_EQ (modeOf (settings), expected) << std::oct << mode;
    }
}

// Every path goes to the system as the user gave it: ".." after a link leads where the system
// leads it (into the link's target's parent), for the output, the input and both settings files.
TEST_F (RenderFixture, PathsLeadWhereTheSystemLeadsThem)
{
    ASSERT_TRUE (folder.getChildFile ("data/session42").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("data/session42").createSymbolicLink (folder.getChildFile ("cur"), true));
    write ("data/take.wav", tone (2, 4000, 44100.0), 44100.0);
    folder.getChildFile ("take.wav").replaceWithText ("not the take");
    folder.getChildFile ("data/start.xml").replaceWithText (R"(<settings amount="0.875"/>)");
    folder.getChildFile ("start.xml").replaceWithText (R"(<settings amount="0.125"/>)");
    folder.getChildFile ("mix.wav").replaceWithText ("another mix");
    folder.getChildFile ("saved.xml").replaceWithText ("my notes");
    const auto before = snapshot();

    const auto result = runInFolder ({ "cur/../take.wav", "cur/../mix.wav", "--settings", "cur/../start.xml",
                                       "--save-settings", "cur/../saved.xml" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (read ("data/mix.wav").buffer.getNumSamples(), 4000);
    const auto saved = juce::parseXML (folder.getChildFile ("data/saved.xml"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("amount"), "0.875");

    auto after = snapshot();
    after.erase ("data/mix.wav");
    after.erase ("data/saved.xml");
    EXPECT_EQ (after, before);
}
} // namespace

namespace
{
// The output is never the input, by any path that leads to it: its own, with "." or ".." in it,
// a hard link, a symbolic link to it or to its folder, the system's links to the folder the
// renderer runs in and to the renderer's open files. Refused in one line, the input as it was.
TEST_F (RenderFixture, TheOutputIsNeverTheInputByAnyPath)
{
    const auto in = write ("in.wav", tone (2, 4000, 44100.0), 44100.0);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_EQ (::link (in.toRawUTF8(), path ("hard.wav").toRawUTF8()), 0);
    ASSERT_TRUE (juce::File (in).createSymbolicLink (folder.getChildFile ("soft.wav"), true));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("here"), true));
    const auto before = snapshot();

    for (const juce::String output : { "in.wav", "./in.wav", "sub/../in.wav", "hard.wav", "soft.wav", "here/in.wav",
                                       "/proc/self/cwd/in.wav", "/proc/self/fd/3" })
    {
        // Run in the folder, with the input open as descriptor 3.
        const auto result = runProgram ({ "sh", "-c", "cd \"$0\" && exec \"$1\" in.wav \"$2\" 3<in.wav",
                                          folder.getFullPathName(), VESK_RENDER, output });
        EXPECT_EQ (result.exitCode, 1) << output << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("the output must not overwrite the input"))
            << output << ": " << result.output;
        EXPECT_EQ (snapshot(), before) << output;
    }
}
} // namespace

namespace
{
// The shortest files and the edge rates render in every format that can hold them: none and one
// frame, 1 Hz and 2^31 - 1 Hz (which only WAV holds: FLAC's rates end at 1 MHz, and libsndfile
// reads AIFF's as at most 800 MHz, so those two are refused, in one line).
TEST_F (RenderFixture, TheShortestFilesAndTheEdgeRatesRender)
{
    struct Case
    {
        int frames;
        double rate;
        const char* output;
        const char* refusal; // nullptr: rendered
    };
    const Case cases[] = {
        { 0, 48000.0, "out.wav", nullptr },
        { 0, 48000.0, "out.aiff", nullptr },
        { 0, 48000.0, "out.flac", nullptr },
        { 1, 48000.0, "out.wav", nullptr },
        { 1, 48000.0, "out.aiff", nullptr },
        { 1, 48000.0, "out.flac", nullptr },
        { 16, 1.0, "out.wav", nullptr },
        { 16, 1.0, "out.flac", nullptr },
        { 16, 2147483647.0, "out.wav", nullptr },
        { 16, 2147483647.0, "out.aiff", "an AIFF file cannot hold" },
        { 16, 2147483647.0, "out.flac", "flac does not support this sample rate" },
    };
    // Written and read with libsndfile: the framework's WAV writer overflows its bytes per second
    // at 2^31 - 1 Hz.
    const auto writeMono = [this] (int frames, double rate)
    {
        SF_INFO info { 0, (int) rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0 };
        auto* file = sf_open (path ("in.wav").toRawUTF8(), SFM_WRITE, &info);
        EXPECT_NE (file, nullptr) << sf_strerror (nullptr);
        const std::vector<short> samples ((size_t) frames, 1000);
        sf_writef_short (file, samples.data(), frames);
        sf_close (file);
        return path ("in.wav");
    };
    for (const auto& c : cases)
    {
        const auto row = juce::String (c.frames) + " frames at " + juce::String (c.rate) + " Hz into " + c.output;
        const auto in = writeMono (c.frames, c.rate);
        folder.getChildFile (c.output).deleteFile();
        const auto result = run ({ in, path (c.output) });
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.exitCode, 1) << row << ": " << result.output;
            EXPECT_TRUE (result.output.contains (c.refusal)) << row << ": " << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << row << ": one line: " << result.output;
            EXPECT_FALSE (folder.getChildFile (c.output).exists()) << row;
            continue;
        }
        EXPECT_EQ (result.exitCode, 0) << row << ": " << result.output;
        SF_INFO info {};
        auto* out = sf_open (path (c.output).toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (out, nullptr) << row << ": " << sf_strerror (nullptr);
        sf_close (out);
        // A FLAC file of no frames tells no length, which libsndfile gives as the largest count.
        EXPECT_EQ (info.frames == SF_COUNT_MAX ? 0 : info.frames, c.frames) << row;
        EXPECT_EQ (info.samplerate, (int) c.rate) << row;
    }
}
} // namespace

namespace
{
const juce::String earlierSettings = R"(<settings plugin="BraKMOR Vesk Distortion" amount="0.25"/>)";

struct Stat
{
    explicit Stat (const juce::File& f) { ::lstat (f.getFullPathName().toRawUTF8(), &s); }
    struct stat s = {};
};
} // namespace

// An output is written as cp writes it: through a symbolic link (the link stays, and what it leads
// to, by a relative path too, gets the render; a link that leads nowhere yet makes its file), with
// the old file's owner and group; a path that is not a regular file (a pipe, a socket) or that the
// user may not write is refused in one line, changing nothing. The audio and the settings alike.
TEST_F (RenderFixture, AnOutputIsWrittenAsCpWritesIt)
{
    const auto in = write ("in.wav", tone (2, 4000, 44100.0), 44100.0);
    ASSERT_TRUE (folder.getChildFile ("takes").createDirectory() && folder.getChildFile ("session").createDirectory());
    const auto renderTo = [&] (const juce::File& out, bool settings, bool asUser = false)
    {
        juce::StringArray arguments;
        if (settings)
            arguments.addArray ({ "--set", "amount=50%", "--save-settings", out.getFullPathName() });
        else
            arguments.addArray ({ in, out.getFullPathName() });
        return asUser ? runAsUser (arguments) : run (arguments);
    };
    const auto rendered = [&] (const juce::File& f, bool settings)
    {
        return settings ? f.loadFileAsString().contains ("amount=\"0.5\"")
                        : read (f.getRelativePathFrom (folder)).buffer.getNumSamples() == 4000;
    };

    for (const bool settings : { false, true })
    {
        const juce::String what = settings ? "settings" : "audio";
        const auto ext = settings ? ".xml" : ".wav";
        const auto target = folder.getChildFile ("takes/take" + juce::String (ext));
        const auto link = folder.getChildFile ("session/link" + juce::String (ext));
        ASSERT_TRUE (target.replaceWithText (settings ? earlierSettings : "an earlier render"));
        ASSERT_EQ (::symlink (("../takes/take" + juce::String (ext)).toRawUTF8(), link.getFullPathName().toRawUTF8()),
                   0);

        auto result = renderTo (link, settings);
        EXPECT_EQ (result.exitCode, 0) << what << ": " << result.output;
        EXPECT_TRUE (link.isSymbolicLink()) << what << ": the link was replaced";
        EXPECT_TRUE (rendered (target, settings)) << what << ": the link's target kept the earlier file";
        const auto beside = folder.getChildFile ("takes").getNumberOfChildFiles (juce::File::findFilesAndDirectories,
                                                                                 "*" + juce::String (ext));
        EXPECT_EQ (beside, 1) << what << ": a file was left beside";

        // A link that leads nowhere yet: its file is made, the link stays.
        const auto dangling = folder.getChildFile ("session/new" + juce::String (ext));
        ASSERT_EQ (
            ::symlink (("../takes/new" + juce::String (ext)).toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);
        result = renderTo (dangling, settings);
        EXPECT_EQ (result.exitCode, 0) << what << ": " << result.output;
        EXPECT_TRUE (dangling.isSymbolicLink()) << what;
        EXPECT_TRUE (rendered (folder.getChildFile ("takes/new" + juce::String (ext)), settings)) << what;

        // The old file's owner and group (root may give any; another user keeps its own).
        if (::geteuid() == 0)
        {
            ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), 65534, 65534), 0);
            result = renderTo (target, settings);
            EXPECT_EQ (result.exitCode, 0) << what << ": " << result.output;
            EXPECT_TRUE (rendered (target, settings)) << what;
            EXPECT_EQ ((int) Stat (target).s.st_uid, 65534) << what << ": the owner was lost";
            EXPECT_EQ ((int) Stat (target).s.st_gid, 65534) << what << ": the group was lost";
        }
    }

    // Refused: a pipe and a socket at the output, a file whose mode denies the user writing it (in
    // a folder the user may write), the audio and the settings alike.
    openToOrdinaryUsers ({ in });
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0666), 0);
    const int socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path ("socket.aiff").toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (socket, (const sockaddr*) &address, sizeof (address)), 0);
    for (const auto* name : { "readonly.wav", "readonly.xml" })
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText (
            juce::String (name).endsWith (".xml") ? earlierSettings : "an earlier render"));
        ASSERT_EQ (::chmod (path (name).toRawUTF8(), 0444), 0);
    }
    struct Refusal
    {
        const char* output;
        bool settings, asUser;
        const char* says;
    };
    const Refusal refusals[] = {
        { "pipe.wav", false, false, "pipe.wav is not a regular file: not replaced" },
        { "socket.aiff", false, false, "socket.aiff is not a regular file: not replaced" },
        { "readonly.wav", false, true, "cannot write " },
        { "readonly.xml", true, true, "cannot write " },
    };
    for (const auto& r : refusals)
    {
        const auto before = snapshot();
        const auto out = folder.getChildFile (r.output);
        const auto result = renderTo (out, r.settings, r.asUser);
        EXPECT_EQ (result.exitCode, 1) << r.output << ": " << result.output;
        EXPECT_TRUE (result.output.contains (r.says)) << r.output << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << r.output << ": one line: " << result.output;
        EXPECT_EQ (snapshot(), before) << r.output;
    }
    EXPECT_TRUE (S_ISFIFO (Stat (folder.getChildFile ("pipe.wav")).s.st_mode));
    EXPECT_TRUE (S_ISSOCK (Stat (folder.getChildFile ("socket.aiff")).s.st_mode));
    ::close (socket);
    ::unlink (path ("socket.aiff").toRawUTF8()); // which the framework's folder removal passes over
}

// Nothing is replaced until the whole command has succeeded: a settings file that cannot be written
// (its folder missing, a file, or one that the user may not write) leaves the earlier render as it
// was, and nothing beside it; a render that fails leaves the earlier settings.
TEST_F (RenderFixture, ACommandThatFailsAnywhereReplacesNothing)
{
    const auto in = write ("in.wav", tone (2, 4000, 44100.0), 44100.0);
    ASSERT_TRUE (folder.getChildFile ("out.wav").replaceWithText ("an earlier render"));
    ASSERT_TRUE (folder.getChildFile ("settings.xml").replaceWithText (earlierSettings));
    ASSERT_TRUE (folder.getChildFile ("afile").replaceWithText ("not a folder"));
    ASSERT_TRUE (folder.getChildFile ("closed").createDirectory());
    ASSERT_EQ (::chmod (path ("closed").toRawUTF8(), 0555), 0);
    ASSERT_EQ (::chmod (path ("out.wav").toRawUTF8(), 0666), 0);
    ASSERT_EQ (::chmod (path ("settings.xml").toRawUTF8(), 0666), 0);
    const auto truncated = path ("truncated.wav");
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE (juce::File (in).loadFileAsData (whole));
        ASSERT_TRUE (juce::File (truncated).replaceWithData (whole.getData(), whole.getSize() - 4000));
    }
    openToOrdinaryUsers ({ in, truncated });

    struct Case
    {
        const char* row;
        juce::String input, settings;
        bool asUser;
    };
    const Case cases[] = {
        { "the settings' folder missing", in, path ("nodir/s.xml"), false },
        { "the settings' folder a file", in, path ("afile/s.xml"), false },
        { "the settings' folder closed to the user", in, path ("closed/s.xml"), true },
        { "the input cut short", truncated, path ("settings.xml"), false },
    };
    for (const auto& c : cases)
    {
        const auto before = snapshot();
        juce::StringArray arguments { c.input, path ("out.wav"), "--set", "amount=50%", "--save-settings", c.settings };
        const auto result = c.asUser ? runAsUser (arguments) : run (arguments);
        EXPECT_EQ (result.exitCode, 1) << c.row << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.row << ": one line: " << result.output;
        EXPECT_EQ (snapshot(), before) << c.row << ": a file was replaced or left beside";
    }
}
