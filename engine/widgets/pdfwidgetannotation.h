// SPDX-License-Identifier: AGPL-3.0-or-later
// Annotations and form fields in the view. The renderer paints both (their
// appearance streams); these managers add what the user can do with them:
// links are activated, comments are selected and edited, form fields are
// highlighted, filled in and reset by documents' actions.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfaction.h"
#include "pdfdrawwidget.h"

#include "pdfannotation.h"
#include "pdfrenderer.h"

#include <QtCore/QFlags>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <map>
#include <vector>

namespace pdf
{

class PDFForm;
class PDFFormField;
class PDFFormManager;

class VANTORWIDGETS_EXPORT PDFAnnotationManager : public QObject, public IDocumentDrawInterface
{
    Q_OBJECT

public:
    // What the annotations are shown for: /F decides which are visible (NoView) or printed (Print).
    enum class Target
    {
        View = 0,
        Print = 1
    };

    explicit PDFAnnotationManager(QObject* parent = nullptr);
    PDFAnnotationManager(const PDFFontCache* fontCache, const PDFCMSManager* cmsManager, PDFOptionalContentActivity* optionalContentActivity,
                         const PDFMeshQualitySettings& meshQualitySettings, PDFRenderer::Features features, Target target, QObject* parent);
    ~PDFAnnotationManager() override;

    virtual void setDocument(const PDFModifiedDocument& document);
    const PDFDocument* getDocument() const { return m_document; }
    Target getTarget() const { return m_target; }
    const PDFCMSManager* getCMSManager() const { return m_cmsManager; }
    PDFOptionalContentActivity* getOptionalContentActivity() const { return m_optionalContentActivity; }

    // Whether any page lists an annotation.
    bool hasAnyPageAnnotation() const;
    // The annotations of the page that are shown for the target (not hidden,
    // not NoView on screen, Print set on paper), in drawing order.
    std::vector<PDFAnnotationPtr> getPageAnnotations(PDFInteger pageIndex) const;

    // The renderer draws the appearance streams itself whenever its features
    // include DisplayAnnotations (the pages of a print job and of the view);
    // what is drawn here comes on top: nothing for printing, the selection in the view.
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

    // Edits. Each one checks the document's permissions (and for an existing
    // annotation its lock), makes one new document and hands it on through
    // documentModified (flags Annotation); a refusal says why and changes nothing.
    bool isModificationAllowed() const;
    // The document allows changes and the annotation exists and is not locked.
    bool canModifyComment(PDFObjectReference annotation) const;
    PDFOperationResult addAnnotationReply(PDFObjectReference annotation, const QString& text);
    PDFOperationResult setAnnotationContents(PDFObjectReference annotation, const QString& text);
    // "None", "Accepted", "Rejected", "Cancelled" or "Completed".
    PDFOperationResult setAnnotationReviewState(PDFObjectReference annotation, const QString& state);
    PDFOperationResult deleteAnnotation(PDFObjectReference annotation);
    PDFOperationResult deleteAnnotations(const std::vector<PDFObjectReference>& annotations);
    PDFOperationResult setAnnotationRectangle(PDFObjectReference annotation, const QRectF& rectangle);
    // Adds a new annotation (see PDFAnnotationManipulator::addAnnotation); its reference, invalid on failure.
    PDFObjectReference addAnnotation(PDFInteger pageIndex, PDFDictionary dictionary, PDFOperationResult* result = nullptr);

    // Written as /T into new annotations and replies; by default the login name.
    // Empty: new annotations carry no author.
    const QString& getAuthor() const { return m_author; }
    void setAuthor(const QString& author) { m_author = author; }
    static QString getSystemUserName();

    void setFormManager(PDFFormManager* formManager) { m_formManager = formManager; }
    PDFFormManager* getFormManager() const { return m_formManager; }
    void setFeatures(PDFRenderer::Features features) { m_features = features; }
    PDFRenderer::Features getFeatures() const { return m_features; }
    void setMeshQualitySettings(const PDFMeshQualitySettings& settings) { m_meshQualitySettings = settings; }
    const PDFMeshQualitySettings& getMeshQualitySettings() const { return m_meshQualitySettings; }

    struct Link
    {
        QRectF rectangle;   // page space
        PDFActionPtr action;
    };

    // Link annotations of the page that carry an action or a destination.
    const std::vector<Link>& getLinks(PDFInteger pageIndex) const;
    // The link under the point (page space), null for none.
    const Link* getLinkAt(PDFInteger pageIndex, const QPointF& point) const;

signals:
    void actionTriggered(const pdf::PDFAction* action);
    void documentModified(pdf::PDFModifiedDocument document);

protected:
    // Runs an edit on a manipulator of the current document and hands the
    // result on; the edit's own refusal comes back unchanged.
    template <typename Edit>
    PDFOperationResult modify(Edit edit);
    virtual void onDocumentChanged() { }

