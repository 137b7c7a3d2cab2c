// SPDX-License-Identifier: AGPL-3.0-or-later
// The page-mark dialog frame: debounced preview into a throw-away copy, OK gating, and the shared controls.
#include "pagemarksdialogbase.h"

#include "pdfcms.h"
#include "pdfdocument.h"
#include "pdfdocumentbuilder.h"
#include "pdffont.h"
#include "pdfoptionalcontent.h"
#include "pdfrenderer.h"
#include "pdfsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pdfplugin
{

// Runs the shared part of a page-mark dialog: it previews the mark, refuses OK while an error
// stands and remembers accepted values between uses. A change in a watched control restarts a
// single-shot timer; when it fires, updatePreview parses the page range, lets the derived dialog's
// write() mark the first chosen page in a fresh builder and draws the result. The error text left
// by that pass decides whether OK is enabled, and accept() repeats the pass before it stores
// anything. Values are saved by position, so restoreStoredValues must run after a derived
// constructor has made its controls.
PageMarksColorButton::PageMarksColorButton(QColor color, QWidget* parent) : QPushButton(parent)
{
    setColor(color);
    connect(this, &QPushButton::clicked, this, [this]() {
        const QColor chosen = QColorDialog::getColor(m_color, this, tr("Color"));
        // Cancelling the colour dialog returns an invalid colour, and the current one then stays.
        if (chosen.isValid())
        {
            setColor(chosen);
        }
    });
}

// Serves both a pick by the user and a restore through setValues. An equal colour returns before
// the signal, so the second pass of a restore starts no further preview from here.
void PageMarksColorButton::setColor(QColor color)
{
    // m_color starts as an invalid QColor, so the constructor's first call with a valid colour
    // gets past this test and draws the swatch.
    if (color == m_color)
    {
        return;
    }
    m_color = color;

    QPixmap swatch(28, 14);
    swatch.fill(m_color);
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&swatch);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setBrush(Qt::NoBrush);
        // The corners (0,0) and (26,12) make a rectangle of 27 x 13, and drawRect with a one pixel
        // pen covers one pixel more each way: exactly the 28 x 14 swatch.
        painter.drawRect(QRect(QPoint(0, 0), QPoint(26, 12)));
    }
    setIcon(QIcon(swatch));
    setIconSize(QSize(28, 14));
    setText(m_color.name().toUpper());
    emit colorChanged();
}

// Builds only the frame; derived dialogs add their controls to m_settingsLayout afterwards. No
// preview is made here, because write() and getPageRange() are pure virtual and cannot be reached
// until the derived part exists.
PageMarksDialogBase::PageMarksDialogBase(const pdf::PDFDocument* document, const QString& title, QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setWindowTitle(title);

    QVBoxLayout* outerLayout = new QVBoxLayout(this);
    QHBoxLayout* rowLayout = new QHBoxLayout();
    outerLayout->addLayout(rowLayout, 1);

    m_settingsLayout = new QVBoxLayout();
    rowLayout->addLayout(m_settingsLayout, 1);

    QGroupBox* previewGroup = new QGroupBox(tr("Preview"), this);
    QVBoxLayout* previewLayout = new QVBoxLayout(previewGroup);
    m_previewLabel = new QLabel(previewGroup);
    m_previewLabel->setObjectName("pageMarksPreview");
    m_previewLabel->setAlignment(Qt::AlignCenter);
    m_previewLabel->setMinimumSize(300, 400);
    previewLayout->addWidget(m_previewLabel, 1);
    rowLayout->addWidget(previewGroup, 0);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName("pageMarksError");
    m_errorLabel->setWordWrap(true);
    outerLayout->addWidget(m_errorLabel);

    QDialogButtonBox* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &PageMarksDialogBase::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &PageMarksDialogBase::reject);
    QPushButton* resetButton = buttonBox->button(QDialogButtonBox::Reset);
    resetButton->setObjectName("pageMarksResetButton");
    resetButton->setToolTip(tr("Set every value back to its default"));
    // A button with the reset role triggers neither accepted nor rejected, so it needs its own
    // connection and leaves the dialog open.
    connect(resetButton, &QPushButton::clicked, this, &PageMarksDialogBase::resetToDefaults);
    m_okButton = buttonBox->button(QDialogButtonBox::Ok);
    outerLayout->addWidget(buttonBox);

    m_previewTimer = new QTimer(this);
    // One timeout per start: without this the preview would be rendered again every 200 ms while
    // the dialog is open.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(200);
    connect(m_previewTimer, &QTimer::timeout, this, &PageMarksDialogBase::updatePreview);
}

