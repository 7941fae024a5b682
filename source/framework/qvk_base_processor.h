#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <optional>

#include "qvk_dsp.h"
#include "qvk_gui_fonts.h"
#include "qvk_gui_pictures.h"

namespace QVK
{
    /** Couples two parameters of a value tree state, so that moving one moves
        the other. It records both positions even while disabled, so enabling
        it never makes the partner jump.

        It follows only moves made on the message thread (the user's), and
        moves the partner right after the mover's notification has returned,
        on the message thread: never inside a parameter's listener call, so
        no two parameters' listener locks are ever held at once. Moves from
        other threads (host automation) are recorded, not followed.
    */
    class ParameterLink : public juce::AudioProcessorValueTreeState::Listener, private juce::AsyncUpdater
    {
    public:
        enum LinkMode
        {
            absolute = 0,
            relative = 1,
            inverse = 2
        };

        ParameterLink (juce::AudioProcessorValueTreeState& state, const juce::String& firstParameterID,
                       const juce::String& secondParameterID, int linkMode);
        ~ParameterLink() override;

        void parameterChanged (const juce::String& parameterID, float newValue) override;

        /** Off, each parameter moves alone; the positions are still recorded. */
        void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
        bool isEnabled() const noexcept { return enabled; }

    private:
        void handleAsyncUpdate() override;

        std::atomic<bool> busy{ false };
        std::atomic<bool> enabled{ false };

        juce::AudioProcessorValueTreeState& valueTreeState;
        juce::String firstID;
        juce::String secondID;
        std::array<std::atomic<float>, 2> lastValues;
        int mode;

        // Message thread only: the moves not yet passed on, by the moved
        // parameter (its summed change, or its newest value in absolute mode).
        std::array<bool, 2> pending{};
        std::array<float, 2> pendingChange{};
        std::array<float, 2> pendingValue{};

        JUCE_DECLARE_NON_COPYABLE (ParameterLink)
    };

    /** A parameter as hosts that show controls in their own units see it
        (LV2's control ports): a knob's position 0..1 runs linearly from
        lowest to lowest + span; a switch is 0 or 1.
    */
    struct ControlUnits
    {
        double span = 1.0, lowest = 0.0;
        juce::String unit; // an LV2 unit's name ("db"), or none
        bool isSwitch = false;

        /** Computed as the knobs' texts compute it, so both give the same bits. */
        float toPlain (float position) const noexcept;

        /** The position of a plain value, held within the range. */
        float toPosition (float plain) const noexcept;
    };

    /** One factory preset: normalised values by parameter index. */
    struct Preset
    {
        int index = 0;
        juce::String name;
        std::array<float, 64> values{};
        int numValues = 0;
    };

    /** The processor shared by the maker's plug-ins. It does no signal
        processing itself: it forwards the host's calls to its engine.

        A product creates its parameters (createParameters), its state tree
        and its factory programs (createPresets) in its constructor, and
        hands it an engine (setEngine).
    */
    class BaseProcessor : public juce::AudioProcessor
    {
    public:
        static constexpr int maxParameters = 64;
        static constexpr int maxPresets = 32;

        BaseProcessor();
        ~BaseProcessor() override;

        const juce::String getName() const override;
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
        void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
        bool supportsDoublePrecisionProcessing() const override;
        double getTailLengthSeconds() const override;
        bool acceptsMidi() const override;
        bool producesMidi() const override;
        bool isMidiEffect() const override;
        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override;
        int getNumPrograms() override;
        int getCurrentProgram() override;

        /** A host's first call before any audio ran is ignored: hosts often
            re-send program 0 while loading a project, which would overwrite
            the state they just restored.
        */
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;
        void changeProgramName (int index, const juce::String& newName) override;
        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;
        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

        /** Sets a program at once, whether or not audio has run: for a tool
            that sets up a processor itself rather than a host.
        */
        void setCurrentProgramNow (int index);

        //======================================================================
        // What the editor's preset bar and its A/B slots work with. Message
        // thread, or a host's thread for state and programs; never the audio
        // thread.

        /** Normalised parameter values by parameter ID. */
        using Values = std::map<juce::String, float>;

        /** Every parameter's value now. */
        Values getValues() const;

        /** Sets the named parameters as a program does: each change goes to
            the host and the editor, without gestures; the engine glides.
        */
        void setValues (const Values& values);

        /** A factory program chosen on the panel: at once, whether or not
            audio has run, and the host is told the program changed.
        */
        void chooseProgram (int index);

        /** A preset the user chose on the panel, by its name. */
        void chooseUserPreset (const juce::String& name, const Values& values);

        /** The preset chosen last, on the panel or by the host, with the
            values it set; none after a restored state or an A/B switch.
        */
        struct ChosenPreset
        {
            juce::String name;
            Values values;
        };
        std::optional<ChosenPreset> getChosenPreset() const;
        void forgetChosenPreset();

