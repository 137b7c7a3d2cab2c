// SPDX-License-Identifier: AGPL-3.0-or-later
// Annotations and form fields in the view. The renderer paints both (their
// appearance streams); these managers add what the user can do with them:
// links are activated, form fields are made visible and reset by documents'
// actions. Creating annotations and filling in forms are not done here.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfaction.h"
#include "pdfdrawwidget.h"

#include "pdfrenderer.h"

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <map>
#include <vector>

namespace pdf
{

class PDFFormManager;

class VANTORWIDGETS_EXPORT PDFAnnotationManager : public QObject
{
    Q_OBJECT

public:
    explicit PDFAnnotationManager(QObject* parent = nullptr);
    ~PDFAnnotationManager() override;

    virtual void setDocument(const PDFModifiedDocument& document);
    const PDFDocument* getDocument() const { return m_document; }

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
    PDFDocumentPointer m_documentPointer;
    const PDFDocument* m_document = nullptr;
    PDFFormManager* m_formManager = nullptr;
    PDFRenderer::Features m_features = PDFRenderer::getDefaultFeatures();
    PDFMeshQualitySettings m_meshQualitySettings;
    mutable std::map<PDFInteger, std::vector<Link>> m_links;
};

class VANTORWIDGETS_EXPORT PDFWidgetAnnotationManager : public PDFAnnotationManager, public IDrawWidgetInputInterface
{
    Q_OBJECT

public:
    PDFWidgetAnnotationManager(PDFDrawWidgetProxy* proxy, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    std::optional<QCursor> getCursor() const override;
    QString getTooltip() const override { return m_tooltip; }
    int getInputPriority() const override { return AnnotationPriority; }

    PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

private:
    const Link* linkUnder(QPoint position) const;

    PDFDrawWidgetProxy* m_proxy = nullptr;
    const PDFAction* m_pressedAction = nullptr;
    bool m_overLink = false;
    QString m_tooltip;
};

class VANTORWIDGETS_EXPORT PDFFormManager : public QObject
{
    Q_OBJECT

public:
    enum FormAppearanceFlag
    {
        None = 0x0000,
        HighlightFields = 0x0001,
        HighlightRequiredFields = 0x0002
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
    // Scripts are never run, so calculated fields are never unlocked.
    bool hasUnlockedCalculatedFields() const { return false; }
    // Gives the fields the action names their default values. The changed
    // document arrives through documentModified from the event loop, because
    // installing it replaces the links that hold the running action.
    void performResetAction(const PDFActionResetForm* action);

    struct FieldWidget
    {
        QRectF rectangle;   // page space
        bool required = false;
        bool readOnly = false;
    };
    // Widget annotations of the page's form fields.
    const std::vector<FieldWidget>& getFieldWidgets(PDFInteger pageIndex) const;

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
};

// Shows the fields of the form: with the appearance flags on they get a light
// highlight (required ones a red frame) over what the renderer drew.
class VANTORWIDGETS_EXPORT PDFWidgetFormManager : public PDFFormManager, public IDrawWidgetInputInterface, public IDocumentDrawInterface
{
    Q_OBJECT

public:
    PDFWidgetFormManager(PDFDrawWidgetProxy* proxy, QObject* parent);
    ~PDFWidgetFormManager() override;

    int getInputPriority() const override { return FormPriority; }
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

    PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

private:
    PDFDrawWidgetProxy* m_proxy = nullptr;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFFormManager::FormAppearanceFlags)
