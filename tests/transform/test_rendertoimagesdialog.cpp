// SPDX-License-Identifier: AGPL-3.0-or-later
// The render-to-images dialog: its form, the settings it edits, the image
// files of a run, its error lines and refusals, and the command that opens it.
#include "../controller/controllerfixture.h"

#include "transform/pdfrendertoimagesdialog.h"

#include "modalanswerer.h"
#include "widgetlookup.h"
#include "poolblocker.h"

#include "pdfpageimageexport.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

using namespace pdfviewer;

using Sizes = QList<QSize>;
// QtTest carries test data in QVariant, so the list type needs a metatype before addColumn and
// QFETCH can use it. The alias gives the macro and the Sizes column one plain name.
Q_DECLARE_METATYPE(Sizes)

using tarntest::child;

namespace
{

// Three A4 pages with text, coloured areas and a line; the second page is
// turned by 90 degrees.
QByteArray threePages()
{
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < 3; ++i)
    {
        const QByteArray number = QByteArray::number(i + 1);
        // The rectangle is 150, 250 and 350 points wide on the three pages and the text carries
        // the page number, so no two pages have the same picture.
        const QByteArray content = "0.9 0.2 0.1 rg 60 500 " + QByteArray::number(150 + 100 * i) + " 200 re f "
                                   "0.1 0.3 0.8 RG 4 w 60 300 m 535 420 l S "
                                   "0 g BT /F1 36 Tf 72 720 Td (Page " + number + " of three) Tj ET "
                                   "BT /F1 10 Tf 72 100 Td (The quick brown fox jumps over the lazy dog.) Tj ET";
        // The turned page keeps the MediaBox 595 x 842 but is shown 842 points wide and 595 high.
        // The size tests rely on it to see that width and height are swapped for the image.
        const QByteArray rotate = i == 1 ? " /Rotate 90" : "";
        // Page i is object 4 + 2 * i and its stream is 5 + 2 * i: for i = 1 the page is object 6,
        // as Kids lists it, and its content is object 7.
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]" + rotate + " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    return tarntest::buildPdf(bodies);
}

// Many plain pages that share one content stream: a run that lasts.
QByteArray manyPages(int count)
{
    QList<QByteArray> bodies;
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(5 + i) + " 0 R ";
    const QByteArray content = "0.2 0.5 0.8 rg 40 40 515 760 re f 0 g BT /F1 48 Tf 72 700 Td (Long run) Tj ET";
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    for (int i = 0; i < count; ++i)
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>";
    return tarntest::buildPdf(bodies);
}

QPushButton* applyButton(QDialog& dialog)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Apply);
}

QString messages(QDialog& dialog)
{
    return child<QPlainTextEdit>(dialog, "progressMessagesEdit")->toPlainText();
}

// The combo box is searched by its item data, the format name as a byte array, not by the text
// shown. An unknown format makes findData return -1, which clears the selection, so
// formatChoosesOptions checks for the format before it calls this.
void selectFormat(QDialog& dialog, const QByteArray& format)
{
    QComboBox* combo = child<QComboBox>(dialog, "formatComboBox");
    combo->setCurrentIndex(combo->findData(format));
}

// Empty pages: all of them.
void choosePages(QDialog& dialog, const QString& pages)
{
    // An empty string touches nothing: a fresh dialog starts with All checked, but a dialog that
    // already has a selection would keep it.
    if (!pages.isEmpty())
    {
        // The click comes first because the edit is disabled until this button is checked, and
        // switching back to All empties it.
        child<QRadioButton>(dialog, "pagesSelectButton")->click();
        child<QLineEdit>(dialog, "selectedPagesEdit")->setText(pages);
    }
}

QPushButton* stopButton(QDialog& dialog)
{
    return child<QPushButton>(dialog, "stopButton");
}

// The line that ends every run (no translation is loaded in the tests).
QString closingLine(int written)
{
    return QString("%1 image(s) written.").arg(written);
}

// While a run lasts only Stop can be used; afterwards everything but Stop.
void checkRunning(QDialog& dialog, bool running)
{
    for (const char* name : { "filesGroupBox", "imageResolutionGroupBox", "imageFormatSettings" })
        QCOMPARE(child<QWidget>(dialog, name)->isEnabled(), !running);
    QCOMPARE(applyButton(dialog)->isEnabled(), !running);
    QCOMPARE(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Close)->isEnabled(), !running);
    QCOMPARE(stopButton(dialog)->isEnabled(), running);
}

// Starts a run and waits for its end (the inputs enabled again).
void runAndWait(PDFRenderToImagesDialog& dialog)
{
    applyButton(dialog)->click();
    // The macro keeps the event loop running while it polls, so the dialog can handle its events
    // during the wait. The limit of one minute leaves room for the 300 dpi pages.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRendering(), 60000);
    QVERIFY(dialog.isEnabled());
    checkRunning(dialog, false);
}