PageMarksDialogBase::~PageMarksDialogBase() = default;

// OK can be pressed while a change still waits for its preview, when the button reflects the older
// values. The waiting pass is therefore dropped and run at once, and the button's fresh state
// decides whether the values are stored and the dialog closes.
void PageMarksDialogBase::accept()
{
    m_previewTimer->stop();
    updatePreview();
    if (m_okButton->isEnabled())
    {
        storeValues();
        QDialog::accept();
    }
}

namespace
{

const char* const NotStoredProperty = "strovaNotStored";
// The trailing slash lets the kind be appended directly, which gives each kind of dialog its own
// settings group.
const char* const StoreGroup = "Strova/PageMarkDialogs/";

// Walks from the widget up to the dialog, so marking a container keeps out everything inside it.
// The dialog itself is not tested.
bool isKeptOut(const QWidget* widget, const QWidget* dialog)
{
    for (const QWidget* current = widget; current && current != dialog; current = current->parentWidget())
    {
        if (current->property(NotStoredProperty).toBool())
        {
            return true;
        }
    }
    return false;
}

}   // namespace

void PageMarksDialogBase::keepOutOfStore(QWidget* widget)
{
    widget->setProperty(NotStoredProperty, true);
}

// The order of this list is the storage format: getValues, setValues and the signature match
// controls to values by position alone. Adding, removing or moving a control shifts the positions
// after it.
QList<QWidget*> PageMarksDialogBase::getStoredControls() const
{
    QList<QWidget*> controls;
    for (QWidget* widget : findChildren<QWidget*>())
    {
        // The line edits inside spin boxes and combo boxes are parts of those.
        const QWidget* parent = widget->parentWidget();
        const bool isPart = qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent);
        const QAbstractButton* button = qobject_cast<QAbstractButton*>(widget);
        // Plain push buttons such as OK and Cancel are not checkable and hold no value, so they
        // drop out here. The colour button is not checkable either and has to be named.
        const bool isControl = qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                               qobject_cast<PageMarksColorButton*>(widget) || (button && button->isCheckable());
        if (isControl && !isPart && !isKeptOut(widget, this))
        {
            controls.append(widget);
        }
    }
    return controls;
}

// One letter per stored control: a spin box, a list and a check box in that order give "icb". The
// colour button must be tested before the fallback, which stands for the checkable buttons.
QString PageMarksDialogBase::getControlsSignature() const
{
    QString signature;
    for (const QWidget* widget : getStoredControls())
    {
        if (qobject_cast<const QSpinBox*>(widget))
            signature += QLatin1Char('i');
        else if (qobject_cast<const QDoubleSpinBox*>(widget))
            signature += QLatin1Char('d');
        else if (qobject_cast<const QComboBox*>(widget))
            signature += QLatin1Char('c');
        else if (qobject_cast<const QLineEdit*>(widget))
            signature += QLatin1Char('t');
        else if (qobject_cast<const PageMarksColorButton*>(widget))
            signature += QLatin1Char('k');
        else
            signature += QLatin1Char('b');
    }
    return signature;
}

// Has to recognise the same kinds as setValues, because each value is converted back by the type
// of the control at its position. Exactly one value is appended per control, which keeps the
// positions aligned.
QVariantList PageMarksDialogBase::getValues() const
{
    QVariantList values;
    for (const QWidget* widget : getStoredControls())
    {
        if (const QSpinBox* spin = qobject_cast<const QSpinBox*>(widget))
            values.append(spin->value());
        else if (const QDoubleSpinBox* doubleSpin = qobject_cast<const QDoubleSpinBox*>(widget))
            values.append(doubleSpin->value());
        else if (const QComboBox* combo = qobject_cast<const QComboBox*>(widget))
            values.append(combo->currentIndex());
        else if (const QLineEdit* edit = qobject_cast<const QLineEdit*>(widget))
            values.append(edit->text());
        else if (const PageMarksColorButton* color = qobject_cast<const PageMarksColorButton*>(widget))
            values.append(color->color().name(QColor::HexArgb));
        else if (const QAbstractButton* button = qobject_cast<const QAbstractButton*>(widget))
            values.append(button->isChecked());
        else
            values.append(QVariant());
    }
    return values;
}

