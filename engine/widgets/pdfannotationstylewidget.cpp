// SPDX-License-Identifier: AGPL-3.0-or-later
// The annotation style controls and the Tool Options panel they are shown in.
#include "pdfannotationstylewidget.h"

#include "pdfannotationappearance.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QSlider>

#include <cmath>

namespace pdf
{

namespace
{

// Holds the one panel shared by the static panel methods below. The QPointer turns null by itself
// when the panel is destroyed, so tools that outlive the main window's panel see "no panel" rather
// than a dangling pointer. Returning a reference lets the setter assign through the same function.
QPointer<QWidget>& optionsPanel()
{
    static QPointer<QWidget> panel;
    return panel;
}

// Draws the 16 x 16 icon of a colour entry. An invalid colour, which stands for "None", gets an
// empty box with a red diagonal.
QIcon swatch(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(color.isValid() ? QBrush(color) : QBrush(Qt::NoBrush));
    // A one pixel outline reaches one pixel beyond the given size, so 15 fills the 16 pixels
    // without being cut off.
    painter.drawRect(0, 0, 15, 15);
    if (!color.isValid())
    {
        painter.setPen(QPen(QColor(200, 0, 0), 1.5));
        painter.drawLine(2, 14, 14, 2);
    }
    return QIcon(pixmap);
}

}   // namespace

// The empty array for an invalid colour is what an annotation stores for "no colour", as opposed
// to black.
std::vector<double> PDFAnnotationStyle::toColorArray(const QColor& color)
{
    return color.isValid() ? PDFAnnotationAppearance::colorArray(color) : std::vector<double>();
}

std::vector<std::pair<QString, QColor>> PDFAnnotationStyleWidget::getColorChoices()
{
    return { { tr("Red"), QColor(220, 30, 30) },   { tr("Orange"), QColor(255, 140, 0) }, { tr("Yellow"), QColor(255, 214, 0) },
             { tr("Green"), QColor(40, 160, 60) }, { tr("Blue"), QColor(30, 90, 220) },   { tr("Purple"), QColor(140, 60, 180) },
             { tr("Black"), QColor(0, 0, 0) },     { tr("Grey"), QColor(128, 128, 128) }, { tr("White"), QColor(255, 255, 255) } };
}

// Builds just the controls asked for; the pointers of the others stay null, and setStyle() and
// updateFromControls() test for that. Values are set before the signals are connected, so
// construction does not emit styleChanged().
PDFAnnotationStyleWidget::PDFAnnotationStyleWidget(Options options, const PDFAnnotationStyle& style, QWidget* parent)
    : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("pdfAnnotationStyleWidget"));
    QFormLayout* layout = new QFormLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    if (options.testFlag(StrokeColor))
    {
        m_strokeColorBox = createColorBox(false, style.strokeColor);
        layout->addRow(tr("Colour"), m_strokeColorBox);
    }
    if (options.testFlag(FillColor))
    {
        m_fillColorBox = createColorBox(true, style.fillColor);
        layout->addRow(tr("Fill"), m_fillColorBox);
    }
    if (options.testFlag(LineWidth))
    {
        m_lineWidthBox = new QDoubleSpinBox(this);
        m_lineWidthBox->setRange(0.5, 20.0);
        m_lineWidthBox->setSingleStep(0.5);
        m_lineWidthBox->setSuffix(tr(" pt"));
        m_lineWidthBox->setValue(style.lineWidth);
        connect(m_lineWidthBox, &QDoubleSpinBox::valueChanged, this, &PDFAnnotationStyleWidget::updateFromControls);
        layout->addRow(tr("Line width"), m_lineWidthBox);
    }
    if (options.testFlag(Opacity))
    {
        m_opacitySlider = new QSlider(Qt::Horizontal, this);
        m_opacitySlider->setRange(10, 100);
        // Rounded, because a product such as 0.29 * 100 lies just below 29 and a plain cast would
        // give 28.
        m_opacitySlider->setValue(int(std::lround(style.opacity * 100.0)));
        connect(m_opacitySlider, &QSlider::valueChanged, this, &PDFAnnotationStyleWidget::updateFromControls);
        layout->addRow(tr("Opacity"), m_opacitySlider);
    }
    if (options.testFlag(Font))
    {
        m_fontBox = new QComboBox(this);
        for (const QString& font : PDFAnnotationAppearance::getFreeTextFonts())
        {
            // The item data is a byte array like PDFAnnotationStyle::fontName, so findData() can
            // match it and updateFromControls() can read it back unchanged.
            m_fontBox->addItem(font, font.toLatin1());
        }
        // findData() gives -1 for a font that is not offered; the first font is then selected.
        m_fontBox->setCurrentIndex(std::max(0, m_fontBox->findData(style.fontName)));
        connect(m_fontBox, &QComboBox::currentIndexChanged, this, &PDFAnnotationStyleWidget::updateFromControls);
        layout->addRow(tr("Font"), m_fontBox);
        m_fontSizeBox = new QDoubleSpinBox(this);
        m_fontSizeBox->setRange(4.0, 144.0);
        m_fontSizeBox->setSuffix(tr(" pt"));
        m_fontSizeBox->setValue(style.fontSize);
        connect(m_fontSizeBox, &QDoubleSpinBox::valueChanged, this, &PDFAnnotationStyleWidget::updateFromControls);
        layout->addRow(tr("Size"), m_fontSizeBox);
        m_textColorBox = createColorBox(false, style.textColor);
        layout->addRow(tr("Text colour"), m_textColorBox);
    }
}

