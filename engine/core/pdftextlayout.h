// SPDX-License-Identifier: AGPL-3.0-or-later
// Text of pages as laid out: characters with their quads, fonts, sizes and
// colours, grouped in reading order into lines and blocks; words; text flows
// for searching; selections of character ranges.
//
// Coordinates are those of whoever built the layout: layouts of the storage
// and of PDFTextLayoutGenerator with an identity matrix are in page space
// (PDF points, y up).
#pragma once

#include "pdfdocument.h"
#include "pdfpagecontentprocessor.h"
#include "pdfrenderer.h"

#include <QtCore/QFlags>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;

namespace pdf
{

class PDFCMS;
class PDFColorConvertor;
class PDFFontCache;
class PDFOptionalContentActivity;
class PDFProgress;
class PDFTextLayout;

// One character as a content processor shows it; handed to PDFTextLayout::addCharacter.
struct VANTORCORE_EXPORT PDFTextCharacterInfo
{
    QChar character;
    QString text;             // what the character stands for (may be several letters)
    QPainterPath glyphPath;   // outline in text space (may be empty)
    bool isVerticalWriting = false;
    double advance = 0.0;     // in text space
    QTransform matrix;        // text space to device space; 1 unit = 1 em
};

struct VANTORCORE_EXPORT PDFTextCharacter
{
    QChar character;
    QPointF position;         // origin on the baseline
    QPolygonF boundingBox;    // quad: lower left, lower right, upper right, upper left
    double fontSize = 0.0;
    double advance = 0.0;     // distance to the next origin along the baseline
    double angle = 0.0;       // baseline direction in degrees, 0-360, counter-clockwise in y-up space
    QString fontName;
    QColor color;

    void applyTransform(const QTransform& matrix);
};

using TextCharacters = std::vector<PDFTextCharacter>;

class VANTORCORE_EXPORT PDFTextLine
{
public:
    PDFTextLine() = default;
    PDFTextLine(TextCharacters characters, double angle);

    const TextCharacters& getCharacters() const { return m_characters; }
    // Quad around the characters, along the baseline direction.
    const QPolygonF& getBoundingBox() const { return m_boundingBox; }
    double getAngle() const { return m_angle; }
    QString getText() const;
    void applyTransform(const QTransform& matrix);

private:
    void updateBoundingBox();

    TextCharacters m_characters;
    QPolygonF m_boundingBox;
    double m_angle = 0.0;
};

using PDFTextLines = std::vector<PDFTextLine>;

class VANTORCORE_EXPORT PDFTextBlock
{
public:
    PDFTextBlock() = default;
    explicit PDFTextBlock(PDFTextLines lines);

    const PDFTextLines& getLines() const { return m_lines; }
    const QPolygonF& getBoundingBox() const { return m_boundingBox; }
    // Direction of the block's first line, degrees 0-360.
    double getAngle() const { return m_angle; }
    void applyTransform(const QTransform& matrix);

private:
    void updateBoundingBox();

    PDFTextLines m_lines;
    QPolygonF m_boundingBox;
    double m_angle = 0.0;
};

using PDFTextBlocks = std::vector<PDFTextBlock>;

// Position of one character: page, block, line, character (reading order).
struct VANTORCORE_EXPORT PDFCharacterPointer
{
    PDFInteger pageIndex = -1;
    size_t blockIndex = 0;
    size_t lineIndex = 0;
    size_t characterIndex = 0;

