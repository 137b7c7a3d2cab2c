// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that asks how to change page boxes, size, margins, scale and rotation.
#include "pdfpagegeometrydialog.h"

#include "pdfutils.h"
#include "pdfwidgetutils.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <iterator>

namespace pdf
{

namespace
{

// Builds a form for page geometry and translates between its widgets and a
// PDFPageGeometry::Settings, whose lengths are in points while the spin boxes show the chosen
// unit. setSettings and getSettings are the two ends of that translation and both use
// m_pointsPerUnit, so a unit change reads the settings with the old factor and writes them back
// with the new one. The paper list and the width and height fields follow each other, with
// m_updatingPaper stopping the echo. On OK, accept checks the page range against the count from
// setPageCount before the dialog closes.
struct Paper
{
    const char* name;
    double width;   // points, portrait
    double height;
};

// The position in this table fixes the entries of the paper list: after Custom at 0, entry i is at
// 1 + 2i upright and at 2 + 2i as landscape, so Letter (i = 3) takes 7 and 8.
constexpr Paper PAPERS[] = {
    { "A3", 841.89, 1190.551 }, { "A4", 595.276, 841.89 }, { "A5", 419.528, 595.276 },
    { "Letter", 612.0, 792.0 }, { "Legal", 612.0, 1008.0 },
};

// Points in one millimetre, one point and one inch, in the order of the unit list, whose index
// selects the factor.
constexpr double UNIT_POINTS[] = { 72.0 / 25.4, 1.0, 72.0 };

// Same order as m_boxChecks; getSettings and setSettings pair the two arrays by index.
constexpr PDFPageGeometry::Box BOXES[] = { PDFPageGeometry::MediaBox, PDFPageGeometry::CropBox, PDFPageGeometry::BleedBox,
                                           PDFPageGeometry::TrimBox, PDFPageGeometry::ArtBox };

QString pageCountText(PDFInteger pageCount)
{
    return pageCount == 1 ? PDFPageGeometryDialog::tr("The document has 1 page.") : PDFPageGeometryDialog::tr("The document has %1 pages.").arg(pageCount);
}

QDoubleSpinBox* createLengthSpin(QWidget* parent)
{
    QDoubleSpinBox* spin = new QDoubleSpinBox(parent);
    spin->setDecimals(2);
    // The limit is a number of points, converted here to millimetres; setLengthUnit sets the range
    // anew for the unit chosen.
    spin->setRange(0.0, PDFPageGeometry::MAX_PAGE_SIDE * 25.4 / 72.0);
    spin->setAccelerated(true);
    return spin;
}

}   // namespace

PDFPageGeometryDialog::PDFPageGeometryDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Page Geometry"));

