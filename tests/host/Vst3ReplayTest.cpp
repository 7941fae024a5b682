// Replays a real host's calls against the built VST3: Ardour 7.3 on a mono
// track reads each bus's channel count once, at insert, and hands over
// buffers of that size for good, whatever a later setBusArrangements
// returned. JUCE's own hosting only applies layouts the plug-in accepted and
// sizes its buffers to match, so this host is written on the SDK's headers.

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
    namespace vst = Steinberg::Vst;
    using Steinberg::kResultFalse;
    using Steinberg::kResultOk;
    using Steinberg::kResultTrue;
    using Steinberg::tresult;

    // One take is numBlocks blocks of blockSize samples, 64 × 256 = 16384 samples, about 0.34 s at
    // 48 kHz; every process call carries a full block, which is also the maximum declared in the
    // ProcessSetup.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 64;

    /** The mono track's signal, on the first of the host's two inputs. */
    float testSignal (int i) { return (float) (0.4 * std::sin (0.031 * i) + 0.2 * std::sin (0.77 * i + 1.0)); }

    // Names the two arrangements the cases use and prints any other bitmask in hex, so the log and
    // the failure messages read as speaker layouts rather than bare numbers.
    std::string describe (vst::SpeakerArrangement arrangement)
    {
        if (arrangement == vst::SpeakerArr::kMono)
            return "mono";
        if (arrangement == vst::SpeakerArr::kStereo)
            return "stereo";
        char text[32];
        std::snprintf (text, sizeof (text), "arrangement 0x%llx", (unsigned long long) arrangement);
        return text;
    }

    // Turns setBusArrangements' answer into text for the log line and the recorded test property.
    std::string describe (tresult result)
    {
        if (result == kResultTrue)
            return "kResultTrue";
        if (result == kResultFalse)
            return "kResultFalse";
        return "result " + std::to_string (result);
    }

    /** Holds one reference to an interface and gives it back. */
    template <typename Interface>
    class Ref
    {
    public:
        // Copying is deleted so that each held reference is released exactly once, by reset or the
        // destructor.
        Ref() = default;
        Ref (const Ref&) = delete;
        Ref& operator= (const Ref&) = delete;
        ~Ref() { reset(); }

        Interface* operator->() const { return ptr; }
        Interface* get() const { return ptr; }
        // Gives out the slot for a call that writes an interface pointer, such as createInstance
        // or queryInterface; such a call hands back a pointer already counted, so no addRef
        // follows, and any earlier pointer is released first.
        void** put()
        {
            reset();
            return reinterpret_cast<void**> (&ptr);
        }

        // For a pointer that already carries a reference for us, such as GetPluginFactory's
        // result; it is taken without addRef.
        void adopt (Interface* p)
        {
            reset();
            ptr = p;
        }

        /** The count the object reports after ours is gone: 0 for the last one. */
        Steinberg::uint32 reset() { return ptr != nullptr ? std::exchange (ptr, nullptr)->release() : 0; }

    private:
        // Null whenever no reference is held, which reset relies on to return 0.
        Interface* ptr = nullptr;
    };

    /** Just enough of a host application for the plug-in to find one. It is
        counted like any COM object, so the test sees whether the plug-in gave
        back every reference it took.
    */
    class HostContext final : public vst::IHostApplication
    {
    public:
        // Copies the ASCII name into the UTF-16 buffer one character at a time, stopping after 127
        // so the terminator always fits in the 128-element String128.
        tresult PLUGIN_API getName (vst::String128 name) override
        {
            const char* text = "Corvel replay host";
            size_t i = 0;
            for (; text[i] != 0 && i + 1 < 128; ++i)
                name[i] = (Steinberg::char16) text[i];
            name[i] = 0;
            return kResultOk;
        }

        // The plug-in gets no objects from this host; obj is cleared so a caller never reads a
        // stale pointer.
        tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNotImplemented;
        }

        // Only IHostApplication and FUnknown are answered, each with an added reference the
        // plug-in must later release.
        tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
        {
            // Ardour offers IPlugInterfaceSupport and more; the bug needs none of them.
            if (Steinberg::FUnknownPrivate::iidEqual (wanted, vst::IHostApplication::iid)
                || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown::iid))
            {
                addRef();
                *obj = static_cast<vst::IHostApplication*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }

        // Deletes itself at zero and returns the count left, which TearDown checks to see whether
        // the plug-in gave back all it took.
        Steinberg::uint32 PLUGIN_API release() override
        {
            const auto left = --references;
            if (left == 0)
                delete this;
            return left;
        }

    private:
        // Private, so the object can only go away through release.
        ~HostContext() = default;

        // Starts at 1 for the test's own reference, held in the fixture's host pointer and
        // released in TearDown, where the result must be 0.
        std::atomic<Steinberg::uint32> references{ 1 };
    };

    /** The bundle's library, entered and left as a Linux host does: JUCE's
        wrapper wants ModuleEntry before the factory and ModuleExit after.
    */
    class Module
    {
    public:
        // TearDown normally unloads first and checks the result; here the result is dropped, and
        // the cleared fields make the second call do nothing.
        ~Module() { unload(); }

        ::testing::AssertionResult load (const std::string& path)
        {
            // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with
            // dlerror's text instead of later mid-test; RTLD_LOCAL keeps the plug-in's symbols out
            // of the global namespace.
            handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return ::testing::AssertionFailure() << dlerror();

            using EntryFunction = bool (*) (void*);
            using FactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*) ();
            const auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
            moduleExit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));
            const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
            if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr)
                return ::testing::AssertionFailure() << "ModuleEntry, ModuleExit or GetPluginFactory is not exported";

            // ModuleEntry receives the dlopen handle and must succeed before the factory is asked
            // for.
            if (! entry (handle))
                return ::testing::AssertionFailure() << "ModuleEntry failed";
            // Set only after success, so unload calls ModuleExit only when ModuleEntry succeeded.
            entered = true;

            factory.adopt (getFactory());
            if (factory.get() == nullptr)
                return ::testing::AssertionFailure() << "no factory";

            // Takes the first class whose category is the audio effect category and keeps its cid
            // for createInstance; later classes are not looked at.
            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
            {
                Steinberg::PClassInfo info{};
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                {
                    std::memcpy (effectClass, info.cid, sizeof (effectClass));
                    return ::testing::AssertionSuccess();
                }
            }

            return ::testing::AssertionFailure() << "the factory has no audio effect class";
        }

        /** Gives everything back in the host's order; a leak fails here. */
        ::testing::AssertionResult unload()
        {
            // Every step runs even after an earlier one fails; a later failure replaces the
            // message of an earlier one.
            auto result = ::testing::AssertionSuccess();

            // The factory is released before ModuleExit; a count above zero means something else
            // still holds it.
            if (const auto left = factory.reset(); left != 0)
                result = ::testing::AssertionFailure() << "the factory still has " << left << " references";

            if (entered && ! moduleExit())
                result = ::testing::AssertionFailure() << "ModuleExit failed";
            // Cleared so that a second unload, as from the destructor, does not call ModuleExit
            // again.
            entered = false;

            // The handle is swapped to null before dlclose, so repeated calls never close it
            // twice.
            if (handle != nullptr && dlclose (std::exchange (handle, nullptr)) != 0)
                result = ::testing::AssertionFailure() << "dlclose: " << dlerror();

            return result;
        }

        Steinberg::IPluginFactory* getFactory() const { return factory.get(); }
        const Steinberg::TUID& getEffectClass() const { return effectClass; }

    private:
        using ExitFunction = bool (*)();

        void* handle = nullptr;
        ExitFunction moduleExit = nullptr;
        bool entered = false;
        Ref<Steinberg::IPluginFactory> factory;
        Steinberg::TUID effectClass{};
    };

    /** One insert of the effect; unwinds whatever state it reached. */
    struct Insert
    {
        // play leaves through a failed ASSERT at any step; the destructor then unwinds as far as
        // the insert had got.
        ~Insert() { close(); }

        // Each flag is set as its step is reached, so stop undoes only those; processing is marked
        // before setProcessing answers, so stop still turns it off if that call failed.
        tresult start()
        {
            const auto result = component->setActive (true);
            active = result == kResultOk;
            if (! active)
                return result;

            processing = true;
            return processor->setProcessing (true);
        }

        // Undoes start in reverse order: processing off before deactivating.
        void stop()
        {
            if (processing)
            {
                EXPECT_EQ (processor->setProcessing (false), kResultOk);
            }
            if (active)
            {
                EXPECT_EQ (component->setActive (false), kResultOk);
            }
            processing = active = false;
        }

        /** The count the component reports as the host lets go of it. */
        Steinberg::uint32 close()
        {
            // Stops, terminates only an initialised component, then drops the processor reference
            // before the component's, so the count returned is the one left after the host's last
            // reference; 0 means the component was destroyed.
            stop();
            if (initialised)
            {
                EXPECT_EQ (component->terminate(), kResultOk);
            }
            initialised = false;
            processor.reset();
            return component.reset();
        }

        Ref<vst::IComponent> component;
        Ref<vst::IAudioProcessor> processor;
        // initialised is set by play only once initialize succeeded, so terminate is never called
        // on a component that was never initialised.
        bool initialised = false, active = false, processing = false;
    };

    /** What one run of the host gave: a take of the track. */
    struct Take
    {
        // Stays kNotImplemented in a take made without a request, as the reference take is; heldIn
        // and heldOut stay 0 there too.
        tresult renegotiated = Steinberg::kNotImplemented;
        vst::SpeakerArrangement heldIn = 0, heldOut = 0;
        // Only output channel 0, appended block after block, so it ends as 16384 samples.
        std::vector<float> output;
        // Counted over every output channel, not just the one kept in output.
        int nonFinite = 0;
    };

    // Largest absolute sample; 0 for an empty take.
    float peak (const std::vector<float>& samples)
    {
        float result = 0.0f;
        for (auto s : samples)
            result = std::max (result, std::abs (s));
        return result;
    }

    ::testing::AssertionResult sameBits (const std::vector<float>& got, const std::vector<float>& expected)
    {
        // Compares bit patterns with memcmp, so 0.0 against -0.0 counts as a difference while
        // identical NaNs match; the report names the first difference's block, e.g. sample 600
        // lies in block 2 (600 / 256).
        if (got.size() != expected.size())
            return ::testing::AssertionFailure() << got.size() << " samples against " << expected.size();

        size_t differing = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
        {
            // differing++ == 0 holds only for the first mismatch, so first keeps the earliest
            // index.
            if (std::memcmp (&got[i], &expected[i], sizeof (float)) != 0 && differing++ == 0)
                first = i;
        }

        if (differing == 0)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << differing << " of " << got.size() << " samples differ, the first at " << first << " (block "
                                             << first / blockSize << "): " << got[first] << " against " << expected[first];
    }

    // id names the instantiated test; name is what PrintTo shows for the parameter.
    struct Case
    {
        const char* id;
        const char* name;
        vst::SpeakerArrangement in, out;
    };

    // Found by gtest through argument-dependent lookup when it prints a Case.
    void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

    // Each case is a request sent after the effect has already been set up as stereo in, stereo
    // out.
    const Case cases[] = {
        { "StereoInMonoOut", "stereo in / mono out requested", vst::SpeakerArr::kStereo, vst::SpeakerArr::kMono },
        { "MonoInMonoOut", "mono in / mono out requested", vst::SpeakerArr::kMono, vst::SpeakerArr::kMono },
        { "StereoInStereoOut", "stereo in / stereo out requested", vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo },
    };

    class Vst3Replay : public ::testing::TestWithParam<Case>
    {
    protected:
        // Runs once before the suite; an existing non-empty DISPLAY is left alone.
        static void SetUpTestSuite()
        {
            // Without a DISPLAY, JUCE falls back to :0, a server this test
            // neither started nor needs; should it go away mid-run, Xlib
            // exits the process. A name that cannot connect keeps it out.
            if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
                setenv ("DISPLAY", "none", 1);
        }

        // Each test loads the bundle's x86_64 Linux library afresh, so every case starts from a
        // fresh ModuleEntry.
        void SetUp() override { ASSERT_TRUE (module.load (std::string (CORVEL_VST3_PATH) + "/Contents/x86_64-linux/Corvel.so")); }

        // The host is released first and must report 0 left, meaning the plug-in gave back every
        // reference to it; then the module is unloaded and its leak checks run.
        void TearDown() override
        {
            EXPECT_EQ (std::exchange (host, nullptr)->release(), 0u) << "the plug-in kept a reference to the host's context";
            EXPECT_TRUE (module.unload());
        }

        /** Inserts the effect on a track and plays the test signal through it.
            With a request, the host renegotiates as a mono track does on its
            first cycle; without, it is a well-behaved stereo host.
        */
        void play (const Case* request, Take& take)
        {
            // Local, so its destructor unwinds the insert whenever an ASSERT returns early.
            Insert plugin;
            ASSERT_EQ (module.getFactory()->createInstance (module.getEffectClass(), vst::IComponent::iid, plugin.component.put()),
                       kResultOk);
            ASSERT_NE (plugin.component.get(), nullptr);
            // Passes the host context; a successful initialize is what makes terminate due in
            // close.
            ASSERT_EQ (plugin.component->initialize (host), kResultOk);
            plugin.initialised = true;
            ASSERT_EQ (plugin.component->queryInterface (vst::IAudioProcessor::iid, plugin.processor.put()), kResultOk);

            // Read once: these counts size the host's buffers from here on.
            ASSERT_EQ (plugin.component->getBusCount (vst::kAudio, vst::kInput), 1);
            ASSERT_EQ (plugin.component->getBusCount (vst::kAudio, vst::kOutput), 1);
            vst::BusInfo in{}, out{};
            ASSERT_EQ (plugin.component->getBusInfo (vst::kAudio, vst::kInput, 0, in), kResultOk);
            ASSERT_EQ (plugin.component->getBusInfo (vst::kAudio, vst::kOutput, 0, out), kResultOk);
            for (const auto& bus : { in, out })
            {
                // Both buses must start stereo: these counts size the buffers for both takes, the
                // reference and the replay alike.
                ASSERT_EQ (bus.channelCount, 2);
                ASSERT_EQ (bus.busType, vst::kMain);
                ASSERT_NE (bus.flags & vst::BusInfo::kDefaultActive, 0u);
            }

            // Realtime, 32-bit float, at most blockSize samples a block, at sampleRate.
            vst::ProcessSetup setup{ vst::kRealtime, vst::kSample32, blockSize, sampleRate };
            ASSERT_EQ (plugin.processor->setupProcessing (setup), kResultOk);
            ASSERT_NO_FATAL_FAILURE (activateBuses (plugin));
            vst::SpeakerArrangement stereoIn = vst::SpeakerArr::kStereo, stereoOut = vst::SpeakerArr::kStereo;
            // The initial layout must be accepted outright (kResultTrue) before the insert starts.
            ASSERT_EQ (plugin.processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1), kResultTrue);
            ASSERT_EQ (plugin.start(), kResultOk);

            // With a request, the insert is stopped, its buses are reactivated and the new layout
            // requested; the answer is only recorded, not asserted, and whatever arrangement the
            // plug-in then reports is kept for the test to check.
            if (request != nullptr)
            {
                plugin.stop();
                ASSERT_NO_FATAL_FAILURE (activateBuses (plugin));
                auto requestIn = request->in, requestOut = request->out;
                take.renegotiated = plugin.processor->setBusArrangements (&requestIn, 1, &requestOut, 1);
                ASSERT_EQ (plugin.processor->getBusArrangement (vst::kInput, 0, take.heldIn), kResultOk);
                ASSERT_EQ (plugin.processor->getBusArrangement (vst::kOutput, 0, take.heldOut), kResultOk);
                ASSERT_EQ (plugin.start(), kResultOk);
            }

            // The channel counts are those read at insert, 2 and 2, whatever the renegotiation
            // answered: this is the call pattern being replayed.
            ASSERT_NO_FATAL_FAILURE (process (plugin, in.channelCount, out.channelCount, take));
            // close returns the component's count after the host's last release, which must be 0.
            EXPECT_EQ (plugin.close(), 0u) << "the component outlived the host's last reference";
        }

        static void activateBuses (Insert& plugin)
        {
            ASSERT_EQ (plugin.component->activateBus (vst::kAudio, vst::kInput, 0, true), kResultOk);
            ASSERT_EQ (plugin.component->activateBus (vst::kAudio, vst::kOutput, 0, true), kResultOk);
        }

        // Buffers are sized once and reused each block; the pointer arrays are taken after sizing,
        // so they stay valid.
        static void process (Insert& plugin, int numIns, int numOuts, Take& take)
        {
            std::vector<std::vector<float>> inputs ((size_t) numIns, std::vector<float> (blockSize));
            std::vector<std::vector<float>> outputs ((size_t) numOuts, std::vector<float> (blockSize));
            std::vector<float*> inputPointers, outputPointers;
            for (auto& channel : inputs)
                inputPointers.push_back (channel.data());
            for (auto& channel : outputs)
                outputPointers.push_back (channel.data());

            vst::AudioBusBuffers inBus, outBus;
            inBus.numChannels = numIns;
            inBus.channelBuffers32 = inputPointers.data();
            outBus.numChannels = numOuts;
            outBus.channelBuffers32 = outputPointers.data();

            vst::ProcessContext context{};
            context.sampleRate = sampleRate;

            vst::ProcessData data;
            data.processMode = vst::kRealtime;
            data.symbolicSampleSize = vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.processContext = &context;

            // Channel 0 carries the signal continuously across blocks, e.g. block 2 starts at
            // sample 512; any other input channel is zeroed each block.
            for (int block = 0; block < numBlocks; ++block)
            {
                for (int i = 0; i < blockSize; ++i)
                    inputs[0][(size_t) i] = testSignal (block * blockSize + i);
                for (size_t c = 1; c < inputs.size(); ++c)
                    std::fill (inputs[c].begin(), inputs[c].end(), 0.0f);

                // NaN where the plug-in should write, so an untouched channel shows.
                for (auto& channel : outputs)
                    std::fill (channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());

                // Advances with the samples played, so block n reports n × 256.
                context.projectTimeSamples = (Steinberg::int64) block * blockSize;
                ASSERT_EQ (plugin.processor->process (data), kResultOk) << "block " << block;

                // A NaN left in any channel, including one not kept, raises nonFinite.
                take.output.insert (take.output.end(), outputs[0].begin(), outputs[0].end());
                for (const auto& channel : outputs)
                    for (auto s : channel)
                        take.nonFinite += std::isfinite (s) ? 0 : 1;
            }
        }

        // gtest builds a fresh fixture per test, so each test has its own host with its count
        // starting at 1.
        Module module;
        HostContext* host = new HostContext;
    };

    // Both takes run on the same module load, each through its own insert: first a plain stereo
    // one, then one that renegotiates with the case's request.
    TEST_P (Vst3Replay, OutputMatchesAWellBehavedHost)
    {
        const auto& request = GetParam();

        Take reference, replay;
        ASSERT_NO_FATAL_FAILURE (play (nullptr, reference));
        ASSERT_NO_FATAL_FAILURE (play (&request, replay));

        std::printf ("[   REPLAY ] setBusArrangements (%s, %s) -> %s, buses then %s / %s, output peak %.4f (well-behaved host %.4f)\n",
                     describe (request.in).c_str(), describe (request.out).c_str(), describe (replay.renegotiated).c_str(),
                     describe (replay.heldIn).c_str(), describe (replay.heldOut).c_str(), (double) peak (replay.output),
                     (double) peak (reference.output));
        // Stored among the test's properties in gtest's XML output.
        RecordProperty ("setBusArrangements", describe (replay.renegotiated));

        // Without signal in the reference, matching it would prove nothing.
        ASSERT_GT (peak (reference.output), 0.1f);
        // The reference itself must produce only finite samples, or the comparison below would
        // measure against broken output.
        EXPECT_EQ (reference.nonFinite, 0);

        EXPECT_EQ (replay.nonFinite, 0) << "output samples left unwritten or not finite";
        EXPECT_GT (peak (replay.output), 0.1f) << "the mono track's output is silent";
        EXPECT_TRUE (sameBits (replay.output, reference.output));

        // Only an accepted request is held to its arrangements; a refused one passes with whatever
        // the plug-in kept.
        if (replay.renegotiated == kResultTrue)
        {
            EXPECT_EQ (describe (replay.heldIn), describe (request.in)) << "accepted, but holds another input arrangement";
            EXPECT_EQ (describe (replay.heldOut), describe (request.out)) << "accepted, but holds another output arrangement";
        }
    }

    // Each case's id names its instance, e.g.
    // Ardour/Vst3Replay.OutputMatchesAWellBehavedHost/StereoInMonoOut.
    INSTANTIATE_TEST_SUITE_P (Ardour, Vst3Replay, ::testing::ValuesIn (cases),
                              [] (const auto& test) { return std::string (test.param.id); });
} // namespace
