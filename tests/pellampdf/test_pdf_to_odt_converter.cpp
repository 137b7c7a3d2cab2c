// SPDX-License-Identifier: AGPL-3.0-or-later
// The converter end to end on a generated report: the package's parts, the
// text in reading order, pictures, the moved page header and footer, progress
// and cancelling.
#include "exportfixture.h"
#include "pdftoodtconverter.h"
#include "testutils.h"

#include "pdfdocumentreader.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QFontDatabase>
#include <QtTest/QtTest>

using pdfplugin::PdfToOdtConverter;

namespace
{

pdf::PDFDocument readPdf(const QByteArray& bytes)
{
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading failed:" << reader.getErrorMessage();
    }
    return document;
}

pdf::PDFDocument readReport()
{
    return readPdf(pellamtest::reportDocument());
}

PdfToOdtConverter::Settings settings(std::vector<pdf::PDFInteger> pages, bool moveHeaders = true)
{
    PdfToOdtConverter::Settings result;
    result.pages = std::move(pages);
    result.moveHeadersAndFooters = moveHeaders;
    result.title = QStringLiteral("Report title");
    result.fontFamilies = QFontDatabase::families();
    return result;
}

// Page 2 names as its picture a dictionary that is no stream; page 1 is sound.
QByteArray damagedDocument()
{
    const QByteArray sound = "BT /F1 11 Tf 72 700 Td (First page text.) Tj ET\n";
    const QByteArray damaged = "BT /F1 11 Tf 72 700 Td (Before the image.) Tj ET\n"
                               "q 100 0 0 100 72 500 cm /Im1 Do Q\n"
                               "BT /F1 11 Tf 72 400 Td (After the image.) Tj ET\n";
    const QByteArray resources = "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 8 0 R >> >>";
    return tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
          pellamtest::pdfStream("", sound), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>", pellamtest::pdfStream("", damaged),
          "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>" });
}

// Courier with codes 1 to 122 of 600 units, its encoding WinAnsi with the given differences.
QByteArray courierWithDifferences(const QByteArray& differences)
{
    QByteArray widths = "[";
    for (int code = 1; code <= 122; ++code)
    {
        widths += " 600";
    }
    widths += " ]";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 1 /LastChar 122 /Widths " + widths +
           " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences " + differences + " >> >>";
}

}   // namespace

class TestPdfToOdtConverter : public QObject
{
    Q_OBJECT

private:
    // The paragraphs of the export of a page of the given content, its font F1 given as a dictionary.
    QStringList exportPage(const QByteArray& content, const QByteArray& font, const QString& name, const QList<QByteArray>& moreObjects = {});

private slots:
    void initTestCase();
    void report();
    void withoutHeaderDetection();
    void cancelledBeforeTheFirstPage();
    void indexBeyondTheLastPage();
    void rotatedText();
    void ligatures();
    void textDrawnOverItself_data();
    void textDrawnOverItself();
    void wordBrokenAcrossSizes_data();
    void wordBrokenAcrossSizes();
    void titleOnCentredLines_data();
    void titleOnCentredLines();
    void columnsAboveNestedColumns();
    void glyphsWithoutText();
    void spacingAccents_data();
    void spacingAccents();
    void glyphNamesBeyondTheBasicPlane_data();
    void glyphNamesBeyondTheBasicPlane();
    void bitmapFontOfPixelSize_data();
    void bitmapFontOfPixelSize();
    void textOffThePage_data();
    void textOffThePage();
    void mirroredGlyph();
    void textDrawnFromTheRight_data();
    void textDrawnFromTheRight();
    void marksOfRightToLeftText_data();
    void marksOfRightToLeftText();
    void arabicPresentationForms_data();
    void arabicPresentationForms();
    void entryAndPageNumberOnOneLine();
    void footnoteMarks();
    void stencilMasks();
    void unreadablePicture();
    void unreadablePictureOnWorker();
    void jpegInProfileColour_data();
    void jpegInProfileColour();

private:
    QTemporaryDir m_folder;
};

QStringList TestPdfToOdtConverter::exportPage(const QByteArray& content, const QByteArray& font, const QString& name,
                                              const QList<QByteArray>& moreObjects)
{
    const QByteArray bytes = tarntest::buildPdf(
        QList<QByteArray>{ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                           pellamtest::pdfStream("", content), font } +
        moreObjects);
    PdfToOdtConverter converter(readPdf(bytes), settings({ 0 }));
    converter.run();
    const QString path = m_folder.filePath(name);
    if (!tarntest::writeFile(path, converter.getResult()))
    {
        return { QStringLiteral("cannot write ") + path };
    }
    return pellamtest::odtParagraphs(pellamtest::packageEntry(path, QStringLiteral("content.xml")));
}

void TestPdfToOdtConverter::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(tarntest::hasProgram(QStringLiteral("unzip")));
    QCOMPARE(readReport().getCatalog()->getPageCount(), size_t(2));
}

