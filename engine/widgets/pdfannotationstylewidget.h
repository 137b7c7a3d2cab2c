// SPDX-License-Identifier: AGPL-3.0-or-later
// The look of new annotations (colours, opacity, line width, font) chosen in the Tool Options panel.
#pragma once

#include "pdfwidgetsglobal.h"

#include <QtCore/QFlags>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QSlider;

namespace pdf
{

struct VANTORWIDGETS_EXPORT PDFAnnotationStyle
{
    QColor strokeColor = QColor(220, 30, 30);
    // Invalid: not filled.
    QColor fillColor;
    double opacity = 1.0;
    double lineWidth = 2.0;
    QByteArray fontName = "Helvetica";
    double fontSize = 12.0;
    QColor textColor = Qt::black;

    bool operator==(const PDFAnnotationStyle&) const = default;

    // The colours as annotation colour arrays (/C, /IC); empty for none.
    static std::vector<double> toColorArray(const QColor& color);
};

class VANTORWIDGETS_EXPORT PDFAnnotationStyleWidget : public QWidget
{
    Q_OBJECT

public:
    enum Option
    {
        StrokeColor = 0x01,
        FillColor = 0x02,
        Opacity = 0x04,
        LineWidth = 0x08,
        Font = 0x10
    };
    Q_DECLARE_FLAGS(Options, Option)

    PDFAnnotationStyleWidget(Options options, const PDFAnnotationStyle& style, QWidget* parent);

    const PDFAnnotationStyle& getStyle() const { return m_style; }
    void setStyle(const PDFAnnotationStyle& style);

    // The panel of the main window where tools show their options; tools put
    // their style widget into its layout while they are active. Null: none.
    static void setOptionsPanel(QWidget* panel);
    static QWidget* getOptionsPanel();
    // Shows the widget in the options panel (above the panel's closing stretch); false without a panel.
    static bool showInOptionsPanel(QWidget* widget);

    // The colours offered, by name.
    static std::vector<std::pair<QString, QColor>> getColorChoices();

signals:
    void styleChanged(const pdf::PDFAnnotationStyle& style);

private:
    QComboBox* createColorBox(bool withNone, const QColor& color);
    void updateFromControls();

    PDFAnnotationStyle m_style;
    QComboBox* m_strokeColorBox = nullptr;
    QComboBox* m_fillColorBox = nullptr;
    QSlider* m_opacitySlider = nullptr;
    QDoubleSpinBox* m_lineWidthBox = nullptr;
    QComboBox* m_fontBox = nullptr;
    QDoubleSpinBox* m_fontSizeBox = nullptr;
    QComboBox* m_textColorBox = nullptr;
    bool m_updating = false;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFAnnotationStyleWidget::Options)
