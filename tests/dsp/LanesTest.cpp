/*
 * Checks that the lane transformer stage gives the same bits as the scalar reference transformer
 * for the output and for the updated flux and DC state. It is checked once on a plain double and
 * once on a two-lane Pair. The cases cover ordinary inputs, huge inputs, flux at and past ±1,
 * signed zero, infinities and NaN in each argument. In the Pair run each case sits in lane 1
 * beside a fixed quiet signal in lane 0. Lane 0 is checked against its own scalar run, so a leak
 * between lanes shows up.
 */
#include <CorvelDsp.h>
#include <CorvelDspLanes.h>
#include <ReferenceStages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // Compares raw bytes rather than using ==, so a NaN result matches a NaN reference and -0.0 is
    // told apart from +0.0; == would fail the first and pass the second.
    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }
} // namespace

// The serial stages run one channel as a double or two in a Pair; both must
// give the scalar transformer core's bits in every case, the flux's limits and
// non-finite values included.
TEST (CorvelLanes, TransformerMatchesTheScalarCoreInEveryLane)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double x, flux, dcState;
    };
    const Case cases[] = {
        { 0.5, 0.0, 0.0 }, { 1.0e5, 0.0, 0.0 }, { -1.0e5, 0.3, 0.1 },  { 0.2, 0.999, -0.2 }, { -0.2, -1.0, 0.0 },
        { 3.0, 1.0, 0.5 }, { -0.0, -0.0, 0.0 }, { inf, 0.0, 0.0 },     { -inf, 0.5, 0.0 },   { nan, 0.0, 0.0 },
        { 0.1, nan, 0.0 }, { 0.1, 0.2, nan },   { 1e308, 0.0, 1e308 },
    };

    CorvelDsp d;
    // Only the design values that prepareToPlay derives are used; both implementations get the
    // same dcBlock, inverseSampleRate, inputFluxGain and fluxLeak.
    d.prepareToPlay (48000.0, 64, 2, 2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.x) + ", " + std::to_string (c.flux) + ", " + std::to_string (c.dcState));
        // The stage writes flux and DC state back through its arguments, so each implementation
        // starts from its own copy of the case's values.
        double flux = c.flux, dc = c.dcState;
        const double y = Reference::transformer (c.x, flux, dc, d.getDesign().dcBlock, d.getDesign().inverseSampleRate,
                                                 d.getDesign().inputFluxGain, d.getDesign().fluxLeak);

        double laneFlux = c.flux, laneDc = c.dcState;
        const double laneY = CorvelLanes::transformer (c.x, laneFlux, laneDc, d.getDesign().dcBlock, d.getDesign().inverseSampleRate,
                                                       d.getDesign().inputFluxGain, d.getDesign().fluxLeak);
        // Output, flux and DC state must all match; a stage that gets the output right but leaves
        // different state would drift on the next sample.
        EXPECT_TRUE (sameBits (laneY, y) && sameBits (laneFlux, flux) && sameBits (laneDc, dc)) << "one channel";

        // The case in the second lane, a quiet signal in the first.
        CorvelLanes::Pair pairFlux{ 0.1, c.flux }, pairDc{ 0.0, c.dcState };
        const auto pairY = CorvelLanes::transformer (CorvelLanes::Pair{ 0.25, c.x }, pairFlux, pairDc, d.getDesign().dcBlock,
                                                     d.getDesign().inverseSampleRate, d.getDesign().inputFluxGain, d.getDesign().fluxLeak);
        EXPECT_TRUE (sameBits (pairY[1], y) && sameBits (pairFlux[1], flux) && sameBits (pairDc[1], dc)) << "second of two channels";

        double quietFlux = 0.1, quietDc = 0.0;
        const double quiet = Reference::transformer (0.25, quietFlux, quietDc, d.getDesign().dcBlock, d.getDesign().inverseSampleRate,
                                                     d.getDesign().inputFluxGain, d.getDesign().fluxLeak);
        // The quiet lane is compared with a scalar run of the same quiet input, so any cross-talk
        // from the NaN or infinite case in lane 1 would change its bits.
        EXPECT_TRUE (sameBits (pairY[0], quiet) && sameBits (pairFlux[0], quietFlux)) << "the other lane is untouched by this one";
    }
}
