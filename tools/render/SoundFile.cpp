#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// A sanitizer reports to standard error, from wherever it finds a fault: while standard error is
// quiet, its reports go to where standard error went. The fuzzer keeps standard error throughout
// (VESK_KEEP_STANDARD_ERROR), for its own reports too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_SANITIZED_READER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESK_SANITIZED_READER 1
#endif
#endif
#ifdef VESK_SANITIZED_READER
#include <sanitizer/common_interface_defs.h>
#endif

/** Standard error sent nowhere while it lives: the MP3 decoder that libsndfile uses prints its
    warnings there itself ("Xing stream size off"), which libsndfile gives no way to quiet; what
    goes wrong reaches the user through libsndfile's errors, as one line. */
struct QuietStandardError
{
#ifdef VESK_KEEP_STANDARD_ERROR
    static constexpr bool quiet = false;
#else
    static constexpr bool quiet = true;
#endif
    int saved = quiet ? ::dup (STDERR_FILENO) : -1;

    QuietStandardError()
    {
        if (const int nowhere = saved >= 0 ? ::open ("/dev/null", O_WRONLY | O_CLOEXEC) : -1; nowhere >= 0)
        {
            ::dup2 (nowhere, STDERR_FILENO);
            ::close (nowhere);
#ifdef VESK_SANITIZED_READER
            __sanitizer_set_report_fd (reinterpret_cast<void*> ((intptr_t) saved));
#endif
        }
    }

    ~QuietStandardError()
    {
        if (saved >= 0)
        {
            ::dup2 (saved, STDERR_FILENO);
#ifdef VESK_SANITIZED_READER
            __sanitizer_set_report_fd (reinterpret_cast<void*> ((intptr_t) STDERR_FILENO));
#endif
            ::close (saved);
        }
    }
};

int majorOf (int format)
{
    return format & SF_FORMAT_TYPEMASK;
}
int subtypeOf (int format)
{
    return format & SF_FORMAT_SUBMASK;
}

bool isWavLike (int major)
{
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

/** The bytes of one sample of a subtype stored as it is (PCM and floating point), else 0. */
int bytesPerSample (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

/** Whether the renderer takes a subtype in a container: the codecs that decode to what the file
    sounds like, without the ADPCM and telephone codecs that WAV and AIFF can also carry. */
bool isRendered (int major, int subtype)
{
    if (isWavLike (major) || major == SF_FORMAT_AIFF)
        return bytesPerSample (subtype) > 0;
    switch (major)
    {
        case SF_FORMAT_FLAC:
            return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
        case SF_FORMAT_OGG:
            return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
        case SF_FORMAT_MPEG:
            return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II
                   || subtype == SF_FORMAT_MPEG_LAYER_III;
        default:
            return false;
    }
}

std::string containerName (int major)
{
    switch (major)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return "Ogg";
        case SF_FORMAT_MPEG:
            return "MPEG";
        default:
        {
            SF_FORMAT_INFO format { major, nullptr, nullptr };
            sf_command (nullptr, SFC_GET_FORMAT_INFO, &format, sizeof (format));
            return format.name != nullptr ? format.name : "unknown";
        }
    }
}

/** What a file is, as a user would say it: "a 24-bit WAV file", "an Opus file". */
std::string describe (int format)
{
    const int major = majorOf (format), subtype = subtypeOf (format);
    switch (subtype)
    {
        case SF_FORMAT_VORBIS:
            return "an Ogg Vorbis file";
        case SF_FORMAT_OPUS:
            return "an Opus file";
        case SF_FORMAT_MPEG_LAYER_I:
            return "an MPEG layer I file";
        case SF_FORMAT_MPEG_LAYER_II:
            return "an MP2 file";
        case SF_FORMAT_MPEG_LAYER_III:
            return "an MP3 file";
        case SF_FORMAT_FLOAT:
            return "a 32-bit float " + containerName (major) + " file";
        case SF_FORMAT_DOUBLE:
            return "a 64-bit float " + containerName (major) + " file";
        default:
            break;
    }
    const auto name = containerName (major);
    const auto article = name == "AIFF" || name == "RF64" ? "an " : "a ";
    if (const int bytes = bytesPerSample (subtype); bytes > 0)
        return article + std::to_string (8 * bytes) + "-bit " + name + " file";
    SF_FORMAT_INFO codec { subtype, nullptr, nullptr };
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &codec, sizeof (codec));
    return article + name + " file of " + (codec.name != nullptr ? codec.name : "unknown") + " samples";
}

