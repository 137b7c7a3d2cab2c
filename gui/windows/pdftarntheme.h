// SPDX-License-Identifier: AGPL-3.0-or-later
// The look of the whole application: Fusion style, a light or dark palette, one style sheet.
#pragma once

#include <QtGui/QColor>
#include <QtCore/QString>

namespace pdfviewer
{

class PDFTarnTheme
{
public:
    // Applies style, palette and style sheet to the application, in the
    // variant that the engine's dark-theme choice selects. Call once, on the
    // GUI thread, after the application object exists and before any window.
    static void apply();

    // The orange of the ribbon's file button, selections and focus lines.
    static QColor getAccentColor();

    // The finished style sheet of one variant (what apply installs).
    static QString buildStyleSheet(bool darkTheme);
};

}   // namespace pdfviewer
