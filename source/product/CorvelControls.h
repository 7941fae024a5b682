#pragma once

// The controls the six parameters set, as the engines use them: a target
// for each smoothed value, and the values gliding toward the targets.

#include <atomic>

struct CorvelControls
{
    static constexpr int numSmoothed = 8;

    /** The smoothed values: the Power and high-pass mixes, the drive's
        inverse and the High Shelf's coefficients with trim and polarity.
    */
    enum Slot
    {
        powerMix = 0,
        inverseDrive = 1,
        shelfB0 = 2,
        shelfB1 = 3,
        shelfA1 = 4,
        shelfB2 = 5,
        shelfA2 = 6,
        highPassMix = 7
    };

    /** The analog High Shelf at a potentiometer position 0..1: shelf gain
        (linear), corner frequency (Hz), Q of the poles and of the zeros.
    */
    struct ShelfCircuit
    {
        double gain, frequency, q, q2;
    };

    static ShelfCircuit shelfCircuit (double position) noexcept;

    /** A parameter's new value (normalised, or a switch's index) sets its targets. */
    void set (int index, float value, double sampleRate);

    /** Every parameter at its default, as if the processor had sent them all. */
    void setDefaults (double sampleRate);

    /** The values jump to their targets. */
    void settle() noexcept;

    /** One sample of the glide: each value moves the share `k` of the way. */
    void glide (double k) noexcept
    {
        for (int s = 0; s < numSmoothed; ++s)
            current[s] = (target[s] - current[s]) * k + current[s];
    }

    double current[numSmoothed] = {};
    double target[numSmoothed] = {};
    std::atomic<bool> powerOn{ true }; // read by the editor's meter
    bool phaseInverted = false;
    float trimPosition = 0.0f;
    float shelfPosition = 0.0f;

private:
    void designHighShelf (double sampleRate);
};