/** libsndfile's message for a failed call, without the "System error : " that it puts before the
    system's own ("No space left on device"): the renderer says which file, and that it failed. */
std::string failureIn (const char* message)
{
    std::string text = message != nullptr ? message : "";
    const std::string prefix = "System error : ";
    if (text.compare (0, prefix.size(), prefix) == 0)
        text.erase (0, prefix.size());
    return text;
}

/** A little or big-endian number of up to 8 bytes. */
uint64_t numberAt (const unsigned char* bytes, int size, bool bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= (uint64_t) bytes[bigEndian ? size - 1 - i : i] << (8 * i);
    return value;
}

/** The WAV format tags that the renderer reads, or that libsndfile names when it refuses them:
    PCM, IEEE float, A-law, u-law, and the extensible form that names one of them inside. */
bool isPlainWavFormat (int tag)
{
    return tag == 0x0001 || tag == 0x0003 || tag == 0x0006 || tag == 0x0007 || tag == 0xfffe;
}

/** The first chunk of the header with this identifier, as libsndfile found it. */
SF_CHUNK_ITERATOR* findChunk (SNDFILE* file, const char* id, SF_CHUNK_INFO& chunk)
{
    chunk = {};
    std::strncpy (chunk.id, id, sizeof (chunk.id) - 1);
    chunk.id_size = (unsigned) std::strlen (id);
    auto* iterator = sf_get_chunk_iterator (file, &chunk);
    return iterator != nullptr && sf_get_chunk_size (iterator, &chunk) == SF_ERR_NO_ERROR ? iterator : nullptr;
}

/** The first `size` bytes of a short chunk (a header's description, not its data). */
bool readChunk (SNDFILE* file, const char* id, unsigned char* bytes, unsigned size)
{
    SF_CHUNK_INFO chunk;
    auto* iterator = findChunk (file, id, chunk);
    unsigned char whole[64];
    if (iterator == nullptr || chunk.datalen < size || chunk.datalen > sizeof (whole))
        return false;
    chunk.data = whole;
    if (sf_get_chunk_data (iterator, &chunk) != SF_ERR_NO_ERROR)
        return false;
    std::memcpy (bytes, whole, size);
    return true;
}
} // namespace

//==============================================================================
SoundFileInput::SoundFileInput (int descriptor)
{
    struct stat status = {};
    source.descriptor = descriptor;
    source.size = ::fstat (descriptor, &status) == 0 ? status.st_size : 0;
    open();
}

SoundFileInput::SoundFileInput (const void* data, size_t size)
{
    source.data = static_cast<const unsigned char*> (data);
    source.size = (sf_count_t) size;
    open();
}