        /** Goes up whenever the chosen preset or the A/B slot changes. */
        int getPresetGeneration() const noexcept { return presetGeneration.load(); }

        /** Two sets of settings to compare: the parameters are the active
            one, the other is kept (and saved with the state once used).
            Switching sets every parameter as a program does.
        */
        enum Slot
        {
            slotA = 0,
            slotB = 1
        };
        Slot getActiveSlot() const;
        void switchToSlot (Slot slot);
        void copyActiveSlotToOther();

        virtual void createParameters() = 0;
        virtual void parameterChanged (int index, float value);
        virtual void createPresets();
        virtual void setParameterValue (int index, float value);

        /** The parameters a preset listing shows, in its order; by default
            all, by index.
        */
        virtual std::vector<int> presetColumns() const;

        /** How hosts that show plain values see a parameter; a parameter the
            product gave no units runs 0..1.
        */
        ControlUnits getControlUnits (const juce::String& parameterID) const;

        /** The ID of the parameter at an engine index. */
        const juce::String& getParameterIDAt (int index) const;

        /** How many parameters the product created. */
        int getNumParametersCreated() const noexcept { return numParameters; }

        /** A factory program: normalised values by parameter index. */
        const Preset& getPreset (int index) const;

        /** The engine's meter of that index, for the editor's display. */
        double getMeterValue (int index);

        /** What the last preparation was told; all 0 before the first. */
        struct Preparation
        {
            double sampleRate = 0.0;
            int blockSize = 0, numInputs = 0, numOutputs = 0;
        };
        Preparation getPreparation() const noexcept;

        /** The parameter of that ID, or nullptr. */
        juce::RangedAudioParameter* findParameter (const juce::String& parameterID) const;

        /** Binds a control to the parameter of that ID; nullptr without one. */
        template <typename Attachment, typename Control>
        std::unique_ptr<Attachment> attach (const juce::String& parameterID, Control& control)
        {
            if (findParameter (parameterID) == nullptr)
                return nullptr;
            return std::make_unique<Attachment> (valueTreeState, parameterID, control);
        }

        /** A link between the parameters at two indices, created disabled. */
        std::unique_ptr<ParameterLink> linkParameters (int firstIndex, int secondIndex, int linkMode);

    protected:
        void createFloatParameter (int index, const juce::String& name, float defaultValue, std::function<juce::String (float, int)> toText,
                                   std::function<float (const juce::String&)> fromText, bool meta, ControlUnits units = {});
        void createChoicesParameter (int index, const juce::String& name, const juce::StringArray& choices, int defaultIndex);

        /** Gives the value tree state its root; call after createParameters(). */
        void createStateTree();

        /** Appends an entry to the factory preset table: normalised values by
            parameter index.
        */
        void addPreset (const juce::String& name, const float* values, int numValues);

        /** The engine the host's calls go to; the product owns it. */
        void setEngine (BaseDsp* engine) noexcept { dsp = engine; }

    private:
        juce::AudioProcessorValueTreeState valueTreeState;

        /** Forwards every parameter that moved since the last block to the engine. */
        void updateParameters();

        template <typename Sample>
        void fanOutMonoInput (juce::AudioBuffer<Sample>& buffer) const noexcept;

        template <typename Sample, typename Bypass>
        void bypassBlock (juce::AudioBuffer<Sample>& buffer, Bypass&& delayedBypass);

        std::atomic<bool> suppressProgramChange{ true };
        std::atomic<bool> configurationChanged{ false };
        std::array<std::atomic<float>*, maxParameters> rawParameterValues{};
        std::array<float, maxParameters> lastParameterValues{};
        int numParameters = 0;
        std::array<Preset, maxPresets> presets;
        int numPrograms = 0;
        int currentProgram = 0;
        BaseDsp* dsp = nullptr;
        std::array<juce::String, maxParameters> parameterIDs;
        std::array<ControlUnits, maxParameters> controlUnits;
        std::atomic<double> preparedSampleRate{ 0.0 };
        std::atomic<int> preparedBlockSize{ 0 };
        std::atomic<int> preparedNumInputs{ 0 };
        std::atomic<int> preparedNumOutputs{ 0 };

        static constexpr const char* slotsTag = "SLOTS";

        juce::CriticalSection panelLock; // the chosen preset and the slots
        std::optional<ChosenPreset> chosenPreset;
        std::atomic<int> presetGeneration{ 0 };
        Slot activeSlot = slotA;
        std::optional<Values> otherSlot; // set once the slots are used

        // The editor's decoded pictures and typefaces outlive its windows
        // while this instance lives: opening it again reads nothing.
        juce::SharedResourcePointer<PictureCache> pictures;
        juce::SharedResourcePointer<EmbeddedFonts> fonts;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseProcessor)
    };
} // namespace QVK