// Folders are listed along with files, so an unexpected folder shows up in the comparisons too.
// Sorting by name gives a fixed order whatever order the pages were finished in.
QStringList fileNames(const QString& directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Share of pixels whose colour differs from the other image's by more than the tolerance in some channel.
double differingShare(const QImage& first, const QImage& second, int tolerance)
{
    // In this format each pixel is one 32-bit QRgb, which is what allows the scan lines to be read
    // through a QRgb pointer below, whatever format the files were loaded in.
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
    {
        const QRgb* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
        {
            // The tolerance itself still counts as equal: with 24, a red value of 100 against 124
            // passes and 100 against 125 counts. A pixel is counted once, however many of its
            // channels differ.
            if (qAbs(qRed(lineA[x]) - qRed(lineB[x])) > tolerance || qAbs(qGreen(lineA[x]) - qGreen(lineB[x])) > tolerance ||
                qAbs(qBlue(lineA[x]) - qBlue(lineB[x])) > tolerance)
            {
                ++differing;
            }
        }
    }
    // The width is widened before the product so that the pixel count is formed in 64 bits.
    return double(differing) / double(qint64(a.width()) * a.height());
}

}   // namespace

// QtTest calls the private slots in turn, and a slot ending in _data fills the table for the test
// of the same name, which then runs once per row. The tests share just the three-page document and
// its copy on disk, both made in initTestCase; dialogs and output folders are made afresh in each
// test, so no test depends on the files or settings of another.
class TestRenderToImagesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form_data();
    void form();
    void imageSize_data();
    void imageSize();
    void runWritesFiles_data();
    void runWritesFiles();
    void formatChoosesOptions_data();
    void formatChoosesOptions();
    void allPagesEmptiesSelection();
    void invalidSettingsAreRefused_data();
    void invalidSettingsAreRefused();
    void unwritableFilesGiveOneLinePerPage();
    void oversizedPagesAreErrorLines();
    void closingIsRefusedDuringARun();
    void stopEndsTheRunAndKeepsTheFiles_data();
    void stopEndsTheRunAndKeepsTheFiles();
    void destroyingWaitsForTheRun();
    void imagesMatchMutool();
    void commandOpensTheDialog();
    void stopWorksWhileTheProgramIsBusy();

private:
    // Dialogs get the bare pointer out of this one, so it has to outlive them; as a member it
    // lasts for the whole test program.
    pdf::PDFDocumentPointer m_document;
    // The same bytes as m_document, as a file that the external mutool program can open.
    QString m_pdfFile;
};

// Runs once before the other slots. The application is prepared before the document is read, and a
// failed check here makes QtTest skip the remaining tests.
void TestRenderToImagesDialog::initTestCase()
{
    controllerfixture::prepareApplication();
    m_document = controllerfixture::readDocument(threePages());
    QVERIFY(m_document);
    m_pdfFile = tarntest::makeScratchDir("rendertoimages") + "/three.pdf";
    QVERIFY(tarntest::writeFile(m_pdfFile, threePages()));
}

void TestRenderToImagesDialog::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<QString>("text");

    // The widget's object name doubles as the name of the row, so a failure names the widget at
    // once. The short parameter names r and c stand for row and column, since the lambda itself is
    // called row.
    auto row = [](const char* name, const char* layout, int r, int c, int span, const char* text) {
        QTest::newRow(name) << QString(name) << QString(layout) << r << c << span << QString(text);
    };
    row("pagesToRenderLabel", "filesGroupBoxLayout", 0, 0, 1, "Pages to render");
    row("pagesAllButton", "filesGroupBoxLayout", 0, 1, 1, "All");
    row("pagesSelectButton", "filesGroupBoxLayout", 1, 1, 1, "Pages:");
    row("selectedPagesEdit", "filesGroupBoxLayout", 1, 2, 1, "");
    row("directoryLabel", "filesGroupBoxLayout", 2, 0, 1, "Generate into directory");
    // The edit spans columns 1 and 2, which leaves column 3 for the "..." button. The text stays
    // empty for widgets that are neither labels nor buttons; form() does not compare it for them.
    row("directoryEdit", "filesGroupBoxLayout", 2, 1, 2, "");
    row("selectDirectoryButton", "filesGroupBoxLayout", 2, 3, 1, "...");
    row("fileTemplateLabel", "filesGroupBoxLayout", 3, 0, 1, "File template");
    row("fileTemplateEdit", "filesGroupBoxLayout", 3, 1, 2, "");
    row("resolutionLabel", "gridLayout", 0, 0, 1, "Resolution");
    row("resolutionDPIButton", "gridLayout", 0, 1, 1, "DPI");
    row("resolutionDPIEdit", "gridLayout", 0, 2, 1, "");
    row("resolutionPixelsButton", "gridLayout", 1, 1, 1, "Pixels");
    row("resolutionPixelsEdit", "gridLayout", 1, 2, 1, "");
    row("imageFormatLabel", "imageFormatSettingsLayout", 0, 0, 1, "Format");
    row("formatComboBox", "imageFormatSettingsLayout", 0, 1, 1, "");
    row("imageSubtypeLabel", "imageFormatSettingsLayout", 1, 0, 1, "Subtype");
    row("subtypeComboBox", "imageFormatSettingsLayout", 1, 1, 1, "");
    row("compressionLabel", "imageFormatSettingsLayout", 2, 0, 1, "Compression");
    row("compressionEdit", "imageFormatSettingsLayout", 2, 1, 1, "");
    row("qualityLabel", "imageFormatSettingsLayout", 3, 0, 1, "Quality");
    row("qualityEdit", "imageFormatSettingsLayout", 3, 1, 1, "");
    row("gammaLabel", "imageFormatSettingsLayout", 4, 0, 1, "Gamma");
    row("gammaEdit", "imageFormatSettingsLayout", 4, 1, 1, "");
    row("optimizedWriteLabel", "imageFormatSettingsLayout", 5, 0, 1, "Optimized write");
    row("optimizedWriteCheckBox", "imageFormatSettingsLayout", 5, 1, 1, "Enable");
    row("progressiveScanWriteLabel", "imageFormatSettingsLayout", 6, 0, 1, "Progressive scan write");
    row("progressiveScanWriteCheckBox", "imageFormatSettingsLayout", 6, 1, 1, "Enable");
}

