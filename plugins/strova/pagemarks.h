// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: watermarks, headers and footers, Bates numbers and backgrounds written into pages, found and removed again.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>
#include <optional>
#include <vector>

namespace pdf
{
class PDFDocument;
class PDFDocumentBuilder;
class PDFPage;
}

namespace pdfplugin
{

// All operations are static and keep no state between calls. The add
// operations write through a builder made from `document`; `error` is emptied
// first and holds a translated message when they return false; `page` limits
// the writing to one zero-based page index (previews).
class PageMarks
{
public:
    // The standard text faces offered for marks; the values are stored as int.
    enum class Font : int
    {
        Helvetica = 0,
        HelveticaBold = 1,
        HelveticaOblique = 2,
        HelveticaBoldOblique = 3,
        TimesRoman = 4,
        TimesBold = 5,
        TimesItalic = 6,
        TimesBoldItalic = 7,
        Courier = 8,
        CourierBold = 9,
        CourierOblique = 10,
        CourierBoldOblique = 11
    };

    // Kinds of marks, combined into the int masks of the remove and count operations.
    enum Kind : int
    {
        Watermark = 1,
        HeaderFooter = 2,
        Bates = 4,
        Background = 8,
        AllKinds = 15
    };

    // Mark space: the page upright as displayed, origin at its visible lower
    // left corner; `matrix` (a b c d e f) maps it to the page's default user space.
    struct PageGeometry
    {
        double width = 0.0;
        double height = 0.0;
        std::array<double, 6> matrix = { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 };
    };

    struct WatermarkSettings
    {
        bool useImage = false;
        QString text;
        Font font = Font::Helvetica;
        double fontSize = 12.0;
        QColor color = QColor(Qt::black);
        bool fitToPage = false;
        QByteArray imageData;
        double scale = 1.0;
        bool scaleToPage = false;
        double opacity = 0.5;
        bool diagonal = false;
        double rotation = 0.0;
        int alignment = 0x84;
        double offsetX = 0.0;
        double offsetY = 0.0;
        bool behindContent = false;
        QString pageRange;
    };

    struct HeaderFooterSettings
    {
        // 0 header left, 1 header centre, 2 header right, 3 footer left, 4 footer centre, 5 footer right.
        std::array<QString, 6> texts;
        Font font = Font::Helvetica;
        double fontSize = 12.0;
        QColor color = QColor(Qt::black);
        double marginTop = 36.0;
        double marginBottom = 36.0;
        double marginLeft = 72.0;
        double marginRight = 72.0;
        QString pageRange;
        bool skipFirstPage = false;
        int firstPageNumber = 1;
        QString dateFormat = QStringLiteral("M/d/yyyy");
        QDate date = QDate::currentDate();
        QString fileName;
        bool batesNumbering = false;
        QString batesPrefix;
        QString batesSuffix;
        qint64 batesStart = 1;
        int batesDigits = 6;
    };

    struct BatesSettings
    {
        QString prefix;
        QString suffix;
        qint64 start = 1;
        int digits = 6;
        // 0 top left, 1 top centre, 2 top right, 3 bottom left, 4 bottom centre, 5 bottom right.
        int position = 5;
        Font font = Font::Helvetica;
        double fontSize = 12.0;
        QColor color = QColor(Qt::black);
        double marginTop = 36.0;
        double marginBottom = 36.0;
        double marginLeft = 36.0;
        double marginRight = 36.0;
        QString pageRange;
    };

    struct BackgroundSettings
    {
        qint64 sourcePage = 0;
        bool fitToPage = true;
        double scale = 1.0;
        double opacity = 1.0;
        int alignment = 0x84;
        double offsetX = 0.0;
        double offsetY = 0.0;
        QString pageRange;
    };

    // Fonts and text.
    static QByteArray getFontBaseName(Font font);
    // Advance width in points of WinAnsi bytes set at `size` points.
    static double getTextWidth(Font font, const QByteArray& text, double size);
    // One byte per code point; characters without a WinAnsi code give "?".
    static QByteArray encodeWinAnsi(const QString& text);

    // Placeholders <<page>>, <<pages>>, <<date[:format]>>, <<filename>>, <<bates>>.
    static QString expandTokens(const QString& text, int page, int pages, const QDate& date, const QString& dateFormat,
                                const QString& fileName, const QString& bates);
    static QString formatBates(const QString& prefix, qint64 number, int digits, const QString& suffix);
    // "all", "odd", "even" or page numbers and ranges ("1-3, 5, 8-"); zero-based indices.
    static std::vector<long> parsePageRange(const QString& text, size_t pageCount, QString* error);

    static PageGeometry getPageGeometry(const pdf::PDFPage* page);

    // Adding marks.
    static bool addWatermark(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document,
                             const WatermarkSettings& settings, QString* error, std::optional<long> page = std::nullopt);
    static bool addHeaderFooter(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document,
                                const HeaderFooterSettings& settings, QString* error, std::optional<long> page = std::nullopt);
    static bool addBatesNumbers(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document,
                                const BatesSettings& settings, QString* error, std::optional<long> page = std::nullopt);
    // `background` is the opened PDF file whose page is drawn (may be null).
    static bool addBackground(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document,
                              const pdf::PDFDocument* background, const BackgroundSettings& settings, QString* error,
                              std::optional<long> page = std::nullopt);

    // Removing and counting; `kinds` combines Kind values.
    // Returns the number of marks cut out of the pages.
    static int removeMarks(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, int kinds);
    // One element per page: the marks of the kinds on that page.
    static std::vector<int> countMarksOnPages(const pdf::PDFDocument* document, int kinds);
    static int countMarks(const pdf::PDFDocument* document, int kinds);
    // Pages that carry at least one mark of the kinds.
    static int countMarkedPages(const pdf::PDFDocument* document, int kinds);
};

}   // namespace pdfplugin
