#pragma once

// The processor's parameters as LV2 control input ports in their own units,
// which is how LV2 hosts expect to see, save and automate a plug-in's
// settings. Used by the corrected copy of JUCE's LV2 client
// (cmake/JuceCorrections.cmake).

#include "qvk_base_processor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace QVK::Lv2
{
    /** One parameter as a control port. */
    struct ControlPort
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        ControlUnits units;
        juce::String symbol, name;
        float defaultPlain = 0.0f;
    };

    /** A port symbol from a parameter ID: a C identifier, lower case. */
    inline juce::String symbolFor (const juce::String& parameterID)
    {
        juce::String symbol;
        for (auto c : parameterID.toLowerCase())
            symbol << juce::String::charToString ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : (juce::juce_wchar) '_');

        return symbol.isEmpty() || (symbol[0] >= '0' && symbol[0] <= '9') ? "_" + symbol : symbol;
    }

    /** The processor's parameters in the order hosts list them. */
    inline std::vector<ControlPort> describeControls (juce::AudioProcessor& processor)
    {
        const auto* base = dynamic_cast<const BaseProcessor*> (&processor);
        std::vector<ControlPort> ports;

        for (auto* parameter : processor.getParameters())
        {
            const auto* withID = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
            const auto id = withID != nullptr ? withID->paramID : juce::String (parameter->getParameterIndex());

            ControlPort port;
            port.parameter = parameter;
            port.units = base != nullptr ? base->getControlUnits (id) : ControlUnits{};
            port.symbol = symbolFor (id);
            port.name = parameter->getName (1024);
            port.defaultPlain = port.units.toPlain (parameter->getDefaultValue());
            ports.push_back (port);
        }

        return ports;
    }

    /** A float as a Turtle number that reads back as the same float. */
    inline juce::String turtleNumber (float value)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%.9g", (double) value);
        const juce::String number (text);
        return number.containsAnyOf (".e") ? number : number + ".0";
    }

    /** The ports' Turtle, each opened with "[" and closed with "]" as
        JUCE's own port list writes them, numbered from firstIndex.
    */
    inline void writePortsTtl (juce::OutputStream& os, const std::vector<ControlPort>& ports, int firstIndex)
    {
        for (size_t k = 0; k < ports.size(); ++k)
        {
            const auto& p = ports[k];
            const bool knob = ! p.units.isSwitch;
            const auto top = p.units.toPlain (1.0f), bottom = p.units.toPlain (0.0f);

            os << " , [\n"
                  "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                  "\t\tlv2:index "
               << firstIndex + (int) k
               << " ;\n"
                  "\t\tlv2:symbol \""
               << p.symbol
               << "\" ;\n"
                  "\t\tlv2:name \""
               << p.name
               << "\" ;\n"
                  "\t\tlv2:default "
               << turtleNumber (p.defaultPlain)
               << " ;\n"
                  "\t\tlv2:minimum "
               << turtleNumber (std::min (bottom, top))
               << " ;\n"
                  "\t\tlv2:maximum "
               << turtleNumber (std::max (bottom, top)) << " ;\n";

            if (knob && p.units.unit.isNotEmpty())
                os << "\t\tunits:unit units:" << p.units.unit << " ;\n";

            if (! knob)
                os << "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n";

            os << "\t]";
        }
    }

    /** A factory program's values for a preset's lv2:port list. */
    inline void writePresetPortsTtl (juce::OutputStream& os, juce::AudioProcessor& processor, const std::vector<ControlPort>& ports,
                                     int program)
    {
        const auto* base = dynamic_cast<const BaseProcessor*> (&processor);
        if (base == nullptr)
            return;

        const auto& preset = base->getPreset (program);
        bool first = true;

        for (int index = 0; index < preset.numValues; ++index)
        {
            const auto& id = base->getParameterIDAt (index);
            for (const auto& p : ports)
            {
                const auto* withID = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p.parameter);
                if (withID == nullptr || withID->paramID != id)
                    continue;

                os << (first ? "\tlv2:port [\n" : " , [\n") << "\t\tlv2:symbol \"" << p.symbol << "\" ;\n"
                   << "\t\tpset:value " << turtleNumber (p.units.toPlain (preset.values[(size_t) index])) << " ;\n\t]";
                first = false;
            }
        }

        if (! first)
            os << " ;\n";
    }

    /** The plug-in side: reads the host's ports each run and moves the
        parameters they name.

        The host's port is the truth, with two exceptions. While the editor
        moves a parameter (a gesture, and a moment after its last move) the
        host's port lags behind the editor, which told the host through the
        UI: the port is not followed then, and once the moment has passed
        the two are made to agree, the host's port winning. And a state the
        host restored holds until the host moves the port: a session saved
        before the ports existed has only the defaults on them.
    */
    class ControlPorts
    {
    public:
        ControlPorts (juce::AudioProcessor& processor, int firstPortIndex)
            : ports (describeControls (processor))
            , first (firstPortIndex)
            , buffers (ports.size(), nullptr)
            , seen (ports.size())
            , held (ports.size(), false)
            , hostValues (new std::atomic<float>[ports.size()])
            , editorMovedAt (new std::atomic<juce::int64>[ports.size()])
            , editorGestures (new std::atomic<bool>[ports.size()])
        {
            for (size_t k = 0; k < ports.size(); ++k)
            {
                seen[k] = ports[k].defaultPlain;
                hostValues[k] = seen[k];
                editorMovedAt[k] = std::numeric_limits<juce::int64>::min() / 2;
                editorGestures[k] = false;
            }
        }

        int size() const noexcept { return (int) ports.size(); }
        const ControlPort& operator[] (int k) const noexcept { return ports[(size_t) k]; }
        int portIndex (int k) const noexcept { return first + k; }

        /** True when the port is one of these. */
        bool connect (int port, void* data) noexcept
        {
            if (! juce::isPositiveAndBelow (port - first, size()))
                return false;

            buffers[(size_t) (port - first)] = static_cast<const float*> (data);
            return true;
        }

        /** Audio thread, at the start of each run. */
        void read (int numFrames, double sampleRate) noexcept
        {
            const auto now = clock.load (std::memory_order_relaxed);
            const auto editorMoment = (juce::int64) (sampleRate * 0.25);

            for (size_t k = 0; k < ports.size(); ++k)
            {
                if (buffers[k] == nullptr)
                    continue;

                const float plain = *buffers[k];
                if (std::isnan (plain))
                    continue;

                auto& p = ports[k];
                const bool moved = plain != seen[k];
                seen[k] = plain;
                hostValues[k].store (plain, std::memory_order_relaxed);

                if (p.units.toPlain (p.parameter->getValue()) == plain)
                {
                    held[k] = false;
                    continue;
                }

                if (editorGestures[k].load (std::memory_order_relaxed)
                    || now - editorMovedAt[k].load (std::memory_order_relaxed) < editorMoment)
                {
                    held[k] = true;
                    continue;
                }

                if (moved || held[k])
                {
                    held[k] = false;
                    const float position = p.units.toPosition (plain);
                    if (position != p.parameter->getValue())
                        p.parameter->setValueNotifyingHost (position);
                }
            }

            clock.store (now + numFrames, std::memory_order_relaxed);
        }

        /** What the host's port held at the last run. */
        float hostValue (int k) const noexcept { return hostValues[(size_t) k].load (std::memory_order_relaxed); }

        /** The editor told the host of a move, or began or ended a gesture. */
        void editorMoved (int k) noexcept { editorMovedAt[(size_t) k].store (clock.load (std::memory_order_relaxed)); }
        void editorGesture (int k, bool active) noexcept
        {
            editorGestures[(size_t) k] = active;
            editorMoved (k);
        }

    private:
        std::vector<ControlPort> ports;
        int first;
        std::vector<const float*> buffers;
        std::vector<float> seen;
        std::vector<bool> held;
        std::unique_ptr<std::atomic<float>[]> hostValues;
        std::unique_ptr<std::atomic<juce::int64>[]> editorMovedAt;
        std::unique_ptr<std::atomic<bool>[]> editorGestures;
        std::atomic<juce::int64> clock{ 0 };

        JUCE_DECLARE_NON_COPYABLE (ControlPorts)
    };

    /** The UI side: tells the host of every move made on the message
        thread (the editor, a program chosen there, the Gain-Trim link), as
        LV2 UIs do, through the host's write function; and of gestures,
        where the host offers the touch feature.
    */
    class EditorPortWriter : private juce::AudioProcessorParameter::Listener
    {
    public:
        EditorPortWriter (ControlPorts& controlPorts, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                          const LV2UI_Touch* touchFeature)
            : ports (controlPorts)
            , write (writeFunction)
            , controller (hostController)
            , touch (touchFeature)
        {
            for (int k = 0; k < ports.size(); ++k)
            {
                ports[k].parameter->addListener (this);

                // What the host shows may differ from what runs (a session
                // saved before the ports existed): the host learns it now.
                const float position = ports[k].parameter->getValue();
                if (ports[k].units.toPlain (position) != ports.hostValue (k))
                    send (k, position);
            }
        }

        ~EditorPortWriter() override
        {
            for (int k = 0; k < ports.size(); ++k)
                ports[k].parameter->removeListener (this);
        }

    private:
        void parameterValueChanged (int k, float position) override
        {
            // Moves on other threads are the host's own (its ports) or a
            // state it restored, whose ports it set itself.
            if (juce::isPositiveAndBelow (k, ports.size()) && juce::MessageManager::existsAndIsCurrentThread())
                send (k, position);
        }

        void parameterGestureChanged (int k, bool starting) override
        {
            if (! juce::isPositiveAndBelow (k, ports.size()) || ! juce::MessageManager::existsAndIsCurrentThread())
                return;

            ports.editorGesture (k, starting);
            if (touch != nullptr && touch->touch != nullptr)
                touch->touch (touch->handle, (uint32_t) ports.portIndex (k), starting);
        }

        void send (int k, float position)
        {
            const float plain = ports[k].units.toPlain (position);
            ports.editorMoved (k);
            if (write != nullptr)
                write (controller, (uint32_t) ports.portIndex (k), sizeof (float), 0, &plain);
        }

        ControlPorts& ports;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Touch* touch;

        JUCE_DECLARE_NON_COPYABLE (EditorPortWriter)
    };

    //==========================================================================
    /** An integer or a number an options list gives, of whatever size the
        host wrote it: hosts declare 32-bit integers 8 bytes long, and
        the other way round.
    */
    inline std::optional<double> readOptionNumber (const LV2_Options_Option& option, const LV2_URID_Map& map)
    {
        if (option.value == nullptr)
            return {};

        auto is = [&] (const char* uri) { return option.type == map.map (map.handle, uri); };
        const auto* bytes = static_cast<const char*> (option.value);

        if (is (LV2_ATOM__Int) || is (LV2_ATOM__Long))
        {
            if (option.size == sizeof (int64_t))
            {
                int64_t wide;
                std::memcpy (&wide, bytes, sizeof wide);
                if (wide > 0 && wide <= std::numeric_limits<int32_t>::max())
                    return (double) wide;
            }

            // A 32-bit value declared 8 bytes long: the upper half is not its.
            if (option.size >= sizeof (int32_t))
            {
                int32_t narrow;
                std::memcpy (&narrow, bytes, sizeof narrow);
                return (double) narrow;
            }
        }

        if (is (LV2_ATOM__Float) && option.size >= sizeof (float))
        {
            float f;
            std::memcpy (&f, bytes, sizeof f);
            return (double) f;
        }

        if (is (LV2_ATOM__Double) && option.size >= sizeof (double))
        {
            double d;
            std::memcpy (&d, bytes, sizeof d);
            return d;
        }

        return {};
    }

    /** The first of the keys an options list holds a usable value for. */
    inline std::optional<double> findOption (const LV2_Options_Option* options, const LV2_URID_Map& map,
                                             std::initializer_list<const char*> keys, double lowest, double highest)
    {
        if (options == nullptr)
            return {};

        for (const auto* key : keys)
        {
            const auto urid = map.map (map.handle, key);
            for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
            {
                if (option->key != urid)
                    continue;

                if (const auto value = readOptionNumber (*option, map); value && *value >= lowest && *value <= highest)
                    return value;
            }
        }

        return {};
    }

    /** Runs longer than this are processed in parts, so a host that names
        no block length (or a wrong one) is still served.
    */
    constexpr int fallbackBlockLength = 4096;

    inline int blockLengthFromOptions (const LV2_Options_Option* options, const LV2_URID_Map& map)
    {
        const auto found = findOption (options, map, { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength }, 1.0, 1 << 20);
        return found ? (int) *found : fallbackBlockLength;
    }

    inline double sampleRateFrom (double given, const LV2_Options_Option* options, const LV2_URID_Map& map)
    {
        if (std::isfinite (given) && given >= 1000.0 && given <= 4.0e6)
            return given;

        return findOption (options, map, { LV2_PARAMETERS__sampleRate }, 1000.0, 4.0e6).value_or (48000.0);
    }
} // namespace QVK::Lv2
