// SPDX-License-Identifier: AGPL-3.0-or-later
// Export macro of the widget side of the engine.
#pragma once

#include "pdfglobal.h"

#if defined(VANTORLIBWIDGETS_BUILD)
#define VANTORWIDGETS_EXPORT Q_DECL_EXPORT
#else
#define VANTORWIDGETS_EXPORT Q_DECL_IMPORT
#endif
