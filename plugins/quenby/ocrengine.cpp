// SPDX-License-Identifier: AGPL-3.0-or-later
// Text recognition of page images with Tesseract, and the records of its result.
#include "ocrengine.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

namespace pdfplugin
{

namespace
{

// Runs Tesseract on page images and turns its results into lines and words with boxes in image
// pixels. init() has to succeed before recognize() can give text, while detectOrientation() sets
// up a second engine of its own when it is first needed. Both pass a grey version of the image to
// Tesseract and clear the engine afterwards. Language data, orientation data and the font program
// come from one folder, which getTessdataDirectory() looks up anew on each call.
const QString TRAINED_DATA_PATTERN = QStringLiteral("*.traineddata");
constexpr qint64 MAX_FONT_PROGRAM_SIZE = 1048575;

// An existing folder without a .traineddata file does not count, so it cannot end the search
// before a usable one.
bool holdsLanguageData(const QString& path)
{
    const QDir dir(path);
    return dir.exists() && !dir.entryList({TRAINED_DATA_PATTERN}, QDir::Files, QDir::NoSort).isEmpty();
}

// Brings missing or extreme values into range: 0 gives 70, 5000 gives 2400.
int boundedResolution(int resolution)
{
    return std::clamp(resolution, 70, 2400);
}

// What the recognition monitor hands back to the cancel callback.
struct MonitorContext
{
    // The three pointers lead to objects owned by recognize() or its caller, so a context is valid
    // only during that call.
    tesseract::ETEXT_DESC* monitor = nullptr;
    const std::function<bool()>* isCancelled = nullptr;
    const std::function<void(int)>* progress = nullptr;
    // Starts at -1 so that a first progress of 0 is reported too.
    int lastProgress = -1;
};

// Tesseract calls this often during recognition; it doubles as the progress hook.
bool monitorCallback(void* data, int /*words*/)
{
    MonitorContext* context = static_cast<MonitorContext*>(data);
    // The callback runs far more often than the percentage changes, so a value is passed on only
    // when it differs from the last. Either function may be empty, and calling an empty
    // std::function throws, hence the tests here and below.
    if (*context->progress && context->monitor->progress != context->lastProgress)
    {
        context->lastProgress = context->monitor->progress;
        (*context->progress)(std::clamp<int>(context->lastProgress, 0, 100));
    }
    // Returning true makes Tesseract stop.
    return *context->isCancelled ? (*context->isCancelled)() : false;
}

// Turns edges into a position and a size: left 10 and right 50 give a width of 40. When Tesseract
// has no box at this level, ok becomes false and the rectangle is empty.
QRectF boxOf(const tesseract::ResultIterator& iterator, tesseract::PageIteratorLevel level, bool* ok)
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    *ok = iterator.BoundingBox(level, &left, &top, &right, &bottom);
    if (!*ok)
    {
        return QRectF();
    }
    return QRectF(left, top, right - left, bottom - top);
}

}   // namespace

// White space inside a word goes as well, so "a b" gives "ab". Characters outside the basic plane
// survive, as their surrogate halves are neither control characters nor spaces.
QString OcrWord::printableText() const
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
    {
        if (c.isNull() || c.category() == QChar::Other_Control || c.isSpace())
        {
            continue;
        }
        result.append(c);
    }
    return result;
}

// Words made up of white space or control characters do not count, so a page can have lines and
// still be empty.
bool OcrPageText::isEmpty() const
{
    for (const OcrLine& line : lines)
    {
        for (const OcrWord& word : line.words)
        {
            if (!word.printableText().isEmpty())
            {
                return false;
            }
        }
    }
    return true;
}

// Uses the text of the words as recognized, not printableText().
QString OcrPageText::toPlainText() const
{
    QStringList lineTexts;
    for (const OcrLine& line : lines)
    {
        QStringList words;
        for (const OcrWord& word : line.words)
        {
            words << word.text;
        }
        lineTexts << words.join(QLatin1Char(' '));
    }
    return lineTexts.join(QLatin1Char('\n'));
}

