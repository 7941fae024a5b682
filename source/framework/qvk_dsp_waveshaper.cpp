/*
 * Builds polynomial waveshapers from Chebyshev harmonic weights and finds the stretch of input
 * around zero where such a curve has no turning point. chebyWaveshaper expands the weighted sum of
 * Chebyshev polynomials into power-series coefficients. chebyLimits takes those coefficients and
 * returns the nearest real stationary points below and above zero.
 */
#include "qvk_dsp.h"

#include <Eigen/Eigenvalues>

#include <vector>

namespace QVK
{
    namespace DSP
    {
        void chebyWaveshaper (int order, double* c, double const* harmonics, double scale)
        {
            if (order < 1)
                return;

            // c and harmonics must each hold order + 1 values.
            const auto size = (size_t) order + 1;
            std::vector<double> previous (size, 0.0), current (size, 0.0), next (size, 0.0);
            previous[0] = 1.0; // T0
            current[1] = 1.0;  // T1

            for (size_t i = 0; i < size; ++i)
                c[i] = 0.0;

            c[0] = harmonics[0];
            c[1] = harmonics[1];

            // For k = 2, starting from T0 = 1 and T1 = x, next becomes 2x² - 1.
            for (int k = 2; k <= order; ++k)
            {
                // T_k = 2x T_(k-1) - T_(k-2)
                for (int i = order; i >= 1; --i)
                    next[(size_t) i] = 2.0 * current[(size_t) i - 1] - previous[(size_t) i];
                // The constant term has no lower term of current to draw on, so it comes from
                // previous alone.
                next[0] = 0.0 - previous[0];

                previous.swap (current);
                current.swap (next);

                for (size_t i = 0; i < size; ++i)
                    c[i] = harmonics[k] * current[i] + c[i];
            }

            // Multiplying c[i] by scale to the i-th power gives the coefficients of the same curve
            // read at scale * x.
            double power = 1.0;
            for (size_t i = 1; i < size; ++i)
            {
                power *= scale;
                c[i] = c[i] * power;
            }
        }

        void chebyLimits (int order, double const* c, double* lo, double* hi)
        {
            *lo = 0.0;
            *hi = 0.0;

            // The derivative needs degree 1 or more to have roots.
            if (order < 2)
                return;

            const int degree = order - 1;
            // The eigenvalues of the companion matrix of the derivative are that derivative's
            // roots. The derivative is made monic by dividing by its leading coefficient, order *
            // c[order].
            Eigen::MatrixXd companion = Eigen::MatrixXd::Zero (degree, degree);

            for (int i = 1; i < degree; ++i)
                companion (i, i - 1) = 1.0;

            const double leading = order * c[order];
            for (int i = 0; i < degree; ++i)
                companion (i, degree - 1) = -((i + 1) * c[i + 1]) / leading;

            const Eigen::EigenSolver<Eigen::MatrixXd> solver (companion, false);
            const auto roots = solver.eigenvalues();

            bool foundNegative = false, foundPositive = false;
            double negative = 0.0, positive = 0.0;

            for (Eigen::Index i = 0; i < roots.size(); ++i)
            {
                // Only roots whose imaginary part is exactly zero count as real.
                if (roots[i].imag() != 0.0)
                    continue;

                const double r = roots[i].real();

                if (r > 0.0 && (! foundPositive || r < positive))
                {
                    positive = r;
                    foundPositive = true;
                }
                else if (r < 0.0 && (! foundNegative || r > negative))
                {
                    negative = r;
                    foundNegative = true;
                }
            }

            // If either side has no real root, lo and hi stay at zero.
            if (foundNegative && foundPositive)
            {
                *lo = negative;
                *hi = positive;
            }
        }
    } // namespace DSP
} // namespace QVK
