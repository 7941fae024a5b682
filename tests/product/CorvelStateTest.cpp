/*
 * Checks the saved state format and how strictly it is read back. A blob is a four-byte magic
 * word, a four-byte little-endian length, that many bytes of UTF-8 XML with root OK and one PARAM
 * element per parameter, and then a zero byte. blob builds one by hand and stateText reads the
 * text back out. The tests check that the default blob matches defaultXml exactly, that a save and
 * restore round trip byte for byte, and that restored values reach the engine at the next block.
 * Loose variations of the XML are accepted, while a bad header, unparseable or non-UTF-8 text,
 * processing instructions and absurd exponents leave every parameter as it was.
 */
#include <gtest/gtest.h>

#include "TestProcessors.h"

namespace
{
    // PARAM elements are sorted by id, not in host order, and they carry normalised values.
    const char* defaultXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK>"
                             "<PARAM id=\"Gain\" value=\"0.5\"/>"
                             "<PARAM id=\"High Shelf Gain\" value=\"0.5\"/>"
                             "<PARAM id=\"High pass\" value=\"0.0\"/>"
                             "<PARAM id=\"Phase\" value=\"0.0\"/>"
                             "<PARAM id=\"Power\" value=\"1.0\"/>"
                             "<PARAM id=\"Trim Gain\" value=\"0.5\"/>"
                             "</OK>";

    /** Wraps XML text the way the plug-in writes it: magic, length, text, zero. */
    juce::MemoryBlock blob (const juce::String& xml)
    {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        // writeInt writes little-endian, so the first four bytes come out as 0x56 0x43 0x32 0x21,
        // which is what DefaultBlobHasTheExactLayoutAndText checks.
        out.writeInt (0x21324356);
        // The length counts the XML bytes only; the zero written after them is not included.
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        return b;
    }

    juce::String stateText (const juce::MemoryBlock& b)
    {
        // Skips the 8 header bytes and drops the trailing zero, so a 60-byte blob holds 51 bytes
        // of text.
        return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
    }

    std::vector<float> values (QVK::BaseProcessor& p)
    {
        std::vector<float> v;
        for (int i = 0; i < p.getNumParametersCreated(); ++i)
            v.push_back (parameter (p, i).getValue());
        return v;
    }

    juce::MemoryBlock save (QVK::BaseProcessor& p)
    {
        juce::MemoryBlock b;
        p.getStateInformation (b);
        return b;
    }
} // namespace

TEST (CorvelState, DefaultBlobHasTheExactLayoutAndText)
{
    RecordingProcessor p;
    const auto b = save (p);
    const auto* bytes = static_cast<const uint8_t*> (b.getData());

    ASSERT_GT (b.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field covers everything except the 8-byte header and the final zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), b.getSize() - 9);
    EXPECT_EQ (bytes[b.getSize() - 1], 0);
    EXPECT_EQ (stateText (b), defaultXml);
}

TEST (CorvelState, RoundTripRestoresEveryParameterAndGivesIdenticalBytes)
{
    RecordingProcessor source;
    const float edited[] = { 0.0f, 1.0f, 1.0f, 0.731f, 0.125f, 0.9f };
    for (int i = 0; i < 6; ++i)
        parameter (source, i).setValueNotifyingHost (edited[i]);

    const auto first = save (source);

    RecordingProcessor restored;
    restored.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (values (restored), values (source));
    // A restored instance writes back the very same bytes, so nothing is lost or reordered in the
    // round trip.
    EXPECT_EQ (save (restored), first);

    // Feeding a blob back to its own instance changes nothing.
    source.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (save (source), first);
}

TEST (CorvelState, RestoredValuesReachTheEngineAtTheNextBlock)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 64);
    processOneBlock (p);
    // Preparing and processing a first block record no changes, so anything recorded later comes
    // from the restore.
    ASSERT_TRUE (p.recorder->changes.empty());

    auto text = juce::String (defaultXml).replace ("id=\"Gain\" value=\"0.5\"", "id=\"Gain\" value=\"0.7\"");
    const auto b = blob (text);
    p.setStateInformation (b.getData(), (int) b.getSize());
    processOneBlock (p);

    // Only Gain differs from the defaults in the loaded text, so exactly one change reaches the
    // engine, at the block after the restore.
    ASSERT_EQ (p.recorder->changes.size(), 1u);
    EXPECT_EQ (p.recorder->changes[0].first, CorvelParameters::gain);
    EXPECT_FLOAT_EQ (p.recorder->changes[0].second, 0.7f);
}