sf_count_t SoundFileInput::Source::readAsFileHolds (sf_count_t offset, void* to, sf_count_t count) const
{
    count = std::min (count, size - offset);
    if (count <= 0)
        return 0;
    offset += start;
    if (data != nullptr)
    {
        std::memcpy (to, data + offset, (size_t) count);
        return count;
    }
    sf_count_t done = 0;
    while (done < count)
    {
        const auto n = ::pread (descriptor, static_cast<char*> (to) + done, (size_t) (count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

sf_count_t SoundFileInput::Source::readAt (sf_count_t offset, void* to, sf_count_t count) const
{
    const auto n = readAsFileHolds (offset, to, count);
    auto* bytes = static_cast<unsigned char*> (to);
    for (const auto& r : replaced)
        for (int i = 0; i < r.length; ++i)
            if (r.at + i >= offset && r.at + i < offset + n)
                bytes[r.at + i - offset] = r.bytes[i];
    return n;
}

SoundFileInput::Source::Replaced SoundFileInput::Source::number (sf_count_t at, uint64_t value, int length,
                                                                 bool bigEndian)
{
    Replaced r { at, {}, length };
    for (int i = 0; i < length; ++i)
        r.bytes[bigEndian ? length - 1 - i : i] = (unsigned char) (value >> (8 * i));
    return r;
}

bool SoundFileInput::Source::restrictView()
{
    unsigned char head[12] {};
    if (size < 12 || readAsFileHolds (0, head, 12) != 12)
        return false;
    const auto is = [&head] (int at, const char* marker) { return std::memcmp (head + at, marker, 4) == 0; };

    // RIFF, RF64 and AIFF: chunks of an identifier, a 32-bit size and the data.
    const bool riff = (is (0, "RIFF") || is (0, "RIFX") || is (0, "RF64")) && is (8, "WAVE");
    const bool aiff = is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"));
    if (riff || aiff)
    {
        const bool bigEndian = aiff || is (0, "RIFX");
        static constexpr const char* aiffChunks[] = { "COMM", "SSND", "FVER" };
        static constexpr const char* riffChunks[] = { "fmt ", "data", "fact", "ds64" };
        const auto needed = [aiff] (const unsigned char* id)
        {
            const auto matches = [id] (const char* kept) { return std::memcmp (id, kept, 4) == 0; };
            return aiff ? std::any_of (std::begin (aiffChunks), std::end (aiffChunks), matches)
                        : std::any_of (std::begin (riffChunks), std::end (riffChunks), matches);
        };
        // An RF64 file begins with its ds64 chunk, which gives the data's 64-bit size: of 28
        // bytes, with no table of other chunks' sizes, as writers write it (libsndfile reads any
        // other ds64 chunk to another end than its own, and the chunks after it from there).
        sf_count_t rf64DataSize = -1;
        if (is (0, "RF64"))
        {
            unsigned char ds64[36];
            if (readAsFileHolds (12, ds64, 36) != 36 || std::memcmp (ds64, "ds64", 4) != 0
                || numberAt (ds64 + 4, 4, false) != 28 || numberAt (ds64 + 32, 4, false) != 0)
                return false;
            rf64DataSize = (sf_count_t) std::min<uint64_t> (numberAt (ds64 + 16, 8, false), INT64_MAX / 2);
        }
        for (sf_count_t at = 12; at + 8 <= size;)
        {
            unsigned char chunk[8];
            if (readAsFileHolds (at, chunk, 8) != 8)
                break;
            auto length = (sf_count_t) numberAt (chunk + 4, 4, bigEndian);
            const bool audio = std::memcmp (chunk, aiff ? "SSND" : "data", 4) == 0;
            if (audio && rf64DataSize >= 0)
                length = rf64DataSize; // what libsndfile takes, whatever the chunk says
            if (audio && length == 0 && size - at - 8 > (aiff ? 8 : 0))
            {
                // A recording that was never closed: its writer had not yet put the audio's size
                // in, and the rest of the file is the audio, as libsndfile reads the commonest
                // such file (a RIFF size of 8) on its own. The view says so in every such shape.
                const auto rest = (uint64_t) (size - at - 8);
                if (rf64DataSize >= 0)
                    replaced.push_back (number (28, rest, 8, false));
                else
                    replaced.push_back (number (at + 4, std::min<uint64_t> (rest, 0xfffffffe), 4, bigEndian));
                return true;
            }
            if (audio && length > size - at - 8)
                return true; // cut short: the rest of the file is its audio
            if (length > size - at - 8)
            {
                size = at;
                return true;
            }
            if (! needed (chunk))
                replaced.push_back ({ at, { 'J', 'U', 'N', 'K' }, 4 });
            // libsndfile reads 4 bytes of a fact chunk whatever its length, and a format chunk
            // as its format tag has it: shorter ones would be read past their end.
            if (riff && std::memcmp (chunk, "fact", 4) == 0 && length < 4)
                return false;
            // A WAV file's format tag: PCM, floating point, the telephone codecs (which libsndfile
            // names, and the renderer refuses) or the extensible form of them. libsndfile's
            // readers of other codecs' format chunks read past the chunk.
            if (riff && std::memcmp (chunk, "fmt ", 4) == 0)
            {
                unsigned char tag[2];
                const int format =
                    length >= 16 && readAsFileHolds (at + 8, tag, 2) == 2 ? (int) numberAt (tag, 2, bigEndian) : -1;
                if (format >= 0 && ! isPlainWavFormat (format))
                    refusedCodec = format;
                if (! isPlainWavFormat (format) || (format == 0xfffe && length < 40))
                    return false;
            }
            at += 8 + length + (length & 1);
        }
        return true;
    }

    // FLAC: "fLaC", then metadata blocks of a flag and type byte and a 24-bit size, then frames.
    if (is (0, "fLaC"))
    {
        for (sf_count_t at = 4; at + 4 <= size;)
        {
            unsigned char block[4];
            if (readAsFileHolds (at, block, 4) != 4)
                break;
            const auto length = (sf_count_t) numberAt (block + 1, 3, true);
            if (length > size - at - 4)
            {
                size = at;
                return true;
            }
            constexpr unsigned char streamInfo = 0, padding = 1, last = 0x80;
            if ((block[0] & ~last) != streamInfo)
                replaced.push_back ({ at, { (unsigned char) ((block[0] & last) | padding) }, 1 });
            at += 4 + length;
            if ((block[0] & last) != 0)
                break;
        }
        return true;
    }

    // Ogg pages; an MPEG frame, or an ID3v2 tag (a syncsafe size) and then one.
    if (is (0, "OggS"))
        return true;
    const auto mpegFrame = [] (const unsigned char* b) { return b[0] == 0xff && (b[1] & 0xe0) == 0xe0; };
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3' && head[3] >= 2 && head[3] <= 4)
    {
        const sf_count_t tag =
            10 + ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));
        unsigned char frame[2];
        if (tag + 2 > size || readAsFileHolds (tag, frame, 2) != 2 || ! mpegFrame (frame))
            return false;
        start = tag;
        size -= tag;
        return true;
    }
    return mpegFrame (head);
}

/** The refusal of a file whose codec the renderer does not read ("a WAV file of MS ADPCM samples"). */
SoundFileError notRead (const std::string& what)
{
    return SoundFileError (what + ", which the renderer does not read: convert it to PCM or FLAC first");
}

/** The name of a WAV file's codec that the renderer does not read, by its format tag. */
std::string wavCodecName (int tag)
{
    switch (tag)
    {
        case 0x0002:
            return "MS ADPCM";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0022:
            return "TrueSpeech";
        case 0x0031:
            return "GSM 6.10";
        case 0x0040:
            return "G.721 ADPCM";
        case 0x0050:
            return "MPEG";
        case 0x0055:
            return "MP3";
        default:
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "%04x", tag);
            return std::string ("codec 0x") + hex;
        }
    }
}