void TestPdfToOdtConverter::report()
{
    PdfToOdtConverter converter(readReport(), settings({ 0, 1 }));
    converter.run();
    QCOMPARE(converter.getErrorMessage(), QString());
    QCOMPARE(converter.getProgress(), 3);
    QCOMPARE(converter.getCurrentPage(), 2);
    QVERIFY(!converter.getResult().isEmpty());

    const QString path = m_folder.filePath(QStringLiteral("report.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    const QString listing = QString::fromUtf8(tarntest::runProcess(QStringLiteral("unzip"), { QStringLiteral("-Z1"), path }).standardOutput);
    const QStringList entries = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(entries.value(0), QStringLiteral("mimetype"));
    for (const char* entry : { "content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml", "Pictures/image1.jpg", "Pictures/image2.png" })
    {
        QVERIFY2(entries.contains(QLatin1String(entry)), entry);
    }
    QCOMPARE(pellamtest::packageEntry(path, QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.text"));
    // The JPEG is stored as the PDF holds it; the raw samples become a PNG.
    QCOMPARE(pellamtest::packageEntry(path, QStringLiteral("Pictures/image1.jpg")), pellamtest::jpegBytes());
    QVERIFY(QImage::fromData(pellamtest::packageEntry(path, QStringLiteral("Pictures/image2.png")), "PNG").size() == QSize(4, 4));

    const QByteArray content = pellamtest::packageEntry(path, QStringLiteral("content.xml"));
    const QStringList paragraphs = pellamtest::odtParagraphs(content);
    QCOMPARE(paragraphs, (QStringList{ "h1:Introduction",
                                       "p:The first paragraph tells what the report holds and it runs on over two lines of text in the body of the page.",
                                       "p:[Pictures/image1.jpg]", "p:A second paragraph follows the picture.",
                                       "p:The last page has one more paragraph.", "p:[Pictures/image2.png]", "p:It ends the report." }));
    QVERIFY(content.contains("fo:break-before=\"page\""));

    // The running head and the page numbers went into the page style.
    const QByteArray styles = pellamtest::packageEntry(path, QStringLiteral("styles.xml"));
    QVERIFY(styles.contains("Annual Report 2026"));
    QVERIFY(styles.contains("<text:page-number"));
    QVERIFY(!content.contains("Annual Report"));
    QVERIFY(pellamtest::packageEntry(path, QStringLiteral("meta.xml")).contains("Report title"));
}

void TestPdfToOdtConverter::withoutHeaderDetection()
{
    PdfToOdtConverter converter(readReport(), settings({ 1 }, false));
    converter.run();
    QCOMPARE(converter.getProgress(), 2);
    const QString path = m_folder.filePath(QStringLiteral("page2.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    const QStringList paragraphs = pellamtest::odtParagraphs(pellamtest::packageEntry(path, QStringLiteral("content.xml")));
    QCOMPARE(paragraphs.value(0), QStringLiteral("p:Annual Report 2026"));
    QCOMPARE(paragraphs.value(paragraphs.size() - 1), QStringLiteral("p:2"));
    QVERIFY(!pellamtest::packageEntry(path, QStringLiteral("styles.xml")).contains("Annual Report"));
}

void TestPdfToOdtConverter::cancelledBeforeTheFirstPage()
{
    PdfToOdtConverter converter(readReport(), settings({ 0, 1 }));
    converter.cancel();
    QVERIFY(converter.isCancelled());
    converter.run();
    QCOMPARE(converter.getProgress(), 0);
    QCOMPARE(converter.getCurrentPage(), 0);
    QVERIFY(converter.getResult().isEmpty());
    QVERIFY(converter.getErrorMessage().isEmpty());
}

void TestPdfToOdtConverter::indexBeyondTheLastPage()
{
    PdfToOdtConverter converter(readReport(), settings({ 7, -1 }));
    converter.run();
    QCOMPARE(converter.getProgress(), 3);   // counted although nothing was read
    QVERIFY(converter.getErrorMessage().isEmpty());
    const QString path = m_folder.filePath(QStringLiteral("none.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    // One empty paragraph stands for the empty body.
    QCOMPARE(pellamtest::odtParagraphs(pellamtest::packageEntry(path, QStringLiteral("content.xml"))), QStringList{ "p:" });
}

void TestPdfToOdtConverter::rotatedText()
{
    // Text running upwards is turned back to the horizontal, its letters in reading order.
    const QByteArray content = "BT /F1 12 Tf 0 1 -1 0 300 200 Tm (Rotated words here) Tj ET\n"
                               "BT /F1 12 Tf 72 700 Td (Plain line of text) Tj ET\n";
    const QStringList paragraphs = exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("rotated.odt"));
    QVERIFY2(paragraphs.contains(QStringLiteral("p:Rotated words here")), qPrintable(paragraphs.join(QLatin1Char('|'))));
    QVERIFY(paragraphs.contains(QStringLiteral("p:Plain line of text")));
}

void TestPdfToOdtConverter::ligatures()
{
    // Codes 1, 2 and 3 are the ligature glyphs ff, ffi and fi of the font.
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (e\\001ect of an o\\002ce \\003le) Tj ET\n";
    const QByteArray font = courierWithDifferences("[1 /ff /ffi /fi]");
    // Every letter of a ligature is kept, the two f of "ff" too.
    QCOMPARE(exportPage(content, font, QStringLiteral("ligatures.odt")), QStringList{ "p:effect of an office file" });
}

void TestPdfToOdtConverter::textDrawnOverItself_data()
{
    // A 24 pt title drawn three times, each copy moved by the offset given
    // from the one before (a logo's shadow layers), above a paragraph.
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<QStringList>("expected");

    const QStringList once{ "h1:Shadowed title", "p:The text below it." };
    QTest::newRow("layers a tenth of a point apart") << 0.12 << 0.12 << once;
    QTest::newRow("moved up and left") << -0.5 << 0.4 << once;
    QTest::newRow("on one place") << 0.0 << 0.0 << once;
    // Copies a line apart are lines of their own.
    const QStringList thrice{ "p:Shadowed title Shadowed title Shadowed title", "p:The text below it." };
    QTest::newRow("a line apart") << 0.0 << -26.0 << thrice;
}

void TestPdfToOdtConverter::textDrawnOverItself()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(QStringList, expected);

    QByteArray content;
    for (int k = 0; k < 3; ++k)
    {
        content += "BT /F1 24 Tf " + QByteArray::number(72.0 + k * dx) + " " + QByteArray::number(700.0 + k * dy) + " Td (Shadowed title) Tj ET\n";
    }
    content += "BT /F1 11 Tf 72 560 Td (The text below it.) Tj ET\n";
    const QStringList paragraphs = exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("redrawn.odt"));
    QCOMPARE(paragraphs, expected);
}

void TestPdfToOdtConverter::wordBrokenAcrossSizes_data()
{
    // A card of bold terms in 10 pt with glosses in 7 pt: the first line is
    // mostly gloss, the second mostly terms, and a gloss's word is broken
    // between them. The second line begins with the text given at the size given.
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("startSize");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("the word goes on in its size") << QByteArray("agant") << 7
                                                  << QStringList{ "prodigal wastefully or recklessly extravagant pedagogue synagogue" };
    // A capital after the hyphen, or the next word in the other size, starts anew.
    QTest::newRow("a capital") << QByteArray("Agant") << 7
                               << QStringList{ "prodigal wastefully or recklessly extrav-", "Agant pedagogue synagogue" };
    QTest::newRow("in the other size") << QByteArray("agant") << 10
                                       << QStringList{ "prodigal wastefully or recklessly extrav-", "agant pedagogue synagogue" };
}

void TestPdfToOdtConverter::wordBrokenAcrossSizes()
{
    QFETCH(QByteArray, start);
    QFETCH(int, startSize);
    QFETCH(QStringList, expected);

    const QByteArray content = "BT /F1 10 Tf 72 700 Td (prodigal ) Tj /F1 7 Tf (wastefully or recklessly extrav-) Tj ET\n"
                               "BT /F1 " + QByteArray::number(startSize) + " Tf 72 691 Td (" + start +
                               " ) Tj /F1 10 Tf (pedagogue synagogue) Tj ET\n";
    // Which line the export takes for a heading is not asked here.
    QStringList texts = exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("broken-word.odt"));
    for (QString& text : texts)
    {
        text = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    }
    QCOMPARE(texts, expected);
}

void TestPdfToOdtConverter::titleOnCentredLines_data()
{
    // A title page: three lines of 20 pt centred 60 pt apart, then the text.
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<QStringList>("headings");

    QTest::newRow("a title in three lines") << QByteArray("to") << QByteArray("the Library")
                                            << QStringList{ "h1:Developer Guide to the Library" };
    // A line that begins with a capital is a title of its own.
    QTest::newRow("lines of their own") << QByteArray("Part Two") << QByteArray("Appendix")
                                        << QStringList{ "h1:Developer Guide", "h1:Part Two", "h1:Appendix" };
    QTest::newRow("the last goes on") << QByteArray("Second Part") << QByteArray("of the Library")
                                      << QStringList{ "h1:Developer Guide", "h1:Second Part of the Library" };
    // The author's web or mail address under the name is a line of its own.
    QTest::newRow("web address under a name") << QByteArray("Ann Author") << QByteArray("http://www.example.org/")
                                              << QStringList{ "h1:Developer Guide", "h1:Ann Author", "h1:http://www.example.org/" };
    QTest::newRow("mail address under a name") << QByteArray("Ann Author") << QByteArray("ann@example.org")
                                               << QStringList{ "h1:Developer Guide", "h1:Ann Author", "h1:ann@example.org" };
    // Past 80 letters the lines are no longer one title.
    QTest::newRow("too long for a title") << QByteArray("and the reference of its functions") << QByteArray("with examples for each of them")
                                          << QStringList{ "h1:Developer Guide",
                                                          "h1:and the reference of its functions with examples for each of them" };
}

void TestPdfToOdtConverter::titleOnCentredLines()
{
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);
    QFETCH(QStringList, headings);

    // In Courier, whose letters are 0.6 em wide: the body lines of 80
    // letters at 11 pt span 72 to 600 pt, the title lines are centred on them.
    auto centred = [](const QByteArray& text, int baseline)
    {
        return "BT /F1 20 Tf " + QByteArray::number(336.0 - 6.0 * double(text.size())) + " " + QByteArray::number(baseline) + " Td (" + text + ") Tj ET\n";
    };
    const QByteArray content = centred("Developer Guide", 640) + centred(second, 580) + centred(third, 520) +
                               "BT /F1 11 Tf 72 400 Td (" + QByteArray("The body text of the page follows the title here and runs across the whole width. ").left(80) +
                               ") Tj ET\nBT /F1 11 Tf 72 386 Td (" + QByteArray("and goes on in a second line as long as the first, which ends the paragraph here. ").left(80) +
                               ") Tj ET\n";
    const QStringList paragraphs = exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", QStringLiteral("title.odt"));
    QStringList found;
    for (const QString& paragraph : paragraphs)
    {
        if (paragraph.startsWith(QLatin1Char('h')))
        {
            found << paragraph;
        }
    }
    QCOMPARE(found, headings);
}

void TestPdfToOdtConverter::columnsAboveNestedColumns()
{
    // A page of a LaTeX manual: a block of four columns, then a heading over
    // two columns that each hold two columns of their own, then two more.
    // The four columns read one after the other before the heading.
    QFile file(QStringLiteral(PELLAM_TEST_DATA "/nested-columns.pdf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    PdfToOdtConverter converter(readPdf(file.readAll()), settings({ 0 }));
    converter.run();
    QCOMPARE(converter.getErrorMessage(), QString());
    const QString path = m_folder.filePath(QStringLiteral("nested-columns.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    const QStringList paragraphs = pellamtest::odtParagraphs(pellamtest::packageEntry(path, QStringLiteral("content.xml")));
    auto indexOf = [&paragraphs](const QString& start)
    {
        for (qsizetype i = 0; i < paragraphs.size(); ++i)
        {
            if (paragraphs[i].mid(paragraphs[i].indexOf(QLatin1Char(':')) + 1).startsWith(start))
            {
                return i;
            }
        }
        return qsizetype(-1);
    };
    const qsizetype second = indexOf(QStringLiteral("leo. Cras viverra"));
    const qsizetype third = indexOf(QStringLiteral("nulla. Donec varius"));
    const qsizetype fourth = indexOf(QStringLiteral("bibendum, erat ligula"));
    const qsizetype heading = indexOf(QStringLiteral("Nested multicols"));
    QVERIFY2(second >= 0 && third >= 0 && fourth >= 0 && heading >= 0, qPrintable(paragraphs.join(QChar('\n'))));
    QVERIFY2(second < third && third < fourth && fourth < heading, qPrintable(paragraphs.join(QChar('\n'))));
}

void TestPdfToOdtConverter::spacingAccents_data()
{
    // Shown at 20 pt in Helvetica by TJ, whose numbers move the accents
    // (333 units wide) to the middle of their letters: e 556, E 667, c 500,
    // dotless i 278 units.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // The accent drawn before its letter, as TeX does, or after it; over a
    // capital it is raised.
    QTest::newRow("accent before its letter") << QByteArray("[(Th) -111.5 (\\264) 444.5 (eor) -111.5 (\\140) 444.5 (eme)] TJ") << QString::fromUtf8("Théorème");
    QTest::newRow("accent after its letter") << QByteArray("[(cre) 444.5 (\\140) -111.5 (me)] TJ") << QString::fromUtf8("crème");
    QTest::newRow("raised over a capital") << QByteArray("[(E) 500] TJ 3 Ts [(\\264) -167] TJ 0 Ts (tude) Tj") << QString::fromUtf8("Étude");
    QTest::newRow("cedilla under") << QByteArray("[(Fran) -83.5 (\\270) 416.5 (cais)] TJ") << QString::fromUtf8("Français");
    QTest::newRow("two in a word") << QByteArray("[(d) -111.5 (\\264) 444.5 (ej) -111.5 (\\210) 444.5 (a vu)] TJ") << QString::fromUtf8("déjâ vu");
    // A dotless i carries the accent of an i.
    QTest::newRow("over a dotless i") << QByteArray("[(ma) 27.5 (\\210) 305.5 (\\201tre)] TJ") << QString::fromUtf8("maître");
    // Without a precomposed letter the combining accent follows the letter.
    QTest::newRow("no precomposed letter") << QByteArray("[(q) 444.5 (\\202) -111.5 (u)] TJ") << QString::fromUtf8("q\u030Cu");
    // Accents that stand over no letter stay as they are.
    QTest::newRow("lone accent") << QByteArray("[(un \\264 seul)] TJ") << QString::fromUtf8("un ´ seul");
    QTest::newRow("beside a letter") << QByteArray("[(cafe\\264)] TJ") << QString::fromUtf8("cafe´");
    QTest::newRow("over a digit") << QByteArray("[(x) -111.5 (\\250) 444.5 (2)] TJ") << QString::fromUtf8("x2¨");
}

void TestPdfToOdtConverter::spacingAccents()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    const QByteArray font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                            "/Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [129 /dotlessi /caron] >> >>";
    const QByteArray content = "BT /F1 20 Tf 72 700 Td " + text + " ET\n";
    QCOMPARE(exportPage(content, font, QStringLiteral("accents.odt")), QStringList{ QStringLiteral("p:") + expected });
}

void TestPdfToOdtConverter::glyphNamesBeyondTheBasicPlane_data()
{
    // The glyph names the encoding gives codes 1 and 2.
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QString>("expected");

    // Word names the math italic letters of its equations so.
    QTest::newRow("math italic letters") << QByteArray("/u1D44E /u1D44F") << QString::fromUtf8("Let 𝑎 and 𝑏 be given");
    QTest::newRow("with a suffix") << QByteArray("/u1D44E.ssty /u1D44F") << QString::fromUtf8("Let 𝑎 and 𝑏 be given");
    QTest::newRow("an ideograph of plane 2") << QByteArray("/u20021 /u1D44F") << QString::fromUtf8("Let 𠀡 and 𝑏 be given");
    // Letters of the basic plane named so stay as they are.
    QTest::newRow("Hangul by its own name") << QByteArray("/uniD44E /uD44F") << QString::fromUtf8("Let 푎 and 푏 be given");
    // Names that glyph lists put in a private use area give the standard
    // characters: pieces of tall delimiters, old-style figures.
    QTest::newRow("pieces of a parenthesis") << QByteArray("/parenlefttp /parenleftbt") << QString::fromUtf8("Let ⎛ and ⎝ be given");
    QTest::newRow("pieces of a brace") << QByteArray("/braceleftmid /braceex") << QString::fromUtf8("Let ⎨ and ⎪ be given");
    QTest::newRow("pieces of brackets") << QByteArray("/bracketrighttp /bracketleftex") << QString::fromUtf8("Let ⎤ and ⎢ be given");
    QTest::newRow("old-style figures") << QByteArray("/zerooldstyle /nineoldstyle") << QStringLiteral("Let 0 and 9 be given");
    QTest::newRow("dotless j") << QByteArray("/dotlessj /arrowvertex") << QString::fromUtf8("Let ȷ and ⏐ be given");
}

void TestPdfToOdtConverter::glyphNamesBeyondTheBasicPlane()
{
    QFETCH(QByteArray, names);
    QFETCH(QString, expected);

    const QByteArray font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [1 " + names + "] >> >>";
    const QByteArray content = "BT /F1 20 Tf 72 700 Td (Let \\001 and \\002 be given) Tj ET\n";
    QCOMPARE(exportPage(content, font, QStringLiteral("glyphnames.odt")), QStringList{ QStringLiteral("p:") + expected });
}

void TestPdfToOdtConverter::bitmapFontOfPixelSize_data()
{
    // A TeX bitmap font as a converter writes it: one glyph unit is one text
    // space unit, the font is set at the size of a 600 dpi pixel, 0.12, and
    // its letters are 50 units (6 pt) wide; the glyph names are its own
    // scheme for the codes ("CP" is 97, "FG" is 196), and its ToUnicode map
    // gives c a carriage return.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // A kern of two pixels (0.24 pt) inside a word, a word space of 3.6 pt.
    QTest::newRow("kern inside a word") << QByteArray("[(hab) -2000 (e)] TJ 27.84 0 Td (gut) Tj") << QStringLiteral("habe gut");
    // Codes that neither the names nor the map tell are read in WinAnsi.
    QTest::newRow("code beyond ASCII") << QByteArray("(\\304bte) Tj") << QString::fromUtf8("Äbte");
    QTest::newRow("control character in the map") << QByteArray("(each) Tj") << QStringLiteral("each");
}

void TestPdfToOdtConverter::bitmapFontOfPixelSize()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    QByteArray widths = "[";
    for (int code = 97; code <= 196; ++code)
    {
        widths += " 50";
    }
    widths += " ]";
    const QByteArray font = "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 -1 0 0] /FontBBox [0 0 1000 1000] /FirstChar 97 /LastChar 196 "
                            "/Widths " + widths + " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
                            "/Differences [97 /CP /CQ /CR 101 /CT 103 /CV /CW 116 /D7 /D8 196 /FG] >> "
                            "/CharProcs << /CP 6 0 R /CQ 6 0 R /CR 6 0 R /CT 6 0 R /CV 6 0 R /CW 6 0 R /D7 6 0 R /D8 6 0 R /FG 6 0 R >> "
                            "/ToUnicode 7 0 R >>";
    const QByteArray glyph = pellamtest::pdfStream("", "50 0 0 0 40 60 d1 0 0 40 60 re f\n");
    const QByteArray toUnicode = pellamtest::pdfStream(
        "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapType 2 def\n1 begincodespacerange <00> <ff> endcodespacerange\n"
            "1 beginbfrange <63> <63> <000d> endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end\n");
    const QByteArray content = "BT /F1 0.12 Tf 1 0 0 -1 72 100 Tm " + text + " ET\n";
    QCOMPARE(exportPage(content, font, QStringLiteral("bitmapfont.odt"), { glyph, toUnicode }), QStringList{ QStringLiteral("p:") + expected });
}

void TestPdfToOdtConverter::textOffThePage_data()
{
    QTest::addColumn<QByteArray>("placement");   // of the second line
    QTest::addColumn<bool>("kept");

    // Beamer moves the items of a slide that are yet to come far off the page.
    QTest::newRow("moved far off the page") << QByteArray("1 0 0 1 2000 2000 cm BT /F1 12 Tf 72 650 Td") << false;
    QTest::newRow("under the bottom edge") << QByteArray("BT /F1 12 Tf 72 -30 Td") << false;
    QTest::newRow("right of the right edge") << QByteArray("BT /F1 12 Tf 640 650 Td") << false;
    QTest::newRow("over the left edge") << QByteArray("BT /F1 12 Tf -20 650 Td") << true;
    QTest::newRow("on the page") << QByteArray("BT /F1 12 Tf 72 650 Td") << true;
}

void TestPdfToOdtConverter::textOffThePage()
{
    QFETCH(QByteArray, placement);
    QFETCH(bool, kept);

    const QByteArray content = "BT /F1 12 Tf 72 700 Td (Shown on the slide) Tj ET\nq " + placement + " (Yet to come) Tj ET Q\n";
    const QStringList paragraphs = exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("offpage.odt"));
    const QString text = paragraphs.join(QLatin1Char('|'));
    QVERIFY2(text.contains(QStringLiteral("Shown on the slide")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("to come")) == kept, qPrintable(text));
}

void TestPdfToOdtConverter::glyphsWithoutText()
{
    // Codes 1 and 2 name glyphs that tell no text, as the segments and
    // circles of LaTeX's picture fonts: they give no replacement characters.
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (\\001\\002 Start \\001\\002\\001 end) Tj ET\n"
                               "BT /F1 12 Tf 72 680 Td (\\002\\001) Tj ET\n";
    const QByteArray font = courierWithDifferences("[1 /linesegment7 /circle3]");
    QCOMPARE(exportPage(content, font, QStringLiteral("unknown-glyphs.odt")), QStringList{ "p:Start end" });
}

void TestPdfToOdtConverter::mirroredGlyph()
{
    // The XeTeX logo: an E mirrored by the matrix between an X and "LaTeX",
    // in Helvetica at 12 pt ("mit X" ends at 99.34, the E is 8 pt wide).
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (mit X) Tj ET\n"
                               "q -1 0 0 1 107.34 0 cm BT /F1 12 Tf 0 700 Td (E) Tj ET Q\n"
                               "BT /F1 12 Tf 107.34 700 Td (LaTeX oder LuaLaTeX.) Tj ET\n";
    QCOMPARE(exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("mirrored.odt")),
             QStringList{ "p:mit XELaTeX oder LuaLaTeX." });
}

void TestPdfToOdtConverter::textDrawnFromTheRight_data()
{
    // The glyphs of a line from left to right as they stand on the page
    // (each 7.2 pt wide), drawn from the right end to the left as a
    // right to left typesetter does; the text as it is read.
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("reach");   // how far the leftmost glyph reaches into the one on its right

    QTest::newRow("Hebrew words") << QString::fromUtf8("םלוע םולש") << QString::fromUtf8("שלום עולם") << 0.0;
    QTest::newRow("a number inside") << QString::fromUtf8("םלוע 2026 םולש") << QString::fromUtf8("שלום 2026 עולם") << 0.0;
    QTest::newRow("a Latin word at the end") << QString::fromUtf8("TeX םע םולש") << QString::fromUtf8("שלום עם TeX") << 0.0;
    // A last letter kerned under the one before it, as a letter after reh
    // or waw often is, is still part of the word.
    QTest::newRow("last letter kerned under the one before") << QString::fromUtf8("םולש") << QString::fromUtf8("שלום") << 0.9;
}

void TestPdfToOdtConverter::textDrawnFromTheRight()
{
    QFETCH(QString, glyphs);
    QFETCH(QString, text);
    QFETCH(double, reach);

    QByteArray differences = "[1";
    for (QChar c : QString::fromUtf8("שלוםע"))
    {
        differences += " /uni" + QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
    }
    differences += "]";
    QByteArray content = "BT /F1 12 Tf\n";
    for (qsizetype i = glyphs.size() - 1; i >= 0; --i)
    {
        const qsizetype letter = QString::fromUtf8("שלוםע").indexOf(glyphs[i]);
        const int code = letter >= 0 ? int(letter) + 1 : glyphs[i].unicode();
        content += "1 0 0 1 " + QByteArray::number(200.0 + 7.2 * double(i) + (i == 0 ? reach : 0.0), 'f', 1) + " 700 Tm (\\" +
                   QByteArray::number(code, 8).rightJustified(3, '0') + ") Tj\n";
    }
    content += "ET\n";
    QCOMPARE(exportPage(content, courierWithDifferences(differences), QStringLiteral("from-the-right.odt")), QStringList{ QStringLiteral("p:") + text });
}

void TestPdfToOdtConverter::arabicPresentationForms_data()
{
    // Codes 1 to 4 name the glyphs of the final ligature of lam and alef,
    // the initial beh, the isolated fatha sign and the final heh; the word
    // "بلا" is set with the ligature on the left and the beh on its right.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");

    QTest::newRow("drawn from the left") << QByteArray("BT /F1 12 Tf 100 700 Td (\\001\\002) Tj ET\n") << QString::fromUtf8("بلا");
    QTest::newRow("drawn from the right")
        << QByteArray("BT /F1 12 Tf 1 0 0 1 107.2 700 Tm (\\002) Tj 1 0 0 1 100 700 Tm (\\001) Tj ET\n") << QString::fromUtf8("بلا");
    QTest::newRow("vowel sign over the beh") << QByteArray("BT /F1 12 Tf 100 700 Td (\\001\\002) Tj 8.5 0 Td (\\003) Tj ET\n")
                                             << QString::fromUtf8("بَلا");
    // A final heh with a letter of the same word on its left, as in the
    // Persian compounds, is kept apart from it by a zero width non-joiner;
    // a space between them is a space, and a beh shaped to join stays joined.
    QTest::newRow("final heh before an initial beh") << QByteArray("BT /F1 12 Tf 100 700 Td (\\002\\004) Tj ET\n")
                                                     << QString::fromUtf8("ه\u200Cب");
    QTest::newRow("final heh, a space and an initial beh") << QByteArray("BT /F1 12 Tf 100 700 Td (\\002 \\004) Tj ET\n")
                                                           << QString::fromUtf8("ه ب");
    QTest::newRow("initial beh before a final heh") << QByteArray("BT /F1 12 Tf 100 700 Td (\\004\\002) Tj ET\n")
                                                    << QString::fromUtf8("به");
}

void TestPdfToOdtConverter::arabicPresentationForms()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);

    // The letters are kept, in the order they are read, not the shapes.
    QCOMPARE(exportPage(content, courierWithDifferences("[1 /uniFEFC /uniFE91 /uniFE76 /uniFEEA]"), QStringLiteral("presentation-forms.odt")),
             QStringList{ QStringLiteral("p:") + text });
}

void TestPdfToOdtConverter::marksOfRightToLeftText_data()
{
    // The glyphs of a Hebrew word in content order with their origins, each
    // 7.2 pt wide but the vowel sign (U+05B8), which stands over the word's
    // first letter, the rightmost one. Its origin lies where the font's
    // anchors put it: often over the neighbouring letter.
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<QList<double>>("origins");

    const QString fromTheLeft = QString::fromUtf8("\u05DD\u05D5\u05DC\u05B8\u05E9");
    const QString fromTheRight = QString::fromUtf8("\u05E9\u05B8\u05DC\u05D5\u05DD");
    QTest::newRow("drawn from the left, mark over the letter before") << fromTheLeft << QList<double>{ 200.0, 207.2, 214.4, 220.0, 221.6 };
    QTest::newRow("drawn from the right, mark over the letter after") << fromTheRight << QList<double>{ 221.6, 220.0, 214.4, 207.2, 200.0 };
    QTest::newRow("drawn from the right, mark over its letter") << fromTheRight << QList<double>{ 221.6, 224.0, 214.4, 207.2, 200.0 };
}

void TestPdfToOdtConverter::marksOfRightToLeftText()
{
    QFETCH(QString, glyphs);
    QFETCH(QList<double>, origins);

    const QString alphabet = QString::fromUtf8("\u05E9\u05B8\u05DC\u05D5\u05DD");
    QByteArray differences = "[1";
    for (QChar c : alphabet)
    {
        differences += " /uni" + QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
    }
    differences += "]";
    QByteArray content = "BT /F1 12 Tf\n";
    for (qsizetype i = 0; i < glyphs.size(); ++i)
    {
        const int code = int(alphabet.indexOf(glyphs[i])) + 1;
        content += "1 0 0 1 " + QByteArray::number(origins[i], 'f', 1) + " 700 Tm (\\" + QByteArray::number(code, 8).rightJustified(3, '0') + ") Tj\n";
    }
    content += "ET\n";
    QCOMPARE(exportPage(content, courierWithDifferences(differences), QStringLiteral("rtl-marks.odt")),
             QStringList{ QStringLiteral("p:") + QString::fromUtf8("\u05E9\u05B8\u05DC\u05D5\u05DD") });
}

void TestPdfToOdtConverter::entryAndPageNumberOnOneLine()
{
    // Entries of a table of contents whose page numbers stand far to the
    // right, without leaders: each number stays with its entry.
    const QByteArray content = "BT /F1 11 Tf 72 700 Td (1 Introduction) Tj ET\n"
                               "BT /F1 11 Tf 530 700 Td (3) Tj ET\n"
                               "BT /F1 11 Tf 72 686 Td (2 Methods) Tj ET\n"
                               "BT /F1 11 Tf 530 686 Td (5) Tj ET\n"
                               "BT /F1 11 Tf 72 672 Td (3 Results) Tj ET\n"
                               "BT /F1 11 Tf 530 672 Td (8) Tj ET\n";
    const QString text =
        exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("contents.odt")).join(QLatin1Char('|'));
    QVERIFY2(text.contains(QStringLiteral("1 Introduction\t3")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("2 Methods\t5")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("3 Results\t8")), qPrintable(text));
}

