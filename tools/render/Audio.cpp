/*
 * Opens an input file for rendering and answers what can be written. openInput checks that the
 * path is a readable file, looks at its first 12 bytes, and for WAV or RF64 and AIFF or AIFF-C
 * reads the chunk headers itself into a Layout; anything else is handed to the FLAC reader. It
 * then picks a reader: JUCE's own when the layout is one JUCE takes, otherwise PlainReader, which
 * decodes the raw frames itself; both sit behind InputFile::Reader, so InputFile::read is the same
 * for all. The frame count is the lesser of what the header claims and what the file holds, and
 * each rejection goes to fail with a message naming the file.
 */
#include "Audio.h"

#include "Files.h"
#include "Options.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace render
{
    // Reads numFrames frames starting at frame startInFile into buffer from startInBuffer,
    // returning false when they cannot be read.
    struct InputFile::Reader
    {
        virtual ~Reader() = default;
        virtual bool read (juce::AudioBuffer<float>& buffer, int startInBuffer, juce::int64 startInFile, int numFrames) = 0;
    };

    bool InputFile::read (juce::AudioBuffer<float>& buffer, int startInBuffer, juce::int64 startInFile, int numFrames)
    {
        // Forwards to whichever reader openInput chose.
        return reader->read (buffer, startInBuffer, startInFile, numFrames);
    }

    namespace
    {
        juce::String nameOf (const juce::File& file) { return file.getFullPathName(); }

        //======================================================================
        /** JUCE's own readers, for everything they read correctly. */
        struct JuceReader : InputFile::Reader
        {
            explicit JuceReader (std::unique_ptr<juce::AudioFormatReader> r)
                : reader (std::move (r))
            {
            }

            bool read (juce::AudioBuffer<float>& buffer, int startInBuffer, juce::int64 startInFile, int numFrames) override
            {
                // The left channel is always taken and the right only when the buffer has more
                // than one channel.
                return reader->read (&buffer, startInBuffer, numFrames, startInFile, true, buffer.getNumChannels() > 1);
            }

            std::unique_ptr<juce::AudioFormatReader> reader;
        };

        /** Integer samples in wider containers (12 bits in 16, say) and
            64-bit floats, which JUCE's readers do not take.
        */
        struct PlainReader : InputFile::Reader
        {
            bool read (juce::AudioBuffer<float>& buffer, int startInBuffer, juce::int64 startInFile, int numFrames) override
            {
                // One frame holds every channel's container, so a 16-bit stereo file has 4-byte
                // frames and frame n starts 4n bytes into the data.
                const int frameBytes = container * channels;
                juce::HeapBlock<unsigned char> bytes ((size_t) frameBytes * (size_t) numFrames);
                // A seek failure or a short read gives false rather than partly filled samples.
                if (! stream.setPosition (dataStart + startInFile * frameBytes)
                    || stream.read (bytes, frameBytes * numFrames) != frameBytes * numFrames)
                    return false;

                for (int i = 0; i < numFrames; ++i)
                {
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        const auto* b = bytes + (size_t) (i * frameBytes + ch * container);
                        float x;
                        if (floating)
                        {
                            // The eight bytes are put together least significant first, reversed
                            // for big-endian files, then taken as a double and narrowed to float.
                            std::uint64_t word = 0;
                            for (int k = 0; k < 8; ++k)
                                word |= (std::uint64_t) b[bigEndian ? 7 - k : k] << (8 * k);
                            double d;
                            std::memcpy (&d, &word, sizeof (d));
                            x = (float) d;
                        }
                        else
                        {
                            // Left-justified in its container: read the whole container.
                            std::uint32_t word = 0;
                            for (int k = 0; k < container; ++k)
                                word |= (std::uint32_t) b[bigEndian ? container - 1 - k : k] << (8 * k);
                            // The shift puts the container's top byte at bit 31, so each sample
                            // becomes a signed fraction of 2^31; 12 bits in 2 bytes stored as
                            // 0x7FF0 become 0x7FF00000, about 0.9995.
                            const int shift = 32 - 8 * container;
                            // Only 1-byte containers are offset binary; flipping bit 7 makes 0x80
                            // silence and 0xFF 0x7F, which comes out as 0.9921875.
                            if (offsetBinary)
                                word ^= 0x80u;
                            const auto value = (std::int32_t) (word << shift);
                            x = (float) ((double) value / 2147483648.0);
                        }
                        // A channel past the buffer's last is written into the last channel, so in
                        // a mono buffer each later channel overwrites it.
                        buffer.setSample (std::min (ch, buffer.getNumChannels() - 1), startInBuffer + i, x);
                    }
                }
                return true;
            }

            explicit PlainReader (const juce::File& file)
                : stream (file)
            {
            }

            juce::FileInputStream stream;
            // openInput sets these from the Layout after construction; dataStart is the byte where
            // frame 0 begins.
            juce::int64 dataStart = 0;
            int channels = 0, container = 0;
            bool floating = false, bigEndian = false, offsetBinary = false;
        };

        //======================================================================
        struct Bytes
        {
            explicit Bytes (const juce::File& file)
                : stream (file)
            {
            }

            // True only when the seek succeeds and exactly n bytes arrive.
            bool at (juce::int64 position, void* into, int n) { return stream.setPosition (position) && stream.read (into, n) == n; }

            static std::uint32_t le32 (const unsigned char* b)
            {
                return (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24;
            }
            static std::uint16_t le16 (const unsigned char* b) { return (std::uint16_t) (b[0] | b[1] << 8); }
            static std::uint32_t be32 (const unsigned char* b)
            {
                return (std::uint32_t) b[3] | (std::uint32_t) b[2] << 8 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[0] << 24;
            }
            static std::uint16_t be16 (const unsigned char* b) { return (std::uint16_t) (b[1] | b[0] << 8); }
            static std::uint64_t le64 (const unsigned char* b) { return (std::uint64_t) le32 (b) | (std::uint64_t) le32 (b + 4) << 32; }

            juce::FileInputStream stream;
        };

        /** What the header says, before the audio is trusted. */
        struct Layout
        {
            int channels = 0, bits = 0, container = 0; // container: bytes per sample as stored
            int fieldBits = 0;                         // the header's own bits field
            bool offsetBinary = false;                 // WAV's 8-bit samples
            bool floating = false, bigEndian = false;
            double sampleRate = 0.0;
            juce::int64 dataStart = 0, dataBytes = 0; // as the header gives them
            juce::int64 claimedFrames = -1;           // AIFF says so itself
        };

        // Names WAVE format tags for error messages; any tag not listed is shown in hexadecimal.
        juce::String wavEncodingName (int tag)
        {
            switch (tag)
            {
                case 0x0002:
                    return "Microsoft ADPCM";
                case 0x0006:
                    return "A-law";
                case 0x0007:
                    return "mu-law";
                case 0x0011:
                    return "IMA ADPCM";
                case 0x0031:
                    return "GSM 6.10";
                case 0x0050:
                case 0x0055:
                    return "MPEG";
                default:
                    return "format " + juce::String::toHexString (tag);
            }
        }

        // Walks the RIFF or RF64 chunks from byte 12, each an 8-byte name and little-endian size
        // followed by its body, and collects the format and the data's position and size.
        Layout readWav (const juce::File& file, Bytes& in)
        {
            const auto name = nameOf (file);
            const auto size = file.getSize();
            unsigned char header[12];
            in.at (0, header, 12);
            const bool rf64 = std::memcmp (header, "RF64", 4) == 0;

            Layout layout;
            bool haveFormat = false, haveData = false;
            int tag = 0, blockAlign = 0;
            std::uint64_t rf64DataBytes = 0;

            for (juce::int64 offset = 12; offset + 8 <= size;)
            {
                unsigned char chunk[8];
                in.at (offset, chunk, 8);
                const auto bytes = (juce::int64) Bytes::le32 (chunk + 4);

                // In RF64 the ds64 chunk holds the 64-bit data size at bytes 8 to 15 of its body.
                if (std::memcmp (chunk, "ds64", 4) == 0 && rf64)
                {
                    unsigned char ds64[16];
                    if (in.at (offset + 8, ds64, 16))
                        rf64DataBytes = Bytes::le64 (ds64 + 8);
                }
                else if (std::memcmp (chunk, "fmt ", 4) == 0)
                {
                    // The format must come before the data; a data chunk without one carries on
                    // the walk, and a format after it is rejected here.
                    if (haveData)
                        fail (name + " holds no audio that can be read: its format comes after its audio data");

                    // At most 40 bytes are read and the rest stay zero, so a short format chunk
                    // gives zero fields instead of stale bytes.
                    unsigned char f[40] = {};
                    in.at (offset + 8, f, (int) std::min<juce::int64> (bytes, 40));
                    tag = Bytes::le16 (f);
                    layout.channels = Bytes::le16 (f + 2);
                    layout.sampleRate = (double) Bytes::le32 (f + 4);
                    blockAlign = Bytes::le16 (f + 12);
                    layout.bits = layout.fieldBits = Bytes::le16 (f + 14);
                    // WAVE_FORMAT_EXTENSIBLE keeps the valid bits at byte 18 and the real tag at
                    // the start of the sub-format GUID at byte 24; a zero valid-bits field keeps
                    // the bits field.
                    if (tag == 0xfffe && bytes >= 40)
                    {
                        if (Bytes::le16 (f + 18) != 0)
                            layout.bits = Bytes::le16 (f + 18); // the valid bits in each container
                        tag = Bytes::le16 (f + 24);             // the sub-format GUID starts with the tag
                    }
                    haveFormat = true;
                }
                else if (std::memcmp (chunk, "data", 4) == 0)
                {
                    haveData = true;
                    layout.dataStart = offset + 8;
                    // RF64 writes 0xffffffff as the data size and keeps the real size in ds64.
                    layout.dataBytes = rf64 && bytes == 0xffffffff ? (juce::int64) rf64DataBytes : bytes;
                    // Once both are known the walk stops; a data chunk before its format keeps it
                    // going.
                    if (haveFormat)
                        break;
                }

                // Chunks are padded to even length, so a 17-byte chunk moves the offset on by 8 +
                // 17 + 1 = 26.
                offset += 8 + bytes + (bytes & 1);
            }

            if (! haveData)
                fail (name + " holds no audio: it has no data chunk");
            if (! haveFormat)
                fail (name + " holds no audio that can be read: it has no format chunk");

            // Tag 3 is IEEE float and tag 1 integer PCM; anything else is refused by name.
            if (tag == 3)
                layout.floating = true;
            else if (tag != 1)
                fail ("cannot read " + name + ": it is a WAV file with " + wavEncodingName (tag)
                      + " audio, which corvel-render does not decode");

            if (layout.channels < 1 || blockAlign < layout.channels || blockAlign % layout.channels != 0)
                fail (name + " holds no audio that can be read: its format chunk is damaged");
            // Samples are stored in blockAlign / channels bytes each, so 24-bit stereo with a
            // blockAlign of 6 gives 3-byte containers.
            layout.container = blockAlign / layout.channels;
            // WAV stores 8-bit samples as unsigned, which the 1-byte container marks.
            layout.offsetBinary = layout.container == 1;
            if (layout.floating && layout.bits != 32 && layout.bits != 64)
                fail ("cannot read " + name + ": " + juce::String (layout.bits) + "-bit floating-point WAV");
            // Integer samples must fit their container, and containers stop at 4 bytes because
            // PlainReader gathers them into a 32-bit word.
            if (! layout.floating && (layout.bits < 1 || layout.bits > 8 * layout.container || layout.container > 4))
                fail ("cannot read " + name + ": " + juce::String (layout.bits) + "-bit samples in " + juce::String (layout.container)
                      + "-byte containers");
            return layout;
        }

        // Sign bit, 15-bit exponent biased by 16383 and a 64-bit mantissa with an explicit integer
        // bit, so the value is mantissa × 2^(exponent − 63); 44100 Hz is stored as 40 0E AC 44
        // then zeros, giving 0xAC44 × 2^48 × 2^(15 − 63) = 44100.
        double extendedToDouble (const unsigned char* b)
        {
            // The 80-bit float of AIFF's COMM chunk.
            const int exponent = ((b[0] & 0x7f) << 8 | b[1]) - 16383;
            std::uint64_t mantissa = 0;
            for (int i = 0; i < 8; ++i)
                mantissa = mantissa << 8 | b[2 + i];
            const double value = std::ldexp ((double) mantissa, exponent - 63);
            return (b[0] & 0x80) != 0 ? -value : value;
        }

        // Walks the big-endian chunks of an AIFF or AIFF-C file through to the end, so a later
        // COMM or SSND overrides an earlier one.
        Layout readAiff (const juce::File& file, Bytes& in)
        {
            const auto name = nameOf (file);
            const auto size = file.getSize();
            unsigned char header[12];
            in.at (0, header, 12);
            const bool aifc = std::memcmp (header + 8, "AIFC", 4) == 0;

            Layout layout;
            layout.bigEndian = true;
            bool haveCommon = false, haveSound = false;
            juce::String compression = "NONE";

            for (juce::int64 offset = 12; offset + 8 <= size;)
            {
                unsigned char chunk[8];
                in.at (offset, chunk, 8);
                const auto bytes = (juce::int64) Bytes::be32 (chunk + 4);

                if (std::memcmp (chunk, "COMM", 4) == 0)
                {
                    unsigned char c[22] = {};
                    // COMM holds channels, frame count, sample size and the 80-bit rate; AIFF-C
                    // adds the 4-character compression type at byte 18.
                    in.at (offset + 8, c, (int) std::min<juce::int64> (bytes, 22));
                    layout.channels = Bytes::be16 (c);
                    layout.claimedFrames = Bytes::be32 (c + 2);
                    layout.bits = layout.fieldBits = Bytes::be16 (c + 6);
                    layout.sampleRate = extendedToDouble (c + 8);
                    if (aifc && bytes >= 22)
                        compression = juce::String::fromUTF8 ((const char*) c + 18, 4);
                    haveCommon = true;
                }
                else if (std::memcmp (chunk, "SSND", 4) == 0)
                {
                    unsigned char s[4] = {};
                    in.at (offset + 8, s, 4);
                    // SSND begins with an offset and a block size, so the audio starts 16 bytes
                    // past the chunk start plus that offset, and its length is the chunk size less
                    // those 8 bytes and the offset.
                    layout.dataStart = offset + 16 + Bytes::be32 (s);
                    layout.dataBytes = bytes - 8 - (juce::int64) Bytes::be32 (s);
                    haveSound = true;
                }

                offset += 8 + bytes + (bytes & 1);
            }

            if (! haveSound)
                fail (name + " holds no audio: it has no sound data chunk");
            if (! haveCommon)
                fail (name + " holds no audio that can be read: it has no common chunk");

            // sowt is little-endian integer PCM, fl32 and fl64 are floats, NONE and twos are
            // big-endian integer PCM; every other type is refused, by its common name when listed
            // here.
            if (compression == "sowt")
                layout.bigEndian = false;
            else if (compression == "fl32" || compression == "FL32" || compression == "fl64" || compression == "FL64")
                layout.floating = true;
            else if (compression != "NONE" && compression != "twos")
            {
                const juce::String names[][2] = { { "ulaw", "mu-law" },    { "ULAW", "mu-law" }, { "alaw", "A-law" }, { "ALAW", "A-law" },
                                                  { "ima4", "IMA ADPCM" }, { "MAC3", "MACE" },   { "MAC6", "MACE" } };
                auto encoding = "'" + compression + "'";
                for (const auto& n : names)
                    if (n[0] == compression)
                        encoding = n[1];
                fail ("cannot read " + name + ": it is an AIFF-C file with " + encoding
                      + " compression, which corvel-render does not decode");
            }

            if (layout.floating)
                layout.bits = layout.fieldBits = compression.endsWith ("64") ? 64 : 32;
            if (layout.channels < 1 || layout.bits < 1 || layout.bits > 64)
                fail (name + " holds no audio that can be read: its common chunk is damaged");
            // Integer samples take whole bytes, rounded up: 12 bits use 2 and 24 use 3.
            layout.container = (layout.bits + 7) / 8;
            return layout;
        }

        //======================================================================
        /** How many samples a FLAC file really decodes to. */
        juce::int64 decodableFlacFrames (const juce::File& file)
        {
            struct Count
            {
                juce::int64 frames = 0;
            } count;

            auto* decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                return 0;

            auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                             void* data) -> FLAC__StreamDecoderWriteStatus
            {
                static_cast<Count*> (data)->frames += frame->header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            };
            auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

            if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
                == FLAC__STREAM_DECODER_INIT_STATUS_OK)
                FLAC__stream_decoder_process_until_end_of_stream (decoder);

            FLAC__stream_decoder_delete (decoder);
            return count.frames;
        }

        void checkReadable (const juce::File& file)
        {
            const auto name = nameOf (file);
            // whatIsAt describes what the path names, and an empty answer means nothing is there.
            const auto kind = whatIsAt (name.toStdString());
            if (kind.isEmpty())
                fail ("cannot find " + name);
            if (kind == "a folder")
                fail (name + " is a folder; render the files in a folder with -o FOLDER");
            if (kind != "a file")
                fail (name + " is " + kind + ", not an audio file");

            // Opening and closing the file at once turns a read failure into the system's own
            // reason for the message.
            const int fd = ::open (name.toRawUTF8(), O_RDONLY);
            if (fd < 0)
                fail ("cannot read " + name + ": " + juce::String (std::strerror (errno)).toLowerCase());
            ::close (fd);
        }
    } // namespace

    //==========================================================================
    InputFile openInput (const juce::File& file)
    {
        checkReadable (file);
        const auto name = nameOf (file);

        Bytes in (file);
        // Zeroed first, so a file shorter than 12 bytes matches no signature.
        unsigned char magic[12] = {};
        in.at (0, magic, 12);
        // RIFF or RF64 with WAVE at byte 8 is WAV; FORM with AIFF or AIFC at byte 8 is AIFF.
        const bool wav =
            (std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0) && std::memcmp (magic + 8, "WAVE", 4) == 0;
        const bool aiff =
            std::memcmp (magic, "FORM", 4) == 0 && (std::memcmp (magic + 8, "AIFF", 4) == 0 || std::memcmp (magic + 8, "AIFC", 4) == 0);

        InputFile input;
        input.file = file;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        if (! wav && ! aiff)
        {
            // FLAC, perhaps after a tag; its own decoder says what is there.
            std::unique_ptr<juce::AudioFormatReader> reader (
                juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
            // A reader that reports no positive sample rate is taken as not FLAC.
            if (reader == nullptr || reader->sampleRate <= 0.0)
                fail ("cannot read " + name + ": not a WAV, AIFF or FLAC file");

            input.format = "flac";
            input.channels = (int) reader->numChannels;
            input.sampleRate = reader->sampleRate;
            input.bits = (int) reader->bitsPerSample;
            input.claimed = reader->lengthInSamples;
            // The length is whatever is smaller, the header's claim or what really decodes.
            input.frames = std::min (input.claimed, decodableFlacFrames (file));
            input.reader = std::make_shared<JuceReader> (std::move (reader));
        }
        else
        {
            const auto layout = wav ? readWav (file, in) : readAiff (file, in);
            const int frameBytes = layout.container * layout.channels;
            // Bytes actually present after dataStart, capped at the header's size and never below
            // zero: data at byte 44 claiming 400000 bytes in a 200044-byte file gives 200000, or
            // 50000 frames of 16-bit stereo.
            const auto present = std::max<juce::int64> (0, std::min (layout.dataBytes, file.getSize() - layout.dataStart));

            input.format = wav ? "wav" : "aiff";
            input.channels = layout.channels;
            input.sampleRate = layout.sampleRate;
            input.bits = layout.bits;
            input.floating = layout.floating;
            // AIFF states its frame count; for WAV it is the data size divided by the frame size.
            input.claimed = layout.claimedFrames >= 0 ? layout.claimedFrames : layout.dataBytes / frameBytes;
            input.frames = std::min (input.claimed, present / frameBytes);

            // JUCE takes samples whose bits field fills their container, and
            // floats of 32 bits.
            const bool juceReads = layout.floating ? layout.fieldBits == 32 : layout.fieldBits == 8 * layout.container;
            std::unique_ptr<juce::AudioFormatReader> reader;
            // A format JUCE should read can still give no reader, and then PlainReader decodes it
            // instead.
            if (juceReads)
                reader.reset (formats.createReaderFor (file));

            if (reader != nullptr)
            {
                // The bit depth reported is the one JUCE's reader gives.
                input.bits = (int) reader->bitsPerSample;
                input.reader = std::make_shared<JuceReader> (std::move (reader));
            }
            else
            {
                // PlainReader copies its decoding parameters from the layout.
                auto plain = std::make_shared<PlainReader> (file);
                plain->dataStart = layout.dataStart;
                plain->channels = layout.channels;
                plain->container = layout.container;
                plain->floating = layout.floating;
                plain->bigEndian = layout.bigEndian;
                plain->offsetBinary = layout.offsetBinary;
                input.reader = plain;
            }
        }

        // These checks run on every format, after the reader is chosen.
        if (input.channels > 2)
            fail (name + " has " + juce::String (input.channels) + " channels; Corvel takes mono or stereo");
        if (input.channels < 1)
            fail (name + " holds no audio: it has no channels");
        // Written as a negation so that a rate that is not a number fails too.
        if (! (input.sampleRate >= 1000.0 && input.sampleRate <= 768000.0))
            fail (name + " has a sample rate of " + juce::String (input.sampleRate) + " Hz, which Corvel cannot run at");
        if (input.frames <= 0)
            fail (name + " holds no audio");
        return input;
    }

    // Maps a file's extension, in any case, to a format key; an unknown extension gives an empty
    // string.
    juce::String formatForExtension (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();
        if (extension == ".wav")
            return "wav";
        if (extension == ".aif" || extension == ".aiff" || extension == ".aifc")
            return "aiff";
        if (extension == ".flac")
            return "flac";
        return {};
    }

    // Null for any key other than the three formatForExtension can return.
    std::unique_ptr<juce::AudioFormat> makeFormat (const juce::String& key)
    {
        if (key == "wav")
            return std::make_unique<juce::WavAudioFormat>();
        if (key == "aiff")
            return std::make_unique<juce::AiffAudioFormat>();
        if (key == "flac")
            return std::make_unique<juce::FlacAudioFormat>();
        return nullptr;
    }

    // The smallest depth the format offers that holds bits, or else its largest: with 8, 16 and 24
    // on offer, 20 gives 24 and 32 gives 24. format must be a key makeFormat knows.
    int writableBits (const juce::String& format, int bits)
    {
        auto depths = makeFormat (format)->getPossibleBitDepths();
        depths.sort();
        for (int d : depths)
            if (d >= bits)
                return d;
        return depths.getLast();
    }
} // namespace render
