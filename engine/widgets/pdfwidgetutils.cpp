// SPDX-License-Identifier: AGPL-3.0-or-later
// Screen-dependent sizes and the dark theme of the engine's widgets.
#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QPaintDevice>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <cmath>

namespace pdf
{

namespace
{

// Sizes are scaled from a 96 DPI baseline, and icons are recoloured for a dark theme that is
// decided lazily. The four flags are shared by the whole process: setDarkTheme stores the two
// requests and drops the cached answer, and isDarkTheme works it out again when next asked. The
// icon functions ask isDarkTheme first, so the requests have to be set before icons are converted.
bool s_darkThemeResolved = false;
bool s_darkTheme = false;
bool s_lightRequested = false;
bool s_darkRequested = false;

// A device that reports no positive DPI is treated like a null one. Without a primary screen the
// result is 96, which makes the scale factor 1.
double logicalDpiX(const QPaintDevice* device)
{
    if (device && device->logicalDpiX() > 0)
    {
        return device->logicalDpiX();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        return screen->logicalDotsPerInchX();
    }
    return 96.0;
}

double logicalDpiY(const QPaintDevice* device)
{
    if (device && device->logicalDpiY() > 0)
    {
        return device->logicalDpiY();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        return screen->logicalDotsPerInchY();
    }
    return 96.0;
}

}   // namespace

// Rounds to the nearest pixel: 6 at 120 DPI gives 7.5 and so 8. The double overload keeps the
// fraction.
int PDFWidgetUtils::scaleDPI_x(const QPaintDevice* device, int unscaledSize)
{
    return qRound(unscaledSize * logicalDpiX(device) / 96.0);
}

double PDFWidgetUtils::scaleDPI_x(const QPaintDevice* device, double unscaledSize)
{
    return unscaledSize * logicalDpiX(device) / 96.0;
}

int PDFWidgetUtils::scaleDPI_y(const QPaintDevice* device, int unscaledSize)
{
    return qRound(unscaledSize * logicalDpiY(device) / 96.0);
}

QSize PDFWidgetUtils::scaleDPI(const QPaintDevice* device, QSize unscaledSize)
{
    return QSize(scaleDPI_x(device, unscaledSize.width()), scaleDPI_y(device, unscaledSize.height()));
}

// An inch is 25.4 mm, so 10 mm at 96 DPI is 37.8, rounded to 38 pixels. The horizontal DPI is used
// for lengths in either direction.
int PDFWidgetUtils::getPixelSize(const QPaintDevice* device, double sizeMM)
{
    return qRound(sizeMM * logicalDpiX(device) / 25.4);
}

void PDFWidgetUtils::scaleWidget(QWidget* widget, QSize unscaledSize)
{
    if (!widget)
    {
        return;
    }
    // The larger value wins separately for width and height: 400x300 at 144 DPI becomes 600x450,
    // and a hint of 650x200 turns that into 650x450.
    widget->resize(scaleDPI(widget, unscaledSize).expandedTo(widget->minimumSizeHint()));
}

void PDFWidgetUtils::style(QWidget* widget)
{
    if (!widget)
    {
        return;
    }
    const int spacing = scaleDPI_x(widget, 6);
    const QList<QLayout*> layouts = widget->findChildren<QLayout*>();
    for (QLayout* layout : layouts)
    {
        // Spacing is only ever raised, so calling this again changes nothing. A negative value is
        // left alone; a grid layout, for example, reports -1 when its horizontal and vertical
        // spacing differ.
        if (layout->spacing() >= 0 && layout->spacing() < spacing)
        {
            layout->setSpacing(spacing);
        }
    }
}

void PDFWidgetUtils::setDarkTheme(bool lightRequested, bool darkRequested)
{
    s_lightRequested = lightRequested;
    s_darkRequested = darkRequested;
    s_darkThemeResolved = false;
}

bool PDFWidgetUtils::isDarkTheme()
{
    if (!s_darkThemeResolved)
    {
        if (s_darkRequested && !s_lightRequested)
        {
            s_darkTheme = true;
        }
        else if (s_darkRequested && s_lightRequested)
        {
            // Both asked for: follow what the platform gives the application.
            const QPalette palette = QGuiApplication::palette();
            // Text lighter than its background means a dark palette.
            s_darkTheme = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
        }
        else
        {
            s_darkTheme = false;
        }
        // When the palette decides, the answer is kept only once the application object exists;
        // until then every call looks again. Once kept, later palette changes go unnoticed until
        // setDarkTheme is called.
        s_darkThemeResolved = qGuiApp != nullptr || !(s_darkRequested && s_lightRequested);
    }
    return s_darkTheme;
}

QPalette PDFWidgetUtils::createDarkPalette()
{
    QPalette palette;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor disabled(127, 127, 127);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(90, 160, 240));
    palette.setColor(QPalette::Highlight, QColor(60, 120, 200));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    // Setting a role without a group covers all groups, so these disabled colours must come after
    // the general ones.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

QImage PDFWidgetUtils::invertLightness(const QImage& source)
{
    // Unpremultiplied ARGB lets the colour be changed independently of alpha. Writing through
    // scanLine detaches the copy, so the source stays untouched.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0)
            {
                continue;
            }
            QColor color = QColor::fromRgb(line[x]).toHsl();
            float h, s, l, a;
            color.getHslF(&h, &s, &l, &a);
            // Lightness 0.2 becomes 0.8, so a grey of 51 turns into 204. QColor::fromRgb drops the
            // alpha, hence it is put back from the original pixel.
            color.setHslF(h, s, 1.0f - l, alpha / 255.0f);
            line[x] = color.rgba();
        }
    }
    return image;
}

QIcon PDFWidgetUtils::convertIconForDarkTheme(QIcon icon, QSize iconSize, qreal devicePixelRatio)
{
    if (!isDarkTheme() || icon.isNull())
    {
        return icon;
    }
    QIcon result;
    // An icon size of 16x16 at ratio 2 asks for 32x32 pixels; ratios below 1 count as 1 here.
    const QSize pixelSize = (QSizeF(iconSize) * qMax<qreal>(devicePixelRatio, 1.0)).toSize();
    // Each mode and state is converted separately, so disabled or checked looks survive in the new
    // icon.
    for (QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected })
    {
        for (QIcon::State state : { QIcon::Off, QIcon::On })
        {
            const QPixmap pixmap = icon.pixmap(pixelSize, mode, state);
            if (pixmap.isNull())
            {
                continue;
            }
            QPixmap converted = QPixmap::fromImage(invertLightness(pixmap.toImage()));
            converted.setDevicePixelRatio(devicePixelRatio);
            result.addPixmap(converted, mode, state);
        }
    }
    // If no pixmap could be obtained, the original icon is returned rather than an empty one.
    return result.isNull() ? icon : result;
}

void PDFWidgetUtils::convertActionForDarkTheme(QAction* action, QSize iconSize, qreal devicePixelRatio)
{
    if (!action || !isDarkTheme())
    {
        return;
    }
    // This replaces the action's current icon, so convert each icon once: a second call would
    // invert the lightness back.
    action->setIcon(convertIconForDarkTheme(action->icon(), iconSize, devicePixelRatio));
}

}   // namespace pdf