    PDFDocumentPointer m_documentPointer;
    const PDFDocument* m_document = nullptr;
    PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    const PDFCMSManager* m_cmsManager = nullptr;
    Target m_target = Target::View;
    QString m_author;
    PDFFormManager* m_formManager = nullptr;
    PDFRenderer::Features m_features = PDFRenderer::getDefaultFeatures();
    PDFMeshQualitySettings m_meshQualitySettings;
    mutable std::map<PDFInteger, std::vector<Link>> m_links;
};

// The view's annotations: a click selects one (Shift or Ctrl adds), a drag
// moves it, the handles of a single selection resize it, Delete removes the
// selection, a double click edits the text. Links stay links.
class VANTORWIDGETS_EXPORT PDFWidgetAnnotationManager : public PDFAnnotationManager, public IDrawWidgetInputInterface
{
    Q_OBJECT

public:
    PDFWidgetAnnotationManager(PDFDrawWidgetProxy* proxy, QObject* parent);

    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;
    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseDoubleClickEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    std::optional<QCursor> getCursor() const override;
    QString getTooltip() const override { return m_tooltip; }
    int getInputPriority() const override { return AnnotationPriority; }

    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

    PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

    const std::vector<PDFObjectReference>& getSelectedAnnotations() const { return m_selection; }
    // Selects exactly these (references not on any page are left out).
    void setSelectedAnnotations(const std::vector<PDFObjectReference>& annotations);
    // The topmost selectable annotation under the point (page space) of the page, invalid for none.
    PDFObjectReference getAnnotationAt(PDFInteger pageIndex, const QPointF& point) const;

signals:
    void selectionChanged();
    void messageDisplayRequest(const QString& text, int timeout);

protected:
    void onDocumentChanged() override;

private:
    enum Handle
    {
        NoHandle = -1,
        Move = 8
        // 0 ... 7: the corners and edge middles, clockwise from the top left.
    };

    const Link* linkUnder(QPoint position) const;
    // The single selected annotation's rectangle on its page, false when not one.
    bool selectedRectangle(PDFInteger* pageIndex, QRectF* rectangle) const;
    int handleAt(QPoint position) const;
    QRectF draggedRectangle(QPoint position) const;
    void reportFailure(const PDFOperationResult& result);
    void editContents(PDFObjectReference annotation);

    PDFDrawWidgetProxy* m_proxy = nullptr;
    const PDFAction* m_pressedAction = nullptr;
    bool m_overLink = false;
    QString m_tooltip;
    std::vector<PDFObjectReference> m_selection;

    // Dragging: what is held, where it started and where it is now (widget space).
    int m_dragHandle = NoHandle;
    PDFInteger m_dragPage = -1;
    QRectF m_dragStartRectangle;
    QPoint m_dragStart;
    QPoint m_dragCurrent;
    bool m_dragMoved = false;
    int m_hoverHandle = NoHandle;
};

class VANTORWIDGETS_EXPORT PDFFormManager : public QObject
{
    Q_OBJECT

public:
    enum FormAppearanceFlag
    {
        None = 0x0000,
        HighlightFields = 0x0001,
        HighlightRequiredFields = 0x0002,
        AllowEditingReadOnlyFields = 0x0004
    };
    Q_DECLARE_FLAGS(FormAppearanceFlags, FormAppearanceFlag)

    explicit PDFFormManager(QObject* parent = nullptr);
    ~PDFFormManager() override;

    virtual void setDocument(const PDFModifiedDocument& document);
    const PDFDocument* getDocument() const { return m_document; }

    FormAppearanceFlags getAppearanceFlags() const { return m_appearanceFlags; }
    void setAppearanceFlags(FormAppearanceFlags flags);
    void setAnnotationManager(PDFAnnotationManager* manager) { m_annotationManager = manager; }
    PDFAnnotationManager* getAnnotationManager() const { return m_annotationManager; }

    bool hasAcroForm() const;
    // Dynamic (XFA) forms are not laid out, so there is nothing to page.
    void performPaging() { }
    // Scripts are never run: read-only fields whose values a script
    // calculates are unlocked so that they can be filled in by hand, except
    // in signed documents.
    bool hasUnlockedCalculatedFields() const;
    // Gives the fields the action names their default values. The changed
    // document arrives through documentModified from the event loop, because
    // installing it replaces the links that hold the running action.
    void performResetAction(const PDFActionResetForm* action);

    struct FieldWidget
    {
        QRectF rectangle;   // page space
        PDFObjectReference annotation;
        PDFObjectReference field;   // the terminal field, invalid for a widget outside the form
        bool required = false;
        bool readOnly = false;
        bool hidden = false;
    };
    // Widget annotations of the page's form fields, in /Annots order.
    const std::vector<FieldWidget>& getFieldWidgets(PDFInteger pageIndex) const;