OcrEngine::OcrEngine() = default;

OcrEngine::~OcrEngine()
{
    // Null when init() was not called or could not start the engine.
    if (m_recognition)
    {
        m_recognition->End();
    }
    m_orientation.reset();
    m_recognition.reset();
}

// The first folder that holds language data wins, so the order is the priority: the environment
// variable, then folders near the program, then system folders. An empty string means that none
// was found.
QString OcrEngine::getTessdataDirectory()
{
    QStringList candidates;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
    {
        // The variable may name the data folder itself or its parent, so both are tried.
        candidates << prefix << QDir(prefix).filePath(QStringLiteral("tessdata"));
    }
    const QString applicationDir = QCoreApplication::applicationDirPath();
    candidates << QDir(applicationDir).filePath(QStringLiteral("tessdata"))
               << QDir(applicationDir).filePath(QStringLiteral("../share/tessdata"))
               << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
               << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
               << QStringLiteral("/usr/share/tesseract/tessdata")
               << QStringLiteral("/usr/share/tessdata")
               << QStringLiteral("/usr/local/share/tessdata")
               << QStringLiteral("/usr/local/share/tesseract-ocr/5/tessdata")
               << QStringLiteral("/app/share/tessdata");

    for (const QString& candidate : candidates)
    {
        if (holdsLanguageData(candidate))
        {
            return QDir(candidate).absolutePath();
        }
    }
    return QString();
}

QStringList OcrEngine::getAvailableLanguages()
{
    QStringList result;
    const QString folder = getTessdataDirectory();
    if (folder.isEmpty())
    {
        return result;
    }

    const QStringList files = QDir(folder).entryList({TRAINED_DATA_PATTERN}, QDir::Files, QDir::Name);
    for (const QString& file : files)
    {
        const QString name = QFileInfo(file).completeBaseName();
        // These two files hold data for orientation and for equations, not languages to read text
        // in.
        if (name != QLatin1String("osd") && name != QLatin1String("equ"))
        {
            result << name;
        }
    }
    return result;
}

// language may join several codes, as in eng+deu. errorMessage must not be null and is written
// only on failure. A failure in the checks leaves an engine from an earlier call in place, while a
// failed start leaves none.
bool OcrEngine::init(const QString& language, QString* errorMessage)
{
    const QString folder = getTessdataDirectory();
    if (folder.isEmpty())
    {
        *errorMessage = tr("Text recognition data was not found. Install the Tesseract language data (for example, the package tesseract-ocr-eng).");
        return false;
    }

    const QStringList parts = language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
    {
        *errorMessage = tr("No language has been selected.");
        return false;
    }

    const QStringList installed = getAvailableLanguages();
    for (const QString& part : parts)
    {
        // Checked one by one so that the message can name the language that is missing.
        if (!installed.contains(part, Qt::CaseSensitive))
        {
            *errorMessage = tr("The language '%1' is not installed.").arg(part);
            return false;
        }
    }

    m_recognition = std::make_unique<tesseract::TessBaseAPI>();
    // The named byte arrays keep the pointers passed to Init() valid during the call.
    const QByteArray dataPath = folder.toLocal8Bit();
    const QByteArray languageBytes = language.toUtf8();
    if (m_recognition->Init(dataPath.constData(), languageBytes.constData(), tesseract::OEM_DEFAULT,
                            nullptr, 0, nullptr, nullptr, false) != 0)
    {
        // Without the reset, recognize() would take the engine that failed to start for a ready
        // one.
        m_recognition.reset();
        *errorMessage = tr("The text recognition engine could not be started for the language '%1'.").arg(language);
        return false;
    }

    // This mode analyses the layout but does not detect orientation; detectOrientation() covers
    // that separately.
    m_recognition->SetPageSegMode(tesseract::PSM_AUTO);
    return true;
}