void SoundFileInput::open()
{
    if (! source.restrictView())
    {
        if (source.refusedCodec >= 0)
            throw notRead ("a WAV file of " + wavCodecName (source.refusedCodec) + " samples");
        throw SoundFileError ("not a sound file that the renderer reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3)");
    }

    static SF_VIRTUAL_IO io {
        [] (void* user) { return static_cast<Source*> (user)->size; },
        [] (sf_count_t offset, int whence, void* user)
        {
            auto& s = *static_cast<Source*> (user);
            // As a file's: anywhere from its start on, past its end too (where reads find nothing).
            const sf_count_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size : 0;
            if (offset < -base || offset > INT64_MAX - base)
                return (sf_count_t) -1;
            return s.position = base + offset;
        },
        [] (void* to, sf_count_t count, void* user)
        {
            auto& s = *static_cast<Source*> (user);
            const auto n = s.readAt (s.position, to, count);
            s.position += n;
            return n;
        },
        [] (const void*, sf_count_t, void*) { return (sf_count_t) 0; },
        [] (void* user) { return static_cast<Source*> (user)->position; },
    };
    const QuietStandardError quiet;
    file.reset (sf_open_virtual (&io, SFM_READ, &info, &source));
    check();
}

SoundFileInput::~SoundFileInput() = default;

