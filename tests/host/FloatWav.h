/*
 * Writes and reads 32-bit IEEE float WAV files as a vector of channels. writeFloatWav builds the
 * whole file in memory: a RIFF header, a 16-byte fmt chunk, then interleaved samples. readFloatWav
 * walks the RIFF chunks, keeping the fmt fields until it reaches a data chunk, which it splits
 * back into channels; any failure yields an empty result.
 */
#pragma once

// 32-bit float WAV, the one format the host tests and the programs they
// compare with (corvel-render, Ardour's export) all read and write.

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace hosttest
{
    using Channels = std::vector<std::vector<float>>;

    /** 32-bit float WAV, the one format both sides write here. */
    inline bool writeFloatWav (const juce::File& file, const Channels& channels, int rate)
    {
        // The frame count comes from the first channel, and every other channel is read at the
        // same indices.
        const auto frames = (juce::uint32) channels[0].size(), count = (juce::uint32) channels.size();
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts everything after these 8 bytes, which is 36 header bytes plus the
        // data; 2 channels of 100 frames give 836.
        out.writeInt ((int) (36 + frames * count * 4));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3); // IEEE float
        out.writeShort ((short) count);
        out.writeInt (rate);
        // Byte rate: 48000 Hz stereo gives 48000 * 2 * 4 = 384000.
        out.writeInt ((int) (rate * count * 4));
        out.writeShort ((short) (count * 4));
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt ((int) (frames * count * 4));
        for (juce::uint32 i = 0; i < frames; ++i)
            for (const auto& channel : channels)
                out.writeFloat (channel[i]);
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** A 32-bit float WAV's channels; any chunks besides fmt and data are skipped. */
    inline Channels readFloatWav (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || bytes.getSize() < 12 || std::memcmp (bytes.getData(), "RIFF", 4) != 0)
            return {};

        const auto* data = static_cast<const char*> (bytes.getData());
        int format = 0, count = 0, bits = 0;
        // Chunks start after the 12-byte RIFF, size and WAVE header, and each needs 8 bytes of id
        // and size.
        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + at + 4);
            const auto* body = data + at + 8;
            if (std::memcmp (data + at, "fmt ", 4) == 0)
            {
                format = juce::ByteOrder::littleEndianShort (body);
                count = juce::ByteOrder::littleEndianShort (body + 2);
                bits = juce::ByteOrder::littleEndianShort (body + 14);
                if (format == 0xfffe) // extensible: the sub-format's first two bytes
                    format = juce::ByteOrder::littleEndianShort (body + 24);
            }
            else if (std::memcmp (data + at, "data", 4) == 0)
            {
                // A data chunk before any fmt chunk leaves format at 0 and is rejected.
                if (format != 3 || bits != 32 || count < 1)
                    return {};
                // A declared size past the end of the file is clipped to the bytes present, and a
                // trailing partial frame is dropped.
                const auto frames = std::min (size, bytes.getSize() - at - 8) / (size_t) (4 * count);
                Channels channels ((size_t) count, std::vector<float> (frames));
                for (size_t i = 0; i < frames; ++i)
                    for (size_t ch = 0; ch < (size_t) count; ++ch)
                    {
                        const auto word = juce::ByteOrder::littleEndianInt (body + 4 * (i * (size_t) count + ch));
                        // Copies the word's bits into the float unchanged.
                        std::memcpy (&channels[ch][i], &word, 4);
                    }
                return channels;
            }
            // Chunk bodies are padded to an even length, so a size of 5 advances 8 + 5 + 1 = 14
            // bytes.
            at += 8 + size + (size & 1);
        }
        return {};
    }
} // namespace hosttest