    QVBoxLayout* layout = new QVBoxLayout(this);

    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), this);
    QFormLayout* pagesLayout = new QFormLayout(pagesGroup);
    m_pageRangeEdit = new QLineEdit(pagesGroup);
    m_pageRangeEdit->setObjectName(QStringLiteral("pageRangeEdit"));
    m_pageRangeEdit->setPlaceholderText(tr("All pages, or for example 1-3, 5"));
    m_pageCountLabel = new QLabel(pagesGroup);
    pagesLayout->addRow(tr("Page range:"), m_pageRangeEdit);
    pagesLayout->addRow(QString(), m_pageCountLabel);
    m_rotationCombo = new QComboBox(pagesGroup);
    m_rotationCombo->setObjectName(QStringLiteral("rotationCombo"));
    // -1 stands for no change of rotation. The settings carry this item data, not the list index.
    m_rotationCombo->addItem(tr("Keep"), -1);
    for (int degrees : { 0, 90, 180, 270 })
    {
        m_rotationCombo->addItem(tr("%1°").arg(degrees), degrees);
    }
    pagesLayout->addRow(tr("Rotation:"), m_rotationCombo);
    m_scaleSpin = new QDoubleSpinBox(pagesGroup);
    m_scaleSpin->setObjectName(QStringLiteral("scaleSpin"));
    // Shown as a percentage, kept in the settings as a factor: 150 % is read back as 1.5.
    m_scaleSpin->setRange(PDFPageGeometry::MIN_SCALE * 100.0, PDFPageGeometry::MAX_SCALE * 100.0);
    m_scaleSpin->setDecimals(1);
    m_scaleSpin->setSuffix(tr(" %"));
    m_scaleSpin->setValue(100.0);
    m_scaleSpin->setToolTip(tr("Scales the content and every box of the page."));
    pagesLayout->addRow(tr("Scale content:"), m_scaleSpin);
    m_unitCombo = new QComboBox(pagesGroup);
    m_unitCombo->addItems({ tr("Millimetres"), tr("Points"), tr("Inches") });
    pagesLayout->addRow(tr("Units:"), m_unitCombo);
    layout->addWidget(pagesGroup);

    m_sizeGroup = new QGroupBox(tr("Change page size"), this);
    m_sizeGroup->setObjectName(QStringLiteral("sizeGroup"));
    m_sizeGroup->setCheckable(true);
    m_sizeGroup->setChecked(false);
    QFormLayout* sizeLayout = new QFormLayout(m_sizeGroup);
    m_paperCombo = new QComboBox(m_sizeGroup);
    m_paperCombo->addItem(tr("Custom"));
    for (const Paper& paper : PAPERS)
    {
        m_paperCombo->addItem(QString::fromLatin1(paper.name));
        m_paperCombo->addItem(tr("%1 landscape").arg(QString::fromLatin1(paper.name)));
    }
    m_widthSpin = createLengthSpin(m_sizeGroup);
    m_heightSpin = createLengthSpin(m_sizeGroup);
    sizeLayout->addRow(tr("Paper:"), m_paperCombo);
    sizeLayout->addRow(tr("Width:"), m_widthSpin);
    sizeLayout->addRow(tr("Height:"), m_heightSpin);
    layout->addWidget(m_sizeGroup);

    QGroupBox* boxesGroup = new QGroupBox(tr("Boxes set to the page size less the margins"), this);
    QGridLayout* boxesLayout = new QGridLayout(boxesGroup);
    const QString boxNames[] = { tr("Media box"), tr("Crop box"), tr("Bleed box"), tr("Trim box"), tr("Art box") };
    const char* boxObjectNames[] = { "mediaBoxCheck", "cropBoxCheck", "bleedBoxCheck", "trimBoxCheck", "artBoxCheck" };
    for (int i = 0; i < 5; ++i)
    {
        m_boxChecks[i] = new QCheckBox(boxNames[i], boxesGroup);
        m_boxChecks[i]->setObjectName(QString::fromLatin1(boxObjectNames[i]));
        boxesLayout->addWidget(m_boxChecks[i], i / 3, i % 3);
    }
    const QString marginNames[] = { tr("Left:"), tr("Top:"), tr("Right:"), tr("Bottom:") };
    for (int i = 0; i < 4; ++i)
    {
        m_marginSpins[i] = createLengthSpin(boxesGroup);
        // The margins start at row 2, below the two rows of boxes, with label and field in
        // neighbouring columns: bottom, i = 3, gets row 3, columns 2 and 3.
        boxesLayout->addWidget(new QLabel(marginNames[i], boxesGroup), 2 + i / 2, (i % 2) * 2);
        boxesLayout->addWidget(m_marginSpins[i], 2 + i / 2, (i % 2) * 2 + 1);
    }
    layout->addWidget(boxesGroup);

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PDFPageGeometryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PDFPageGeometryDialog::reject);
    layout->addWidget(buttons);

    // Connected only now because filling a combo box already changes its current index, and the
    // handlers use spin boxes that did not exist at that point.
    connect(m_unitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &PDFPageGeometryDialog::setLengthUnit);
    connect(m_paperCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &PDFPageGeometryDialog::onPaperChanged);
    connect(m_widthSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PDFPageGeometryDialog::updatePaperFromSize);
    connect(m_heightSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PDFPageGeometryDialog::updatePaperFromSize);

    // Sets suffix, decimals and range first, so the default settings that follow are converted and
    // limited by the right unit.
    setLengthUnit(0);
    setSettings(PDFPageGeometry::Settings());
    setMinimumWidth(PDFWidgetUtils::scaleDPI_x(this, 420));
}

void PDFPageGeometryDialog::setPageCount(PDFInteger pageCount)
{
    // A count of 0, the initial value, makes accept skip the range check.
    m_pageCount = pageCount;
    m_pageCountLabel->setText(pageCountText(pageCount));
}

double PDFPageGeometryDialog::pointsPerUnit() const
{
    return m_pointsPerUnit;
}

void PDFPageGeometryDialog::setLengthUnit(int index)
{
    // The lengths keep their value in points; only what is shown changes.
    const PDFPageGeometry::Settings settings = getSettings();
    // The settings were read with the former factor, so it may change only now. A width of 210 mm,
    // held as 595.28 points, then shows as 8.268 in.
    m_pointsPerUnit = UNIT_POINTS[qBound(0, index, 2)];
    const QString suffix = index == 0 ? tr(" mm") : index == 1 ? tr(" pt") : tr(" in");
    for (QDoubleSpinBox* spin : { m_widthSpin, m_heightSpin, m_marginSpins[0], m_marginSpins[1], m_marginSpins[2], m_marginSpins[3] })
    {
        spin->setSuffix(suffix);
        spin->setDecimals(index == 2 ? 3 : 2);
        spin->setRange(0.0, PDFPageGeometry::MAX_PAGE_SIDE / m_pointsPerUnit);
    }
    // Changing the range or the decimals may have altered a field, so the values are written again
    // from the saved settings.
    setSettings(settings);
}