// Applies values by position and changes nothing when the counts differ. The setters emit their
// usual signals, so watched controls schedule a preview and linked controls may move each other.
void PageMarksDialogBase::setValues(const QVariantList& values)
{
    const QList<QWidget*> controls = getStoredControls();
    if (values.size() != controls.size())
    {
        return;
    }
    // A button of an exclusive set is switched off by checking another one:
    // the checked ones come last.
    QList<QAbstractButton*> checkedButtons;
    // Only plain check boxes are switched off during this loop. Buttons to be checked are
    // collected, and buttons of a group or an auto-exclusive set that should be off are left to
    // the loop below.
    for (qsizetype i = 0; i < controls.size(); ++i)
    {
        QWidget* widget = controls[i];
        const QVariant& value = values[i];
        if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(value.toInt());
        else if (QDoubleSpinBox* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget))
            doubleSpin->setValue(value.toDouble());
        else if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(qBound(-1, value.toInt(), combo->count() - 1));
        else if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value.toString());
        else if (PageMarksColorButton* color = qobject_cast<PageMarksColorButton*>(widget))
        {
            // Colours are stored as #AARRGGBB, so transparency survives: opaque red is
            // "#ffff0000". Text that is no colour leaves the button as it was.
            const QColor stored = QColor::fromString(value.toString());
            if (stored.isValid())
                color->setColor(stored);
        }
        else if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
        {
            if (value.toBool())
                checkedButtons.append(button);
            else if (!button->autoExclusive() && !button->group())
                button->setChecked(false);
        }
    }
    // For two radio buttons stored as off and on, the first was skipped above; checking the second
    // here makes Qt switch the first off.
    for (QAbstractButton* button : checkedButtons)
    {
        button->setChecked(true);
    }
}

// The defaults are taken before any stored value is applied; in the other order Reset would bring
// back the last accepted values instead of the dialog's own. With no stored entry the signature
// does not match, and the defaults stay in place.
void PageMarksDialogBase::restoreStoredValues(const QString& kind)
{
    m_kind = kind;
    m_defaults = getValues();
    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup(QLatin1String(StoreGroup) + kind);
    // Values kept by a dialog with other controls would land in the wrong fields.
    if (settings.value("controls").toString() == getControlsSignature())
    {
        // Some controls change others as they change (a chosen picture picks
        // its rotation); a second pass puts back what the first one moved.
        const QVariantList values = settings.value("values").toList();
        setValues(values);
        setValues(values);
    }
    settings.endGroup();
}

// Two passes are needed for the same reason as in restoreStoredValues. The preview is requested
// explicitly because a control that already has its default emits no signal.
void PageMarksDialogBase::resetToDefaults()
{
    setValues(m_defaults);
    setValues(m_defaults);
    schedulePreview();
}

// Writes the signature beside the values, so that the next restore can tell whether they fit. An
// empty kind means restoreStoredValues was not called, and nothing is kept.
void PageMarksDialogBase::storeValues() const
{
    if (m_kind.isEmpty())
    {
        return;
    }
    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup(QLatin1String(StoreGroup) + m_kind);
    settings.setValue("controls", getControlsSignature());
    settings.setValue("values", getValues());
    settings.endGroup();
}

// Reads the item data rather than the index, so the list in createFontCombo can be reordered
// without changing the font that is returned.
PageMarks::Font PageMarksDialogBase::getFont(const QComboBox* comboBox)
{
    return PageMarks::Font(comboBox->currentData().toInt());
}

// Starting a running timer begins its interval again, so changes at 0, 150 and 300 ms lead to one
// preview at about 500 ms.
void PageMarksDialogBase::schedulePreview()
{
    m_previewTimer->start();
}

