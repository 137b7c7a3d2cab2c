// SPDX-License-Identifier: AGPL-3.0-or-later
// Tools of the view (find text, select text and tables, magnifier, screenshot,
// picture extraction, picking) and the manager that switches between them and
// routes the view's input to the active one.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfdrawwidget.h"

#include "pdftextlayout.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;

namespace pdf
{

class PDFToolManager;

class VANTORWIDGETS_EXPORT PDFWidgetTool : public QObject, public IDrawWidgetInputInterface, public IDocumentDrawInterface
{
    Q_OBJECT

public:
    PDFWidgetTool(PDFDrawWidgetProxy* proxy, QObject* parent);
    // The checkable action turns the tool on and off and follows its state.
    PDFWidgetTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent);
    ~PDFWidgetTool() override;

    bool isActive() const { return m_active; }
    virtual void setActive(bool active);
    virtual void setDocument(const PDFModifiedDocument& document);
    const PDFDocument* getDocument() const { return m_document; }
    QAction* getAction() const { return m_action; }
    PDFDrawWidgetProxy* getProxy() const { return m_proxy; }
    PDFToolManager* getToolManager() const { return m_toolManager; }
    void setToolManager(PDFToolManager* manager) { m_toolManager = manager; }

    int getInputPriority() const override { return ToolPriority; }
    std::optional<QCursor> getCursor() const override { return m_cursor; }

signals:
    void toolActivityChanged(bool active);
    void messageDisplayRequest(const QString& text, int timeout);

protected:
    virtual void onActiveChanged(bool active) { Q_UNUSED(active); }
    void setCursor(std::optional<QCursor> cursor) { m_cursor = std::move(cursor); }
    void requestRepaint();

    PDFDrawWidgetProxy* m_proxy = nullptr;
    QPointer<QAction> m_action;
    PDFToolManager* m_toolManager = nullptr;
    const PDFDocument* m_document = nullptr;
    PDFDocumentPointer m_documentPointer;

private:
    bool m_active = false;
    std::optional<QCursor> m_cursor;
};

// Finds text in the document: hits highlighted on the pages, the current one
// shown, next/previous. While active a small find bar is shown.
class VANTORWIDGETS_EXPORT PDFFindTextTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    PDFFindTextTool(PDFDrawWidgetProxy* proxy, QAction* prevAction, QAction* nextAction, QObject* parent, QWidget* parentDialog);
    ~PDFFindTextTool() override;

    // Starts a search; the hits arrive once the text layouts are built
    // (resultsChanged). An empty text clears the hits.
    void setFindText(const QString& text, bool caseSensitive = false, bool wholeWords = false);
    const QString& getFindText() const { return m_findText; }
    const PDFFindResults& getResults() const { return m_results; }
    // Index of the current hit, -1 when there is none.
    int getCurrentResultIndex() const { return m_currentResult; }
    bool isSearchFinished() const { return !m_searchPending; }
    void findNext();
    void findPrevious();
    // Selection of the current hit.
    PDFTextSelection getTextSelection() const;

    void setDocument(const PDFModifiedDocument& document) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;

signals:
    void resultsChanged();

protected:
    void onActiveChanged(bool active) override;

private:
    void performSearch();
    void goToCurrentResult();
    void updateDialog();

    QPointer<QAction> m_prevAction;
    QPointer<QAction> m_nextAction;
    QWidget* m_parentDialog = nullptr;
    QPointer<QDialog> m_dialog;
    QLineEdit* m_findEdit = nullptr;
    QCheckBox* m_caseSensitiveCheckBox = nullptr;
    QCheckBox* m_wholeWordsCheckBox = nullptr;
    QLabel* m_resultLabel = nullptr;
    QString m_findText;
    bool m_caseSensitive = false;
    bool m_wholeWords = false;
    bool m_searchPending = false;
    PDFFindResults m_results;
    int m_currentResult = -1;
};

// Selects text with the mouse (a drag from one character to another, in
// reading order) and copies it to the clipboard when the document allows it.
class VANTORWIDGETS_EXPORT PDFSelectTextTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    PDFSelectTextTool(PDFDrawWidgetProxy* proxy, QAction* action, QAction* copyTextAction, QAction* selectAllAction, QAction* deselectAction,
                      QObject* parent);

    const PDFTextSelection& getTextSelection() const { return m_selection; }
    bool isTextSelected() const { return !m_selection.isEmpty(); }
    // Text of the selection on the given pages (all pages when empty), pages in order.
    QString getSelectedText(const std::vector<PDFInteger>& pages = {}) const;
    // Selects the characters from the one nearest to start to the one nearest to end (page space).
    void selectText(PDFInteger pageIndex, const QPointF& start, const QPointF& end);
    // Every page when the layouts are built, else the shown pages.
    void selectAll();
    void deselect();
    // False (and a message) when nothing is selected or the document forbids copying.
    bool copyText();

    void setDocument(const PDFModifiedDocument& document) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;
    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;