void SoundFileInput::check()
{
    if (file == nullptr)
        throw SoundFileError (std::string ("not a sound file that the renderer reads (WAV, AIFF, FLAC, Ogg Vorbis, "
                                           "Opus or MP3): ")
                              + sf_strerror (nullptr));
    what = describe (info.format);
    if (! isRendered (majorOf (info.format), subtypeOf (info.format)))
        throw notRead (what);
    if (info.channels < 1 || info.channels > 2)
        throw SoundFileError (std::to_string (info.channels) + " channels: only mono and stereo files can be rendered");
    if (info.samplerate < 1)
        throw SoundFileError (what + " with a sample rate of " + std::to_string (info.samplerate) + " Hz");

    // A stream whose length is unknown to libsndfile is given as the largest count.
    found = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    declared = found < 0 ? -1 : framesTheHeaderDeclares();
}

/** libsndfile gives a WAV or AIFF file's length as the data that the file holds, which is less
    than its header declares when the file was cut short; the header's own count is in its chunks.
    Other formats declare the frames that libsndfile gives. */
int64_t SoundFileInput::framesTheHeaderDeclares()
{
    const int major = majorOf (info.format);
    const int64_t frameBytes = (int64_t) info.channels * bytesPerSample (subtypeOf (info.format));
    unsigned char bytes[16];
    if (major == SF_FORMAT_AIFF)
        return readChunk (file.get(), "COMM", bytes, 6) ? (int64_t) numberAt (bytes + 2, 4, true) : found;
    if (major == SF_FORMAT_RF64)
    {
        // ds64: the RIFF size, then the data's size, in 64 bits
        const auto dataSize = readChunk (file.get(), "ds64", bytes, 16) ? numberAt (bytes + 8, 8, false) : 0;
        return dataSize > 0 && dataSize < (uint64_t) INT64_MAX ? (int64_t) (dataSize / (uint64_t) frameBytes) : found;
    }
    if (isWavLike (major))
    {
        // A size of 0 or all ones is a stream that was not closed, whose data is the rest of the file.
        SF_CHUNK_INFO chunk;
        if (findChunk (file.get(), "data", chunk) == nullptr || chunk.datalen == 0 || chunk.datalen == 0xffffffffu)
            return found;
        return (int64_t) chunk.datalen / frameBytes;
    }
    return found;
}

int SoundFileInput::read (float* const* channelData, int count)
{
    interleaved.resize ((size_t) count * (size_t) info.channels);
    const QuietStandardError quiet;
    const auto n = (int) sf_readf_float (file.get(), interleaved.data(), count);
    for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < n; ++i)
            channelData[c][i] = interleaved[(size_t) i * (size_t) info.channels + (size_t) c];
    return std::max (n, 0);
}

//==============================================================================
int SoundFileOutput::formatFor (const std::string& fileName, Samples samples)
{
    const auto name = fileName.substr (fileName.find_last_of ('/') + 1);
    const auto dot = name.find_last_of ('.');
    auto extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr (dot + 1);
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (unsigned char c) { return (char) std::tolower (c); });
    const auto formats = "; use .wav, .aiff or .flac";
    if (extension.empty())
        throw SoundFileError ("cannot tell the format of " + name + " without an extension" + formats);

    int major = 0;
    if (extension == "wav")
        major = SF_FORMAT_WAV;
    else if (extension == "aiff" || extension == "aif" || extension == "aifc")
        major = SF_FORMAT_AIFF;
    else if (extension == "flac")
        major = SF_FORMAT_FLAC;
    else
        throw SoundFileError ("cannot write ." + extension + " files" + formats);

    if (major == SF_FORMAT_FLAC && samples == Samples::float32)
        throw SoundFileError ("a FLAC file cannot hold 32-bit float samples");
    return major
           | (samples == Samples::int16   ? SF_FORMAT_PCM_16
              : samples == Samples::int24 ? SF_FORMAT_PCM_24
                                          : SF_FORMAT_FLOAT);
}

