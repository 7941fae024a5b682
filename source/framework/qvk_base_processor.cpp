#include "qvk_base_processor.h"

#include <cmath>
#include <numeric>

namespace QVK
{
    //==========================================================================
    ParameterLink::ParameterLink (juce::AudioProcessorValueTreeState& state, const juce::String& firstParameterID,
                                  const juce::String& secondParameterID, int linkMode)
        : valueTreeState (state)
        , firstID (firstParameterID)
        , secondID (secondParameterID)
        , mode (linkMode)
    {
        valueTreeState.addParameterListener (firstID, this);
        valueTreeState.addParameterListener (secondID, this);

        auto normalised = [this] (const juce::String& id)
        {
            auto* p = valueTreeState.getParameter (id);
            return p != nullptr ? p->getValue() : 0.0f;
        };

        lastValues[0] = normalised (firstID);
        lastValues[1] = normalised (secondID);
    }

    ParameterLink::~ParameterLink()
    {
        cancelPendingUpdate();
        valueTreeState.removeParameterListener (firstID, this);
        valueTreeState.removeParameterListener (secondID, this);
    }

    void ParameterLink::parameterChanged (const juce::String& parameterID, float newValue)
    {
        const int k = parameterID == firstID ? 0 : 1;
        auto* changed = valueTreeState.getParameter (parameterID);

        if (changed == nullptr)
            return;

        const float n = changed->convertTo0to1 (newValue);
        const float p = lastValues[(size_t) k].exchange (n);

        // Automation reaches this call on the host's audio thread, inside the
        // parameter's listener lock: only recorded. The partner's own
        // notification, while the link moves it, is only recorded too.
        if (busy || ! enabled || ! juce::MessageManager::existsAndIsCurrentThread())
            return;

        // Moving the partner here would take its listener lock inside this
        // parameter's: it moves once this notification has returned.
        pending[(size_t) k] = true;
        pendingChange[(size_t) k] += n - p;
        pendingValue[(size_t) k] = n;
        triggerAsyncUpdate();
    }

    void ParameterLink::handleAsyncUpdate()
    {
        for (size_t k = 0; k < 2; ++k)
        {
            if (! pending[k])
                continue;

            const float change = pendingChange[k], value = pendingValue[k];
            pending[k] = false;
            pendingChange[k] = 0.0f;

            auto* partner = valueTreeState.getParameter (k == 0 ? secondID : firstID);
            if (partner == nullptr)
                continue;

            const float c = partner->getValue();
            float t;
            switch (mode)
            {
                case inverse:
                    t = c - change;
                    break;
                case relative:
                    t = c + change;
                    break;
                default:
                    t = value;
                    break;
            }

            // The partner clamps t itself; its notification comes back through
            // parameterChanged while busy is set and records the clamped value.
            const bool wasBusy = busy.exchange (true);
            partner->beginChangeGesture();
            partner->setValueNotifyingHost (t);
            partner->endChangeGesture();
            busy = wasBusy;
        }
    }

    //==========================================================================
    float ControlUnits::toPlain (float position) const noexcept
    {
        if (isSwitch)
            return position >= 0.5f ? 1.0f : 0.0f;

        return (float) ((double) position * span + lowest);
    }

    float ControlUnits::toPosition (float plain) const noexcept
    {
        if (isSwitch)
            return plain >= 0.5f ? 1.0f : 0.0f;

        return juce::jlimit (0.0f, 1.0f, (float) (((double) plain - lowest) / span));
    }

    //==========================================================================
    BaseProcessor::BaseProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , valueTreeState (*this, nullptr)
    {
    }

    BaseProcessor::~BaseProcessor() = default;

    void BaseProcessor::createStateTree()
    {
        // Assigning the root is what makes the value tree state create one
        // PARAM child per parameter.
        valueTreeState.state = juce::ValueTree ("OK");
    }

    const juce::String BaseProcessor::getName() const { return JucePlugin_Name; }

    void BaseProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
    {
        const int numInputs = getTotalNumInputChannels();
        const int numOutputs = getTotalNumOutputChannels();
        const bool firstPreparation = preparedSampleRate.load() == 0.0;

        if (firstPreparation)
        {
            suppressProgramChange = true;
        }
        else if (! DSP::nearlyEqual (sampleRate, preparedSampleRate.load()) || maximumExpectedSamplesPerBlock != preparedBlockSize.load()
                 || numInputs != preparedNumInputs.load() || numOutputs != preparedNumOutputs.load())
        {
            configurationChanged = true;
        }

        preparedSampleRate = sampleRate;
        preparedBlockSize = maximumExpectedSamplesPerBlock;
        preparedNumInputs = numInputs;
        preparedNumOutputs = numOutputs;

        dsp->prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock, numInputs, numOutputs);

