// SPDX-License-Identifier: AGPL-3.0-or-later
// Numbers as content streams written by the program show them.
#include "pdfcontentnumbers.h"

#include <cmath>

namespace pdf
{

QByteArray formatContentNumber(double value)
{
    if (!std::isfinite(value))
    {
        return QByteArrayLiteral("0");
    }
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
    {
        text.chop(1);
    }
    if (text.endsWith('.'))
    {
        text.chop(1);
    }
    return text == "-0" ? QByteArrayLiteral("0") : text;
}

}   // namespace pdf
