// SPDX-License-Identifier: AGPL-3.0-or-later
// Internal pieces of the page-marks engine, shared by its sources and its tests.
#pragma once

#include "pagemarks.h"

namespace pdfplugin
{
}   // namespace pdfplugin
