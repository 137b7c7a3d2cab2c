// SPDX-License-Identifier: AGPL-3.0-or-later
// Private rendering bridge to MuPDF: the bytes a document is opened from, and
// the MuPDF contexts, lent to the rendering threads, with their opened
// documents and display lists.
// No MuPDF type appears here.
#pragma once

#include "pdfrenderer.h"
#include "pdfoptionalcontent.h"
#include "pdfdocumentreader.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtGui/QPainterPath>

#include <functional>

#include <memory>
#include <vector>

namespace pdf::render
{

class PrintFonts;

// Immutable bytes of one document version, shared by every thread that opens it.
struct RenderSource
{
    QByteArray data;
    QByteArray password;  // UTF-8, for encrypted bytes
    quint64 serial = 0;   // process-unique identity of these bytes
};
using RenderSourcePointer = std::shared_ptr<const RenderSource>;

// The bytes to open for the document: its source bytes when it was read from
// a file, else bytes made by the writer (an update appended to known source
// bytes when possible). Null with an error text when none can be made.
// Thread-safe; recent results are cached.
RenderSourcePointer getRenderSource(const PDFDocument* document, QString* errorText);

// What selects a display list and how it is drawn.
struct RenderSettings
{
    uint32_t features = 0;
    OCUsage usage = OCUsage::View;
    // Optional content groups that are off (all others are on); sorted.
    std::vector<PDFObjectReference> hiddenGroups;
    std::vector<PDFObjectReference> allGroups;
    // Pages rendered once (exports, printing) are drawn straight from the
    // content; views keep display lists to redraw at other zooms cheaply.
    bool cacheDisplayList = true;