void TestPdfToOdtConverter::footnoteMarks()
{
    // A smaller number set above the line after a word, and one before the
    // footnote's own text: both are written raised, apart from the words.
    const QByteArray content = "BT /F1 11 Tf 72 700 Td (A word) Tj /F1 7 Tf 4 Ts (1) Tj 0 Ts /F1 11 Tf ( and more text.) Tj ET\n"
                               "BT /F1 6 Tf 72 100 Td 3 Ts (1) Tj 0 Ts /F1 9 Tf (This is the note.) Tj ET\n";
    const QString text = exportPage(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", QStringLiteral("marks.odt")).join(QLatin1Char('|'));
    QVERIFY2(text.contains(QStringLiteral("A word1 and more text.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1This is the note.")), qPrintable(text));

    const QString xml = QString::fromUtf8(pellamtest::packageEntry(m_folder.filePath(QStringLiteral("marks.odt")), QStringLiteral("content.xml")));
    // The two marks differ in size: two raised styles, each holding one mark.
    const QRegularExpression raisedStyle(QStringLiteral("<style:style style:name=\"([^\"]+)\" style:family=\"text\"><style:text-properties[^>]*"
                                                        "style:text-position=\"super 100%\""));
    QStringList raised;
    for (const QRegularExpressionMatch& match : raisedStyle.globalMatch(xml))
    {
        raised.append(match.captured(1));
    }
    QCOMPARE(raised.size(), 2);
    const QRegularExpression mark(QStringLiteral("(word|<text:p[^>]*>)<text:span text:style-name=\"([^\"]+)\">1 ?</text:span>(and|<text:span[^>]*>This)"));
    QStringList marked;
    for (const QRegularExpressionMatch& match : mark.globalMatch(xml))
    {
        marked.append(match.captured(2));
    }
    raised.sort();
    marked.sort();
    QVERIFY2(marked == raised, qPrintable(xml.mid(xml.indexOf(QStringLiteral("<office:body")))));
}

void TestPdfToOdtConverter::stencilMasks()
{
    // A listing line on a yellow rectangle painted as an inline 1 x 1 stencil
    // mask stretched behind it, and a red 2 x 2 checked mask as a picture.
    const QByteArray content = QByteArray("q 1 1 0 rg 454 0 0 14 70 696 cm BI /IM true /W 1 /H 1 /BPC 1 ID ") + QByteArray(1, '\0') +
                               " EI Q\n"
                               "BT /F1 11 Tf 72 700 Td (int main\\(\\) { return 0; }) Tj ET\n"
                               "BT /F1 11 Tf 72 600 Td (A line of plain text.) Tj ET\n"
                               "q 1 0 0 rg 100 0 0 100 72 400 cm /M1 Do Q\n"
                               "BT /F1 11 Tf 72 360 Td (After the mask.) Tj ET\n";
    const QByteArray bytes = tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /XObject << /M1 6 0 R >> >> "
          "/Contents 4 0 R >>",
          pellamtest::pdfStream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
          pellamtest::pdfStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true /BitsPerComponent 1", QByteArray("\x40\x80", 2)) });
    PdfToOdtConverter converter(readPdf(bytes), settings({ 0 }));
    converter.run();
    const QString path = m_folder.filePath(QStringLiteral("masks.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    const QByteArray xml = pellamtest::packageEntry(path, QStringLiteral("content.xml"));
    const QStringList paragraphs = pellamtest::odtParagraphs(xml);
    // The rectangle is no picture: the listing line stays one paragraph with a yellow background.
    QCOMPARE(paragraphs.size(), 4);
    QCOMPARE(paragraphs.at(0), QStringLiteral("p:int main() { return 0; }"));
    QVERIFY2(paragraphs.at(2).startsWith(QStringLiteral("p:[Pictures/image1.png]")), qPrintable(paragraphs.join(QLatin1Char('|'))));
    QCOMPARE(xml.count("fo:background-color=\"#ffff00\""), 1);
    QVERIFY(!xml.contains("Pictures/image2"));

    // The picture of the checked mask is red where it paints and clear elsewhere.
    QImage picture;
    QVERIFY(picture.loadFromData(pellamtest::packageEntry(path, QStringLiteral("Pictures/image1.png")), "PNG"));
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    int red = 0;
    int clear = 0;
    for (int y = 0; y < picture.height(); ++y)
    {
        for (int x = 0; x < picture.width(); ++x)
        {
            const QRgb pixel = picture.pixel(x, y);
            red += qAlpha(pixel) == 255 && qRed(pixel) == 255 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
            clear += qAlpha(pixel) == 0;
        }
    }
    QVERIFY2(red > 0 && clear > 0 && red + clear == picture.width() * picture.height(), qPrintable(QStringLiteral("%1 %2").arg(red).arg(clear)));
}

void TestPdfToOdtConverter::unreadablePicture()
{
    PdfToOdtConverter converter(readPdf(damagedDocument()), settings({ 0, 1 }));
    converter.run();
    QVERIFY(converter.getErrorMessage().isEmpty());
    QCOMPARE(converter.getPagesWithUnreadablePictures(), std::vector<int>{ 2 });
    const QString path = m_folder.filePath(QStringLiteral("damaged.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    const QStringList paragraphs = pellamtest::odtParagraphs(pellamtest::packageEntry(path, QStringLiteral("content.xml")));
    QCOMPARE(paragraphs, (QStringList{ "p:First page text.", "p:Before the image.", "p:After the image." }));
}

void TestPdfToOdtConverter::unreadablePictureOnWorker()
{
    // As the export command does: the converter works on a worker thread with
    // its copy of a document read on demand, mending the copy, while the
    // window goes on reading the original.
    const QString source = m_folder.filePath(QStringLiteral("damaged-on-demand.pdf"));
    QVERIFY(tarntest::writeFile(source, damagedDocument()));
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    reader.setReadingOnDemand(true, false);
    const pdf::PDFDocument original = reader.readFromFile(source);
    QVERIFY(reader.isSuccessfull());

    PdfToOdtConverter converter(original, settings({ 0, 1 }));
    QThread* worker = QThread::create([&converter]() { converter.run(); });
    worker->start();
    int streams = 0;
    do
    {
        for (pdf::PDFInteger number = 1; number <= 8; ++number)
        {
            const pdf::PDFObject& object = original.getObjectByReference(pdf::PDFObjectReference(number, 0));
            if (object.isStream())
            {
                streams += !original.getDecodedStream(object.getStream()).isEmpty();
            }
        }
    } while (!worker->isFinished());
    worker->wait();
    delete worker;
    QVERIFY(streams > 0);

    QCOMPARE(converter.getPagesWithUnreadablePictures(), std::vector<int>{ 2 });
    const QString path = m_folder.filePath(QStringLiteral("damaged-on-worker.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    QCOMPARE(pellamtest::odtParagraphs(pellamtest::packageEntry(path, QStringLiteral("content.xml"))),
             (QStringList{ "p:First page text.", "p:Before the image.", "p:After the image." }));
    // The original keeps its damaged entry: only the copy was mended.
    QVERIFY(!original.getObjectByReference(pdf::PDFObjectReference(8, 0)).isStream());
}

void TestPdfToOdtConverter::jpegInProfileColour_data()
{
    QTest::addColumn<int>("components");   // of the ICC profile
    QTest::addColumn<bool>("keptAsJpeg");

    QTest::newRow("RGB profile") << 3 << true;
    QTest::newRow("grey profile") << 1 << true;
    QTest::newRow("CMYK profile") << 4 << false;
}

void TestPdfToOdtConverter::jpegInProfileColour()
{
    QFETCH(int, components);
    QFETCH(bool, keptAsJpeg);

    const QByteArray profile = QByteArray("colour profile bytes ").repeated(10);
    const QByteArray content = "q 200 0 0 100 72 420 cm /Im1 Do Q\nBT /F1 11 Tf 72 380 Td (Below the photograph.) Tj ET\n";
    const QByteArray bytes = tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> "
          "/Contents 4 0 R >>",
          pellamtest::pdfStream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          pellamtest::pdfStream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8 "
                                "/Filter /DCTDecode",
                                pellamtest::jpegBytes()),
          pellamtest::pdfStream("/N " + QByteArray::number(components), profile) });
    PdfToOdtConverter converter(readPdf(bytes), settings({ 0 }));
    converter.run();
    const QString path = m_folder.filePath(QStringLiteral("profile.odt"));
    QVERIFY(tarntest::writeFile(path, converter.getResult()));
    const QByteArray jpeg = pellamtest::packageEntry(path, QStringLiteral("Pictures/image1.jpg"));
    QCOMPARE(!jpeg.isEmpty(), keptAsJpeg);
    if (keptAsJpeg)
    {
        // The file is the JPEG with the profile put in after its JFIF segment.
        QVERIFY(jpeg.startsWith(QByteArray("\xFF\xD8", 2)));
        QVERIFY(jpeg.contains(QByteArray("\xFF\xE2", 2) + char(0) + char(16 + profile.size()) + QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile));
        QCOMPARE(jpeg.size(), pellamtest::jpegBytes().size() + 18 + profile.size());
        QImage picture;
        QVERIFY(picture.loadFromData(jpeg, "JPEG"));
        QCOMPARE(picture.size(), QSize(40, 20));
    }
}

QTEST_MAIN(TestPdfToOdtConverter)
#include "test_pdf_to_odt_converter.moc"
