// The look of the whole application: Fusion style, a light or dark palette
// and one style sheet that styles the ribbon, the welcome page, the status
// bar, docks, side bar, menus, tool tips and scroll bars by object name.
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