    // Identity of what the display list contains (not how it is drawn).
    quint64 getListKey() const;
};

RenderSettings createRenderSettings(PDFRenderer::Features features, const PDFOptionalContentActivity* activity, OCUsage usage);

// What rendering a page cost, in nanoseconds; -1 where the step did not run.
// The compile time is that of the page's display list, also when the list
// was compiled for an earlier image and found in the cache.
struct RenderTimes
{
    qint64 compile = -1;
    qint64 draw = -1;
};

// Renders the page into the image through pagePointToImage (page space to the
// image's pixels). The image is ARGB32_Premultiplied or RGB32, already filled
// with its background. Only the part inside clipRect (image pixels; empty =
// whole image) is touched. cookie is a PDFRenderCancelToken's native cookie
// or null. False when nothing could be drawn or the render was cancelled
// (*cancelled tells which).
bool renderPage(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                const QTransform& pagePointToImage, QImage* image, const QRect& clipRect, void* cookie,
                QList<PDFRenderError>* errors, bool* cancelled, RenderTimes* times = nullptr);

// Draws the page onto the painter as vector output, through matrix (page
// space to the painter's logical coordinates), clipped to pageBox (page
// space). False, with nothing drawn, when the page uses what the painter
// device cannot draw (see pdfmupdfpainter_p.h) or cannot be read: the
// caller rasterises it then. With fonts, filled text is printed as text in them.
bool paintPageVector(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, QPainter* painter,
                     const QTransform& matrix, const QRectF& pageBox, QList<PDFRenderError>* errors, PrintFonts* fonts = nullptr);

// Builds (or finds) the page's display list in the cache of the contexts.
// Returns its approximate size in bytes; -1 on failure.
qint64 compilePage(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                   QList<PDFRenderError>* errors);

// Structured text of a page in page space (y up).
struct TextCharacterData
{
    char32_t unicode = 0;
    unsigned int color = 0;  // 0xRRGGBB
    QPointF origin;
    QPointF quad[4];  // lower left, lower right, upper right, upper left
    double size = 0.0;
    QString fontName;
};

struct TextLineData
{
    QPointF direction;  // unit vector of the baseline in page space
    bool vertical = false;
    std::vector<TextCharacterData> characters;
};

struct TextBlockData
{
    std::vector<TextLineData> lines;
};

bool extractText(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                 std::vector<TextBlockData>* blocks, QList<PDFRenderError>* errors);

// What a page's content shows, in the order it is shown, for the content
// processor. Geometry is in page space (y up).
struct ContentFontData
{
    PDFObjectReference reference;  // the font dictionary; invalid when direct
    QByteArray resourceName;       // its name in the resources it was met in
    QByteArray name;               // the font program's name as MuPDF knows it
    // The code points beyond U+FFFF that the glyph names of a simple font
    // give, by glyph; MuPDF's own table keeps 16 bits of them.
    std::vector<std::pair<int, char32_t>> wideCodePoints;
    // The letters a ligature's glyph name ("f_f_i") joins, by glyph; MuPDF
    // reads only the first of them.
    std::vector<std::pair<int, QString>> ligatureTexts;
    // The text of the codes of a Type 3 font that neither its ToUnicode map
    // nor its glyph names tell, by glyph (a Type 3 glyph is its code).
    std::vector<std::pair<int, char32_t>> unnamedCodeTexts;
    // A Zapf Dingbats font, whose glyphs are named "a1" to "a206".
    bool dingbats = false;
};

struct ContentState
{
    QTransform ctm;         // user space to page space
    QRgb fillColor = 0xFF000000;
    QRgb strokeColor = 0xFF000000;
    int textRenderingMode = 0;
    int fontIndex = -1;     // into the run's fonts; -1 when unknown
    bool suppressed = false; // inside hidden optional content
};

struct ContentCharacterData
{
    QString text;           // Unicode text; several letters for a ligature
    int glyph = 0;
    double advance = 0.0;   // text space (em)
    bool vertical = false;
    QTransform matrix;      // text space (1 unit = 1 em) to page space
    QPainterPath glyphPath; // text space; the em box when outlines were not asked for
};

struct ContentImageData
{
    PDFObjectReference reference;  // invalid (number 0) for inline images
    int width = 0;
    int height = 0;
    bool imageMask = false;
};

struct ContentPathData
{
    QPainterPath path;      // user space
    bool fill = false;
    bool stroke = false;
    bool evenOdd = false;
    double lineWidth = 1.0;
};

// Receives the content after MuPDF interpreted it, outside any MuPDF error
// frame: it may throw, and the run's MuPDF objects are released.
class ContentSink
{
public:
    virtual ~ContentSink() = default;
    virtual void setFonts(const std::vector<ContentFontData>& fonts) = 0;
    virtual void character(const ContentState& state, const ContentCharacterData& character) = 0;
    // True when the image needs no decoding; else decode() gives it as an
    // ARGB32 image (null when it does not decode, with an error listed).
    virtual void image(const ContentState& state, const ContentImageData& image, const std::function<QImage()>& decode) = 0;
    virtual void path(const ContentState& state, const ContentPathData& path) = 0;
    virtual bool wantsGlyphOutlines() const { return false; }
};

// The program of one of MuPDF's built-in standard fonts ("Helvetica-Bold");
// empty for other names. The bytes are static.
QByteArray getBuiltinFontData(const QByteArray& name);

// Interprets the page's contents once; the sink (may be null) receives what
// is shown and, with blocks, MuPDF's structured text is kept as well.
bool processPageContent(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, ContentSink* sink,
                        std::vector<TextBlockData>* blocks, QList<PDFRenderError>* errors);

// An image for rendering into, its pixels taken from a small set of recycled
// buffers: a new page image then costs neither a fresh mapping from the
// kernel (page faults, zeroing) nor an unmapping, which with many rendering
// threads forces TLB shootdowns on every core. Null when out of memory.
QImage createImage(QSize size, QImage::Format format);

// Bytes just read from a file, before the document made of them exists: they
// become that document's render source (getRenderSource finds them through
// the document's source data), and the page's display list for a view with
// these features is compiled on Qt's global pool meanwhile. The first image
// of the page is then only drawn.
// ready (may be empty) is called on that thread once the list exists.
// unencryptedOnly: the bytes are not yet known to be unencrypted; an
// encrypted document is then neither compiled nor handed to ready, so that
// none of its pages shows before its password is accepted.
void prepareFirstPage(const QByteArray& data, const QByteArray& password, PDFInteger pageIndex, uint32_t features,
                      std::function<void(const PDFPreparedPage&)> ready = {}, bool unencryptedOnly = false);
// Drops what prepareFirstPage keeps of these bytes, once their reading failed.
void forgetPreparedSource(const QByteArray& data);

void setCacheLimit(qint64 bytes);
qint64 getCacheLimit();
qint64 getCacheUsage();
void clearThreadCache();

void* createCookie();
void destroyCookie(void* cookie);
void abortCookie(void* cookie);
bool isCookieAborted(const void* cookie);

}   // namespace pdf::render