// Each pass starts with an empty error, so a message disappears as soon as its cause is gone. A
// pass that fails before drawing leaves the previous picture in place and shows the message below
// it.
void PageMarksDialogBase::updatePreview()
{
    QString error;
    try
    {
        const size_t pageCount = m_document ? m_document->getCatalog()->getPageCount() : 0;
        const std::vector<long> pages = PageMarks::parsePageRange(getPageRange(), pageCount, &error);
        if (pages.empty())
        {
            if (error.isEmpty())
            {
                // The text is looked up in another translation context than the dialog's own,
                // hence the direct call instead of tr().
                error = QCoreApplication::translate("pdf::PDFTranslationContext", "No page is chosen.");
            }
        }
        else
        {
            // Page indices count from zero: index 2 is shown to the user as page 3.
            const pdf::PDFInteger pageIndex = pages.front();
            pdf::PDFDocumentBuilder builder(m_document);
            if (write(&builder, &error, pageIndex))
            {
                // The built document lives only in this block. showPreview turns it into a pixmap
                // before returning, so nothing refers to it afterwards.
                const pdf::PDFDocument previewDocument = builder.build();
                showPreview(&previewDocument, pageIndex);
            }
        }
    }
    catch (const pdf::PDFException& exception)
    {
        // A broken page of the document, met while writing or drawing the mark.
        error = exception.getMessage();
    }

    // Both the message and the OK button follow the same text, whether it came from the page
    // range, from write() or from an exception while drawing.
    m_errorLabel->setText(error);
    m_okButton->setEnabled(error.isEmpty());
}

// Renders the page at the screen's real pixel density and fits it into the label. A missing page
// or one without an area leaves the image null, which clears the label.
void PageMarksDialogBase::showPreview(const pdf::PDFDocument* previewDocument, pdf::PDFInteger pageIndex)
{
    const qreal ratio = devicePixelRatioF();
    // The limits of 600 x 800 bound the rendering work however large the label grows. A label of
    // 300 x 400 at a ratio of 1.5 gives a target of 450 x 600 pixels.
    const QSize target(int(std::lround(qMin(m_previewLabel->width(), 600) * ratio)), int(std::lround(qMin(m_previewLabel->height(), 800) * ratio)));

    QImage image;
    const pdf::PDFPage* page = previewDocument->getCatalog()->getPage(pageIndex);
    const QSizeF pageSize = page ? page->getRotatedCropBox().size() : QSizeF();
    if (pageSize.width() > 0 && pageSize.height() > 0)
    {
        // Keeps the page's shape: 595 x 842 points in a target of 450 x 600 becomes 424 x 600. The
        // minimum of 1 below saves a very narrow page from rounding to an image of width zero.
        const QSizeF fitted = pageSize.scaled(QSizeF(target), Qt::KeepAspectRatio);
        const QSize imageSize(qMax(1, int(std::lround(fitted.width()))), qMax(1, int(std::lround(fitted.height()))));

        // The renderer receives pointers to the font cache, the colour management and the
        // activity, so these are declared first and outlive it.
        pdf::PDFFontCache fontCache(16, 16);
        fontCache.setDocument(pdf::PDFModifiedDocument(previewDocument, nullptr));
        pdf::PDFCMSGeneric cms;
        pdf::PDFOptionalContentActivity activity(previewDocument, pdf::OCUsage::View, nullptr);
        const pdf::PDFRenderer::Features features(pdf::PDFRenderer::Antialiasing | pdf::PDFRenderer::TextAntialiasing | pdf::PDFRenderer::SmoothImages);
        pdf::PDFRenderer renderer(previewDocument, &fontCache, &cms, &activity, features, pdf::PDFMeshQualitySettings());
        // The preview document is drawn once and then thrown away.
        renderer.setDisplayListCaching(false);

        image = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and a page usually does not paint its own paper, so
        // white has to be laid down first.
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(imageSize)), size_t(pageIndex));
    }

    // Makes Qt lay the picture out in logical size: 424 pixels at a ratio of 1.5 take about 283
    // units, sharp and not enlarged.
    image.setDevicePixelRatio(ratio);
    m_previewLabel->setPixmap(QPixmap::fromImage(image));
    m_previewLabel->setToolTip(tr("Page %1").arg(pageIndex + 1));
}

