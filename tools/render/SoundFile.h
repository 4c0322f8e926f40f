#pragma once

// The renderer's sound files, read and written through libsndfile.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/** What went wrong with a sound file, as one sentence for the user. */
struct SoundFileError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** An input file, read from its start to its end in blocks. Only what renders as it sounds
    is opened: WAV, RF64 and AIFF holding integer samples of 8 to 32 bits or floating-point
    ones, FLAC, Ogg Vorbis, Opus and MP3, in one or two channels. Anything else throws
    SoundFileError on opening: a file that does not begin as one of these (libsndfile's readers
    of its other formats are never reached), a codec we do not take (the ADPCM and telephone
    codecs), more channels than a stereo effect has.

    libsndfile sees of a file what rendering needs, as far as the file holds it whole: the
    chunks that describe and hold the audio of a WAV, RF64 or AIFF file, and a FLAC file's stream
    information. Every other chunk or metadata block (lists, cue points, markers, comments,
    pictures) reads as padding, whose readers in libsndfile and libFLAC are therefore never
    reached (a LIST chunk of sizes of all ones was walked for minutes, a FLAC block allocated as
    declared); the view ends where a part of the header runs past the end of the file. A data
    chunk cut short stays in view, as the file's audio that was cut; one declared empty with bytes
    after it (a recording that was never closed) holds the rest of the file. An MP3 file is seen
    from its first frame, after its ID3 tag: behind a tag libsndfile would take any format. */
class SoundFileInput
{
public:
    /** Reads an open regular file; the descriptor stays the caller's. */
    explicit SoundFileInput (int descriptor);

    /** Reads bytes in memory, which must outlive the input. */
    SoundFileInput (const void* data, size_t size);

    ~SoundFileInput();
    SoundFileInput (const SoundFileInput&) = delete;
    SoundFileInput& operator= (const SoundFileInput&) = delete;

    int channels() const noexcept { return info.channels; }
    double sampleRate() const noexcept { return info.samplerate; }

    /** The frames that the file's header declares, or -1 when it declares none that can be
        trusted (an Ogg stream whose last page is missing). */
    int64_t declaredFrames() const noexcept { return declared; }

    /** The frames found before reading: fewer than declared when a WAV or AIFF file ends before
        its data does. A compressed file shows what it holds only as it is read. */
    int64_t framesFound() const noexcept { return found; }

    /** What the file is, as "a 16-bit WAV file". */
    const std::string& description() const noexcept { return what; }

    /** Reads up to count frames into one buffer per channel, and returns how many it read:
        fewer than asked only where the file ends, or where it cannot be decoded further. */
    int read (float* const* channelData, int count);

private:
    /** The bytes libsndfile reads: a descriptor's or memory's, from `start` (past an MP3 file's
        tag) up to `size` of them, with the identifiers of the parts it is not to read replaced
        by padding's. */
    struct Source
    {
        int descriptor = -1;
        const unsigned char* data = nullptr;
        sf_count_t start = 0, size = 0, position = 0;

        struct Replaced
        {
            sf_count_t at;
            unsigned char bytes[8];
            int length;
        };
        std::vector<Replaced> replaced;

        /** A little or big-endian number of `length` bytes in place of what the file holds there. */
        static Replaced number (sf_count_t at, uint64_t value, int length, bool bigEndian);

        sf_count_t readAt (sf_count_t offset, void* to, sf_count_t count) const;
        sf_count_t readAsFileHolds (sf_count_t offset, void* to, sf_count_t count) const;

        /** Sets the view: false for a file that does not begin as a format the renderer reads. */
        bool restrictView();
        int refusedCodec = -1; // the WAV format tag of a codec that the view refused, if it did
    };

    void open();
    void check();
    int64_t framesTheHeaderDeclares();

    struct Close
    {
        void operator() (SNDFILE* f) const { sf_close (f); }
    };

    SF_INFO info {};
    std::unique_ptr<SNDFILE, Close> file; // closed also when the constructor refuses the file
    Source source;
    std::vector<float> interleaved;
    int64_t declared = -1, found = 0;
    std::string what;
};

/** An output file: WAV (RF64 when it may pass 4 GiB), AIFF or FLAC by its name's extension,
    with 16 or 24-bit integer samples (rounded to the nearest step and limited to the range) or
    32-bit floating-point ones. */
class SoundFileOutput
{
public:
    enum class Samples
    {
        int16,
        int24,
        float32
    };

    /** The format for a file name, or throws SoundFileError naming what the name asks for that
        cannot be written. */
    static int formatFor (const std::string& fileName, Samples samples);

    /** Writes into an open, empty file; the descriptor stays the caller's. expectedFrames (-1 when
        unknown) only chooses between WAV and RF64. */
    SoundFileOutput (int descriptor, int format, int channels, double sampleRate, int64_t expectedFrames);

    ~SoundFileOutput();
    SoundFileOutput (const SoundFileOutput&) = delete;
    SoundFileOutput& operator= (const SoundFileOutput&) = delete;

    /** Writes count frames from one buffer per channel, or throws SoundFileError. */
    void write (const float* const* channelData, int count);

    /** Completes the file (its header, and a FLAC encoder's last frames) and reads it back: its
        header must describe what was written and every frame must be there, or it throws
        SoundFileError. A disk that fills as the file is completed is found here. */
    void finish();

private:
    int descriptor;
    SF_INFO info {};
    SNDFILE* file = nullptr;
    bool floating;
    int bits;
    std::vector<float> interleavedFloat;
    std::vector<int> interleavedInt;
    int64_t written = 0;
};