// Each row looks up one widget by its object name and checks its cell in the named grid. The
// window title and the ranges below do not depend on the row, so they are checked again with each
// one.
void TestRenderToImagesDialog::form()
{
    QFETCH(QString, name);
    QFETCH(QString, layout);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    QFETCH(QString, text);

    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Render Document to Images"));
    QWidget* widget = dialog.findChild<QWidget*>(name);
    QVERIFY(widget);
    QGridLayout* grid = dialog.findChild<QGridLayout*>(layout);
    QVERIFY(grid);
    // indexOf gives -1 when the widget is not an item of this very layout, so a widget that moved
    // to another group box fails here, before its position is read.
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    int r = -1, c = -1, rowSpan = -1, span = -1;
    grid->getItemPosition(index, &r, &c, &rowSpan, &span);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(span, columnSpan);
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(button->text(), text);

    auto* dpi = child<QSpinBox>(dialog, "resolutionDPIEdit");
    // Minimum, maximum, step and start value are compared as one list, so a failure of any of them
    // shows at this line. Other tests lean on these numbers: 6000 dpi is the largest value that
    // oversizedPagesAreErrorLines can enter, and 300 dpi is what imagesMatchMutool passes to
    // mutool.
    QCOMPARE(QList<int>({ dpi->minimum(), dpi->maximum(), dpi->singleStep(), dpi->value() }), QList<int>({ 72, 6000, 36, 300 }));
    QCOMPARE(dpi->suffix(), QString(" dots/inch"));
    auto* pixels = child<QSpinBox>(dialog, "resolutionPixelsEdit");
    QCOMPARE(QList<int>({ pixels->minimum(), pixels->maximum(), pixels->singleStep(), pixels->value() }), QList<int>({ 100, 16384, 100, 1000 }));
    QCOMPARE(pixels->suffix(), QString(" px"));
    QCOMPARE(child<QSpinBox>(dialog, "qualityEdit")->maximum(), 100);
    QVERIFY(child<QPlainTextEdit>(dialog, "progressMessagesEdit")->isReadOnly());
    QCOMPARE(child<QDialogButtonBox>(dialog, "buttonBox")->standardButtons(), QDialogButtonBox::Apply | QDialogButtonBox::Close);
}

void TestRenderToImagesDialog::imageSize_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<QSize>("expected");

    // In pixel mode the value is the longer side and the other follows from the page's
    // proportions: 595 / 842 * 1000 = 706.7, rounded to 707. For the turned page the longer side
    // is the width.
    QTest::newRow("pixels 1000, upright") << 1 << 1000 << 0 << QSize(707, 1000);
    QTest::newRow("pixels 1000, turned") << 1 << 1000 << 1 << QSize(1000, 707);
    // A point is 1/72 inch, so 595 * 300 / 72 = 2479.2 and 842 * 300 / 72 = 3508.3, both rounded
    // to the nearest pixel. At 72 dpi one point is one pixel, which gives the page's own 595 x
    // 842.
    QTest::newRow("300 dpi, upright") << 0 << 300 << 0 << QSize(2479, 3508);
    QTest::newRow("300 dpi, turned") << 0 << 300 << 1 << QSize(3508, 2479);
    QTest::newRow("72 dpi, upright") << 0 << 72 << 2 << QSize(595, 842);
}

void TestRenderToImagesDialog::imageSize()
{
    QFETCH(int, mode);
    QFETCH(int, value);
    QFETCH(int, pageIndex);
    QFETCH(QSize, expected);

    pdf::PDFPageImageExportSettings settings(m_document.data());
    // The mode column is cast straight to the enumeration: 0 selects dots per inch and 1 selects
    // pixels, so the rows depend on the order of its values.
    settings.setResolutionMode(pdf::PDFPageImageExportSettings::ResolutionMode(mode));
    // Both resolutions get the value, so the mode alone decides which one counts and the table
    // needs a single value column.
    settings.setDpiResolution(value);
    settings.setPixelResolution(value);
    QCOMPARE(settings.getImageSize(m_document->getCatalog()->getPage(pageIndex)), expected);
}

