#pragma once

/** Parameter indices as the engine and presets use them. */
namespace Index
{
    enum
    {
        power = 0,
        highPass = 1,
        phase = 2,
        gain = 3,
        trim = 4,
        shelf = 5
    };
}