SoundFileOutput::SoundFileOutput (int fd, int format, int channels, double sampleRate, int64_t expectedFrames)
    : descriptor (fd),
      floating (subtypeOf (format) == SF_FORMAT_FLOAT),
      bits (8 * bytesPerSample (subtypeOf (format)))
{
    // A RIFF file's sizes are 32-bit: a WAV file that may pass them is written as RF64, which
    // libsndfile writes as plain WAV after all when it stays below them.
    const int64_t dataBytes = expectedFrames * channels * (bits / 8);
    const bool mayPass4GiB = expectedFrames < 0 || dataBytes > 0xffffffffLL - (1 << 16);
    if (majorOf (format) == SF_FORMAT_WAV && mayPass4GiB)
        format = SF_FORMAT_RF64 | subtypeOf (format);

    // libsndfile reads an AIFF file's rate as at most 800 MHz.
    constexpr double highestAiffRate = 800000000.0;
    if (majorOf (format) == SF_FORMAT_AIFF && sampleRate > highestAiffRate)
        throw SoundFileError ("an AIFF file cannot hold a rate of " + std::to_string ((long long) sampleRate)
                              + " Hz (libsndfile reads at most 800000000 back); use .wav");
    info.samplerate = (int) sampleRate;
    info.channels = channels;
    info.format = format;
    file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        throw SoundFileError (failureIn (sf_strerror (nullptr)));
    if (majorOf (format) == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Its time stamp would make two renders of the same file differ.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SoundFileOutput::~SoundFileOutput()
{
    if (file != nullptr)
        sf_close (file);
}

void SoundFileOutput::write (const float* const* channelData, int count)
{
    const auto channels = (size_t) info.channels;
    sf_count_t n = 0;
    if (floating)
    {
        interleavedFloat.resize ((size_t) count * channels);
        for (size_t c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                interleavedFloat[(size_t) i * channels + c] = channelData[c][i];
        n = sf_writef_float (file, interleavedFloat.data(), count);
    }
    else
    {
        // Rounded to the nearest step of the sample width and limited to its range (full scale
        // is 2^(bits - 1), as libsndfile reads it), then given to libsndfile as the top bits of
        // a 32-bit integer, which it stores unchanged.
        const float steps = (float) (1 << (bits - 1)), top = steps - 1.0f;
        const int shift = 1 << (32 - bits);
        interleavedInt.resize ((size_t) count * channels);
        for (size_t c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
            {
                const float scaled = channelData[c][i] * steps;
                const float limited = scaled != scaled ? 0.0f : std::clamp (scaled, -steps, top);
                interleavedInt[(size_t) i * channels + c] = (int) std::lrint (limited) * shift;
            }
        n = sf_writef_int (file, interleavedInt.data(), count);
    }
    if (n != count)
        throw SoundFileError (failureIn (sf_strerror (file)));
    written += count;
}

void SoundFileOutput::finish()
{
    // libsndfile writes a FLAC file's header with its first samples: a file of none needs it now.
    if (majorOf (info.format) == SF_FORMAT_FLAC && written == 0)
        sf_command (file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    const int closed = sf_close (file);
    file = nullptr;
    if (closed != SF_ERR_NO_ERROR)
        throw SoundFileError (failureIn (sf_error_number (closed)));

    // libsndfile reports no failure of the last writes it makes as it closes: read back what
    // is in the file.
    const auto incomplete = [] { return SoundFileError ("the file written is incomplete (is the disk full?)"); };
    if (::lseek (descriptor, 0, SEEK_SET) != 0)
        throw incomplete();
    try
    {
        SoundFileInput back (descriptor);
        // A FLAC file's header is written first, and a total of 0 frames in it reads as "not
        // told": its frames must decode, as many as were written.
        const bool flac = majorOf (info.format) == SF_FORMAT_FLAC;
        const bool lengthTold = back.declaredFrames() == written && back.framesFound() == written;
        if (back.channels() != info.channels || back.sampleRate() != info.samplerate
            || ! (lengthTold || (flac && written == 0 && back.declaredFrames() < 0)))
            throw incomplete();
        if (flac)
        {
            std::vector<float> left (4096), right (4096);
            float* const channelData[] = { left.data(), right.data() };
            int64_t decoded = 0;
            for (int n; (n = back.read (channelData, 4096)) > 0;)
                decoded += n;
            if (decoded != written)
                throw incomplete();
        }
    }
    catch (const SoundFileError&)
    {
        throw incomplete();
    }
}