// Makes a colour list whose item data are the QColor values themselves. The current entry is
// chosen before the signal is connected, so the caller's style is not written back while the
// widget is still being built.
QComboBox* PDFAnnotationStyleWidget::createColorBox(bool withNone, const QColor& color)
{
    QComboBox* box = new QComboBox(this);
    if (withNone)
    {
        // The invalid colour is the data of this entry, so a style without a fill finds it through
        // the same findData() call as real colours.
        box->addItem(swatch(QColor()), tr("None"), QColor());
    }
    for (const auto& [name, choice] : getColorChoices())
    {
        box->addItem(swatch(choice), name, choice);
    }
    int index = box->findData(color);
    if (index < 0)
    {
        // A colour of its own (from the settings or a document) is offered too.
        box->addItem(swatch(color), color.isValid() ? color.name() : tr("None"), color);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    connect(box, &QComboBox::currentIndexChanged, this, &PDFAnnotationStyleWidget::updateFromControls);
    return box;
}

// Loads a whole style into the controls and then emits styleChanged() once, even when nothing
// differs.
void PDFAnnotationStyleWidget::setStyle(const PDFAnnotationStyle& style)
{
    // Each setter below can fire updateFromControls(), which would mix new values with old ones in
    // m_style and emit that half-changed style.
    m_updating = true;
    auto selectColor = [](QComboBox* box, const QColor& color) {
        if (box)
        {
            const int index = box->findData(color);
            if (index < 0)
            {
                // A colour outside the list is appended, and the line below then selects that last
                // entry.
                box->addItem(swatch(color), color.isValid() ? color.name() : tr("None"), color);
            }
            box->setCurrentIndex(index < 0 ? box->count() - 1 : index);
        }
    };
    selectColor(m_strokeColorBox, style.strokeColor);
    selectColor(m_fillColorBox, style.fillColor);
    selectColor(m_textColorBox, style.textColor);
    if (m_lineWidthBox)
        m_lineWidthBox->setValue(style.lineWidth);
    if (m_opacitySlider)
        m_opacitySlider->setValue(int(std::lround(style.opacity * 100.0)));
    if (m_fontBox)
        m_fontBox->setCurrentIndex(std::max(0, m_fontBox->findData(style.fontName)));
    if (m_fontSizeBox)
        m_fontSizeBox->setValue(style.fontSize);
    m_updating = false;
    // The style is kept as given, not as the controls show it: an opacity of 0.05 stays 0.05 here
    // although the slider stops at 10. The next change made by the user reads the controls back.
    m_style = style;
    emit styleChanged(m_style);
}

// Slot of all controls: rereads every control that exists, whichever one changed. Values without a
// control keep what m_style already held.
void PDFAnnotationStyleWidget::updateFromControls()
{
    if (m_updating)
    {
        return;
    }
    if (m_strokeColorBox)
        m_style.strokeColor = m_strokeColorBox->currentData().value<QColor>();
    if (m_fillColorBox)
        m_style.fillColor = m_fillColorBox->currentData().value<QColor>();
    if (m_textColorBox)
        m_style.textColor = m_textColorBox->currentData().value<QColor>();
    if (m_lineWidthBox)
        m_style.lineWidth = m_lineWidthBox->value();
    if (m_opacitySlider)
        m_style.opacity = m_opacitySlider->value() / 100.0;
    if (m_fontBox)
        m_style.fontName = m_fontBox->currentData().toByteArray();
    if (m_fontSizeBox)
        m_style.fontSize = m_fontSizeBox->value();
    emit styleChanged(m_style);
}

void PDFAnnotationStyleWidget::setOptionsPanel(QWidget* panel)
{
    optionsPanel() = panel;
}

QWidget* PDFAnnotationStyleWidget::getOptionsPanel()
{
    return optionsPanel().data();
}

// Puts the widget into the panel's layout, which also makes the panel its parent. The caller keeps
// its own pointer to remove the widget later.
bool PDFAnnotationStyleWidget::showInOptionsPanel(QWidget* widget)
{
    QWidget* panel = getOptionsPanel();
    if (!panel || !widget)
    {
        return false;
    }
    QBoxLayout* layout = qobject_cast<QBoxLayout*>(panel->layout());
    // A panel that comes without a layout gets a vertical one ending in a stretch, the form that
    // the insertion below relies on.
    if (!layout)
    {
        layout = new QVBoxLayout(panel);
        layout->addStretch(1);
    }
    // Above the stretch that keeps the options at the top.
    layout->insertWidget(std::max(0, layout->count() - 1), widget);
    // A widget added to a parent that is already visible stays hidden until it is shown.
    widget->show();
    return true;
}

}   // namespace pdf
