// SPDX-License-Identifier: AGPL-3.0-or-later
// In-memory model of the text document that the ODT export produces.
#include "odtdocument.h"
#include "odtnumbers.h"

namespace pdfplugin
{

namespace
{

// rgba() rather than rgb(): rgb() is always opaque, which would make a valid,
// fully transparent black indistinguishable from an invalid colour's 0.
quint32 colorKey(const QColor& color)
{
    return color.isValid() ? quint32(color.rgba()) : 0u;
}

}   // namespace

bool OdtTextStyle::operator<(const OdtTextStyle& other) const
{
    if (fontFamily != other.fontFamily)
    {
        return fontFamily < other.fontFamily;
    }

    const qint32 size = odtTenths(fontSize);
    const qint32 otherSize = odtTenths(other.fontSize);
    if (size != otherSize)
    {
        return size < otherSize;
    }

    if (bold != other.bold)
    {
        return !bold;
    }
    if (italic != other.italic)
    {
        return !italic;
    }
    if (raised != other.raised)
    {
        return !raised;
    }

    const quint32 argb = colorKey(color);
    const quint32 otherArgb = colorKey(other.color);
    if (argb != otherArgb)
    {
        return argb < otherArgb;
    }

    return !color.isValid() && other.color.isValid();
}

}   // namespace pdfplugin
