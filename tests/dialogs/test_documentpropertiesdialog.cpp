// SPDX-License-Identifier: AGPL-3.0-or-later
// The document properties dialog: its tabs and results, the overview and the
// information trees over fixtures made with qpdf, the fonts gathered in the
// background (checked against pdffonts) and the XMP packet.
#include "testutils.h"

#include "dialogs/pdfdocumentpropertiesdialog.h"

#include "pdfwidgetutils.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <memory>

using namespace pdfviewer;
using Rows = QList<QPair<QString, QString>>;

namespace
{

// 595.276 x 841.89 points is 210 x 297 mm, or 8.27 x 11.69 inches at 72 points to the inch;
// several tests expect these figures. The parent is fixed as object 2, so a document that uses
// this page must put its page tree second in the list of bodies.
const QByteArray A4Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] >>";

// One A4 page, an information dictionary and the given extra catalog entries.
QByteArray infoDocument(const QByteArray& info, const QByteArray& catalogExtra = QByteArray())
{
    // The bodies are numbered from 1 in list order, which is why the page tree is 2, the page 3
    // and the information dictionary 4. Putting a body in between would make these references and
    // /Info point at the wrong objects.
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", A4Page, info },
                              "/Info 4 0 R");
}

QByteArray fullDocument()
{
    // Every value here is expected somewhere below, so a change has to be followed in the
    // overview, properties, display and XMP tests. /Company and /Approved are the entries outside
    // the standard keys and feed the custom properties. The dates end in Z, so they are UTC and
    // the expected texts can be computed in any time zone.
    return infoDocument("<< /Title (Annual report) /Author (Ann Author) /Subject (Figures) /Keywords (one, two) /Creator (Writer) "
                        "/Producer (Press) /CreationDate (D:20240102030405Z) /ModDate (D:20240203040506Z) /Trapped /True "
                        "/Company (Tarn Ltd) /Approved (D:20230405060708Z) >>",
                        "/PageLayout /TwoColumnLeft /PageMode /UseOutlines /ViewerPreferences << /Duplex /DuplexFlipLongEdge "
                        "/PrintPageRange [1 3 7 9] /NumCopies 2 /PickTrayByPDFSize true /Direction /R2L /PrintScaling /None >>");
}

QByteArray noPagesDocument()
{
    // There is no information dictionary, page layout or viewer preference either, so this
    // document also shows what the dialog displays when the entries are absent.
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" });
}

// The file written and, when arguments are given, run through qpdf into a second file.
QString writeFixture(const QByteArray& bytes, const QStringList& qpdfArguments = {})
{
    // The result is a null string when qpdf ends with any exit code but 0, so tests that pass
    // arguments check the path before they open it. Without arguments the file is named plain.pdf,
    // a name the overview test expects; with arguments it is result.pdf.
    const QString folder = tarntest::makeScratchDir("properties");
    const QString plain = folder + "/plain.pdf";
    tarntest::writeFile(plain, bytes);
    if (qpdfArguments.isEmpty())
    {
        return plain;
    }
    const QString result = folder + "/result.pdf";
    // The "--" ends qpdf's group of encryption options. Without it the input path would be read as
    // one more of them.
    const tarntest::ProcessResult process = tarntest::runProcess("qpdf", QStringList(qpdfArguments) << "--" << plain << result);
    return process.exitCode == 0 ? result : QString();
}

// The dialog is given pointers to both members, and its fonts are gathered from the document in
// the background. The fixture must therefore outlive the dialog; the tests declare it first, so
// that it is destroyed last.
struct Fixture
{
    pdf::PDFDocument document;
    PDFFileInfo fileInfo;
};

std::unique_ptr<Fixture> openFixture(const QString& path, const QString& password = QString())
{
    // The file information is filled from the file on disk. A test that needs another value, such
    // as a made-up size, changes it after this call and before it builds the dialog.
    auto fixture = std::make_unique<Fixture>();
    fixture->document = tarntest::readDocumentFile(path, password);
    const QFileInfo file(path);
    fixture->fileInfo.originalFileName = path;
    fixture->fileInfo.absoluteFilePath = file.absoluteFilePath();
    fixture->fileInfo.fileName = file.fileName();
    fixture->fileInfo.path = file.absolutePath();
    fixture->fileInfo.fileSize = file.size();
    fixture->fileInfo.writable = file.isWritable();
    fixture->fileInfo.lastModifiedTime = file.lastModified();
    return fixture;
}

QTreeWidget* tree(QDialog& dialog, const char* name)
{
    // The lookup is by object name, so renaming a widget in the dialog gives a null pointer here.
    return dialog.findChild<QTreeWidget*>(name);
}

QTreeWidgetItem* group(QTreeWidget* tree, const QString& title)
{
    // Only the top level is searched, and the first group with the title wins. A missing group
    // gives null, which rows() accepts, so a test can also check that a group is absent.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        if (tree->topLevelItem(i)->text(0) == title)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// Label to value of a group's rows, in order.
QList<QPair<QString, QString>> rows(QTreeWidgetItem* group)
{
    QList<QPair<QString, QString>> result;
    // Testing the group inside the condition makes a null group yield an empty list. The lookups
    // built on this function then need no check of their own.
    for (int i = 0; group && i < group->childCount(); ++i)
    {
        result << qMakePair(group->child(i)->text(0), group->child(i)->text(1));
    }
    return result;
}

QStringList labels(QTreeWidgetItem* group)
{
    QStringList result;
    for (const auto& row : rows(group))
        result << row.first;
    return result;
}

// The value of a row, or a null string when the row is missing.
QString value(QTreeWidget* tree, const QString& groupTitle, const QString& label)
{
    // A missing group and a missing row end the same way, in the null string after the loop. With
    // duplicate labels the first row counts.
    for (const auto& row : rows(group(tree, groupTitle)))
    {
        // A row without text is turned into an empty but non-null string, which keeps it apart
        // from a missing row. Only isNull() tells the two apart, since QString compares a null and
        // an empty string as equal.
        if (row.first == label)
            return row.second.isNull() ? QString("") : row.second;
    }
    return QString();
}

// Label to value of the Overview's document rows.
QMap<QString, QString> overviewRows(QDialog& dialog)
{
    QMap<QString, QString> result;
    // The Overview tab may hold several group boxes, and only the one titled "Document" has the
    // label and value rows wanted here. The map sorts by label, so the order on screen is lost;
    // the test of the full document reads the layout itself for that.
    for (QGroupBox* box : dialog.findChild<QScrollArea*>("overviewTab")->findChildren<QGroupBox*>())
    {
        if (box->title() != "Document")
            continue;
        QFormLayout* layout = qobject_cast<QFormLayout*>(box->layout());
        for (int row = 0; row < layout->rowCount(); ++row)
        {
            // Both cells of a row must be plain QLabels, because the casts are used unchecked. A
            // row with another kind of widget or one spanning both columns would need its own
            // handling here.
            QLabel* label = qobject_cast<QLabel*>(layout->itemAt(row, QFormLayout::LabelRole)->widget());
            QLabel* field = qobject_cast<QLabel*>(layout->itemAt(row, QFormLayout::FieldRole)->widget());
            result.insert(label->text(), field->text());
        }
    }
    return result;
}

QStringList fontNames(QTreeWidget* fonts)
{
    // The names are taken in the order of the tree, so comparing this list also checks how the
    // dialog sorts its fonts.
    QStringList result;
    for (int i = 0; i < fonts->topLevelItemCount(); ++i)
        result << fonts->topLevelItem(i)->text(0);
    return result;
}

QString fontRow(QTreeWidgetItem* font, const QString& label)
{
    // A missing row gives a null string, which the test of the hand-made fonts uses to show that a
    // font has no family row.
    for (int i = 0; i < font->childCount(); ++i)
    {
        if (font->child(i)->text(0) == label)
            return font->child(i)->text(1);
    }
    return QString();
}

void waitForFonts(QDialog& dialog, int count)
{
    // The macro keeps the event loop running while it polls, which the dialog needs to receive the
    // fonts found in the background. It gives up after 30 seconds. A failure is recorded and
    // leaves this helper only, so the calling test still goes on to its next line.
    QTRY_COMPARE_WITH_TIMEOUT(tree(dialog, "fontsTreeWidget")->topLevelItemCount(), count, 30000);
}

QPlainTextEdit* xmpEditor(QDialog& dialog)
{
    return dialog.findChild<QPlainTextEdit*>("xmpMetadataPlainTextEdit");
}

QPushButton* defaultXmpButton(QDialog& dialog)
{
    return dialog.findChild<QPushButton*>("xmpMetadataDefaultPushButton");
}

// Two tests read this file to embed its bytes and one hands the path to mutool. The first two fail
// at once when the font is not installed.
const QByteArray DejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}   // namespace