        // The engine compares sample rates exactly: a rate one ulp away is
        // the same configuration here but a new design there, with the
        // parameters back at their defaults. Then every one goes again.
        if (dsp->wasRedesigned() && ! firstPreparation)
            configurationChanged = true;

        if (dsp->getLatency() != getLatencySamples())
            setLatencySamples (dsp->getLatency());
    }

    void BaseProcessor::releaseResources() {}

    template <typename Sample>
    void BaseProcessor::fanOutMonoInput (juce::AudioBuffer<Sample>& buffer) const noexcept
    {
        // A mono input into a stereo output: the engine ran its one channel,
        // and every output carries it.
        if (preparedNumInputs.load (std::memory_order_relaxed) != 1)
            return;

        const int outputs = std::min (buffer.getNumChannels(), preparedNumOutputs.load (std::memory_order_relaxed));
        for (int ch = 1; ch < outputs; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), buffer.getReadPointer (0), buffer.getNumSamples());
    }

    void BaseProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        suppressProgramChange = false;
        updateParameters();

        auto* const* channels = buffer.getArrayOfWritePointers();
        dsp->processFloat (buffer.getNumSamples(), channels, channels);
        fanOutMonoInput (buffer);
    }

    void BaseProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        suppressProgramChange = false;
        updateParameters();

        auto* const* channels = buffer.getArrayOfWritePointers();
        dsp->processDouble (buffer.getNumSamples(), channels, channels);
        fanOutMonoInput (buffer);
    }

    template <typename Sample, typename Bypass>
    void BaseProcessor::bypassBlock (juce::AudioBuffer<Sample>& buffer, Bypass&& delayedBypass)
    {
        if (getLatencySamples() != 0)
        {
            auto* const* channels = buffer.getArrayOfWritePointers();
            delayedBypass (buffer.getNumSamples(), channels, channels);
            fanOutMonoInput (buffer);
            return;
        }

        const int firstUnfed = getMainBusNumInputChannels();

        for (int ch = firstUnfed; ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());
    }

    void BaseProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        bypassBlock (buffer, [this] (int n, float* const* io, float* const* out) { dsp->processBypassedFloat (n, io, out); });
    }

    void BaseProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        bypassBlock (buffer, [this] (int n, double* const* io, double* const* out) { dsp->processBypassedDouble (n, io, out); });
    }

    bool BaseProcessor::supportsDoublePrecisionProcessing() const { return true; }
    double BaseProcessor::getTailLengthSeconds() const { return 0.0; }
    bool BaseProcessor::acceptsMidi() const { return false; }
    bool BaseProcessor::producesMidi() const { return false; }
    bool BaseProcessor::isMidiEffect() const { return false; }
    bool BaseProcessor::hasEditor() const { return true; }

    juce::AudioProcessorEditor* BaseProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }

    bool BaseProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();

        // A VST3 host may fix its buffers' channel counts from the buses it saw
        // first and keep sending those whatever arrangement it asks for later;
        // JUCE's wrapper then throws away the output of a bus whose size
        // differs from ours, and a mono track goes silent. Staying stereo makes
        // what such a host sends always what we expect; hosts that honour a
        // refusal send stereo, and a mono track takes the first output.
        if (wrapperType == wrapperType_VST3)
            return in == stereo && out == stereo;

        // Hosts put a mono track on stereo inputs with a mono output, or ask a
        // mono track for a stereo output; both run the engine in mono.
        const bool mixed = (in == mono && out == stereo) || (in == stereo && out == mono);
        return ! in.isDisabled() && ! out.isDisabled() && in.size() <= 2 && out.size() <= 2 && (in == out || mixed);
    }

    //==========================================================================
    void BaseProcessor::createFloatParameter (int index, const juce::String& name, float defaultValue,
                                              std::function<juce::String (float, int)> toText,
                                              std::function<float (const juce::String&)> fromText, bool meta, ControlUnits units)
    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction (std::move (toText))
                              .withValueFromStringFunction (std::move (fromText))
                              .withLabel ({})
                              .withCategory (juce::AudioProcessorParameter::genericParameter)
                              .withAutomatable (true)
                              .withInverted (false)
                              .withMeta (meta);

        jassert (juce::isPositiveAndBelow (index, maxParameters) && numParameters < maxParameters);
        valueTreeState.createAndAddParameter (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{ name, 1 }, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), defaultValue, attributes));
        rawParameterValues[(size_t) index] = valueTreeState.getRawParameterValue (name);
        lastParameterValues[(size_t) index] = defaultValue;
        parameterIDs[(size_t) index] = name;
        units.isSwitch = false;
        controlUnits[(size_t) index] = units;
        ++numParameters;
    }

    void BaseProcessor::createChoicesParameter (int index, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
    {
        jassert (juce::isPositiveAndBelow (index, maxParameters) && numParameters < maxParameters);
        valueTreeState.createAndAddParameter (
            std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ name, 1 }, name, choices, defaultIndex));
        rawParameterValues[(size_t) index] = valueTreeState.getRawParameterValue (name);
        lastParameterValues[(size_t) index] = (float) defaultIndex;
        parameterIDs[(size_t) index] = name;
        controlUnits[(size_t) index] = { 1.0, 0.0, {}, choices.size() == 2 };
        ++numParameters;
    }

    void BaseProcessor::updateParameters()
    {
        const bool forwardAll = configurationChanged.load();

        for (int i = 0; i < numParameters; ++i)
        {
            const float v = rawParameterValues[(size_t) i]->load();

            if (forwardAll || std::abs (lastParameterValues[(size_t) i] - v) >= 0.0001f)
            {
                lastParameterValues[(size_t) i] = v;
                dsp->parameterChanged (i, v);
                parameterChanged (i, v);
            }
        }

        configurationChanged = false;
    }

    void BaseProcessor::parameterChanged (int, float) {}

    void BaseProcessor::setParameterValue (int index, float value)
    {
        if (auto* p = valueTreeState.getParameter (parameterIDs[(size_t) index]))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (value);
            p->endChangeGesture();
        }
    }

    //==========================================================================
    void BaseProcessor::createPresets() {}

    const juce::String& BaseProcessor::getParameterIDAt (int index) const
    {
        static const juce::String none;
        return juce::isPositiveAndBelow (index, maxParameters) ? parameterIDs[(size_t) index] : none;
    }

    ControlUnits BaseProcessor::getControlUnits (const juce::String& parameterID) const
    {
        for (int i = 0; i < numParameters; ++i)
            if (parameterIDs[(size_t) i] == parameterID)
                return controlUnits[(size_t) i];

        return {};
    }

    const Preset& BaseProcessor::getPreset (int index) const { return presets[(size_t) juce::jlimit (0, maxPresets - 1, index)]; }

    double BaseProcessor::getMeterValue (int index) { return dsp != nullptr ? dsp->getMeterValue (index) : 0.0; }

    BaseProcessor::Preparation BaseProcessor::getPreparation() const noexcept
    {
        return { preparedSampleRate.load(), preparedBlockSize.load(), preparedNumInputs.load(), preparedNumOutputs.load() };
    }

    juce::RangedAudioParameter* BaseProcessor::findParameter (const juce::String& parameterID) const
    {
        return valueTreeState.getParameter (parameterID);
    }

    std::unique_ptr<ParameterLink> BaseProcessor::linkParameters (int firstIndex, int secondIndex, int linkMode)
    {
        auto link =
            std::make_unique<ParameterLink> (valueTreeState, getParameterIDAt (firstIndex), getParameterIDAt (secondIndex), linkMode);
        link->setEnabled (false);
        return link;
    }

    std::vector<int> BaseProcessor::presetColumns() const
    {
        std::vector<int> columns ((size_t) numParameters);
        std::iota (columns.begin(), columns.end(), 0);
        return columns;
    }

    void BaseProcessor::addPreset (const juce::String& name, const float* values, int numValues)
    {
        jassert (numPrograms < maxPresets && numValues <= maxParameters);
        auto& preset = presets[(size_t) numPrograms];
        preset.index = numPrograms;
        preset.name = name;
        preset.numValues = 0;

        for (int i = 0; i < numValues; ++i)
            preset.values[(size_t) preset.numValues++] = values[i];

        ++numPrograms;
    }

    int BaseProcessor::getNumPrograms() { return numPrograms; }
    int BaseProcessor::getCurrentProgram() { return currentProgram; }

    void BaseProcessor::setCurrentProgram (int index)
    {
        if (suppressProgramChange.exchange (false))
            return;

        if (numPrograms == 0)
            return;

        currentProgram = juce::jlimit (0, numPrograms - 1, index);
        const auto& preset = presets[(size_t) currentProgram];

        Values values;
        for (int j = 0; j < preset.numValues; ++j)
            if (auto* p = valueTreeState.getParameter (parameterIDs[(size_t) j]))
            {
                p->setValueNotifyingHost (preset.values[(size_t) j]);
                values[parameterIDs[(size_t) j]] = p->getValue();
            }

        {
            const juce::ScopedLock lock (panelLock);
            chosenPreset = ChosenPreset{ preset.name, values };
        }
        ++presetGeneration;
        suppressProgramChange = false;
    }

    void BaseProcessor::setCurrentProgramNow (int index)
    {
        suppressProgramChange = false;
        setCurrentProgram (index);
    }

    //==========================================================================
    BaseProcessor::Values BaseProcessor::getValues() const
    {
        Values values;
        for (int i = 0; i < numParameters; ++i)
            if (auto* p = valueTreeState.getParameter (parameterIDs[(size_t) i]))
                values[parameterIDs[(size_t) i]] = p->getValue();
        return values;
    }

    void BaseProcessor::setValues (const Values& values)
    {
        for (const auto& [id, value] : values)
            if (auto* p = valueTreeState.getParameter (id); p != nullptr && p->getValue() != value)
                p->setValueNotifyingHost (value);
    }

    void BaseProcessor::chooseProgram (int index)
    {
        setCurrentProgramNow (index);
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    }

    void BaseProcessor::chooseUserPreset (const juce::String& name, const Values& values)
    {
        setValues (values);
        {
            const juce::ScopedLock lock (panelLock);
            chosenPreset = ChosenPreset{ name, getValues() };
        }
        ++presetGeneration;
    }

    std::optional<BaseProcessor::ChosenPreset> BaseProcessor::getChosenPreset() const
    {
        const juce::ScopedLock lock (panelLock);
        return chosenPreset;
    }

    void BaseProcessor::forgetChosenPreset()
    {
        {
            const juce::ScopedLock lock (panelLock);
            chosenPreset.reset();
        }
        ++presetGeneration;
    }

    BaseProcessor::Slot BaseProcessor::getActiveSlot() const
    {
        const juce::ScopedLock lock (panelLock);
        return activeSlot;
    }

    void BaseProcessor::switchToSlot (Slot slot)
    {
        Values target;
        {
            const juce::ScopedLock lock (panelLock);
            if (slot == activeSlot)
                return;

            // The first switch starts the other slot as a copy: nothing moves.
            const auto current = getValues();
            target = otherSlot.value_or (current);
            otherSlot = current;
            activeSlot = slot;
        }
        setValues (target);
        forgetChosenPreset();
    }

    void BaseProcessor::copyActiveSlotToOther()
    {
        {
            const juce::ScopedLock lock (panelLock);
            otherSlot = getValues();
        }
        ++presetGeneration;
    }

    const juce::String BaseProcessor::getProgramName (int index)
    {
        if (numPrograms == 0)
            return {};

        return presets[(size_t) juce::jlimit (0, numPrograms - 1, index)].name;
    }

    void BaseProcessor::changeProgramName (int, const juce::String&) {}

    //==========================================================================
    void BaseProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        destData.reset();

        auto xml = valueTreeState.copyState().createXml();
        if (xml == nullptr)
            return;

        // The A/B slots, once the user has used them: which is active, and
        // the other's values. A state without them is only the parameters.
        {
            const juce::ScopedLock lock (panelLock);
            if (otherSlot.has_value())
            {
                auto* slots = xml->createNewChildElement (slotsTag);
                slots->setAttribute ("active", activeSlot == slotA ? "A" : "B");
                for (const auto& [id, value] : *otherSlot)
                {
                    auto* param = slots->createNewChildElement ("PARAM");
                    param->setAttribute ("id", id);
                    param->setAttribute ("value", (double) value);
                }
            }
        }
        copyXmlToBinary (*xml, destData);
    }

    namespace
    {
        /** JUCE's binary XML: "VC2!", a 32-bit length, then UTF-8 text. Two
            kinds of text would hurt JUCE's XML reader: a multi-byte UTF-8
            sequence cut short by the end (it reads past the data), and a
            processing instruction inside an element followed by text (it
            loops forever). Our states hold neither, so such blobs are refused.
        */
        bool isReadableStateText (const void* data, int sizeInBytes)
        {
            if (data == nullptr || sizeInBytes <= 8)
                return false;

            const auto* bytes = static_cast<const char*> (data);
            const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
            const int available = juce::jmin (sizeInBytes - 8, length);
            if (available <= 0 || ! juce::CharPointer_UTF8::isValidString (bytes + 8, available))
                return false;

            // Only the XML declaration at the start may be an instruction.
            const auto text = juce::String::fromUTF8 (bytes + 8, available);
            const int start = text.length() - text.trimStart().length();
            const int afterDeclaration = text.substring (start).startsWith ("<?") ? text.indexOf (start, "?>") : start;
            return afterDeclaration >= 0 && text.indexOf (afterDeclaration, "<?") < 0;
        }

        /** JUCE reads a number's exponent into an int without a bound, so
            "1e99999999999" overflows it (undefined behaviour). No double has
            an exponent beyond four digits; such a value counts as not a number.
        */
        bool hasHugeExponent (const juce::String& number)
        {
            const int e = number.indexOfAnyOf ("eE");
            if (e < 0)
                return false;

            auto digits = number.substring (e + 1).trimCharactersAtStart ("+-").initialSectionContainingOnly ("0123456789");
            return digits.trimCharactersAtStart ("0").length() > 4;
        }
    } // namespace

    void BaseProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        if (! isReadableStateText (data, sizeInBytes))
            return;

        auto xml = getXmlFromBinary (data, sizeInBytes);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
            return;

        // A name given twice would become two properties of one tree node: the
        // parameter takes the first, a later save writes the last. Keep the first.
        auto keepFirstOfEachName = [] (juce::XmlElement& element)
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto name = element.getAttributeName (i);
                int count = 0;
                for (int j = 0; j < element.getNumAttributes(); ++j)
                    count += element.getAttributeName (j) == name ? 1 : 0;

                if (count > 1)
                {
                    const auto first = element.getAttributeValue (i);
                    while (element.hasAttribute (name))
                        element.removeAttribute (name);
                    element.setAttribute (name, first);
                    i = -1; // the list changed: look again from the start
                }
            }
        };

        // A state holds no text between its elements (a value tree could not
        // hold it either), and each name once, at every depth.
        std::function<void (juce::XmlElement&)> tidy = [&] (juce::XmlElement& element)
        {
            element.deleteAllTextElements();
            keepFirstOfEachName (element);
            for (auto* child : element.getChildIterator())
                tidy (*child);
        };
        tidy (*xml);

        // A value that is not a finite number would reach the engine as NaN and
        // poison its filters; such a parameter falls back to its default.
        for (auto* child : xml->getChildIterator())
        {
            if (child->hasAttribute ("value")
                && (hasHugeExponent (child->getStringAttribute ("value")) || ! std::isfinite (child->getDoubleAttribute ("value"))))
                child->removeAttribute ("value");
        }

        // The A/B slots are the panel's, not parameters: kept apart from the
        // tree, and only when every parameter of the other slot is there.
        std::optional<Values> restoredSlot;
        Slot restoredActive = slotA;
        if (auto* slots = xml->getChildByName (slotsTag))
        {
            Values values;
            for (auto* param : slots->getChildWithTagNameIterator ("PARAM"))
            {
                const auto id = param->getStringAttribute ("id");
                const auto text = param->getStringAttribute ("value");
                const auto value = text.getDoubleValue();
                if (valueTreeState.getParameter (id) != nullptr && param->hasAttribute ("value") && ! hasHugeExponent (text)
                    && std::isfinite (value))
                    values[id] = juce::jlimit (0.0f, 1.0f, (float) value);
            }
            if ((int) values.size() == numParameters)
            {
                restoredSlot = std::move (values);
                restoredActive = slots->getStringAttribute ("active") == "B" ? slotB : slotA;
            }
            xml->removeChildElement (slots, true);
        }
        {
            const juce::ScopedLock lock (panelLock);
            otherSlot = std::move (restoredSlot);
            activeSlot = restoredActive;
        }
        forgetChosenPreset();

        valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));

        // The tree keeps the blob's text ("0.4" for a switch, a number with
        // junk after it, no value at all) until the parameters write theirs
        // back later; make it hold the legal values they took now, so that
        // saving what was restored always gives the same bytes.
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& id = parameterIDs[(size_t) i];
            auto* parameter = valueTreeState.getParameter (id);
            auto child = valueTreeState.state.getChildWithProperty ("id", id);
            if (parameter != nullptr && child.isValid())
            {
                const auto& range = parameter->getNormalisableRange();
                const float value = range.snapToLegalValue (parameter->convertFrom0to1 (parameter->getValue()));
                child.setProperty ("value", (double) value, nullptr);
            }
        }
    }
} // namespace QVK
