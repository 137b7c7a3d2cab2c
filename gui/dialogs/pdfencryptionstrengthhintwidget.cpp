// SPDX-License-Identifier: AGPL-3.0-or-later
// The strength hint: clamping of its value, its size and its painting.
#include "pdfencryptionstrengthhintwidget.h"
#include "pdfwidgetutils.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace pdfviewer
{

// Draws a rating as a row of marks with a name beside it. The setters keep the current value
// inside the range through setCurrentValue(), and paintEvent() turns its place in that range into
// an index into m_levels, which picks both the colour of the lit marks and the text. The list runs
// from weakest to strongest, so its order matters. sizeHint() and paintEvent() work from the same
// mark size and spacing, and a change to the layout in one has to be made in the other.
PDFEncryptionStrengthHintWidget::PDFEncryptionStrengthHintWidget(QWidget* parent)
    : QWidget(parent)
{
    m_levels = { Level{ Qt::red, tr("Very weak") }, Level{ QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f), tr("Weak") },
                 Level{ Qt::yellow, tr("Moderate") }, Level{ QColor::fromRgbF(0.0f, 1.0f, 0.5f, 1.0f), tr("Strong") },
                 Level{ Qt::green, tr("Very strong") } };
}

QSize PDFEncryptionStrengthHintWidget::sizeHint() const
{
    const QSize markSize = getMarkSize();
    const int spacing = getMarkSpacing();
    const QSize textSize = getTextSizeHint();
    // A leading gap, then each mark with a gap after it, then the text. Before DPI scaling that is
    // 5 + 5 * (15 + 5) = 105 pixels ahead of the text.
    const int width = spacing + int(m_levels.size()) * (markSize.width() + spacing) + textSize.width();
    return QSize(width, std::max(markSize.height(), textSize.height()));
}

QSize PDFEncryptionStrengthHintWidget::minimumSizeHint() const
{
    return sizeHint();
}

void PDFEncryptionStrengthHintWidget::setMinValue(int minValue)
{
    m_minValue = minValue;
    correctValue();
}

void PDFEncryptionStrengthHintWidget::setMaxValue(int maxValue)
{
    m_maxValue = maxValue;
    correctValue();
}

void PDFEncryptionStrengthHintWidget::setCurrentValue(int currentValue)
{
    // The minimum is applied last, so it wins while the limits are crossed: with minimum 200 and
    // maximum still 100, the value becomes 200.
    const int value = std::max(std::min(currentValue, m_maxValue), m_minValue);
    if (value == m_currentValue)
        return;
    m_currentValue = value;
    update();
}

void PDFEncryptionStrengthHintWidget::correctValue()
{
    setCurrentValue(m_currentValue);
}

QSize PDFEncryptionStrengthHintWidget::getMarkSize() const
{
    return pdf::PDFWidgetUtils::scaleDPI(this, QSize(15, 5));
}

int PDFEncryptionStrengthHintWidget::getMarkSpacing() const
{
    return pdf::PDFWidgetUtils::scaleDPI_x(this, 5);
}

QSize PDFEncryptionStrengthHintWidget::getTextSizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    // The widest name counts, not the current one, so the size hint stays the same when the level
    // changes.
    for (const Level& level : m_levels)
        width = std::max(width, metrics.horizontalAdvance(level.text));
    return QSize(width, metrics.lineSpacing() + pdf::PDFWidgetUtils::scaleDPI_y(this, 4));
}

void PDFEncryptionStrengthHintWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);

    QPainter painter(this);
    painter.fillRect(rect(), Qt::lightGray);

    const QSize markSize = getMarkSize();
    const int spacing = getMarkSpacing();
    painter.translate(spacing, 0);

    // The range is never empty where the widget is used; guard the division anyway.
    const int range = std::max(m_maxValue - m_minValue, 1);
    // With the range 0 to 100, the value 50 gives 50 * 5 / 100 = 2.5, so level 2, "Moderate". The
    // value 100 gives 5, one past the last entry, which is why the level is clamped before it is
    // used as an index.
    int level = int(std::floor(double(m_currentValue - m_minValue) * double(m_levels.size()) / double(range)));
    QColor fillColor = Qt::darkGray;
    const bool enabled = isEnabled();
    if (enabled)
    {
        level = std::clamp(level, 0, int(m_levels.size()) - 1);
        fillColor = m_levels[size_t(level)].color;
    }
    else
    {
        // No mark index is at or below -1, so the whole row stays grey. The text must then be
        // skipped as well, since -1 cannot index m_levels.
        level = -1;
    }

    const QRect markRect(0, (height() - markSize.height()) / 2, markSize.width(), markSize.height());
    painter.save();
    for (int i = 0; i < int(m_levels.size()); ++i)
    {
        painter.fillRect(markRect, i <= level ? fillColor : QColor(Qt::darkGray));
        painter.translate(markSize.width() + spacing, 0);
    }
    // Undoes the steps from mark to mark but keeps the first gap, which was applied before save().
    // The left edge of the text is therefore counted from that gap.
    painter.restore();

    if (enabled)
    {
        QRect textRect = rect();
        textRect.setLeft(int(m_levels.size()) * (markSize.width() + spacing));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, m_levels[size_t(level)].text);
    }
}

}   // namespace pdfviewer
