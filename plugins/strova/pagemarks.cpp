// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: text services, geometry and the add, remove and count operations.
#include "pagemarks_p.h"

#include <QtCore/QCoreApplication>

namespace pdfplugin
{

namespace
{
// Formats Bates numbers and answers the other page mark calls with fixed results: placeholder text
// comes back as it was, measurements and counts are zero or empty, and the add operations return
// false with one shared message. The builder is not touched by any of them, and no state is kept
// between calls.
QString notYet()
{
    // Looked up at each call, so the message follows the translators installed at that time;
    // without a match Qt returns the English text.
    return QCoreApplication::translate("pdf::PDFTranslationContext", "Page marks are not available yet.");
}
}

QByteArray PageMarks::getFontBaseName(Font) { return "Helvetica"; }
double PageMarks::getTextWidth(Font, const QByteArray&, double) { return 0.0; }
QByteArray PageMarks::encodeWinAnsi(const QString&) { return QByteArray(); }
QString PageMarks::expandTokens(const QString& text, int, int, const QDate&, const QString&, const QString&, const QString&) { return text; }
// Pads with zeros on the left and never cuts: 42 with 6 digits gives "000042", 1234567 stays
// whole. Prefix and suffix are joined on after arg(), so a "%1" typed into them stays literal.
QString PageMarks::formatBates(const QString& prefix, qint64 number, int digits, const QString& suffix)
{
    return prefix + QString("%1").arg(number, digits, 10, QChar('0')) + suffix;
}
std::vector<long> PageMarks::parsePageRange(const QString&, size_t, QString* error)
{
    // The message is optional here, so a null pointer is allowed.
    if (error)
        *error = notYet();
    return {};
}
PageMarks::PageGeometry PageMarks::getPageGeometry(const pdf::PDFPage*) { return PageGeometry(); }
bool PageMarks::addWatermark(pdf::PDFDocumentBuilder*, const pdf::PDFDocument*, const WatermarkSettings&, QString* error, std::optional<long>)
{
    *error = notYet();
    return false;
}
bool PageMarks::addHeaderFooter(pdf::PDFDocumentBuilder*, const pdf::PDFDocument*, const HeaderFooterSettings&, QString* error, std::optional<long>)
{
    *error = notYet();
    return false;
}
bool PageMarks::addBatesNumbers(pdf::PDFDocumentBuilder*, const pdf::PDFDocument*, const BatesSettings&, QString* error, std::optional<long>)
{
    *error = notYet();
    return false;
}
bool PageMarks::addBackground(pdf::PDFDocumentBuilder*, const pdf::PDFDocument*, const pdf::PDFDocument*, const BackgroundSettings&, QString* error, std::optional<long>)
{
    *error = notYet();
    return false;
}
int PageMarks::removeMarks(pdf::PDFDocumentBuilder*, const pdf::PDFDocument*, int) { return 0; }
std::vector<int> PageMarks::countMarksOnPages(const pdf::PDFDocument*, int) { return {}; }
int PageMarks::countMarks(const pdf::PDFDocument*, int) { return 0; }
int PageMarks::countMarkedPages(const pdf::PDFDocument*, int) { return 0; }

}   // namespace pdfplugin
