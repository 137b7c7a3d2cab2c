// SPDX-License-Identifier: AGPL-3.0-or-later
// Rounding shared by the model's style ordering and the writer's lengths.
#pragma once

#include <QtCore/QtGlobal>

#include <cmath>
#include <limits>

namespace pdfplugin
{

// Adds 0.5 with the sign of the value and truncates toward zero. Values outside the
// 32-bit range are clamped and NaN gives 0, so absurd lengths from damaged pages
// cannot reach an undefined double-to-int conversion.
inline qint32 odtRoundHalfAway(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }

    const double shifted = value >= 0.0 ? value + 0.5 : value - 0.5;
    const double truncated = std::trunc(shifted);
    if (truncated >= double(std::numeric_limits<qint32>::max()))
    {
        return std::numeric_limits<qint32>::max();
    }
    if (truncated <= double(std::numeric_limits<qint32>::min()))
    {
        return std::numeric_limits<qint32>::min();
    }
    return qint32(truncated);
}

// A length in points as whole tenths of a point.
inline qint32 odtTenths(double points)
{
    return odtRoundHalfAway(points * 10.0);
}

}   // namespace pdfplugin