TEST (CorvelState, AcceptedVariations)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        // As these vectors read, index 1 is High pass, 2 is Phase, 4 is Trim Gain and 5 is High
        // Shelf Gain.
        std::vector<float> expected; // by parameter index
    };

    const juce::String edited = juce::String (defaultXml)
                                    .replace ("\"Gain\" value=\"0.5\"", "\"Gain\" value=\"0.25\"")
                                    .replace ("\"Phase\" value=\"0.0\"", "\"Phase\" value=\"1\"");

    // Accepted forms: a root tag in any case, missing or extra PARAM elements, unknown attributes,
    // any element order and no XML declaration. A parameter the text does not name goes to its
    // default, so a missing Phase gives 0.
    const Case cases[] = {
        { "root tag in other case", edited.replace ("<OK>", "<ok>").replace ("</OK>", "</ok>"), { 1, 0, 1, 0.25f, 0.5f, 0.5f } },
        { "Phase element missing", edited.replace ("<PARAM id=\"Phase\" value=\"1\"/>", ""), { 1, 0, 0, 0.25f, 0.5f, 0.5f } },
        { "unknown element and attribute",
          edited.replace ("</OK>", "<PARAM id=\"Drive\" value=\"0.9\"/></OK>").replace ("id=\"Power\"", "colour=\"red\" id=\"Power\""),
          { 1, 0, 1, 0.25f, 0.5f, 0.5f } },
        { "elements in another order",
          "<OK><PARAM id=\"Trim Gain\" value=\"0.125\"/><PARAM id=\"Gain\" value=\"0.25\"/></OK>",
          { 1, 0, 0, 0.25f, 0.125f, 0.5f } },
        { "declaration missing", edited.fromFirstOccurrenceOf ("<OK>", true, false), { 1, 0, 1, 0.25f, 0.5f, 0.5f } },
        { "not-a-number values fall back to defaults",
          edited.replace ("\"Trim Gain\" value=\"0.5\"", "\"Trim Gain\" value=\"nan\"")
              .replace ("\"Power\" value=\"1.0\"", "\"Power\" value=\"-inf\"")
              .replace ("\"High Shelf Gain\" value=\"0.5\"", "\"High Shelf Gain\" value=\"1e999\""),
          { 1, 0, 1, 0.25f, 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        RecordingProcessor p;
        // Each case starts from values moved away from the defaults. The expected vectors then
        // show that a parameter left out, or given a non-finite value, returns to its default
        // rather than keeping its previous value; for example, Trim goes from 0.9 back to 0.5.
        parameter (p, CorvelParameters::power).setValueNotifyingHost (0.0f);
        parameter (p, CorvelParameters::trimGain).setValueNotifyingHost (0.9f);
        parameter (p, CorvelParameters::highShelfGain).setValueNotifyingHost (0.1f);
        parameter (p, CorvelParameters::phase).setValueNotifyingHost (1.0f);

        const auto b = blob (c.xml);
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (values (p), c.expected) << c.name;

        for (auto v : values (p))
            EXPECT_TRUE (std::isfinite (v)) << c.name;
    }
}

TEST (CorvelState, MalformedBlobsChangeNothing)
{
    // A valid blob with Gain at 0.9, so any case that slipped through would show up as a changed
    // Gain.
    const auto good = blob (juce::String (defaultXml).replace ("\"Gain\" value=\"0.5\"", "\"Gain\" value=\"0.9\""));

    auto withByte = [&] (size_t offset, uint8_t value)
    {
        auto b = good;
        static_cast<uint8_t*> (b.getData())[offset] = value;
        return b;
    };

    auto withLength = [&] (int length)
    {
        auto b = good;
        auto* bytes = static_cast<uint8_t*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (uint8_t) ((uint32_t) length >> (8 * i));
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    // Each of these is refused as a whole: too short for a header, a wrong magic byte, a length of
    // zero or less, text that is not XML or does not parse, or a root other than OK.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "fourth magic byte wrong", withByte (3, 0x22) },
        { "first magic byte wrong", withByte (0, 0x00) },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "unparseable XML", blob ("<OK><PARAM id=\"Gain\" value=\"0.9\"</OK>") },
        { "not XML at all", blob ("Gain=0.9") },
        { "other root tag", blob (juce::String (defaultXml).replace ("OK>", "STATE>")) },
        { "garbage", juce::MemoryBlock ("\x13\x37garbage-garbage-garbage", 24) },
    };

    for (const auto& c : cases)
    {
        RecordingProcessor p;
        // A non-default Trim makes any restore visible, including one back to the defaults.
        parameter (p, CorvelParameters::trimGain).setValueNotifyingHost (0.3f);
        const auto before = values (p);

        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (values (p), before) << c.name;
    }
}

TEST (CorvelState, ALengthBeyondTheDataUsesTheBytesPresent)
{
    auto b = blob (juce::String (defaultXml).replace ("\"Gain\" value=\"0.5\"", "\"Gain\" value=\"0.9\""));
    auto* bytes = static_cast<uint8_t*> (b.getData());
    // Raises the little-endian length to at least 65535, far past the data; the reader keeps the
    // bytes that are present and still restores Gain 0.9.
    bytes[4] = 0xff;
    bytes[5] = 0xff;

    RecordingProcessor p;
    p.setStateInformation (b.getData(), (int) b.getSize());
    EXPECT_FLOAT_EQ (parameter (p, CorvelParameters::gain).getValue(), 0.9f);
}