// A failure fills errorMessage and returns no lines. A cancelled run also returns no lines but
// writes no message, so the caller has to check for the cancel itself.
OcrPageText OcrEngine::recognize(const QImage& image,
                                 int resolution,
                                 const std::function<bool()>& isCancelled,
                                 const std::function<void(int)>& progress,
                                 QString* errorMessage)
{
    OcrPageText result;
    result.imageSize = QSizeF(image.width(), image.height());

    if (!m_recognition)
    {
        *errorMessage = tr("The text recognition engine is not started.");
        return result;
    }
    if (image.isNull())
    {
        *errorMessage = tr("The page image is empty.");
        return result;
    }

    // Tesseract reads the pixels in place; the grey copy lives until Clear().
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
    {
        // The grey copy could not be allocated: Tesseract must not get a null buffer.
        *errorMessage = tr("Text recognition failed.");
        return result;
    }
    // QImage pads rows to a multiple of 4 bytes: 101 grey pixels take 104 bytes. Tesseract
    // therefore needs bytesPerLine() and not the width as the row step.
    m_recognition->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Has to follow SetImage(), as the resolution applies to the image that is set.
    m_recognition->SetSourceResolution(boundedResolution(resolution));

    tesseract::ETEXT_DESC monitor;
    MonitorContext context;
    context.monitor = &monitor;
    context.isCancelled = &isCancelled;
    context.progress = &progress;
    monitor.cancel = &monitorCallback;
    monitor.cancel_this = &context;

    const int status = m_recognition->Recognize(&monitor);
    // Asked before the status is judged, so that a stopped run is not reported as a failure.
    if (isCancelled && isCancelled())
    {
        m_recognition->Clear();
        return result;
    }
    if (status != 0)
    {
        m_recognition->Clear();
        *errorMessage = tr("Text recognition failed.");
        return result;
    }

    tesseract::ResultIterator* iterator = m_recognition->GetIterator();
    if (iterator && !iterator->Empty(tesseract::RIL_WORD))
    {
        iterator->Begin();
        do
        {
            // In a do-while loop, continue jumps to the condition, so the iterator still moves on.
            if (iterator->Empty(tesseract::RIL_WORD))
            {
                continue;
            }

            // The test for no lines makes sure that lines.back() below exists even if the first
            // word is not at the start of a line.
            if (result.lines.empty() || iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            {
                OcrLine line;
                bool ok = false;
                line.boundingBox = boxOf(*iterator, tesseract::RIL_TEXTLINE, &ok);
                int x1 = 0;
                int y1 = 0;
                int x2 = 0;
                int y2 = 0;
                // Lines of a page shown turned run up or down the image: their baselines too.
                if (iterator->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2) && (x1 != x2 || y1 != y2))
                {
                    // Set only if the two ends differ, because a single point gives no direction;
                    // otherwise the baseline keeps its default.
                    line.baseline = QLineF(x1, y1, x2, y2);
                }
                result.lines.push_back(std::move(line));
            }

            char* utf8 = iterator->GetUTF8Text(tesseract::RIL_WORD);
            if (!utf8)
            {
                continue;
            }
            const QString text = QString::fromUtf8(utf8).trimmed();
            // The buffer comes from new[] and belongs to the caller; text already holds its own
            // copy.
            delete[] utf8;

            bool ok = false;
            const QRectF box = boxOf(*iterator, tesseract::RIL_WORD, &ok);
            if (!text.isEmpty() && ok)
            {
                OcrWord word;
                word.text = text;
                word.boundingBox = box;
                // A percentage from 0 to 100.
                word.confidence = iterator->Confidence(tesseract::RIL_WORD);
                result.lines.back().words.push_back(std::move(word));
            }
        } while (iterator->Next(tesseract::RIL_WORD));
    }

    // The iterator reads data held by the engine, so it has to go before Clear() frees that data.
    delete iterator;
    m_recognition->Clear();

    // A line is added before its words are checked, so one whose words were all left out is still
    // empty here.
    result.lines.erase(std::remove_if(result.lines.begin(), result.lines.end(),
                                      [](const OcrLine& line) { return line.words.empty(); }),
                       result.lines.end());
    return result;
}

