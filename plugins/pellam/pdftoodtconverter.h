// SPDX-License-Identifier: AGPL-3.0-or-later
// Converts pages of a PDF document into the bytes of an ODT package; runs on a
// worker thread and can be cancelled between pages.
#pragma once

#include "odtdocument.h"

#include "pdfdocument.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <vector>

namespace pdfplugin
{

class PdfToOdtConverter
{
public:
    struct Settings
    {
        std::vector<pdf::PDFInteger> pages;   ///< 0-based, in conversion order
        bool moveHeadersAndFooters = true;
        QString title;
        QStringList fontFamilies;             ///< installed families, read on the GUI thread
    };

    PdfToOdtConverter(pdf::PDFDocument document, Settings settings);

    // The whole conversion; engine failures end up in the error message.
    void run();

    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    // Steps done: one per selected page, one more for the package.
    int getProgress() const { return m_progress; }
    // 1-based document number of the page being read.
    int getCurrentPage() const { return m_currentPage; }
    // Read these only after run() has returned.
    const QByteArray& getResult() const { return m_result; }
    const QString& getErrorMessage() const { return m_errorMessage; }
    // 1-based numbers of the pages whose pictures could not be read and were left out.
    const std::vector<int>& getPagesWithUnreadablePictures() const { return m_pagesWithUnreadablePictures; }

    // Family, bold and italic from a PostScript font name.
    static void parseFontName(QByteArray name, QString* family, bool* bold, bool* italic);
    // Bold and italic from the OS/2 and head tables of a TrueType or OpenType program; only sets flags.
    static void getEmbeddedFontStyle(const QByteArray& data, bool* bold, bool* italic);
    // Bold and italic from the Top DICT of a bare CFF program; only sets flags.
    static void getCompactFontStyle(const QByteArray& data, bool* bold, bool* italic);
    // Whether a Type 1, TrueType or OpenType program says its glyphs are all one width.
    static bool isFixedPitchProgram(const QByteArray& data);
    // An installed family of the same kind for a family that is not installed.
    static QString getSubstituteFamily(const QString& family, const QByteArray& fontName, bool serif, bool fixedPitch,
                                       const QStringList& installedFamilies);

private:
    void convert();
    // Replaces the pictures of the selected pages that are no streams by
    // empty forms, so that the rest of their pages is still read.
    void mendUnreadablePictures();

    pdf::PDFDocument m_document;
    Settings m_settings;
    std::atomic<bool> m_cancelled = false;
    std::atomic<int> m_progress = 0;
    std::atomic<int> m_currentPage = 0;
    QByteArray m_result;
    OdtDocument m_odtDocument;
    QString m_errorMessage;
    std::vector<int> m_pagesWithUnreadablePictures;
};

}   // namespace pdfplugin