void TestRenderToImagesDialog::runWritesFiles_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("pixels");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("fileTemplate");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<Sizes>("sizes");

    QTest::newRow("png, 1000 px, all") << QByteArray("png") << true << 1000 << QString() << QString("Image_%")
                                       << QStringList{ "Image_1.png", "Image_2.png", "Image_3.png" }
                                       << Sizes{ QSize(707, 1000), QSize(1000, 707), QSize(707, 1000) };
    // The extension is the format's name as the combo box stores it, so the files end in .jpeg and
    // not in .jpg. The sign % may stand anywhere in the template.
    QTest::newRow("jpeg, 300 dpi, all") << QByteArray("jpeg") << false << 300 << QString() << QString("page-%-of-three")
                                        << QStringList{ "page-1-of-three.jpeg", "page-2-of-three.jpeg", "page-3-of-three.jpeg" }
                                        << Sizes{ QSize(2479, 3508), QSize(3508, 2479), QSize(2479, 3508) };
    // The number put in for % is the page's number in the document, not a count of the images
    // written: pages 2-3 give p2 and p3. Page 2 is the turned one, hence 842 x 595 first.
    QTest::newRow("png, pages 2-3") << QByteArray("png") << false << 72 << QString("2-3") << QString("p%")
                                    << QStringList{ "p2.png", "p3.png" } << Sizes{ QSize(842, 595), QSize(595, 842) };
    // A template without % is accepted when a single page is rendered; for all three pages
    // invalidSettingsAreRefused expects it to be refused. The width is 595 * 200 / 842 = 141.3,
    // rounded to 141.
    QTest::newRow("one page, plain name") << QByteArray("png") << true << 200 << QString("3") << QString("cover")
                                          << QStringList{ "cover.png" } << Sizes{ QSize(141, 200) };
}

void TestRenderToImagesDialog::runWritesFiles()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, pixels);
    QFETCH(int, value);
    QFETCH(QString, pages);
    QFETCH(QString, fileTemplate);
    QFETCH(QStringList, files);
    QFETCH(Sizes, sizes);

    QTemporaryDir directory;
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    choosePages(dialog, pages);
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    child<QLineEdit>(dialog, "fileTemplateEdit")->setText(fileTemplate);
    // The radio button decides which of the two spin boxes applies, so the button and the box are
    // chosen by the same flag.
    child<QRadioButton>(dialog, pixels ? "resolutionPixelsButton" : "resolutionDPIButton")->click();
    child<QSpinBox>(dialog, pixels ? "resolutionPixelsEdit" : "resolutionDPIEdit")->setValue(value);
    selectFormat(dialog, format);

    runAndWait(dialog);
    // The message text begins with one empty line, and a run without errors adds just its closing
    // line. After the second run below there are two closing lines but still one empty line at the
    // start.
    QCOMPARE(messages(dialog), "\n" + closingLine(int(files.size())));
    QCOMPARE(fileNames(directory.path()), files);
    for (qsizetype i = 0; i < files.size(); ++i)
    {
        QImageReader reader(directory.filePath(files[i]));
        QCOMPARE(reader.format(), format);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), sizes[i]);
    }

    // A second run overwrites the files of the first.
    const QDateTime written = QFileInfo(directory.filePath(files.front())).lastModified();
    // Gives the clock time to move on, so that a file written again gets a later modification time
    // than the one just read.
    QTest::qWait(20);
    runAndWait(dialog);
    QCOMPARE(fileNames(directory.path()), files);
    QVERIFY(QFileInfo(directory.filePath(files.front())).lastModified() > written);
    QCOMPARE(messages(dialog), "\n" + closingLine(int(files.size())) + "\n" + closingLine(int(files.size())));
}

void TestRenderToImagesDialog::formatChoosesOptions_data()
{
    // Which controls are enabled: subtype, compression, quality, gamma, optimized, progressive.
    QTest::addColumn<QByteArray>("format");
    // The order of the values is that of the list built in formatChoosesOptions; a new control has
    // to be added at the same place in both.
    QTest::addColumn<QList<bool>>("enabled");

    QTest::newRow("png") << QByteArray("png") << QList<bool>{ false, true, true, true, false, false };
    QTest::newRow("jpeg") << QByteArray("jpeg") << QList<bool>{ false, false, true, false, true, true };
    QTest::newRow("bmp") << QByteArray("bmp") << QList<bool>{ false, false, false, false, false, false };
    QTest::newRow("tiff") << QByteArray("tiff") << QList<bool>{ false, true, false, false, false, false };
    QTest::newRow("webp") << QByteArray("webp") << QList<bool>{ false, false, true, false, false, false };
}