// Each item carries its enum value as data, which getFont reads back and findData uses to select
// the initial font. A new font needs only another row here.
QComboBox* PageMarksDialogBase::createFontCombo(PageMarks::Font font)
{
    QComboBox* comboBox = new QComboBox(this);
    const std::pair<PageMarks::Font, QString> fonts[] = {
        { PageMarks::Font::Helvetica, tr("Helvetica") },
        { PageMarks::Font::HelveticaBold, tr("Helvetica Bold") },
        { PageMarks::Font::HelveticaOblique, tr("Helvetica Oblique") },
        { PageMarks::Font::HelveticaBoldOblique, tr("Helvetica Bold Oblique") },
        { PageMarks::Font::TimesRoman, tr("Times") },
        { PageMarks::Font::TimesBold, tr("Times Bold") },
        { PageMarks::Font::TimesItalic, tr("Times Italic") },
        { PageMarks::Font::TimesBoldItalic, tr("Times Bold Italic") },
        { PageMarks::Font::Courier, tr("Courier") },
        { PageMarks::Font::CourierBold, tr("Courier Bold") },
        { PageMarks::Font::CourierOblique, tr("Courier Oblique") },
        { PageMarks::Font::CourierBoldOblique, tr("Courier Bold Oblique") },
    };
    for (const auto& [value, text] : fonts)
    {
        comboBox->addItem(text, int(value));
    }
    comboBox->setCurrentIndex(comboBox->findData(int(font)));
    comboBox->setToolTip(tr("The standard fonts of PDF - every PDF reader has them, so they are not embedded. Characters, which these fonts do "
                            "not have, are written as \"?\"."));
    return comboBox;
}

// Connects the change signal that fits the widget's type; a widget of another type is ignored
// without notice. A control that is not passed here keeps its value but does not refresh the
// preview.
void PageMarksDialogBase::watch(QWidget* widget)
{
    if (QLineEdit* lineEdit = qobject_cast<QLineEdit*>(widget))
    {
        connect(lineEdit, &QLineEdit::textChanged, this, &PageMarksDialogBase::schedulePreview);
    }
    else if (qobject_cast<QAbstractSpinBox*>(widget))
    {
        if (QSpinBox* spinBox = qobject_cast<QSpinBox*>(widget))
        {
            connect(spinBox, &QSpinBox::valueChanged, this, &PageMarksDialogBase::schedulePreview);
        }
        else if (QDoubleSpinBox* doubleSpinBox = qobject_cast<QDoubleSpinBox*>(widget))
        {
            connect(doubleSpinBox, &QDoubleSpinBox::valueChanged, this, &PageMarksDialogBase::schedulePreview);
        }
    }
    else if (QComboBox* comboBox = qobject_cast<QComboBox*>(widget))
    {
        connect(comboBox, &QComboBox::currentIndexChanged, this, &PageMarksDialogBase::schedulePreview);
    }
    else if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
    {
        connect(button, &QAbstractButton::toggled, this, &PageMarksDialogBase::schedulePreview);
    }

    // Not an else branch: a colour button is also a QAbstractButton and has matched above, but it
    // is never toggled, so its own signal is needed as well.
    if (PageMarksColorButton* colorButton = qobject_cast<PageMarksColorButton*>(widget))
    {
        connect(colorButton, &PageMarksColorButton::colorChanged, this, &PageMarksDialogBase::schedulePreview);
    }
}

QDoubleSpinBox* createPointSpin(QWidget* parent, double value, double maximum)
{
    QDoubleSpinBox* spinBox = new QDoubleSpinBox(parent);
    // The range is set before the value because setValue clamps to it. With the default range of 0
    // to 99.99, a value of -36 would become 0.
    spinBox->setRange(-maximum, maximum);
    spinBox->setDecimals(1);
    spinBox->setSuffix(QObject::tr(" pt", "points"));
    spinBox->setValue(value);
    return spinBox;
}

QLabel* createHintLabel(const QString& text, QWidget* parent)
{
    QLabel* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Disabling the label only greys its text through the palette; it takes no input anyway.
    label->setEnabled(false);
    return label;
}

}   // namespace pdfplugin