    bool isValid() const { return pageIndex >= 0; }
    bool hasSameLine(const PDFCharacterPointer& other) const
    {
        return pageIndex == other.pageIndex && blockIndex == other.blockIndex && lineIndex == other.lineIndex;
    }
    auto operator<=>(const PDFCharacterPointer&) const = default;
};

// An inclusive range of characters.
using PDFTextSelectionItem = std::pair<PDFCharacterPointer, PDFCharacterPointer>;
using PDFTextSelectionItems = std::vector<PDFTextSelectionItem>;

struct VANTORCORE_EXPORT PDFTextWord
{
    PDFCharacterPointer start;  // first character
    PDFCharacterPointer end;    // last character
    QString text;
    QPolygonF boundingBox;
};

struct VANTORCORE_EXPORT PDFFindResult
{
    QString matched;
    QString context;
    // Character ranges of the hit, one per line it covers (never empty).
    PDFTextSelectionItems textSelectionItems;
    // Bounding rectangles of the hit, one per item, in the layout's space.
    std::vector<QRectF> rectangles;

    PDFInteger getPageIndex() const { return textSelectionItems.empty() ? -1 : textSelectionItems.front().first.pageIndex; }
    bool operator<(const PDFFindResult& other) const;
};

using PDFFindResults = std::vector<PDFFindResult>;

// Text of a page as strings, with the character each string position came from.
class VANTORCORE_EXPORT PDFTextFlow
{
public:
    enum FlowFlag
    {
        None = 0x0000,
        SeparateBlocks = 0x0001,     // one flow per block, spaces between lines
        RemoveSoftHyphen = 0x0002,   // a hyphen ending a line is dropped and the words joined
        AddLineBreaks = 0x0004       // lines end with '\n' (for ^, $ and \n in expressions)
    };
    Q_DECLARE_FLAGS(FlowFlags, FlowFlag)

    PDFTextFlow() = default;
    PDFTextFlow(QString text, std::vector<PDFCharacterPointer> characterPointers);

    const QString& getText() const { return m_text; }
    // One pointer per position of the text; separators have invalid pointers.
    const std::vector<PDFCharacterPointer>& getCharacterPointers() const { return m_characterPointers; }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The characters of [start, start + length) as selection items, one per line.
    PDFTextSelectionItems getTextSelectionItems(qsizetype start, qsizetype length) const;
    QString getContext(qsizetype start, qsizetype length) const;

    // Flows of the page in reading order: one per block with SeparateBlocks,
    // else one for the whole page.
    static std::vector<PDFTextFlow> createTextFlows(const PDFTextLayout& layout, FlowFlags flags, PDFInteger pageIndex);

private:
    QString m_text;
    std::vector<PDFCharacterPointer> m_characterPointers;
};

class PDFTextSelection;

class VANTORCORE_EXPORT PDFTextLayout
{
public:
    PDFTextLayout() = default;

    // Characters from a content processor; perform() groups them.
    void addCharacter(const PDFTextCharacterInfo& info);
    // Groups the added characters into lines and blocks in the order they came.
    void perform();

    void setTextBlocks(PDFTextBlocks blocks) { m_blocks = std::move(blocks); }
    const PDFTextBlocks& getTextBlocks() const { return m_blocks; }
    bool isEmpty() const { return m_blocks.empty() && m_pending.empty(); }
    const PDFTextCharacter* getCharacter(const PDFCharacterPointer& pointer) const;

    // Words (runs of non-space characters within a line) in reading order.
    std::vector<PDFTextWord> getWords(PDFInteger pageIndex = 0) const;
    // All text, lines separated by '\n', blocks by an empty line.
    QString getText() const;

    // Every occurrence of the literal text on this page.
    PDFFindResults find(const QString& text, Qt::CaseSensitivity caseSensitivity, bool wholeWords, PDFInteger pageIndex = 0) const;

    // The characters in reading order from the one nearest to start up to the
    // one nearest to end (either order), as one item per line.
    PDFTextSelectionItems createTextSelection(PDFInteger pageIndex, const QPointF& start, const QPointF& end) const;
    // Every character of the page.
    PDFTextSelectionItems selectAll(PDFInteger pageIndex) const;
    // Text of the selection's items of this page; lines end with '\n'.
    QString getTextFromSelection(const PDFTextSelection& selection, PDFInteger pageIndex) const;
    QString getTextFromItems(const PDFTextSelectionItems& items) const;
    // Quads of the characters of the items of this page (merged per line).
    std::vector<QPolygonF> getSelectionQuads(const PDFTextSelectionItems& items, PDFInteger pageIndex) const;