// Qt Test runs the private slots one by one in the order of declaration. A slot ending in _data is
// not a test: it supplies the rows for the slot of the same name, which then runs once per row.
// Each test builds its own fixture and dialog, so they share nothing but the default locale.
class TestDocumentPropertiesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void tabsTitleAndHeaders();
    void unlockButtonRejectsWithTheFlag();
    void okAndCancelHandBackTheXmpState();

    void overviewFileSize_data();
    void overviewFileSize();
    void overviewRowsOfAFullDocument();
    void overviewLeavesOutBlankTitlesAndInvalidDates();
    void overviewOfADocumentWithoutPages();
    void overviewProtection();

    void propertiesTree();
    void propertiesTreeWithoutPagesOrExtraEntries();
    void displayAndPrintTree();
    void securityTree_data();
    void securityTree();

    void treeFactoryNestsRows();
    void fontNameRules_data();
    void fontNameRules();
    void fontsOfHandMadeFixture();
    void fontsAgreeWithPdffonts();
    void fontsOfFormsPatternsGlyphsAndAppearances();
    void closingWhileFontsGatherWaits();

    void xmpDefaultPackets_data();
    void xmpDefaultPackets();
    void xmpOfADocumentThatHasIt();
    void xmpModificationIsExact();
};

void TestDocumentPropertiesDialog::initTestCase()
{
    // Expected texts such as "1,536 bytes" and the long date format depend on the locale. Fixing
    // the default makes them the same on every machine, and QLocale() in the tests picks up the
    // same setting as long as this runs first.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A failure in initTestCase() stops the whole class, so the tests that encrypt their fixtures
    // can count on qpdf being there.
    QVERIFY(tarntest::hasProgram("qpdf"));
}

void TestDocumentPropertiesDialog::tabsTitleAndHeaders()
{
    auto fixture = openFixture(writeFixture(fullDocument()));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Document Info"));
    QTabWidget* tabs = dialog.findChild<QTabWidget*>("tabWidget");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    // tabText() returns the raw text, in which a doubled ampersand stands for one visible "&"; a
    // single one would mark a keyboard shortcut.
    QCOMPARE(titles, QStringList({ "Overview", "Properties", "Security", "Fonts", "Display && Print", "XMP Metadata" }));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QString("overviewTab"));

    const QList<QTreeWidget*> trees = dialog.findChildren<QTreeWidget*>();
    // The five are the trees for file information, properties, security, fonts, and display and
    // print. A new tree anywhere in the dialog changes this count and has to meet the header rules
    // below.
    QCOMPARE(trees.size(), 5);
    for (QTreeWidget* tree : trees)
    {
        QVERIFY(tree->isHeaderHidden());
        QCOMPARE(tree->columnCount(), 2);
        // The expected width goes through the same scaling as the dialog's own, so the check holds
        // on screens with another resolution than 96 dpi.
        QCOMPARE(tree->header()->minimumSectionSize(), pdf::PDFWidgetUtils::scaleDPI_x(&dialog, 300));
    }
    // With tabChangesFocus off, the Tab key types a character instead of moving on to the next
    // widget; the last test checks this with a real key press.
    QVERIFY(!xmpEditor(dialog)->tabChangesFocus());
    QCOMPARE(xmpEditor(dialog)->lineWrapMode(), QPlainTextEdit::NoWrap);
}

void TestDocumentPropertiesDialog::unlockButtonRejectsWithTheFlag()
{
    // Restricted by an owner password only: it opens, and the owner could lift the restrictions.
    const QString path = writeFixture(fullDocument(), { "--encrypt", "", "owner", "128", "--use-aes=y", "--modify=none", "--print=none" });
    QVERIFY(!path.isEmpty());
    auto fixture = openFixture(path);
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QPushButton* unlock = dialog.findChild<QPushButton*>("unlockPermissionsButton");
    QVERIFY(unlock);
    // Push buttons inside a QDialog are auto-default unless told otherwise, which lets the Enter
    // key press them. Enter must not set off the unlocking.
    QVERIFY(!unlock->autoDefault());
    // The text is edited first, so that the dialog is left through the unlock button while it
    // holds unsaved XMP changes.
    xmpEditor(dialog)->setPlainText("<edited/>");
    QVERIFY(dialog.isXMPMetadataModified());

    // The zero timer fires once exec() runs its event loop, so the click reaches a dialog that is
    // already open. The click has to close the dialog by itself, or exec() would not return.
    QTimer::singleShot(0, unlock, &QPushButton::click);
    // The result is the same as after Cancel. Whoever opens the dialog must ask for the unlock
    // flag as well to tell the two apart.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(dialog.isUnlockPermissionsRequested());
}