void TestRenderToImagesDialog::formatChoosesOptions()
{
    QFETCH(QByteArray, format);
    QFETCH(QList<bool>, enabled);

    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    QComboBox* formats = child<QComboBox>(dialog, "formatComboBox");
    // The image-format plug-ins are installed with the build's packages.
    QVERIFY2(formats->findData(format) >= 0, format.constData());
    // The dialog starts with png, so selecting png straight away would change nothing and would
    // not run the code that sets the controls.
    QCOMPARE(formats->currentData().toByteArray(), QByteArray("png"));

    // From another format, so that the switch is what sets the controls.
    selectFormat(dialog, format == "bmp" ? "jpeg" : "bmp");
    selectFormat(dialog, format);
    QCOMPARE(formats->currentData().toByteArray(), format);
    const QList<bool> actual{ child<QComboBox>(dialog, "subtypeComboBox")->isEnabled(),
                              child<QSpinBox>(dialog, "compressionEdit")->isEnabled(),
                              child<QSpinBox>(dialog, "qualityEdit")->isEnabled(),
                              child<QDoubleSpinBox>(dialog, "gammaEdit")->isEnabled(),
                              child<QCheckBox>(dialog, "optimizedWriteCheckBox")->isEnabled(),
                              child<QCheckBox>(dialog, "progressiveScanWriteCheckBox")->isEnabled() };
    QCOMPARE(actual, enabled);

    // The subtypes are the format's own.
    QImageWriter writer(QString(), format);
    QStringList subtypes;
    for (const QByteArray& subtype : writer.supportedSubTypes())
        subtypes << QString::fromLatin1(subtype);
    QComboBox* subtypeBox = child<QComboBox>(dialog, "subtypeComboBox");
    QStringList shown;
    for (int i = 0; i < subtypeBox->count(); ++i)
        shown << subtypeBox->itemText(i);
    // Where the subtype box is expected to be disabled it must be empty as well; otherwise it must
    // list what Qt's writer reports for the format, in the same order.
    QCOMPARE(shown, enabled.front() ? subtypes : QStringList());
}

// Going to All and back must leave neither the text in the edit nor the selection behind it. The
// first part looks at the edit, the last one tries to start a run with "Pages:" checked and
// nothing entered.
void TestRenderToImagesDialog::allPagesEmptiesSelection()
{
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    auto* all = child<QRadioButton>(dialog, "pagesAllButton");
    auto* select = child<QRadioButton>(dialog, "pagesSelectButton");
    auto* edit = child<QLineEdit>(dialog, "selectedPagesEdit");
    QVERIFY(all->isChecked());
    QVERIFY(!edit->isEnabled());

    select->click();
    QVERIFY(edit->isEnabled());
    edit->setText("1-2");

    all->click();
    QVERIFY(all->isChecked());
    QVERIFY(!edit->isEnabled());
    QCOMPARE(edit->text(), QString());

    select->click();
    QVERIFY(edit->isEnabled());
    QCOMPARE(edit->text(), QString());

    // The stored selection went too: an empty selection is refused.
    QTemporaryDir directory;
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    tarntest::ModalAnswerer answerer;
    // The answer is arranged before the click: the message box is modal, so click() does not
    // return until something has closed the box.
    answerer.messageBox(QMessageBox::Ok);
    applyButton(dialog)->click();
    QCOMPARE(answerer.lastTitle(), QString("Error"));
    QVERIFY(!dialog.isRendering());
    QVERIFY(fileNames(directory.path()).isEmpty());
}

// Each row spoils one setting and leaves the others valid, so the message can come from that
// setting alone. An empty subdirectory means the temporary folder itself. The message column holds
// a part of the text for some rows, which is why the test uses contains().
void TestRenderToImagesDialog::invalidSettingsAreRefused_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("fileTemplate");
    QTest::addColumn<QString>("subdirectory");
    QTest::addColumn<QString>("message");

    QTest::newRow("page 9 of 3") << "9" << "Image_%" << "" << "The pages '9' are not all in the document, which has 3 page(s).";
    QTest::newRow("malformed pages") << "1-x" << "Image_%" << "" << "\"1-x\" is not a valid range; write ranges such as 1-3.";
    QTest::newRow("one name for all") << "" << "Image" << "" << "The file template 'Image' must contain '%'";
    QTest::newRow("folder in template") << "" << "../up/Image_%" << "" << "must be a file name without folders.";
    QTest::newRow("empty template") << "" << "" << "" << "The file template is empty.";
    QTest::newRow("missing folder") << "" << "Image_%" << "missing" << "does not exist.";
}

void TestRenderToImagesDialog::invalidSettingsAreRefused()
{
    QFETCH(QString, pages);
    QFETCH(QString, fileTemplate);
    QFETCH(QString, subdirectory);
    QFETCH(QString, message);

    QTemporaryDir directory;
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    choosePages(dialog, pages);
    child<QLineEdit>(dialog, "fileTemplateEdit")->setText(fileTemplate);
    // The named subfolder is never created, so its path points into an existing folder but to
    // nothing there.
    child<QLineEdit>(dialog, "directoryEdit")->setText(subdirectory.isEmpty() ? directory.path() : directory.filePath(subdirectory));

    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    applyButton(dialog)->click();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QString("Error"));
    QVERIFY2(answerer.lastText().contains(message), qPrintable(answerer.lastText()));
    QVERIFY(!dialog.isRendering());
    QVERIFY(dialog.isEnabled());
    // A refused run leaves no trace: no file, and no line in the message box either, since the
    // error went to the message box window instead.
    QVERIFY(fileNames(directory.path()).isEmpty());
    QCOMPARE(messages(dialog), QString());
}