void PDFPageGeometryDialog::onPaperChanged(int index)
{
    // Custom (0) names no size and leaves the fields alone. The flag means that
    // updatePaperFromSize is moving the list itself.
    if (m_updatingPaper || index <= 0)
    {
        return;
    }
    // Index 4 gives (4 - 1) / 2 = 1, A4, with remainder 1, landscape: 841.89 by 595.276 points.
    const Paper& paper = PAPERS[(index - 1) / 2];
    const bool landscape = (index - 1) % 2 == 1;
    // Without the flag, the first setValue would compare the new width with the old height and
    // move the list before the height is set.
    m_updatingPaper = true;
    m_widthSpin->setValue((landscape ? paper.height : paper.width) / m_pointsPerUnit);
    m_heightSpin->setValue((landscape ? paper.width : paper.height) / m_pointsPerUnit);
    m_updatingPaper = false;
}

void PDFPageGeometryDialog::updatePaperFromSize()
{
    if (m_updatingPaper)
    {
        return;
    }
    const double width = m_widthSpin->value() * m_pointsPerUnit;
    const double height = m_heightSpin->value() * m_pointsPerUnit;
    int found = 0;
    for (int i = 0; i < int(std::size(PAPERS)); ++i)
    {
        // One point of tolerance absorbs the rounding of the fields: 210.00 mm comes back as
        // 595.2756 points, not 595.276.
        if (std::abs(width - PAPERS[i].width) < 1.0 && std::abs(height - PAPERS[i].height) < 1.0)
        {
            found = 1 + 2 * i;
        }
        else if (std::abs(width - PAPERS[i].height) < 1.0 && std::abs(height - PAPERS[i].width) < 1.0)
        {
            found = 2 + 2 * i;
        }
    }
    // Without the flag, onPaperChanged would replace the typed size with the exact one from the
    // table.
    m_updatingPaper = true;
    m_paperCombo->setCurrentIndex(found);
    m_updatingPaper = false;
}

PDFPageGeometry::Settings PDFPageGeometryDialog::getSettings() const
{
    PDFPageGeometry::Settings settings;
    settings.pageRange = m_pageRangeEdit->text().trimmed();
    settings.rotation = m_rotationCombo->currentData().toInt();
    settings.scale = m_scaleSpin->value() / 100.0;
    settings.changeSize = m_sizeGroup->isChecked();
    settings.size = QSizeF(m_widthSpin->value() * m_pointsPerUnit, m_heightSpin->value() * m_pointsPerUnit);
    settings.boxes = PDFPageGeometry::Boxes();
    for (int i = 0; i < 5; ++i)
    {
        settings.boxes.setFlag(BOXES[i], m_boxChecks[i]->isChecked());
    }
    settings.margins = QMarginsF(m_marginSpins[0]->value() * m_pointsPerUnit, m_marginSpins[1]->value() * m_pointsPerUnit,
                                 m_marginSpins[2]->value() * m_pointsPerUnit, m_marginSpins[3]->value() * m_pointsPerUnit);
    return settings;
}

void PDFPageGeometryDialog::setSettings(const PDFPageGeometry::Settings& settings)
{
    m_pageRangeEdit->setText(settings.pageRange);
    const int rotationIndex = m_rotationCombo->findData(settings.rotation);
    // A rotation that is not in the list falls back to Keep.
    m_rotationCombo->setCurrentIndex(rotationIndex >= 0 ? rotationIndex : 0);
    m_scaleSpin->setValue(settings.scale * 100.0);
    m_sizeGroup->setChecked(settings.changeSize);
    // The paper list needs no line of its own: a changed width or height moves it through
    // updatePaperFromSize.
    m_widthSpin->setValue(settings.size.width() / m_pointsPerUnit);
    m_heightSpin->setValue(settings.size.height() / m_pointsPerUnit);
    for (int i = 0; i < 5; ++i)
    {
        m_boxChecks[i]->setChecked(settings.boxes.testFlag(BOXES[i]));
    }
    const double margins[] = { settings.margins.left(), settings.margins.top(), settings.margins.right(), settings.margins.bottom() };
    for (int i = 0; i < 4; ++i)
    {
        m_marginSpins[i]->setValue(margins[i] / m_pointsPerUnit);
    }
}

void PDFPageGeometryDialog::accept()
{
    const QString range = m_pageRangeEdit->text().trimmed();
    // An empty range is accepted as it stands, and without a page count there is nothing to
    // compare with.
    if (!range.isEmpty() && m_pageCount > 0)
    {
        QString error;
        const PDFClosedIntervalSet pages = PDFClosedIntervalSet::parse(1, m_pageCount, range, &error);
        // Looks only at the start of the first interval and the end of the last, which relies on
        // ascending intervals. With 10 pages, 3-12 fails because 12 > 10.
        if (error.isEmpty() && !pages.isEmpty() && (pages.getIntervals().front().first < 1 || pages.getIntervals().back().second > m_pageCount))
        {
            error = tr("The range names pages beyond the end. %1").arg(pageCountText(m_pageCount));
        }
        // A range that parses to no pages is refused too, with a general text if parse gave no
        // error.
        if (!error.isEmpty() || pages.isEmpty())
        {
            QMessageBox::critical(this, tr("Error"), error.isEmpty() ? tr("Invalid page range.") : error);
            m_pageRangeEdit->setFocus();
            return;
        }
    }
    QDialog::accept();
}

}   // namespace pdf