    // Filling in. The document must allow filling in forms (its other
    // permissions do not matter) and the field must be editable; each change
    // is one new document handed on through documentModified (flags
    // FormField and Annotation). False when refused or when nothing changed.
    bool canFillForms() const;
    // Not read-only, or read-only but unlocked (calculated, or the flag
    // AllowEditingReadOnlyFields); push buttons and signatures are never filled here.
    bool isFieldEditable(PDFObjectReference field) const;
    // Text field or combo box (the export value of a chosen item, or the typed text).
    bool setFieldText(PDFObjectReference field, const QString& text);
    // List box: the export values of the chosen items.
    bool setFieldChoices(PDFObjectReference field, const QStringList& values);
    // Check box or radio button: the state (empty or "Off" for none).
    bool setFieldButtonState(PDFObjectReference field, const QByteArray& state);

    // The parsed form of the current document (kept until the next one).
    const PDFForm* getForm() const;
    const PDFFormField* getField(PDFObjectReference field) const;

signals:
    void actionTriggered(const pdf::PDFAction* action);
    void documentModified(pdf::PDFModifiedDocument document);
    void appearanceFlagsChanged();

protected:
    PDFDocumentPointer m_documentPointer;
    const PDFDocument* m_document = nullptr;
    PDFAnnotationManager* m_annotationManager = nullptr;
    FormAppearanceFlags m_appearanceFlags = FormAppearanceFlags(HighlightFields | HighlightRequiredFields);
    mutable std::map<PDFInteger, std::vector<FieldWidget>> m_fieldWidgets;
    mutable std::shared_ptr<PDFForm> m_form;
    mutable std::map<PDFObjectReference, const PDFFormField*> m_fieldsByReference;

private:
    template <typename Edit>
    bool fill(PDFObjectReference field, Edit edit);
    bool isCalculatedFieldUnlocked(const PDFFormField* field) const;
};

// Fills in the form in the view. With the appearance flags on the fields get
// a light highlight (required ones a red frame) over what the renderer drew.
// A click on a field gives it the keyboard: text fields, combo boxes and list
// boxes get an editor over the widget, which commits its value on Enter, Tab
// or when it loses the focus, and restores it on Escape; check boxes and radio
// buttons change at once (Space too). Tab and Shift+Tab go through the fields
// in each page's tab order (/Tabs: rows, columns, or the order of /Annots),
// from page to page.
class VANTORWIDGETS_EXPORT PDFWidgetFormManager : public PDFFormManager, public IDrawWidgetInputInterface, public IDocumentDrawInterface
{
    Q_OBJECT

public:
    PDFWidgetFormManager(PDFDrawWidgetProxy* proxy, QObject* parent);
    ~PDFWidgetFormManager() override;

    void setDocument(const PDFModifiedDocument& document) override;

    int getInputPriority() const override { return FormPriority; }
    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    std::optional<QCursor> getCursor() const override;
    QString getTooltip() const override { return m_tooltip; }

    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

    PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

    // Gives the widget the keyboard (an editor for text and choice fields);
    // false when it cannot be filled in.
    bool focusWidget(PDFInteger pageIndex, PDFObjectReference annotation);
    // The next (or previous) fillable widget after the focused one, across pages.
    bool focusNextWidget(bool forward);
    // Commits what the editor holds (before saving, for instance).
    void commitPendingEdit();
    // Leaves the focused field; the editor's value is committed or dropped.
    void clearFocus(bool commit);

    PDFObjectReference getFocusedWidget() const { return m_focus.annotation; }
    // The editor over the focused widget, null for none (buttons have a
    // transparent one that only takes the keys).
    QWidget* getEditor() const { return m_editor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Focus
    {
        PDFInteger pageIndex = -1;
        PDFObjectReference annotation;
        PDFObjectReference field;
    };

    const FieldWidget* widgetAt(QPoint position, PDFInteger* pageIndex) const;
    const FieldWidget* findWidget(PDFInteger pageIndex, PDFObjectReference annotation) const;
    bool isFillable(const FieldWidget& widget) const;
    // The widgets of the page in the order Tab goes through them.
    std::vector<const FieldWidget*> getTabOrder(PDFInteger pageIndex) const;
    void createEditor();
    void placeEditor();
    bool commitEditor();
    void toggleButton();
    void deleteEditor();
    // The list of the combo box editor is open.
    bool isPopupShown() const;

    PDFDrawWidgetProxy* m_proxy = nullptr;
    Focus m_focus;
    QPointer<QWidget> m_editor;
    // What the editor started with, so that an unchanged value commits nothing.
    QString m_originalText;
    QStringList m_originalChoices;
    bool m_isCommitting = false;
    bool m_overField = false;
    QString m_tooltip;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFFormManager::FormAppearanceFlags)