    void applyTransform(const QTransform& matrix);
    qint64 getMemoryConsumptionEstimate() const;

private:
    PDFTextBlocks m_blocks;
    TextCharacters m_pending;
};

// Layouts of every page of a document.
class VANTORCORE_EXPORT PDFTextLayoutStorage
{
public:
    PDFTextLayoutStorage() = default;
    explicit PDFTextLayoutStorage(size_t pageCount) : m_layouts(pageCount) { }

    size_t getCount() const { return m_layouts.size(); }
    // An empty layout for a page out of range.
    const PDFTextLayout& getTextLayout(PDFInteger pageIndex) const;
    void setTextLayout(PDFInteger pageIndex, PDFTextLayout layout);

    PDFFindResults find(const QString& text, Qt::CaseSensitivity caseSensitivity, PDFTextFlow::FlowFlags flowFlags) const;
    PDFFindResults find(const QRegularExpression& expression, PDFTextFlow::FlowFlags flowFlags) const;
    // The matcher gets each flow text and gives (start, length) pairs.
    PDFFindResults find(const std::function<std::vector<std::pair<int, int>>(const QString&)>& matcher, PDFTextFlow::FlowFlags flowFlags) const;

private:
    std::vector<PDFTextLayout> m_layouts;
};

// Lazy access to one page's layout: from a storage, from a loader, or empty.
class VANTORCORE_EXPORT PDFTextLayoutGetter
{
public:
    PDFTextLayoutGetter(const PDFTextLayoutStorage* storage, PDFInteger pageIndex) : m_storage(storage), m_pageIndex(pageIndex) { }
    PDFTextLayoutGetter(std::function<PDFTextLayout()> loader, PDFInteger pageIndex) : m_loader(std::move(loader)), m_pageIndex(pageIndex) { }

    const PDFTextLayout& getTextLayout() const;
    operator const PDFTextLayout&() const { return getTextLayout(); }
    PDFInteger getPageIndex() const { return m_pageIndex; }

private:
    const PDFTextLayoutStorage* m_storage = nullptr;
    std::function<PDFTextLayout()> m_loader;
    PDFInteger m_pageIndex = -1;
    mutable std::shared_ptr<PDFTextLayout> m_layout;
};

// Builds the layout of one page from MuPDF's structured text; as a content
// processor it hands the same run's characters, images and paths to the hooks.
class VANTORCORE_EXPORT PDFTextLayoutGenerator : public PDFPageContentProcessor
{
public:
    // pagePointToDevicePointMatrix maps page space to the space of the layout.
    PDFTextLayoutGenerator(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                           const PDFOptionalContentActivity* optionalContentActivity, const QTransform& pagePointToDevicePointMatrix,
                           const PDFMeshQualitySettings& meshQualitySettings);
    ~PDFTextLayoutGenerator() override;

    // Reads the page's text; the errors do not stop it (what could be read is kept).
    QList<PDFRenderError> processContents();
    PDFTextLayout createTextLayout() const { return m_layout; }

    // The layout of a page in page space, with its errors. Thread-safe.
    static PDFTextLayout createTextLayout(const PDFDocument* document, PDFInteger pageIndex, const PDFOptionalContentActivity* activity,
                                          QList<PDFRenderError>* errors);

protected:
    // Called for every character before it is stored; may change it.
    virtual void onCharacter(PDFTextCharacter& character) { Q_UNUSED(character); }

private:
    PDFTextLayout m_layout;
};

// Builds the layouts of all pages in the background (on the page pool).
class VANTORCORE_EXPORT PDFAsynchronousTextLayoutCompiler : public QObject
{
    Q_OBJECT

public:
    explicit PDFAsynchronousTextLayoutCompiler(QObject* parent = nullptr);
    ~PDFAsynchronousTextLayoutCompiler() override;

