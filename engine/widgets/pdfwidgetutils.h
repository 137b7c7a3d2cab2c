// SPDX-License-Identifier: AGPL-3.0-or-later
// Screen-dependent sizes and the dark theme of the engine's widgets.
#pragma once

#include "pdfwidgetsglobal.h"

#include <QtCore/QSize>
#include <QtGui/QIcon>

class QAction;
class QPaintDevice;
class QWidget;

namespace pdf
{

class VANTORWIDGETS_EXPORT PDFWidgetUtils
{
public:
    PDFWidgetUtils() = delete;

    // Sizes given for a 96 DPI screen, scaled to the device's logical DPI.
    // A null device uses the primary screen.
    static int scaleDPI_x(const QPaintDevice* device, int unscaledSize);
    static int scaleDPI_y(const QPaintDevice* device, int unscaledSize);
    static double scaleDPI_x(const QPaintDevice* device, double unscaledSize);
    static int scaleDPI(const QPaintDevice* device, int unscaledSize) { return scaleDPI_x(device, unscaledSize); }
    static QSize scaleDPI(const QPaintDevice* device, QSize unscaledSize);

    // Length in millimetres as pixels of the device.
    static int getPixelSize(const QPaintDevice* device, double sizeMM);

    // Resizes the widget to the scaled size (never below its minimum size hint).
    static void scaleWidget(QWidget* widget, QSize unscaledSize);
    // The engine's own widget styling: scaled layout spacing of dialogs.
    static void style(QWidget* widget);

    // The theme choice the program made at start. With both requests the
    // palette of the running application decides; with none the light theme.
    static void setDarkTheme(bool lightRequested, bool darkRequested);
    static bool isDarkTheme();
    // A dark palette for the application (used when the dark theme is chosen).
    static QPalette createDarkPalette();

    // Icon with the lightness of every pixel inverted (hue kept), so that dark
    // pictograms stay visible on dark backgrounds. Only with the dark theme;
    // otherwise the icon comes back unchanged.
    static QIcon convertIconForDarkTheme(QIcon icon, QSize iconSize, qreal devicePixelRatio);
    static void convertActionForDarkTheme(QAction* action, QSize iconSize, qreal devicePixelRatio);
    // The conversion itself, whatever the theme.
    static QImage invertLightness(const QImage& image);
};

}   // namespace pdf
