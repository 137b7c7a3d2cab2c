// SPDX-License-Identifier: AGPL-3.0-or-later
// Text recognition of page images with Tesseract, and the records of its result.
// Coordinates are pixels of the recognised image, origin top-left, y downwards.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <vector>

namespace tesseract
{
class TessBaseAPI;
}

namespace pdf
{
class PDFDocumentBuilder;
struct PDFObjectReference;
}

namespace pdfplugin
{

struct OcrWord
{
    QString text;
    QRectF boundingBox;
    float confidence = 0.0f;

    // The text without control characters and white space: what a text layer writes.
    QString printableText() const;
};

struct OcrLine
{
    QRectF boundingBox;
    QLineF baseline;
    std::vector<OcrWord> words;
};

struct OcrPageText
{
    QSizeF imageSize = QSizeF(-1, -1);
    std::vector<OcrLine> lines;

    // True when no word of any line has printable text.
    bool isEmpty() const;

    // Words of a line joined by a space, lines joined by "\n".
    QString toPlainText() const;
};

class OcrEngine
{
    Q_DECLARE_TR_FUNCTIONS(pdfplugin::OcrEngine)

public:
    OcrEngine();
    ~OcrEngine();

    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Absolute path of Tesseract's language data folder; empty when none is found.
    static QString getTessdataDirectory();

    // Installed recognition languages (the orientation and equation data left out).
    static QStringList getAvailableLanguages();

    // Starts recognition for a selection such as "eng+deu". On failure the
    // message is assigned to errorMessage (never null), which is left alone on success.
    bool init(const QString& language, QString* errorMessage);

    OcrPageText recognize(const QImage& image,
                          int resolution,
                          const std::function<bool()>& isCancelled,
                          const std::function<void(int)>& progress,
                          QString* errorMessage);

    // 90, 180 or 270 when the page is turned: its text shows turned that far
    // clockwise, and turning the image as far counter-clockwise sets it
    // upright. 0 when upright, undetectable or when orientation data is missing.
    int detectOrientation(const QImage& image, int resolution);

    // Word confidences weighted by word length.
    static double getMeanConfidence(const OcrPageText& text);

    // The glyph-less TrueType program "pdf.ttf" of the data folder; empty when not available.
    static QByteArray getGlyphLessFontProgram();

    // Recognises the image, which shows the page as it is rendered, and adds
    // its text to the page as an invisible layer. A null font reference writes
    // a font for this page alone. False when recognition failed (the message
    // in errorMessage, when given) or the page got no layer.
    static bool addTextLayer(pdf::PDFDocumentBuilder* builder,
                             pdf::PDFObjectReference page,
                             const QImage& image,
                             const QString& language,
                             int resolution,
                             pdf::PDFObjectReference* fontReference,
                             QString* errorMessage);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_recognition;
    std::unique_ptr<tesseract::TessBaseAPI> m_orientation;
    bool m_orientationUnavailable = false;
};

}   // namespace pdfplugin