void TestRenderToImagesDialog::unwritableFilesGiveOneLinePerPage()
{
    // Folders in the places of the files refuse the images (a read-only
    // folder does not, for the test may run with every right).
    QTemporaryDir directory;
    for (int page = 1; page <= 3; ++page)
        QVERIFY(QDir(directory.path()).mkdir(QString("Image_%1.png").arg(page)));

    // Neither template nor format is set, so the run uses the dialog's defaults and aims at
    // Image_1.png to Image_3.png, the names the folders have taken.
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    child<QRadioButton>(dialog, "resolutionPixelsButton")->click();
    child<QSpinBox>(dialog, "resolutionPixelsEdit")->setValue(200);
    runAndWait(dialog);

    const QString text = messages(dialog);
    QVERIFY(text.startsWith('\n'));
    QStringList lines = text.split('\n');
    // The text splits into the empty first line, one error for each of the three pages and the
    // closing line: 1 + 3 + 1 = 5.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.takeFirst(), QString());
    // Nothing was written, and the last line says so.
    QCOMPARE(lines.takeLast(), closingLine(0));
    // The pages render in parallel: their lines come in any order.
    lines.sort();
    for (int page = 1; page <= 3; ++page)
    {
        const QString start = QString("Page %1: Cannot write page image to file '%2', because: ").arg(page).arg(directory.filePath(QString("Image_%1.png").arg(page)));
        QVERIFY2(lines[page - 1].startsWith(start), qPrintable(lines[page - 1]));
        QVERIFY(lines[page - 1].endsWith('.'));
        // The start plus the final full stop would make start.size() + 1 characters; anything
        // longer means that a reason stands between them.
        QVERIFY(lines[page - 1].size() > start.size() + 1);
    }

    // A second run adds its lines below.
    runAndWait(dialog);
    // The second run adds three errors and a closing line but no further empty line: 5 + 4 = 9.
    // The earlier text must still stand at the top.
    QCOMPARE(messages(dialog).split('\n').size(), 9);
    QVERIFY(messages(dialog).startsWith(text));
}

void TestRenderToImagesDialog::oversizedPagesAreErrorLines()
{
    QTemporaryDir directory;
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    // The value is entered without clicking the DPI button, since a new dialog renders by dots per
    // inch.
    child<QSpinBox>(dialog, "resolutionDPIEdit")->setValue(6000);
    runAndWait(dialog);

    const QStringList lines = messages(dialog).split('\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.last(), closingLine(0));
    QCOMPARE(lines.filter(QRegularExpression("^Page [123]: The image size \\d+ x \\d+ cannot be rendered\\.$")).size(), 3);
    // Page 2 is turned, so its width comes from the longer side: 842 * 6000 / 72 = 70166.7,
    // rounded to 70167, and 595 * 6000 / 72 = 49583.3, rounded to 49583. An image too large is
    // reported per page like a failed write, and the run still ends with its closing line.
    QVERIFY(lines.contains("Page 2: The image size 70167 x 49583 cannot be rendered."));
    QVERIFY(fileNames(directory.path()).isEmpty());
}

void TestRenderToImagesDialog::closingIsRefusedDuringARun()
{
    QTemporaryDir directory;
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    child<QRadioButton>(dialog, "resolutionPixelsButton")->click();
    child<QSpinBox>(dialog, "resolutionPixelsEdit")->setValue(300);
    // The window has to be on screen, because the test tells a refused close from an accepted one
    // by isVisible().
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The blocker is in place before Apply is clicked and is released after the checks, so the run
    // cannot end while they are made, however fast the machine is.
    tarntest::PoolBlocker blocker;
    applyButton(dialog)->click();
    QVERIFY(dialog.isRendering());
    checkRunning(dialog, true);

    // Escape and the window's close control end in reject and closeEvent.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.reject();
    QVERIFY(dialog.isVisible());
    // close() returns false when the close event is ignored, so this covers the window's own close
    // control, while the Escape key and the direct call above cover reject().
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());

    blocker.release();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRendering(), 60000);
    checkRunning(dialog, false);
    QCOMPARE(fileNames(directory.path()), QStringList({ "Image_1.png", "Image_2.png", "Image_3.png" }));
    QCOMPARE(messages(dialog), "\n" + closingLine(3));

    // The same key that was refused during the run now closes the dialog, so the refusal ends with
    // the run.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestRenderToImagesDialog::stopEndsTheRunAndKeepsTheFiles_data()
{
    QTest::addColumn<bool>("afterFirstFile");
    QTest::newRow("before the first page") << false;
    QTest::newRow("after the first file") << true;
}

