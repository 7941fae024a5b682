/*
 * Builds audio inputs for corvel-render tests. Bytes appends four-character ids and fixed-width
 * integers in either byte order. wav, aifc and tone use it to lay out a file's header fields
 * exactly as a test gives them, even when the fields disagree, while writeAudio makes ordinary
 * files through JUCE's writers. Scratch is a gtest fixture: SetUp turns a unique temporary name
 * into a folder and TearDown deletes it and everything inside. Its helpers create files there,
 * snapshot its entries, count leftover temporaries and render a twin file to compare against.
 */
#pragma once

// A scratch folder of its own for each case, and audio files built byte by
// byte: the headers and sample widths no tool writes on request.

#include "render/Cli.h"
#include "render/ReadBack.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace clitest
{
    /** Little- or big-endian bytes, appended. */
    struct Bytes
    {
        // Holds every byte appended so far; each helper returns *this so calls can be chained.
        juce::MemoryBlock block;

        // Always copies exactly four bytes, so s must be a four-character chunk id such as "fmt "
        // or "data".
        Bytes& text (const char* s) { return raw (s, 4); }
        Bytes& raw (const void* p, size_t n)
        {
            block.append (p, n);
            return *this;
        }
        // Appends the low n bytes of v, lowest first: le (0x1234, 2) appends 0x34 then 0x12.
        Bytes& le (std::uint64_t v, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto b = (unsigned char) (v >> (8 * i));
                block.append (&b, 1);
            }
            return *this;
        }
        // Appends the same n bytes highest first: be (0x1234, 2) appends 0x12 then 0x34.
        Bytes& be (std::uint64_t v, int n)
        {
            for (int i = n - 1; i >= 0; --i)
            {
                const auto b = (unsigned char) (v >> (8 * i));
                block.append (&b, 1);
            }
            return *this;
        }
        Bytes& zeros (size_t n)
        {
            std::vector<char> z (n, 0);
            return raw (z.data(), n);
        }
    };

    /** A WAV file's bytes: a format chunk and a data chunk, in either order. */
    inline juce::MemoryBlock wav (int tag, int channels, int bits, int blockAlign, const juce::MemoryBlock& audio, std::uint32_t dataSize,
                                  bool formatAfterData = false, bool withData = true)
    {
        // Every field is written as passed, not derived from the others: the byte rate is 48000
        // times blockAlign, and blockAlign is not checked against channels and bits. This is what
        // lets a test build inconsistent headers.
        Bytes format;
        format.text ("fmt ").le (16, 4).le ((std::uint64_t) tag, 2).le ((std::uint64_t) channels, 2).le (48000, 4);
        format.le (48000 * (std::uint64_t) blockAlign, 4).le ((std::uint64_t) blockAlign, 2).le ((std::uint64_t) bits, 2);
        Bytes data;
        // The declared dataSize is independent of audio's real length, so a header can claim more
        // or fewer bytes than follow.
        data.text ("data").le (dataSize, 4).raw (audio.getData(), audio.getSize());

        Bytes file;
        // The RIFF size counts "WAVE" plus the chunks present. For example, a 24-byte format chunk
        // plus a data chunk of 8 + 100 bytes gives 4 + 24 + 108 = 136. When withData is false, the
        // data chunk is left out of both the size and the body.
        file.text ("RIFF").le (4 + format.block.getSize() + (withData ? data.block.getSize() : 0), 4).text ("WAVE");
        if (! formatAfterData)
            file.raw (format.block.getData(), format.block.getSize());
        if (withData)
            file.raw (data.block.getData(), data.block.getSize());
        if (formatAfterData)
            file.raw (format.block.getData(), format.block.getSize());
        return file.block;
    }

    /** An AIFF-C file with a compression type and sample size. */
    inline juce::MemoryBlock aifc (const char* compression, int bits, const juce::MemoryBlock& audio, int frames)
    {
        Bytes comm;
        // The chunk size of 24 is 2 (channels, fixed at 1) + 4 (frames) + 2 (bits) + 10 (rate) + 4
        // (compression id) + 2 (the two zero bytes that follow it).
        comm.text ("COMM").be (24, 4).be (1, 2).be ((std::uint64_t) frames, 4).be ((std::uint64_t) bits, 2);
        // 48000 as an 80-bit extended float.
        comm.be (0x400e, 2).be (0xbb80000000000000ull, 8).text (compression).be (0, 2);
        Bytes sound;
        // The SSND size is 8 for its offset and block-size fields, both written as zero, plus the
        // audio bytes.
        sound.text ("SSND").be (8 + audio.getSize(), 4).be (0, 4).be (0, 4).raw (audio.getData(), audio.getSize());
        Bytes file;
        file.text ("FORM").be (4 + comm.block.getSize() + sound.block.getSize(), 4).text ("AIFC");
        file.raw (comm.block.getData(), comm.block.getSize()).raw (sound.block.getData(), sound.block.getSize());
        return file.block;
    }

    /** A tone as samples of some width, little- or big-endian. */
    inline juce::MemoryBlock tone (int frames, int containerBytes, bool floating, bool bigEndian)
    {
        Bytes b;
        for (int i = 0; i < frames; ++i)
        {
            // A 0.25-amplitude sine advancing 0.05 radians per frame, so every width carries the
            // same tone.
            const double x = 0.25 * std::sin (0.05 * i);
            std::uint64_t word;
            // An 8-byte float container copies the double's bits verbatim. Any other float width
            // takes the float's 32 bits, so it is meant to be used with containerBytes 4.
            if (floating && containerBytes == 8)
                std::memcpy (&word, &x, 8);
            else if (floating)
            {
                const float f = (float) x;
                std::uint32_t w;
                std::memcpy (&w, &f, 4);
                word = w;
            }
            else
                word = (std::uint64_t) (std::int64_t) std::lround (x * std::pow (2.0, 8 * containerBytes - 1))
                       & ((1ull << (8 * containerBytes)) - 1);
            // Each sample is written in the requested byte order, one container at a time.
            bigEndian ? b.be (word, containerBytes) : b.le (word, containerBytes);
        }
        return b.block;
    }

    /** Audio written by JUCE into a file of the format its name says: FLAC,
        AIFF, else WAV.
    */
    inline juce::File writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double fs, int bits)
    {
        std::unique_ptr<juce::AudioFormat> format;
        // The format follows the extension alone: only "flac" and "aif" are matched, so a name
        // ending in ".aiff" still gets WAV bytes.
        if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else if (file.hasFileExtension ("aif"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        // No metadata is passed and the quality index is 0. The writer takes the FileOutputStream
        // it is given.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::FileOutputStream (file), fs, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        // The writer completes the file's header when the unique_ptr destroys it as this function
        // returns, so the file should be read only after the call.
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    struct Scratch : ::testing::Test
    {
        // createTempFile gives a fresh, unused name; it only becomes a folder in SetUp.
        juce::File folder{ juce::File::createTempFile ("render-safety") };

        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File at (const juce::String& name) const { return folder.getChildFile (name); }

        /** A real audio file, written by JUCE. */
        juce::File audio (const juce::String& name, int frames = 4800, int bits = 24, double fs = 48000.0)
        {
            juce::AudioBuffer<float> b (2, frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    b.setSample (ch, i, 0.2f * (float) std::sin (0.03 * i));
            return writeAudio (at (name), b, fs, bits);
        }

        juce::File bytes (const juce::String& name, const juce::MemoryBlock& content) const
        {
            // Any existing file of that name is replaced.
            at (name).replaceWithData (content.getData(), content.getSize());
            return at (name);
        }

        /** Every entry in the folder: its kind and, for files, its bytes. */
        std::map<juce::String, juce::String> snapshot() const
        {
            // Keys are entry names. Values hold the file-type bits from lstat, plus base64 content
            // for regular files. Symbolic links are recorded as links, not followed, so comparing
            // two snapshots shows any entry added, removed, retyped or changed. Hidden entries are
            // left out.
            std::map<juce::String, juce::String> s;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*",
                                                        juce::File::FollowSymlinks::no))
            {
                struct stat st;
                ::lstat (f.getFullPathName().toRawUTF8(), &st);
                juce::String entry = juce::String ((int) (st.st_mode & S_IFMT));
                if (S_ISREG (st.st_mode))
                {
                    juce::MemoryBlock content;
                    f.loadFileAsData (content);
                    entry << " " << content.toBase64Encoding();
                }
                s[f.getFileName()] = entry;
            }
            return s;
        }

        // Counts only files directly in the folder whose names start with ".crv-". Hidden files
        // are included here because ignoreHiddenFiles is not passed.
        int temporaries() const { return folder.findChildFiles (juce::File::findFiles, false, ".crv-*").size(); }

        /** Whether a render came out as the same audio as a twin file's render. */
        bool rendersAlike (const juce::AudioBuffer<float>& rendered, const juce::MemoryBlock& twin)
        {
            // The twin is written as twin-in.wav in the scratch folder. --overwrite keeps an
            // earlier twin-out.wav from stopping the render.
            const auto in = bytes ("twin-in.wav", twin), out = at ("twin-out.wav");
            if (clitest::run ({ in.getFullPathName(), out.getFullPathName(), "--overwrite" }, folder).exitCode != 0)
                return false;
            // Read back before deleting, so the comparison does not depend on the files still
            // existing.
            const auto expected = read (out);
            in.deleteFile();
            out.deleteFile();
            // Channel count, length and every sample must match exactly, with no tolerance.
            if (expected.getNumChannels() != rendered.getNumChannels() || expected.getNumSamples() != rendered.getNumSamples())
                return false;
            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    if (expected.getSample (ch, i) != rendered.getSample (ch, i))
                        return false;
            // Also requires the twin's render to peak above 0.1, so two silent or empty renders
            // never count as alike.
            return expected.getMagnitude (0, 0, expected.getNumSamples()) > 0.1f;
        }

        static juce::AudioBuffer<float> read (const juce::File& file, juce::String* formatName = nullptr, int* bits = nullptr)
        {
            return clitest::readBack (file, formatName, bits);
        }
    };
} // namespace clitest