    // A new document (or changed page contents) drops the layouts.
    void setDocument(const PDFModifiedDocument& document);
    void setProgress(PDFProgress* progress);

    // Starts building the layouts unless they are ready or being built.
    void makeTextLayout();
    bool isTextLayoutReady() const { return m_ready; }
    bool isRunning() const { return m_running; }
    // Stops the build and waits for it.
    void stop();

    // Null until ready.
    const PDFTextLayoutStorage* getTextLayoutStorage() const { return m_ready ? m_storage.get() : nullptr; }
    // Empty until ready.
    PDFTextLayout getTextLayout(PDFInteger pageIndex) const;
    // The page's layout now: from the storage when ready, else built for this page alone.
    PDFTextLayoutGetter getTextLayoutLazy(PDFInteger pageIndex) const;

signals:
    // On the GUI thread, when layouts were dropped or became ready.
    void textLayoutChanged();

private:
    struct Task;

    void onFinished(std::shared_ptr<Task> task);
    void reportProgress(const std::shared_ptr<Task>& task);

    PDFDocument m_document;
    bool m_hasDocument = false;
    const PDFOptionalContentActivity* m_activity = nullptr;
    // The progress belongs to the window and may go before this compiler.
    QPointer<PDFProgress> m_progress;
    std::shared_ptr<PDFTextLayoutStorage> m_storage;
    std::shared_ptr<Task> m_task;
    bool m_ready = false;
    bool m_running = false;
};

struct VANTORCORE_EXPORT PDFTextSelectionColoredItem
{
    PDFCharacterPointer start;
    PDFCharacterPointer end;
    QColor color;

    bool operator<(const PDFTextSelectionColoredItem& other) const { return std::tie(start, end) < std::tie(other.start, other.end); }
};

// Selected characters (of any pages), each range with its highlight colour.
class VANTORCORE_EXPORT PDFTextSelection
{
public:
    using iterator = std::vector<PDFTextSelectionColoredItem>::const_iterator;

    PDFTextSelection() = default;

    void addItems(const PDFTextSelectionItems& items, QColor color);
    // Sorts the items by position; call after adding.
    void build();

    bool isEmpty() const { return m_items.empty(); }
    const std::vector<PDFTextSelectionColoredItem>& getItems() const { return m_items; }
    iterator begin() const { return m_items.cbegin(); }
    iterator end() const { return m_items.cend(); }
    // Items of one page (the selection must be built).
    iterator beginPage(PDFInteger pageIndex) const;
    iterator endPage(PDFInteger pageIndex) const;
    std::vector<PDFInteger> getPages() const;

    // Text of the whole selection from the pages' layouts; pages in order.
    QString getText(const std::function<PDFTextLayout(PDFInteger)>& layoutForPage) const;
    QString getText(const PDFTextLayoutStorage* storage) const;

    bool operator==(const PDFTextSelection&) const;

private:
    std::vector<PDFTextSelectionColoredItem> m_items;
};

// Paints the selection's highlights of one page.
class VANTORCORE_EXPORT PDFTextSelectionPainter
{
public:
    explicit PDFTextSelectionPainter(const PDFTextSelection* selection) : m_selection(selection) { }

    void draw(QPainter* painter, PDFInteger pageIndex, PDFTextLayoutGetter& textLayoutGetter, const QTransform& matrix,
              const PDFColorConvertor& convertor);
    // The highlight outline of the page's items, through the matrix.
    QPainterPath prepareGeometry(PDFInteger pageIndex, const PDFTextLayout& layout, const QTransform& matrix) const;

private:
    const PDFTextSelection* m_selection = nullptr;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFTextFlow::FlowFlags)