void TestRenderToImagesDialog::stopEndsTheRunAndKeepsTheFiles()
{
    QFETCH(bool, afterFirstFile);

    // The pages and their size are chosen so that the run is far from its end when Stop is
    // clicked; the test needs fewer than 240 files to be there afterwards.
    constexpr int PageCount = 240;
    const pdf::PDFDocumentPointer document = controllerfixture::readDocument(manyPages(PageCount));
    QVERIFY(document);
    QTemporaryDir directory;
    PDFRenderToImagesDialog dialog(document.data(), nullptr, nullptr, nullptr);
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    child<QRadioButton>(dialog, "resolutionPixelsButton")->click();
    child<QSpinBox>(dialog, "resolutionPixelsEdit")->setValue(3000);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!stopButton(dialog)->isEnabled());

    if (afterFirstFile)
    {
        applyButton(dialog)->click();
        // Waits for the first file to appear in the folder, then makes sure that the run is still
        // going, as otherwise the click on Stop would test nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!fileNames(directory.path()).isEmpty(), 60000);
        QVERIFY(dialog.isRendering());
        stopButton(dialog)->click();
    }
    else
    {
        // With the blocker in place no page can be written before the stop, which is what lets the
        // test demand an empty folder for this row. It is released after the stop, so that the run
        // can come to its end.
        tarntest::PoolBlocker blocker;
        applyButton(dialog)->click();
        checkRunning(dialog, true);
        stopButton(dialog)->click();
        // A second click while the run ends is harmless.
        QVERIFY(!stopButton(dialog)->isEnabled());
        // Called directly because the disabled button would swallow a click. Below, the "Stopping"
        // line must still be there just once.
        dialog.stopRendering();
        blocker.release();
    }
    // A stop does not end the run at once: pages already begun are finished, so the dialog goes on
    // rendering for a while.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRendering(), 60000);
    checkRunning(dialog, false);

    // The files written before the stop are kept, whole; the rest is not begun.
    const QStringList files = fileNames(directory.path());
    QVERIFY2(files.size() < PageCount, qPrintable(QString::number(files.size())));
    QCOMPARE(files.isEmpty(), !afterFirstFile);
    for (const QString& file : files)
    {
        QVERIFY2(file.endsWith(".png"), qPrintable(file));
        QImageReader reader(directory.filePath(file));
        // The longer side is 3000 pixels, and 595 * 3000 / 842 = 2119.95 gives 2120 for the other.
        QCOMPARE(reader.size(), QSize(2120, 3000));
    }
    const QStringList lines = messages(dialog).split('\n');
    QCOMPARE(lines.last(), QString("Stopped: %1 image(s) written, the files written so far are kept.").arg(files.size()));
    // The stop was told at once, and only once.
    QCOMPARE(lines.filter("Stopping: the pages being written are finished first...").size(), 1);

    // The next run is a whole one again.
    choosePages(dialog, "1-2");
    child<QSpinBox>(dialog, "resolutionPixelsEdit")->setValue(200);
    runAndWait(dialog);
    QCOMPARE(messages(dialog).split('\n').last(), closingLine(2));
}

void TestRenderToImagesDialog::destroyingWaitsForTheRun()
{
    QTemporaryDir directory;
    // Made on the heap so that the test decides when the destructor runs, here in the middle of a
    // run.
    auto* dialog = new PDFRenderToImagesDialog(m_document.data(), nullptr, nullptr, nullptr);
    child<QLineEdit>(*dialog, "directoryEdit")->setText(directory.path());
    child<QSpinBox>(*dialog, "resolutionDPIEdit")->setValue(150);
    applyButton(*dialog)->click();
    QVERIFY(dialog->isRendering());
    delete dialog;
    // No event loop runs between the delete and this check, so the three files are there only if
    // the destructor waited. Unlike a stop, destroying the dialog lets the remaining pages be
    // written.
    QCOMPARE(fileNames(directory.path()), QStringList({ "Image_1.png", "Image_2.png", "Image_3.png" }));
}

void TestRenderToImagesDialog::imagesMatchMutool()
{
    QVERIFY(tarntest::hasProgram("mutool"));
    QTemporaryDir directory;
    PDFRenderToImagesDialog dialog(m_document.data(), nullptr, nullptr, nullptr);
    child<QLineEdit>(dialog, "directoryEdit")->setText(directory.path());
    // The settings stay at their defaults, png at 300 dpi, which has to match the -r 300 given to
    // mutool below.
    runAndWait(dialog);

    // mutool puts the page number in for %d. Its images go to the same folder under another name,
    // so they do not overwrite those of the dialog.
    const QString peerTemplate = directory.filePath("mutool-%d.png");
    const tarntest::ProcessResult result = tarntest::runProcess("mutool", { "draw", "-q", "-r", "300", "-o", peerTemplate, m_pdfFile });
    QCOMPARE(result.exitCode, 0);
    for (int page = 1; page <= 3; ++page)
    {
        const QImage ours(directory.filePath(QString("Image_%1.png").arg(page)));
        const QImage peer(directory.filePath(QString("mutool-%1.png").arg(page)));
        QVERIFY(!ours.isNull());
        // mutool covers the page's edge pixels (rounding up); we round to the nearest pixel.
        QVERIFY(qAbs(ours.width() - peer.width()) <= 1 && qAbs(ours.height() - peer.height()) <= 1);
        const QRect common = ours.rect() & peer.rect();
        // Two renderers do not agree on every pixel, so a channel may be off by 24 and one pixel
        // in a hundred by more than that.
        const double share = differingShare(ours.copy(common), peer.copy(common), 24);
        QVERIFY2(share <= 0.01, qPrintable(QString("page %1: %2 % of the pixels differ").arg(page).arg(share * 100.0)));
    }
}

