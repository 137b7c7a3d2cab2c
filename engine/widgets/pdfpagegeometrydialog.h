// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that asks how to change page boxes, size, margins, scale and rotation.
#pragma once

#include "pdfpagegeometry.h"
#include "pdfwidgetsglobal.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace pdf
{

class VANTORWIDGETS_EXPORT PDFPageGeometryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PDFPageGeometryDialog(QWidget* parent);

    // The page range is checked against this count before the dialog accepts.
    void setPageCount(PDFInteger pageCount);

    PDFPageGeometry::Settings getSettings() const;
    void setSettings(const PDFPageGeometry::Settings& settings);

    void accept() override;

private:
    enum class Unit
    {
        Millimetres,
        Points,
        Inches
    };

    double pointsPerUnit() const;
    void setLengthUnit(int index);
    void onPaperChanged(int index);
    void updatePaperFromSize();

    PDFInteger m_pageCount = 0;
    double m_pointsPerUnit = 72.0 / 25.4;
    bool m_updatingPaper = false;

    QLineEdit* m_pageRangeEdit = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QComboBox* m_rotationCombo = nullptr;
    QDoubleSpinBox* m_scaleSpin = nullptr;
    QComboBox* m_unitCombo = nullptr;
    QGroupBox* m_sizeGroup = nullptr;
    QComboBox* m_paperCombo = nullptr;
    QDoubleSpinBox* m_widthSpin = nullptr;
    QDoubleSpinBox* m_heightSpin = nullptr;
    QCheckBox* m_boxChecks[5] = {};
    QDoubleSpinBox* m_marginSpins[4] = {};   // left, top, right, bottom
};

}   // namespace pdf
