// SPDX-License-Identifier: AGPL-3.0-or-later
// The form design tool: places form fields on the page, selects, moves, resizes, copies and deletes them.
#pragma once

#include "pdfwidgettool.h"

#include "pdfdocumentbuilder.h"
#include "pdftarnformfields.h"

#include <functional>
#include <optional>

namespace pdf
{

// While active, the fields of the shown pages are framed with their names. A
// click with a placed type makes a field of that type (a drag gives it its
// size); otherwise a click selects the field under the mouse, a drag moves it
// and the corner handles resize it. Delete removes, Ctrl+D duplicates, Ctrl+C
// and Ctrl+V copy and paste where the mouse is, Escape drops the selection.
// Every change is one document change through the tool manager.
class VANTORWIDGETS_EXPORT PDFTarnFormDesignTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    using Modification = std::function<void(PDFDocumentBuilder*)>;

    PDFTarnFormDesignTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QObject* parent);

    void setPlacedType(std::optional<PDFTarnFormFields::Type> type);
    std::optional<PDFTarnFormFields::Type> getPlacedType() const { return m_placedType; }

    // A field is selected and still exists on its page.
    bool isSelectionValid() const;
    // The selected widget (the field's own dictionary, or one widget of it).
    PDFObjectReference getSelectedField() const { return m_selectedWidget; }
    PDFInteger getSelectedPage() const { return m_selectedPage; }
    void setSelectedField(PDFInteger pageIndex, PDFObjectReference widget);
    void clearSelection();

    // Runs the change on a builder over the current document and makes the
    // result the current document as one change. False (and a message) when
    // the change fails or changes nothing; the document is then unchanged.
    bool modify(const Modification& modification);

    void duplicateSelected();
    void copySelectedToAllPages();
    void deleteSelected();
    void copySelected();
    // Pastes the copied field on the page under the widget point (its top left corner there).
    void pasteAt(QPoint position);

    void setDocument(const PDFModifiedDocument& document) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;
    void shortcutOverrideEvent(QWidget* widget, QKeyEvent* event) override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;
    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseDoubleClickEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;

    // The default size of a field placed by a click, as the page is shown.
    static QSizeF getDefaultSize(PDFTarnFormFields::Type type);
    // Where a click at the page point places a field: the default size as the
    // page is shown (its rotation applied), the point its top left corner there.
    static QRectF getDefaultRectangle(const PDFPage* page, const QPointF& point, PDFTarnFormFields::Type type);

signals:
    void selectionChanged();
    void propertiesRequested();
    void contextMenuRequested(QPoint globalPosition);

protected:
    void onActiveChanged(bool active) override;

private:
    enum Handle
    {
        NoHandle = -1,
        Move = 4
        // 0 ... 3: the corners, bottom left, bottom right, top right, top left (page space).
    };

    PDFObjectReference pageReference(PDFInteger pageIndex) const;
    // The topmost widget under the page point, invalid for none.
    PDFObjectReference widgetAt(PDFInteger pageIndex, const QPointF& point) const;
    int handleAt(QPoint position) const;
    QRectF draggedRectangle() const;
    // The copy of a field's settings with a new name (radio buttons stay in their group with a new value).
    PDFTarnFormFields::Settings copyOf(const PDFObjectStorage* storage, const PDFTarnFormFields::Settings& settings) const;
    // Places a new field and selects it.
    void createFields(const std::vector<std::pair<PDFInteger, QRectF>>& places, const PDFTarnFormFields::Settings& settings, bool keepName);

    std::optional<PDFTarnFormFields::Type> m_placedType;
    PDFObjectReference m_selectedWidget;
    PDFInteger m_selectedPage = -1;

    // Dragging (page space of m_dragPage).
    int m_dragHandle = NoHandle;
    PDFInteger m_dragPage = -1;
    QPointF m_dragStart;
    QPointF m_dragCurrent;
    QRectF m_dragStartRectangle;
    bool m_dragMoved = false;
    bool m_placing = false;
    QPoint m_lastMousePosition;

    std::optional<PDFTarnFormFields::Settings> m_clipboard;
    QSizeF m_clipboardSize;
};

}   // namespace pdf