void TestDocumentPropertiesDialog::okAndCancelHandBackTheXmpState()
{
    auto fixture = openFixture(writeFixture(fullDocument()));
    {
        PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
        // The document is not encrypted, so there is nothing to unlock and the button is not
        // created at all, rather than hidden or disabled.
        QVERIFY(!dialog.findChild<QPushButton*>("unlockPermissionsButton"));
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(!dialog.isXMPMetadataModified());
        QVERIFY(!dialog.isUnlockPermissionsRequested());
    }
    {
        PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
        QTimer::singleShot(0, &dialog, [&dialog]() {
            // The packet is generated first and then accepted through the real OK button, so the
            // path from button box to result is covered, not just accept().
            defaultXmpButton(dialog)->click();
            dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(dialog.isXMPMetadataModified());
        // The title comes from the information dictionary, which shows that the packet was built
        // from this document.
        QVERIFY(dialog.getXMPMetadata().contains("<rdf:li xml:lang=\"x-default\">Annual report</rdf:li>"));
    }
    {
        PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
        QTimer::singleShot(0, &dialog, [&dialog]() {
            xmpEditor(dialog)->setPlainText("<edited/>");
            // QDialog turns Escape into reject(). Sending the key to the dialog instead of the
            // editor, which has the changed text, keeps the editor out of the handling.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!dialog.isUnlockPermissionsRequested());
    }
}

void TestDocumentPropertiesDialog::overviewFileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("overview");
    QTest::addColumn<QString>("tree");

    // An empty expected text in the overview column means that the row is left out. The tree still
    // shows the size, as 0 kB.
    QTest::newRow("empty") << qint64(0) << QString() << "0 kB (0 bytes)";
    // 1536 bytes are exactly 1.5 kB. The overview rounds to whole kilobytes and shows 2 kB, while
    // the tree keeps the decimal and adds the exact count.
    QTest::newRow("1.5 kB") << qint64(1536) << "2 kB" << "1.5 kB (1,536 bytes)";
    // The switch to megabytes comes above 1,048,576 bytes, not at it, so exactly 1 MiB still reads
    // 1024 kB.
    QTest::newRow("1 MiB") << qint64(1048576) << "1024 kB" << "1024 kB (1,048,576 bytes)";
    // One byte more crosses the limit. The value is about 1.000001 MB, which the overview writes
    // with a fixed decimal as 1.0 and the tree without trailing zeros as 1.
    QTest::newRow("1 MiB and a byte") << qint64(1048577) << "1.0 MB" << "1 MB (1,048,577 bytes)";
    // 5 x 1,048,576 + 524,288 = 5,767,168 bytes, which is 5.5 MB in both places.
    QTest::newRow("large") << qint64(5 * 1048576 + 524288) << "5.5 MB" << "5.5 MB (5,767,168 bytes)";
}

void TestDocumentPropertiesDialog::overviewFileSize()
{
    QFETCH(qint64, size);
    QFETCH(QString, overview);
    QFETCH(QString, tree);

    auto fixture = openFixture(writeFixture(fullDocument()));
    // The dialog takes the size from the file information and not from the disk, so any size can
    // be tested with the same small file. It has to be set before the dialog is built.
    fixture->fileInfo.fileSize = size;
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QCOMPARE(overviewRows(dialog).value("File size:"), overview);
    // The comparison above also passes for a missing row, because the lookup then returns an empty
    // string. This one makes sure that the row is really absent for size 0 and present for the
    // others.
    QCOMPARE(overviewRows(dialog).contains("File size:"), !overview.isEmpty());
    // The fetched column named tree hides the helper function of that name, so the helper is
    // reached through the global scope.
    QCOMPARE(value(::tree(dialog, "fileInfoTreeWidget"), "File information", "Size"), tree);
}

void TestDocumentPropertiesDialog::overviewRowsOfAFullDocument()
{
    auto fixture = openFixture(writeFixture(fullDocument()));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    const QMap<QString, QString> overview = overviewRows(dialog);
    QCOMPARE(overview.value("File:"), QString("plain.pdf"));
    QCOMPARE(overview.value("Title:"), QString("Annual report"));
    QCOMPARE(overview.value("Author:"), QString("Ann Author"));
    QCOMPARE(overview.value("Subject:"), QString("Figures"));
    QCOMPARE(overview.value("Keywords:"), QString("one, two"));
    QCOMPARE(overview.value("Made with:"), QString("Writer"));
    QCOMPARE(overview.value("PDF made by:"), QString("Press"));
    const QDateTime created(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The overview shows the moment in local time, whereas the properties tree shows it in UTC.
    // Converting the expected value the same way keeps the test independent of the machine's time
    // zone.
    QCOMPARE(overview.value("Created:"), QLocale().toString(created.toLocalTime(), QLocale::LongFormat));
    // 595.276 / 72 = 8.268 and 841.89 / 72 = 11.693, rounded to two decimals.
    QCOMPARE(overview.value("Pages:"), QString("1 (A4, 8.27 x 11.69 in)"));
    QCOMPARE(overview.value("PDF version:"), QString("1.7"));
    QCOMPARE(overview.value("Encrypted:"), QString("No"));

    // The rows come in their fixed order.
    QFormLayout* layout = nullptr;
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        if (box->title() == "Document")
            layout = qobject_cast<QFormLayout*>(box->layout());
    // The order is read from the layout because overviewRows() returns a map sorted by label.
    QStringList order;
    for (int row = 0; row < layout->rowCount(); ++row)
        order << qobject_cast<QLabel*>(layout->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    // This document fills every optional entry, so all fourteen rows appear. With fewer entries
    // some are left out, as the next test shows.
    QCOMPARE(order, QStringList({ "File:", "Folder:", "Title:", "Author:", "Subject:", "Keywords:", "Made with:", "PDF made by:", "Created:",
                                  "Changed:", "Pages:", "PDF version:", "File size:", "Encrypted:" }));
}

void TestDocumentPropertiesDialog::overviewLeavesOutBlankTitlesAndInvalidDates()
{
    // The title holds only spaces, the creation date cannot be parsed and there is no modification
    // date. The three rows are left out for these three different reasons.
    auto fixture = openFixture(writeFixture(infoDocument("<< /Title (   ) /CreationDate (not a date) /Author (<b>Bold</b>) >>")));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    const QMap<QString, QString> overview = overviewRows(dialog);
    QVERIFY(!overview.contains("Title:"));
    QVERIFY(!overview.contains("Created:"));
    QVERIFY(!overview.contains("Changed:"));
    // Document text is never interpreted as markup.
    QCOMPARE(overview.value("Author:"), QString("<b>Bold</b>"));
    // text() returns the same string however the label draws it, so the value alone proves nothing
    // about markup. A QLabel left at its automatic format would take "<b>" for rich text and show
    // a bold word without the tags; the plain text format has to be set explicitly.
    for (QLabel* label : dialog.findChild<QScrollArea*>("overviewTab")->findChildren<QLabel*>())
    {
        if (label->text() == "<b>Bold</b>")
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // The tree keeps the row, empty.
    QCOMPARE(value(tree(dialog, "propertiesTreeWidget"), "Properties", "Creation date"), QString(""));
}

void TestDocumentPropertiesDialog::overviewOfADocumentWithoutPages()
{
    auto fixture = openFixture(writeFixture(noPagesDocument()));
    // This makes sure that the reader accepted the empty page tree and really reports no pages,
    // before the dialog is judged on it.
    QCOMPARE(fixture->document.getCatalog()->getPageCount(), size_t(0));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    // The paper size in brackets is missing, as there is no page to take it from.
    QCOMPARE(overviewRows(dialog).value("Pages:"), QString("0"));
}

void TestDocumentPropertiesDialog::overviewProtection()
{
    {
        auto fixture = openFixture(writeFixture(fullDocument()));
        PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
        QLabel* headline = dialog.findChild<QLabel*>("protectionHeadlineLabel");
        QVERIFY(!headline->text().startsWith(QString::fromUtf8("\U0001F512")));
        QVERIFY(!dialog.findChild<QLabel*>("protectionHeadlineIcon"));
        QVERIFY(headline->font().bold());
        // An unencrypted document refuses nothing, so the list of refused actions is not created.
        // The encrypted case below expects it.
        QVERIFY(!dialog.findChild<QLabel*>("protectionNotAllowedLabel"));
    }
    {
        // The user password is needed to open this file and printing is forbidden, which gives the
        // headline an icon and the list of refused actions at least one line.
        const QString path = writeFixture(fullDocument(), { "--encrypt", "user", "owner", "256", "--print=none" });
        auto fixture = openFixture(path, "user");
        PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
        QLabel* headline = dialog.findChild<QLabel*>("protectionHeadlineLabel");
        // The lock is an icon beside the headline: a character would need an emoji font.
        QVERIFY(!headline->text().startsWith(QString::fromUtf8("\U0001F512")));
        QLabel* lockIcon = dialog.findChild<QLabel*>("protectionHeadlineIcon");
        QVERIFY(lockIcon);
        QVERIFY(!lockIcon->pixmap().isNull());
        // The icon is drawn to the height of the headline's font, so the two line up whatever font
        // is in use.
        QCOMPARE(lockIcon->pixmap().height(), QFontMetrics(headline->font()).height());
        QLabel* refused = dialog.findChild<QLabel*>("protectionNotAllowedLabel");
        QVERIFY(refused);
        // Each refused action stands on a line of its own behind a cross (U+2717) and two spaces.
        // Only the beginning is compared, which leaves the wording of the actions free.
        QVERIFY(refused->text().startsWith(QString::fromUtf8("Not allowed:\n\u2717  ")));
        QCOMPARE(overviewRows(dialog).value("Encrypted:"), QString("Yes - a password opens it"));
    }
}

void TestDocumentPropertiesDialog::propertiesTree()
{
    auto fixture = openFixture(writeFixture(fullDocument()));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QTreeWidget* properties = tree(dialog, "propertiesTreeWidget");
    // The rows are compared with their order, which differs from the Overview: the subject comes
    // before the author here.
    QCOMPARE(labels(group(properties, "Properties")), QStringList({ "PDF version", "Title", "Subject", "Author", "Keywords", "Creator", "Producer",
                                                                    "Creation date", "Modified date" }));
    const QDateTime created(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // There is no conversion to local time in this tree, unlike in the Overview: the expected text
    // is the UTC time as it stands in the file.
    QCOMPARE(value(properties, "Properties", "Creation date"), QLocale().toString(created, QLocale::LongFormat));
    QCOMPARE(value(properties, "Content", "Page count"), QString("1"));
    QCOMPARE(value(properties, "Content", "Paper format"), QString("A4"));
    // 595.276 / 72 x 25.4 = 210.0 and 841.89 / 72 x 25.4 = 297.0, shown in whole millimetres.
    QCOMPARE(value(properties, "Content", "Paper size"), QString("210 x 297 mm"));
    QCOMPARE(value(properties, "Content", "Trapped"), QString("Yes"));
    const QDateTime approved(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC);
    // Approved comes first although the dictionary names Company first, so the order of the file
    // is not kept. A value that reads as a PDF date is shown as a date and any other as plain
    // text. /Trapped does not appear here because it has its row under "Content".
    QCOMPARE(rows(group(properties, "Custom properties")),
             (QList<QPair<QString, QString>>{ { "Approved", QLocale().toString(approved, QLocale::LongFormat) }, { "Company", "Tarn Ltd" } }));
    QVERIFY(properties->topLevelItem(0)->isExpanded());
}

void TestDocumentPropertiesDialog::propertiesTreeWithoutPagesOrExtraEntries()
{
    auto fixture = openFixture(writeFixture(noPagesDocument()));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QTreeWidget* properties = tree(dialog, "propertiesTreeWidget");
    // The paper format and size need a page, so both rows are missing and not merely empty.
    QCOMPARE(labels(group(properties, "Content")), QStringList({ "Page count", "Trapped" }));
    QCOMPARE(value(properties, "Content", "Page count"), QString("0"));
    QCOMPARE(value(properties, "Content", "Trapped"), QString("Unknown"));
    // Without extra entries the group itself is left out, so no empty heading is shown.
    QVERIFY(!group(properties, "Custom properties"));
    QCOMPARE(tree(dialog, "fontsTreeWidget")->topLevelItemCount(), 0);
}

void TestDocumentPropertiesDialog::displayAndPrintTree()
{
    auto fixture = openFixture(writeFixture(fullDocument()));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QTreeWidget* display = tree(dialog, "displayAndPrintTreeWidget");
    QCOMPARE(rows(group(display, "Viewer settings")), (QList<QPair<QString, QString>>{ { "Page layout", "Two continuous columns" },
                                                                                      { "View mode", "Show outlines" },
                                                                                      { "Writing direction", "Right to left" } }));
    // /PrintPageRange holds pairs of first and last page: [1 3 7 9] is the two ranges 1-3 and 7-9.
    // Scale, duplex, tray and copies come from the other viewer preferences of the same fixture.
    QCOMPARE(rows(group(display, "Default printer settings")), (QList<QPair<QString, QString>>{ { "Scale", "None" },
                                                                                               { "Duplex mode", "Duplex (flip long edge)" },
                                                                                               { "Pick tray by page size", "Yes" },
                                                                                               { "Default print page ranges", "1-3,7-9" },
                                                                                               { "Number of copies", "2" } }));

    // The second dialog has no viewer preferences to read. The rows are still there and show the
    // defaults: no duplex mode, no page ranges, one copy and left to right.
    auto plain = openFixture(writeFixture(noPagesDocument()));
    PDFDocumentPropertiesDialog defaults(&plain->document, &plain->fileInfo, nullptr);
    QTreeWidget* defaultTree = tree(defaults, "displayAndPrintTreeWidget");
    QCOMPARE(value(defaultTree, "Default printer settings", "Duplex mode"), QString("None"));
    QCOMPARE(value(defaultTree, "Default printer settings", "Default print page ranges"), QString(""));
    QCOMPARE(value(defaultTree, "Default printer settings", "Number of copies"), QString("1"));
    QCOMPARE(value(defaultTree, "Viewer settings", "Writing direction"), QString("Left to right"));
}

void TestDocumentPropertiesDialog::securityTree_data()
{
    QTest::addColumn<QStringList>("qpdfArguments");
    QTest::addColumn<QString>("password");
    // The alias is needed for QFETCH in the test: the preprocessor would split a type with a comma
    // in it into two macro arguments. The rows below may spell the type out, since an alias names
    // the same type.
    QTest::addColumn<Rows>("security");
    QTest::addColumn<QStringList>("permissions");

    // The eight values follow the order of the permission labels in the test: printing in low and
    // high resolution, extraction, extraction for accessibility, assembling, modifying content,
    // modifying interactive items, and filling form fields.
    const QStringList allowed = { "Yes", "Yes", "Yes", "Yes", "Yes", "Yes", "Yes", "Yes" };
    QTest::newRow("unencrypted") << QStringList() << QString()
                                 << QList<QPair<QString, QString>>{ { "Document encryption", "None" }, { "Authorized as", "No authorization required" } }
                                 << allowed;
    // Forbidding print clears both printing rows and forbidding extraction the third. Extraction
    // for accessibility is a permission of its own and stays allowed.
    QTest::newRow("AES-256 opened by the user")
        << QStringList({ "--encrypt", "user", "owner", "256", "--print=none", "--extract=n" }) << "user"
        << QList<QPair<QString, QString>>{ { "Document encryption", "Standard" }, { "Authorized as", "Authorized as user" }, { "Metadata encrypted", "Yes" }, { "Version", "5" } }
        << QStringList({ "No", "No", "No", "Yes", "Yes", "Yes", "Yes", "Yes" });
    // The empty user password lets the file open without asking, yet the reader is still
    // authorized as the user and not the owner, so the restrictions apply. Forbidding modification
    // clears the last four rows and leaves printing and extraction alone.
    QTest::newRow("R4 restricted by the owner")
        << QStringList({ "--encrypt", "", "owner", "128", "--use-aes=y", "--modify=none" }) << QString()
        << QList<QPair<QString, QString>>{ { "Document encryption", "Standard" }, { "Authorized as", "Authorized as user" }, { "Metadata encrypted", "Yes" }, { "Version", "4" } }
        << QStringList({ "Yes", "Yes", "Yes", "Yes", "No", "No", "No", "No" });
}

void TestDocumentPropertiesDialog::securityTree()
{
    QFETCH(QStringList, qpdfArguments);
    QFETCH(QString, password);
    QFETCH(Rows, security);
    QFETCH(QStringList, permissions);

    const QString path = writeFixture(fullDocument(), qpdfArguments);
    QVERIFY(!path.isEmpty());
    auto fixture = openFixture(path, password);
    // This shows that the password fitted and the page was read, so that a wrong row below is not
    // just the result of a file that failed to open.
    QVERIFY(fixture->document.getCatalog()->getPageCount() == 1);
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QTreeWidget* securityTree = tree(dialog, "securityTreeWidget");
    QCOMPARE(rows(group(securityTree, "Security")), security);
    // Labels and values are compared separately, so a failure tells whether the set of rows
    // changed or just a permission.
    const auto permissionRows = rows(group(securityTree, "Permissions"));
    QStringList permissionLabels;
    QStringList permissionValues;
    for (const auto& row : permissionRows)
    {
        permissionLabels << row.first;
        permissionValues << row.second;
    }
    QCOMPARE(permissionLabels, QStringList({ "Print (low resolution)", "Print (high resolution)", "Content extraction", "Content extraction (accessibility)",
                                             "Page assembling", "Modify content", "Modify interactive items", "Fill form fields" }));
    QCOMPARE(permissionValues, permissions);
}

void TestDocumentPropertiesDialog::treeFactoryNestsRows()
{
    // The items need no tree widget. The root owns the items added below it and deletes them when
    // it goes out of scope.
    QTreeWidgetItem root(QStringList{ "root" });
    PDFTreeFactory factory(&root);
    factory.addItem({ "a", "1" });
    // pushItem() adds a row and makes it the parent of those that follow, until popItem() steps
    // back to the row above. So "c" ends up inside "b", and "b2" comes after "c" at the same level
    // as "b1".
    factory.pushItem({ "b" });
    factory.addItem({ "b1", "2" });
    factory.pushItem({ "c" });
    factory.addItem({ "c1" });
    factory.popItem();
    factory.addItem({ "b2" });
    factory.popItem();
    factory.popItem();   // only the root is left: nothing happens
    factory.addItem({ "d" });

    // The children are a, b and d. That "d" hangs from the root shows that the surplus popItem()
    // before it left the root in place.
    QCOMPARE(root.childCount(), 3);
    QCOMPARE(root.child(0)->text(1), QString("1"));
    QTreeWidgetItem* b = root.child(1);
    QCOMPARE(b->text(0), QString("b"));
    QCOMPARE(b->childCount(), 3);
    QCOMPARE(b->child(1)->text(0), QString("c"));
    QCOMPARE(b->child(1)->child(0)->text(0), QString("c1"));
    QCOMPARE(b->child(2)->text(0), QString("b2"));
    QCOMPARE(root.child(2)->text(0), QString("d"));
}

void TestDocumentPropertiesDialog::fontNameRules_data()
{
    QTest::addColumn<QByteArray>("fontName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("Helvetica") << "Helvetica";
    // The part up to the plus sign marks an embedded subset and does not belong to the font's
    // name.
    QTest::newRow("subset") << QByteArray("ABCDEF+Helvetica") << "Helvetica";
    // The cut is made after the last plus sign, and what stands before it need not be six letters
    // long.
    QTest::newRow("two plus signs") << QByteArray("A+B+Name") << "Name";
    // Nothing follows the plus sign, so cutting would leave an empty name; the text is kept whole.
    QTest::newRow("ends with plus") << QByteArray("Weird+") << "Weird+";
    QTest::newRow("only plus") << QByteArray("+") << "+";
    // A font without a name is shown under the second argument, for which the test passes "F1"
    // like a key in a page's font resources.
    QTest::newRow("no name") << QByteArray() << "F1";
    // The name comes as raw bytes, so the umlaut and the sharp s, two bytes each, show that it is
    // decoded as UTF-8 and not byte by byte.
    QTest::newRow("UTF-8") << QByteArray("ABCDEF+Gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("Grüß");
}

void TestDocumentPropertiesDialog::fontNameRules()
{
    QFETCH(QByteArray, fontName);
    QFETCH(QString, expected);
    // The function is static, so the rules can be checked without a document or a dialog.
    QCOMPARE(PDFDocumentPropertiesDialog::getFontDisplayName(fontName, "F1"), expected);
}

void TestDocumentPropertiesDialog::fontsOfHandMadeFixture()
{
    QFile dejaVu(DejaVuPath);
    QVERIFY(dejaVu.open(QIODevice::ReadOnly));
    const QByteArray program = dejaVu.readAll();

    // Page 1 and 2 share object 5 and each carry the same inline dictionary.
    const QByteArray inlineFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    // The ten fonts cover one case each: shared, nameless, odd or similar names, Type 3, inline,
    // embedded and two with unusable programs. F1 is the nameless one, and its key becomes the
    // name expected below.
    const QByteArray page1Fonts = "/F1 6 0 R /F2 5 0 R /F3 7 0 R /F4 8 0 R /F5 9 0 R /F6 10 0 R /F7 11 0 R /F8 " + inlineFont + " /F9 13 0 R /F10 15 0 R";
    // Objects are numbered by their place in this list, and the comments give the numbers. New
    // bodies belong at the end, or all later references have to be renumbered.
    QList<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + page1Fonts + " >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F2 5 0 R /F8 " + inlineFont + " >> >> >>",
        // 5: a subset name in the descriptor
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor 12 0 R >>",
        // 6: no name at all
        "<< /Type /Font /Subtype /Type1 >>",
        // 7: a name ending in "+"
        "<< /Type /Font /Subtype /Type1 /BaseFont /Weird+ >>",
        // 8, 9: names differing in case only
        "<< /Type /Font /Subtype /TrueType /BaseFont /arial >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",
        // 10: Type 3
        "<< /Type /Font /Subtype /Type3 /Name /MyType3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> "
        "/Encoding << /Type /Encoding /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] >>",
        // 11: a TrueType program FreeType cannot load
        "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor 14 0 R >>",
        // 12
        "<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica /FontFamily (Helvetica) /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
        "/Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 >>",
        // 13: an embedded DejaVu
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 32 /Widths [600] /FontDescriptor 16 0 R >>",
        // 14
        "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 700 /Descent -200 "
        "/CapHeight 700 /StemV 80 /FontFile2 17 0 R >>",
        // 15: a program whose stream cannot be decoded
        "<< /Type /Font /Subtype /TrueType /BaseFont /Undecodable /FontDescriptor 18 0 R >>",
        // 16
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 700 /Descent -200 "
        "/CapHeight 700 /StemV 80 /FontFile2 19 0 R >>",
        // 17
        "<< /Length 16 >>\nstream\nthis is no font\nendstream",
        // 18
        "<< /Type /FontDescriptor /FontName /Undecodable /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 700 /Descent -200 "
        "/CapHeight 700 /StemV 80 /FontFile2 20 0 R >>",
        // 19
        "<< /Length " + QByteArray::number(program.size()) + " >>\nstream\n" + program + "\nendstream",
        // 20
        "<< /Length 16 /Filter /FlateDecode >>\nstream\nthis is no flate\nendstream",
    };
    auto fixture = openFixture(writeFixture(tarntest::buildPdf(bodies)));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QTreeWidget* fonts = tree(dialog, "fontsTreeWidget");
    waitForFonts(dialog, 9);
    // Ten fonts on page 1 give nine rows in all. Broken and Undecodable are left out because their
    // programs cannot be loaded. Object 5 is listed once although both pages use it, while the
    // inline Courier is listed per page, as it has no object number to recognize it by. Sorting is
    // case-sensitive, which puts "Arial" first and "arial" last.
    QCOMPARE(fontNames(fonts), QStringList({ "Arial", "Courier", "Courier", "DejaVuSans", "F1", "Helvetica", "MyType3", "Weird+", "arial" }));

    // The positions used here and below (5, 3 and 6) come from the sorted list just checked, so a
    // new font in the fixture can shift them.
    QTreeWidgetItem* helvetica = fonts->topLevelItem(5);
    QCOMPARE(helvetica->child(0)->text(0), QString("Type"));
    QCOMPARE(fontRow(helvetica, "Type"), QString("Type1 (8 bit keyed)"));
    QCOMPARE(fontRow(helvetica, "Font family"), QString("Helvetica"));
    // The name carries a subset tag, but the descriptor has no font program. A tag alone does not
    // make an embedded subset.
    QCOMPARE(fontRow(helvetica, "Embedded subset"), QString("No"));
    QTreeWidgetItem* dejaVuItem = fonts->topLevelItem(3);
    QCOMPARE(fontRow(dejaVuItem, "Type"), QString("TrueType"));
    // Embedded in full, without a subset tag: no subset, as pdffonts says.
    QCOMPARE(fontRow(dejaVuItem, "Embedded subset"), QString("No"));
    // This font's descriptor has no /FontFamily, so the row is left out; fontRow() returns a null
    // string for that, not an empty one.
    QVERIFY(fontRow(dejaVuItem, "Font family").isNull());
    QCOMPARE(fontRow(fonts->topLevelItem(6), "Type"), QString("Type3 (content streams for font glyphs)"));

    // Each font ends with an empty row and shows one level; the engine's nested rows stay closed.
    for (int i = 0; i < fonts->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* font = fonts->topLevelItem(i);
        QVERIFY(font->isExpanded());
        QTreeWidgetItem* last = font->child(font->childCount() - 1);
        QVERIFY(last->text(0).isEmpty() && last->text(1).isEmpty() && last->childCount() == 0);
        for (int row = 0; row < font->childCount(); ++row)
            QVERIFY(!font->child(row)->isExpanded());
    }
}

void TestDocumentPropertiesDialog::fontsAgreeWithPdffonts()
{
    // Both tools are needed only for this comparison, so the test is skipped without them, whereas
    // a missing qpdf stops the whole class.
    if (!tarntest::hasProgram("mutool") || !tarntest::hasProgram("pdffonts"))
        QSKIP("mutool and pdffonts are needed");
    const QString folder = tarntest::makeScratchDir("fonts-mutool");
    // Three pages sharing the fonts.
    QByteArray page = "%%MediaBox 0 0 300 300\n%%Font Helv Helvetica\n%%Font TmBd Times-Bold\n%%Font DV " + DejaVuPath +
                      "\nBT /Helv 12 Tf 20 250 Td (Helvetica) Tj ET\nBT /TmBd 12 Tf 20 200 Td (Times) Tj ET\nBT /DV 12 Tf 20 150 Td (DejaVu) Tj ET\n";
    QStringList pageFiles;
    // The same text is written three times, so each page names the same three fonts. The dialog
    // must list three of them, not nine.
    for (int i = 0; i < 3; ++i)
    {
        const QString file = folder + QString("/page%1.txt").arg(i);
        tarntest::writeFile(file, page);
        pageFiles << file;
    }
    const QString pdf = folder + "/fonts.pdf";
    QCOMPARE(tarntest::runProcess("mutool", QStringList({ "create", "-o", pdf }) + pageFiles).exitCode, 0);
    const tarntest::ProcessResult pdffonts = tarntest::runProcess("pdffonts", { pdf });
    QCOMPARE(pdffonts.exitCode, 0);

    // name, kind, embedded as pdffonts lists them
    QStringList expected;
    const QList<QByteArray> lines = pdffonts.standardOutput.split('\n');
    // The first two lines of pdffonts are the column titles and the dashes below them.
    for (int i = 2; i < lines.size(); ++i)
    {
        const QString line = QString::fromLatin1(lines[i]);
        if (line.trimmed().isEmpty())
            continue;
        // pdffonts pads its columns to fixed widths: the name takes the first 37 characters
        // including the space, and the type the next 17. The cuts must follow that layout, because
        // types such as "CID TrueType" contain spaces and rule out splitting at blanks.
        QString name = line.left(37).trimmed();
        // A subset tag is six letters and a plus sign, so "ABCDEF+DejaVuSans" becomes
        // "DejaVuSans", the form in which the dialog shows the name.
        if (name.indexOf('+') == 6)
            name = name.mid(7);
        const QString type = line.mid(37, 17).trimmed();
        // Position 76 is the "sub" column. The "emb" column before it, at 72, is not used, since
        // the dialog's row is about embedded subsets.
        const QString subset = line.mid(76, 3).trimmed();
        // The kinds are translated into the dialog's wording. Prefixes are enough: "Type 1" also
        // covers "Type 1C", and both CID variants count as Type0. Whatever is left is taken as
        // TrueType.
        QString kind = type.startsWith("CID") ? "Type0 (CID keyed)" : type.startsWith("Type 1") ? "Type1 (8 bit keyed)" : type.startsWith("Type 3") ? "Type3 (content streams for font glyphs)" : "TrueType";
        expected << QString("%1|%2|%3").arg(name, kind, subset == "yes" ? "Yes" : "No");
    }
    // The tool and the dialog list the fonts in different orders, so both lists are sorted before
    // they are compared.
    expected.sort();
    // A change in the tool's output that broke the cutting above would show up here as a wrong
    // number of fonts, before the dialog is involved.
    QCOMPARE(expected.size(), 3);

    auto fixture = openFixture(pdf);
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    waitForFonts(dialog, 3);
    QTreeWidget* fonts = tree(dialog, "fontsTreeWidget");
    QStringList actual;
    for (int i = 0; i < fonts->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* font = fonts->topLevelItem(i);
        actual << QString("%1|%2|%3").arg(font->text(0), fontRow(font, "Type"), fontRow(font, "Embedded subset"));
    }
    actual.sort();
    QCOMPARE(actual, expected);
}

void TestDocumentPropertiesDialog::fontsOfFormsPatternsGlyphsAndAppearances()
{
    // Each font is used in one place only: a form drawn by the page, a form drawn by that form, a
    // tiling pattern, a glyph of a Type 3 font, a widget's appearance of its state and a free text's
    // normal appearance. A form drawn twice and a font used twice are listed once; a form that draws
    // itself ends.
    auto font = [](const char* name) { return QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>"; };
    // The length is computed from the content, so a form can be changed without counting bytes.
    auto form = [](const QByteArray& resources, const QByteArray& content) {
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << " + resources + " >> /Length " +
               QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    // The glyph draws nothing. The font belonging to it is found through the Type 3 font's own
    // resources.
    const QByteArray glyph = "<< /Length 0 >>\nstream\n\nendstream";
    // As in the other hand-made fixture, the position in the list is the object number. The fonts
    // without a comment are 8 to 10, 16 and 20 to 22, and the forms 17 to 19 are the appearances
    // of the two annotations.
    const QList<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        // 3
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [14 0 R 15 0 R] /Resources << /Font << /F1 4 0 R >> "
        "/XObject << /Fm1 5 0 R /Fm1again 5 0 R /Im1 13 0 R >> /Pattern << /P1 7 0 R >> >> >>",
        // 4
        font("Helvetica"),
        // 5: a form drawing another form and itself
        form("/Font << /F1 4 0 R /F2 8 0 R >> /XObject << /Fm2 6 0 R /Self 5 0 R >>", "/Fm2 Do"),
        // 6: the nested form
        form("/Font << /F3 9 0 R >>", "BT /F3 10 Tf (x) Tj ET"),
        // 7: a tiling pattern
        "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
        "/Resources << /Font << /F4 10 0 R /T3 11 0 R >> >> /Length 0 >>\nstream\n\nendstream",
        font("Times-Roman"),
        font("Courier"),
        font("Symbol"),
        // 11: a Type 3 font whose glyph uses a font of its own
        "<< /Type /Font /Subtype /Type3 /Name /Glyphs /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 12 0 R >> "
        "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [500] "
        "/Resources << /Font << /G1 16 0 R >> >> >>",
        glyph,
        // 13: an image, which has no fonts
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream",
        // 14: a check box whose state is On
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 10 10] /AS /On /AP << /N << /On 17 0 R /Off 18 0 R >> >> >>",
        // 15: a free text annotation
        "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 20] /Contents (x) /DA (/Helv 10 Tf) /AP << /N 19 0 R >> >>",
        font("Times-Bold"),
        form("/Font << /ZaDb 20 0 R >>", "BT /ZaDb 10 Tf (4) Tj ET"),
        form("/Font << /Off 21 0 R >>", ""),
        form("/Font << /Helv 22 0 R >>", "BT /Helv 10 Tf (x) Tj ET"),
        font("ZapfDingbats"),
        font("Courier-Oblique"),
        font("Helvetica-Bold"),
    };
    auto fixture = openFixture(writeFixture(tarntest::buildPdf(bodies)));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    waitForFonts(dialog, 8);
    // Courier-Oblique is missing because it belongs to the Off appearance, while the check box is
    // in the state On. The page has no content stream and the pattern's is empty, yet Helvetica
    // and Symbol are listed: fonts are found through the resource dictionaries and not through the
    // text drawn.
    QCOMPARE(fontNames(tree(dialog, "fontsTreeWidget")),
             QStringList({ "Courier", "Glyphs", "Helvetica", "Helvetica-Bold", "Symbol", "Times-Bold", "Times-Roman", "ZapfDingbats" }));
}

void TestDocumentPropertiesDialog::closingWhileFontsGatherWaits()
{
    QFile dejaVu(DejaVuPath);
    QVERIFY(dejaVu.open(QIODevice::ReadOnly));
    const QByteArray program = dejaVu.readAll();

    // Many pages, each with its own inline dictionary of the embedded font:
    // every one is loaded again, which takes a while.
    const int pageCount = 150;
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>" };
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(5 + i) + " 0 R ";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    bodies << "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 700 /Descent -200 "
              "/CapHeight 700 /StemV 80 /FontFile2 4 0 R >>";
    bodies << "<< /Length " + QByteArray::number(program.size()) + " >>\nstream\n" + program + "\nendstream";
    for (int i = 0; i < pageCount; ++i)
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type /Font /Subtype /TrueType "
                  "/BaseFont /DejaVuSans /FontDescriptor 3 0 R >> >> >> >>";
    auto fixture = openFixture(writeFixture(tarntest::buildPdf(bodies)));

    // Each way of leaving gets a new dialog that has just begun to gather. With "destroy" no call
    // is made at all, so the destructor by itself has to cope with the running task.
    for (const char* way : { "close", "reject", "accept", "destroy" })
    {
        auto dialog = std::make_unique<PDFDocumentPropertiesDialog>(&fixture->document, &fixture->fileInfo, nullptr);
        QTreeWidget* fonts = tree(*dialog, "fontsTreeWidget");
        if (qstrcmp(way, "close") == 0)
            dialog->close();
        else if (qstrcmp(way, "reject") == 0)
            dialog->reject();
        else if (qstrcmp(way, "accept") == 0)
            dialog->accept();
        if (qstrcmp(way, "destroy") != 0)
        {
            // The task has ended and its items are gone: a late notice places nothing.
            QCoreApplication::processEvents();
            // The tree can still be read because closing does not delete the dialog; that happens
            // with the reset below. An empty tree after the pending events shows that no font was
            // added late.
            QCOMPARE(fonts->topLevelItemCount(), 0);
        }
        dialog.reset();
    }

    // Left alone, the same dialog lists the font once per page.
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    // 150 rows are expected for one font program, since inline dictionaries are not recognized as
    // the same font. It also proves that the empty trees above came from closing early and not
    // from a fixture without usable fonts.
    waitForFonts(dialog, pageCount);
}

void TestDocumentPropertiesDialog::xmpDefaultPackets_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("packet");

    // The opening tag is left unfinished on purpose: a row adds "/>" when the description is
    // empty, and ">" with the elements and the tail when it is not.
    const QString head = "<?xml version=\"1.0\"?>\n"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                         "    <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                         "        <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
                         "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
    const QString tail = "        </rdf:Description>\n"
                         "    </rdf:RDF>\n"
                         "</x:xmpmeta>\n";

    QTest::newRow("empty info") << QByteArray("<< >>") << head + "/>\n    </rdf:RDF>\n</x:xmpmeta>\n";
    // This row fixes how the entries are mapped: the subject becomes dc:description, the author
    // dc:creator, and the creating program xmp:CreatorTool. Title and description are language
    // alternatives and the creator is an ordered list, so these three are nested. Dates are
    // written in ISO form with a Z for UTC.
    QTest::newRow("full info") << QByteArray("<< /Title (Annual report) /Author (Ann Author) /Subject (Figures) /Keywords (one, two) /Creator (Writer) "
                                             "/Producer (Press) /CreationDate (D:20240102030405Z) /ModDate (D:20240203040506Z) >>")
                               << head + ">\n"
                                         "            <dc:title>\n"
                                         "                <rdf:Alt>\n"
                                         "                    <rdf:li xml:lang=\"x-default\">Annual report</rdf:li>\n"
                                         "                </rdf:Alt>\n"
                                         "            </dc:title>\n"
                                         "            <dc:description>\n"
                                         "                <rdf:Alt>\n"
                                         "                    <rdf:li xml:lang=\"x-default\">Figures</rdf:li>\n"
                                         "                </rdf:Alt>\n"
                                         "            </dc:description>\n"
                                         "            <dc:creator>\n"
                                         "                <rdf:Seq>\n"
                                         "                    <rdf:li>Ann Author</rdf:li>\n"
                                         "                </rdf:Seq>\n"
                                         "            </dc:creator>\n"
                                         "            <pdf:Keywords>one, two</pdf:Keywords>\n"
                                         "            <pdf:Producer>Press</pdf:Producer>\n"
                                         "            <xmp:CreatorTool>Writer</xmp:CreatorTool>\n"
                                         "            <xmp:CreateDate>2024-01-02T03:04:05Z</xmp:CreateDate>\n"
                                         "            <xmp:ModifyDate>2024-02-03T04:05:06Z</xmp:ModifyDate>\n" +
                                      tail;
    // The ampersand and the less-than sign would break the XML if they were copied as they are, so
    // they become entities.
    QTest::newRow("escaped") << QByteArray("<< /Keywords (a & b < c) >>") << head + ">\n            <pdf:Keywords>a &amp; b &lt; c</pdf:Keywords>\n" + tail;
    // A date that cannot be parsed is left out as a whole element, while the producer beside it is
    // still written.
    QTest::newRow("invalid creation date") << QByteArray("<< /Producer (Press) /CreationDate (yesterday) >>")
                                           << head + ">\n            <pdf:Producer>Press</pdf:Producer>\n" + tail;
}

void TestDocumentPropertiesDialog::xmpDefaultPackets()
{
    QFETCH(QByteArray, info);
    QFETCH(QString, packet);

    auto fixture = openFixture(writeFixture(infoDocument(info)));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    // The button is offered only when the document has no XMP packet, in which case the editor
    // starts empty.
    QVERIFY(defaultXmpButton(dialog)->isEnabled());
    QVERIFY(xmpEditor(dialog)->toPlainText().isEmpty());
    defaultXmpButton(dialog)->click();
    QCOMPARE(xmpEditor(dialog)->toPlainText(), packet);
    // Pressing again replaces the text.
    defaultXmpButton(dialog)->click();
    QCOMPARE(xmpEditor(dialog)->toPlainText(), packet);
    QVERIFY(dialog.isXMPMetadataModified());
    // The editor holds text, but the result is handed back as UTF-8 bytes.
    QCOMPARE(dialog.getXMPMetadata(), packet.toUtf8());
}

void TestDocumentPropertiesDialog::xmpOfADocumentThatHasIt()
{
    // The packet has Windows line breaks and letters outside ASCII, the two things that can differ
    // between the stored bytes and the editor's text.
    const QByteArray packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">Gr\xc3\xbc\xc3\x9f</x:xmpmeta>\r\n";
    const QByteArray document = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", A4Page,
                                                     "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(packet.size()) + " >>\nstream\n" + packet +
                                                         "\nendstream" });
    auto fixture = openFixture(writeFixture(document));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QVERIFY(!defaultXmpButton(dialog)->isEnabled());
    QVERIFY(xmpEditor(dialog)->toPlainText().contains(QString::fromUtf8("Grüß</x:xmpmeta>")));
    QVERIFY(xmpEditor(dialog)->toPlainText().startsWith("<?xpacket"));
    // Untouched, it counts as unchanged although the editor keeps its own line breaks.
    QVERIFY(!dialog.isXMPMetadataModified());

    // The button is disabled; a direct call only explains.
    bool explained = false;
    // The message box blocks the call below until it is closed, so the code that reads and closes
    // it has to be scheduled beforehand. It runs inside the box's own event loop, while the
    // captured flag is still alive.
    QTimer::singleShot(0, [&explained]() {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (QMessageBox* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            {
                explained = box->text() == "XMP metadata already exist in this document." && box->windowTitle() == "XMP Metadata";
                box->accept();
            }
        }
    });
    // click() does nothing on a disabled button. Emitting the signal directly still reaches the
    // dialog's handler, which has to refuse by itself.
    QMetaObject::invokeMethod(defaultXmpButton(dialog), "clicked", Q_ARG(bool, false));
    QVERIFY(explained);
    // The refused request must leave the existing packet as it was.
    QVERIFY(!dialog.isXMPMetadataModified());
}

void TestDocumentPropertiesDialog::xmpModificationIsExact()
{
    auto fixture = openFixture(writeFixture(fullDocument()));
    PDFDocumentPropertiesDialog dialog(&fixture->document, &fixture->fileInfo, nullptr);
    QPlainTextEdit* editor = xmpEditor(dialog);
    // The document has no XMP packet, so the reference text is empty.
    QVERIFY(!dialog.isXMPMetadataModified());
    editor->setFocus();
    QTest::keyClicks(editor, "x");
    QVERIFY(dialog.isXMPMetadataModified());
    QTest::keyClick(editor, Qt::Key_Backspace);
    // Typing a letter and deleting it again gives back the starting text. The state follows the
    // content and not the fact that a key was pressed.
    QVERIFY(!dialog.isXMPMetadataModified());
    // The Tab key writes a tab.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(editor->toPlainText(), QString("\t"));
    QVERIFY(dialog.isXMPMetadataModified());
    // A single space counts as a change, so the texts are compared without trimming.
    editor->setPlainText(" ");
    QVERIFY(dialog.isXMPMetadataModified());
    // Going back to the empty text clears the state however it is reached, here through clear()
    // instead of the keyboard.
    editor->clear();
    QVERIFY(!dialog.isXMPMetadataModified());
}

// The macro supplies main() with the application object that the widgets need. The moc file has to
// be included below it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestDocumentPropertiesDialog)
#include "test_documentpropertiesdialog.moc"