// Returns 90, 180 or 270. A 0 can mean an upright page, an uncertain result or a failure, and the
// caller cannot tell these apart. It works without init().
int OcrEngine::detectOrientation(const QImage& image, int resolution)
{
    if (image.isNull() || m_orientationUnavailable)
    {
        return 0;
    }

    if (!m_orientation)
    {
        const QString folder = getTessdataDirectory();
        if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("osd.traineddata"))))
        {
            // Remembered so that later pages do not search for the data and try to load it again.
            m_orientationUnavailable = true;
            return 0;
        }

        auto instance = std::make_unique<tesseract::TessBaseAPI>();
        const QByteArray dataPath = folder.toLocal8Bit();
        if (instance->Init(dataPath.constData(), "osd", tesseract::OEM_DEFAULT) != 0)
        {
            m_orientationUnavailable = true;
            return 0;
        }
        instance->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        // Stored only once it is fully set up, so a non-null m_orientation is ready for use.
        m_orientation = std::move(instance);
    }

    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
    {
        return 0;
    }
    // The orientation step takes the resolution from the picture itself, not
    // from SetSourceResolution: it gets a picture that carries it.
    Pix* picture = pixCreate(grey.width(), grey.height(), 8);
    if (!picture)
    {
        return 0;
    }
    const int dpi = boundedResolution(resolution);
    pixSetResolution(picture, dpi, dpi);
    for (int y = 0; y < grey.height(); ++y)
    {
        const uchar* source = grey.constScanLine(y);
        // pixGetWpl() gives the row length in 32-bit words, which fits the pointer type. qptrdiff
        // keeps the product from overflowing an int on large images.
        l_uint32* line = pixGetData(picture) + qptrdiff(y) * pixGetWpl(picture);
        for (int x = 0; x < grey.width(); ++x)
        {
            // Leptonica packs pixels into 32-bit words whose byte order depends on the machine.
            // The macro picks the right byte; a plain copy of the row would mix up the pixels on
            // little-endian machines.
            SET_DATA_BYTE(line, x, source[x]);
        }
    }
    m_orientation->SetImage(picture);
    m_orientation->SetSourceResolution(dpi);

    int degrees = 0;
    float confidence = 0.0f;
    const char* scriptName = nullptr;
    float scriptConfidence = 0.0f;
    const bool ok = m_orientation->DetectOrientationScript(&degrees, &confidence, &scriptName, &scriptConfidence);
    m_orientation->Clear();
    // Freed before the result is judged, so that both outcomes release it.
    pixDestroy(&picture);

    // A weak guess must not turn an upright page: 180 degrees with a confidence of 0.6 gives 0.
    if (ok && confidence >= 1.0f && (degrees == 90 || degrees == 180 || degrees == 270))
    {
        return degrees;
    }
    return 0;
}

// Longer words weigh more: 2 characters at 50 and 8 at 100 give (100 + 800) / 10 = 90, where a
// plain mean would give 75. A page without text gives 0.
double OcrEngine::getMeanConfidence(const OcrPageText& text)
{
    double weighted = 0.0;
    qint64 length = 0;
    for (const OcrLine& line : text.lines)
    {
        for (const OcrWord& word : line.words)
        {
            weighted += double(word.confidence) * double(word.text.size());
            length += word.text.size();
        }
    }
    return length > 0 ? weighted / double(length) : 0.0;
}

QByteArray OcrEngine::getGlyphLessFontProgram()
{
    const QString folder = getTessdataDirectory();
    if (folder.isEmpty())
    {
        return QByteArray();
    }

    QFile file(QDir(folder).filePath(QStringLiteral("pdf.ttf")));
    // For a file that does not exist size() is 0, so missing, empty and too large files are all
    // turned away before opening. A file of 1048575 bytes is still read.
    const qint64 size = file.size();
    if (size <= 0 || size > MAX_FONT_PROGRAM_SIZE || !file.open(QIODevice::ReadOnly))
    {
        return QByteArray();
    }
    return file.readAll();
}

}   // namespace pdfplugin