void TestRenderToImagesDialog::commandOpensTheDialog()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    // The document is put in place as if it had been read, and the availability is worked out anew
    // after that; the action must be enabled, for a disabled one would ignore trigger().
    PDFProgramControllerTestAccess::installAsRead(window.controller(), m_document);
    window.controller()->updateActionsAvailability();
    QVERIFY(window.action(PDFActionManager::RenderToImages)->isEnabled());

    QTemporaryDir directory;
    tarntest::ModalAnswerer answerer;
    // Registered before the command is triggered, because the dialog is modal and trigger()
    // returns only after it has closed. The function therefore does the whole run and ends with a
    // click on Close.
    answerer.dialog([&directory](QDialog* dialog) {
        auto* render = qobject_cast<PDFRenderToImagesDialog*>(dialog);
        QVERIFY(render);
        child<QLineEdit>(*render, "directoryEdit")->setText(directory.path());
        child<QRadioButton>(*render, "resolutionPixelsButton")->click();
        child<QSpinBox>(*render, "resolutionPixelsEdit")->setValue(100);
        runAndWait(*render);
        child<QDialogButtonBox>(*render, "buttonBox")->button(QDialogButtonBox::Close)->click();
    });
    window.action(PDFActionManager::RenderToImages)->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.lastTitle(), QString("Render Document to Images"));
    QCOMPARE(fileNames(directory.path()), QStringList({ "Image_1.png", "Image_2.png", "Image_3.png" }));
    // Nothing comes back into the document.
    QCOMPARE(window.controller()->getDocument(), m_document.data());
}

// Stop has to stay usable although the run itself makes the program busy, and a busy program
// disables its main window, as the last checks show. The progress signals are wired to the busy
// state here, so that the run switches it on and off.
void TestRenderToImagesDialog::stopWorksWhileTheProgramIsBusy()
{
    const pdf::PDFDocumentPointer document = controllerfixture::readDocument(manyPages(240));
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    window.controller()->updateActionsAvailability();
    // The window's progress makes the program busy while it runs, as the status bar does.
    PDFProgramController* controller = window.controller();
    // The controller is given as the context object, so the connection ends with it and the lambda
    // cannot be called after the controller is gone.
    connect(window.progress(), &pdf::PDFProgress::progressStarted, controller, [controller]() {
        controller->setIsBusy(true);
        controller->updateActionsAvailability();
    });
    connect(window.progress(), &pdf::PDFProgress::progressFinished, controller, [controller]() {
        controller->setIsBusy(false);
        controller->updateActionsAvailability();
    });

    QTemporaryDir directory;
    // The results are noted inside the dialog function and checked after trigger() has returned. A
    // failed check inside would leave that function at once, before its click on Close.
    bool stopUsable = false;
    QString lastLine;
    tarntest::ModalAnswerer answerer;
    answerer.dialog([&](QDialog* dialog) {
        auto* render = qobject_cast<PDFRenderToImagesDialog*>(dialog);
        QVERIFY(render);
        child<QLineEdit>(*render, "directoryEdit")->setText(directory.path());
        child<QRadioButton>(*render, "resolutionPixelsButton")->click();
        child<QSpinBox>(*render, "resolutionPixelsEdit")->setValue(3000);
        applyButton(*render)->click();
        // The busy state arrives with the progress signal, so the test waits for it first; reading
        // the state of Stop any earlier would not show how it fares in a busy program.
        QTRY_VERIFY_WITH_TIMEOUT(controller->getIsBusy(), 30000);
        stopUsable = stopButton(*render)->isEnabled();
        stopButton(*render)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!render->isRendering(), 60000);
        lastLine = messages(*render).split('\n').last();
        child<QDialogButtonBox>(*render, "buttonBox")->button(QDialogButtonBox::Close)->click();
    });
    window.action(PDFActionManager::RenderToImages)->trigger();
    QVERIFY(answerer.allAnswered());
    QVERIFY(stopUsable);
    QVERIFY2(lastLine.startsWith("Stopped: "), qPrintable(lastLine));
    QVERIFY(fileNames(directory.path()).size() < 240);
    // Outside the dialog the busy window is disabled again.
    controller->setIsBusy(true);
    controller->updateActionsAvailability();
    QVERIFY(!window.isEnabled());
    controller->setIsBusy(false);
    controller->updateActionsAvailability();
    QVERIFY(window.isEnabled());
}

// Supplies main() with a widget application, which the dialogs need. The moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRenderToImagesDialog)
#include "test_rendertoimagesdialog.moc"