signals:
    void selectionChanged();

private:
    void setSelection(PDFTextSelection selection);
    void updateActions();
    PDFTextLayout layoutOf(PDFInteger pageIndex) const;

    QPointer<QAction> m_copyTextAction;
    QPointer<QAction> m_selectAllAction;
    QPointer<QAction> m_deselectAction;
    PDFTextSelection m_selection;
    // The layout of the page being selected on, so that a drag does not build it anew for every move.
    mutable PDFInteger m_layoutPage = -1;
    mutable PDFTextLayout m_layout;
    bool m_selecting = false;
    PDFInteger m_startPage = -1;
    QPointF m_startPoint;
};

// A round lens over the view showing the region under the mouse enlarged.
class VANTORWIDGETS_EXPORT PDFMagnifierTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    PDFMagnifierTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent);

    int getMagnifierSize() const { return m_magnifierSize; }
    void setMagnifierSize(int magnifierSize) { m_magnifierSize = qBound(16, magnifierSize, 2048); }
    double getMagnifierZoom() const { return m_magnifierZoom; }
    void setMagnifierZoom(double magnifierZoom) { m_magnifierZoom = qBound(1.0, magnifierZoom, 16.0); }

    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void drawPostRendering(QPainter* painter, QRect rect) const override;

    // A sharp rendering of the lens is shown (not only the enlarged view).
    bool hasSharpImage() const { return !m_sharpImage.isNull() && m_sharpKey == currentKey(); }

protected:
    void onActiveChanged(bool active) override;

private:
    struct LensKey
    {
        PDFInteger pageIndex = -1;
        QPoint position;
        int size = 0;
        double zoom = 0.0;
        QTransform pageMatrix;
        bool operator==(const LensKey&) const = default;
    };

    LensKey currentKey() const;
    void requestSharpImage();

    QPoint m_mousePosition;
    bool m_hasPosition = false;
    quint64 m_requestId = 0;
    LensKey m_requestKey;
    QImage m_sharpImage;
    LensKey m_sharpKey;
    int m_magnifierSize = 100;
    double m_magnifierZoom = 2.0;
};

// A tool that acts on a rectangle dragged on one page (it stays on the page
// where the drag started).
class VANTORWIDGETS_EXPORT PDFRectangleTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    PDFRectangleTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;
    void drawPostRendering(QPainter* painter, QRect rect) const override;

protected:
    void onActiveChanged(bool active) override;
    // The dragged rectangle in page space and in widget coordinates, clipped to the page.
    virtual void onRectanglePicked(PDFInteger pageIndex, const QRectF& pageRectangle, const QRect& widgetRectangle) = 0;

private:
    PDFInteger m_pageIndex = -1;
    QPoint m_start;
    QPoint m_current;
    bool m_dragging = false;
};

// Picks a page or a rectangle on a page for a caller, then steps back.
class VANTORWIDGETS_EXPORT PDFPickTool : public PDFRectangleTool
{
    Q_OBJECT

public:
    enum class Mode
    {
        Page,
        Rectangle
    };

    PDFPickTool(PDFDrawWidgetProxy* proxy, QObject* parent);

    void pickPage(std::function<void(PDFInteger)> callback);
    void pickRectangle(std::function<void(PDFInteger, QRectF)> callback);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;

protected:
    void onActiveChanged(bool active) override;
    void onRectanglePicked(PDFInteger pageIndex, const QRectF& pageRectangle, const QRect& widgetRectangle) override;

private:
    void stepBack();

    Mode m_mode = Mode::Page;
    std::function<void(PDFInteger)> m_pageCallback;
    std::function<void(PDFInteger, QRectF)> m_rectangleCallback;
};

// Copies the table under a dragged rectangle as tab-separated text: rows from
// the words' vertical positions, columns from the gaps between them.
class VANTORWIDGETS_EXPORT PDFSelectTableTool : public PDFRectangleTool
{
    Q_OBJECT

public:
    PDFSelectTableTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent);

    // The cells of the words whose middle lies in the rectangle (the layout's
    // space, y up), rows top to bottom; every row has as many cells as there
    // are columns.
    static std::vector<QStringList> createTable(const PDFTextLayout& layout, const QRectF& rectangle);
    // Cells separated by tabs, rows by line breaks.
    static QString toTabSeparatedText(const std::vector<QStringList>& table);

    // Copies the table of the page's rectangle; false (and a message) when
    // there is no text there or the document forbids copying.
    bool copyTable(PDFInteger pageIndex, const QRectF& pageRectangle);

signals:
    void tableCopied(const QString& text);

protected:
    void onRectanglePicked(PDFInteger pageIndex, const QRectF& pageRectangle, const QRect& widgetRectangle) override;
};