TEST (CorvelState, RestoringDoesNotChangeTheProgramNumber)
{
    RecordingProcessor p;
    processOneBlock (p);
    p.setCurrentProgram (2);

    RecordingProcessor other;
    const auto b = save (other);
    // Loads a default state into a processor on program 2: the parameter values follow the blob
    // while the program number stays at 2.
    p.setStateInformation (b.getData(), (int) b.getSize());

    EXPECT_EQ (p.getCurrentProgram(), 2);
    EXPECT_EQ (values (p), values (other));
}

// Found by fuzzing: a multi-byte UTF-8 sequence cut short at the end of the
// text made JUCE's XML reader read past the data.
TEST (CorvelState, TextThatIsNotUtf8IsIgnored)
{
    auto withTail = [] (const char* tail, int tailBytes)
    {
        const juce::String xml (
            juce::String (defaultXml).replace ("<PARAM id=\"Gain\" value=\"0.5\"/>", "<PARAM id=\"Gain\" value=\"0.9\"/>"));
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt (0x21324356);
        // The length covers the tail and no zero byte follows, so the text ends exactly on the
        // tail's last byte.
        out.writeInt ((int) xml.getNumBytesAsUTF8() + tailBytes);
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.write (tail, (size_t) tailBytes);
        out.flush();
        return b;
    };

    struct Case
    {
        const char* tail;
        int bytes;
        bool restores;
    };
    // Three tails are refused: a byte that cannot start a sequence, a three-byte sequence cut
    // after two bytes, and a lone continuation byte. A complete three-byte sequence after a space,
    // or a plain space, still restores.
    const Case cases[] = {
        { "\xfb", 1, false }, { "\xe2\x82", 2, false }, { "\x80", 1, false }, { " \xe2\x82\xac", 4, true }, { " ", 1, true }
    };

    for (const auto& k : cases)
    {
        CorvelProcessor processor;
        // Gain is set to 0.25 first, so a refused blob leaves 0.25 and an accepted one shows the
        // blob's 0.9.
        parameter (processor, CorvelParameters::gain).setValueNotifyingHost (0.25f);
        const auto b = withTail (k.tail, k.bytes);
        processor.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_FLOAT_EQ (parameter (processor, CorvelParameters::gain).getValue(), k.restores ? 0.9f : 0.25f) << k.bytes << " tail bytes";
    }
}

// Found by fuzzing: a processing instruction inside an element, followed by
// text, sent JUCE's XML reader into an endless loop.
TEST (CorvelState, InstructionsInsideTheStateAreRefused)
{
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::pair<juce::String, bool> cases[] = {
        { declaration + "<OK><PARAM id=\"Gain\" value=\"0.9\"/></OK>", true },
        { "<OK><PARAM id=\"Gain\" value=\"0.9\"/></OK>", true },
        { declaration + "<OK><?a?>x<PARAM id=\"Gain\" value=\"0.9\"/></OK>", false },
        { declaration + "<OK><PARAM id=\"Gain\" value=\"0.9\"/><?\?>\x1f</OK>", false },
        { "<?xml version=\"1.0\"", false },
    };

    for (const auto& [xml, restores] : cases)
    {
        CorvelProcessor processor;
        parameter (processor, CorvelParameters::gain).setValueNotifyingHost (0.25f);
        const auto b = blob (xml);
        processor.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_FLOAT_EQ (parameter (processor, CorvelParameters::gain).getValue(), restores ? 0.9f : 0.25f) << xml;
    }
}

// Found by fuzzing: JUCE reads a number's exponent into an int without a
// bound. A value with an exponent beyond any double's is not a number.
TEST (CorvelState, HugeExponentsCountAsNotANumber)
{
    // Ordinary exponents parse, even with a plus sign or leading zeros, so 1e-0000005 gives 1e-5.
    // An exponent beyond any double's, large or small, makes the value not a number, so Gain keeps
    // its 0.5 default instead of reading as infinity or zero.
    const std::pair<const char*, float> cases[] = {
        { "9e-1", 0.9f }, { "0.09E+001", 0.9f }, { "1e-0000005", 1e-5f }, { "0.4e1194444444444", 0.5f }, { "5e-99999", 0.5f }
    };
    for (const auto& [text, expected] : cases)
    {
        CorvelProcessor processor;
        const auto b =
            blob (juce::String (defaultXml)
                      .replace ("<PARAM id=\"Gain\" value=\"0.5\"/>", "<PARAM id=\"Gain\" value=\"" + juce::String (text) + "\"/>"));
        processor.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_NEAR (parameter (processor, CorvelParameters::gain).getValue(), expected, 1e-6) << text;
    }
}
