// SPDX-License-Identifier: AGPL-3.0-or-later
// Numbers as content streams written by the program show them.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>

namespace pdf
{

// At most four decimals, without trailing zeros or point and never "-0"; a
// value that is not finite is written "0".
VANTORCORE_EXPORT QByteArray formatContentNumber(double value);

}   // namespace pdf