// Copies the picture of a dragged part of the view to the clipboard, rendered
// at the view's resolution.
class VANTORWIDGETS_EXPORT PDFScreenshotTool : public PDFRectangleTool
{
    Q_OBJECT

public:
    PDFScreenshotTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent);

    // Starts the rendering of the widget rectangle of the page; the picture
    // goes to the clipboard when it is ready (imageCopied).
    bool takeScreenshot(PDFInteger pageIndex, const QRect& widgetRectangle);

signals:
    void imageCopied(const QImage& image);

protected:
    void onRectanglePicked(PDFInteger pageIndex, const QRectF& pageRectangle, const QRect& widgetRectangle) override;
    void onActiveChanged(bool active) override;

private:
    quint64 m_requestId = 0;
};

// A click on a picture of the page offers to copy it or save it as PNG, at
// the picture's own resolution.
class VANTORWIDGETS_EXPORT PDFExtractImageTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    PDFExtractImageTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent);

    // The topmost picture painted over the page point, decoded at its own
    // size; null when there is none.
    QImage getImageAt(PDFInteger pageIndex, const QPointF& pagePoint) const;
    void copyImage(const QImage& image);
    // False (and a message box) when the file cannot be written.
    bool saveImage(const QImage& image, const QString& fileName);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;

signals:
    void imageCopied(const QImage& image);
    void imageSaved(const QString& fileName);

private:
    void offerImage(const QImage& image);
};

class VANTORWIDGETS_EXPORT PDFToolManager : public QObject, public IDrawWidgetInputInterface, public IDocumentDrawInterface
{
    Q_OBJECT

public:
    // In this order; a missing action is null.
    struct Actions
    {
        QAction* findPrevAction = nullptr;
        QAction* findNextAction = nullptr;
        QAction* selectTextToolAction = nullptr;
        QAction* selectTableToolAction = nullptr;
        QAction* selectAllAction = nullptr;
        QAction* deselectAction = nullptr;
        QAction* copyTextAction = nullptr;
        QAction* magnifierAction = nullptr;
        QAction* screenshotToolAction = nullptr;
        QAction* extractImageAction = nullptr;
    };

    PDFToolManager(PDFDrawWidgetProxy* proxy, Actions actions, QObject* parent, QWidget* parentDialog);
    ~PDFToolManager() override;

    void setDocument(const PDFModifiedDocument& document);
    // The manager takes the tool (and makes itself its parent when it has none).
    void addTool(PDFWidgetTool* tool);
    const std::vector<PDFWidgetTool*>& getTools() const { return m_tools; }
    // Null switches every tool off.
    void setActiveTool(PDFWidgetTool* tool);
    PDFWidgetTool* getActiveTool() const;

    PDFFindTextTool* getFindTextTool() const { return m_findTextTool; }
    PDFSelectTextTool* getSelectTextTool() const { return m_selectTextTool; }
    PDFMagnifierTool* getMagnifierTool() const { return m_magnifierTool; }
    PDFSelectTableTool* getSelectTableTool() const { return m_selectTableTool; }
    PDFScreenshotTool* getScreenshotTool() const { return m_screenshotTool; }
    PDFExtractImageTool* getExtractImageTool() const { return m_extractImageTool; }

    void pickPage(std::function<void(PDFInteger)> callback);
    void pickRectangle(std::function<void(PDFInteger, QRectF)> callback);

    PDFDrawWidgetProxy* getProxy() const { return m_proxy; }
    QWidget* getParentDialog() const { return m_parentDialog; }

    // Input of the draw widget, passed to the active tool.
    void shortcutOverrideEvent(QWidget* widget, QKeyEvent* event) override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;
    void keyReleaseEvent(QWidget* widget, QKeyEvent* event) override;
    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseDoubleClickEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void wheelEvent(QWidget* widget, QWheelEvent* event) override;
    std::optional<QCursor> getCursor() const override;
    int getInputPriority() const override { return ToolPriority; }

    // Highlights of the tools (the find hits stay visible while another tool is active).
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;
    void drawPostRendering(QPainter* painter, QRect rect) const override;

signals:
    void documentModified(pdf::PDFModifiedDocument document);
    void messageDisplayRequest(const QString& text, int timeout);

private:
    void onToolActivityChanged(PDFWidgetTool* tool, bool active);

    PDFDrawWidgetProxy* m_proxy = nullptr;
    Actions m_actions;
    QWidget* m_parentDialog = nullptr;
    std::vector<PDFWidgetTool*> m_tools;
    PDFFindTextTool* m_findTextTool = nullptr;
    PDFSelectTextTool* m_selectTextTool = nullptr;
    PDFMagnifierTool* m_magnifierTool = nullptr;
    PDFPickTool* m_pickTool = nullptr;
    PDFSelectTableTool* m_selectTableTool = nullptr;
    PDFScreenshotTool* m_screenshotTool = nullptr;
    PDFExtractImageTool* m_extractImageTool = nullptr;
    PDFWidgetTool* m_previousTool = nullptr;
    PDFModifiedDocument m_document;
};

}   // namespace pdf
