// SPDX-License-Identifier: AGPL-3.0-or-later
// A row of five coloured marks and a name showing how strong a value (an
// algorithm or a password) is within its range.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>

namespace pdfviewer
{

class PDFEncryptionStrengthHintWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PDFEncryptionStrengthHintWidget(QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int getMinValue() const { return m_minValue; }
    int getMaxValue() const { return m_maxValue; }
    int getCurrentValue() const { return m_currentValue; }

    void setMinValue(int minValue);
    void setMaxValue(int maxValue);
    // Clamps into the range; repaints only when the value changes.
    void setCurrentValue(int currentValue);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Level
    {
        QColor color;
        QString text;
    };

    void correctValue();
    QSize getMarkSize() const;
    int getMarkSpacing() const;
    QSize getTextSizeHint() const;

    int m_minValue = 0;
    int m_maxValue = 100;
    int m_currentValue = 50;
    std::array<Level, 5> m_levels;
};

}   // namespace pdfviewer
