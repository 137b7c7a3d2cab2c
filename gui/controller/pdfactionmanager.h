// SPDX-License-Identifier: AGPL-3.0-or-later
// The numbered table of the application's commands, shared by the controller and the main windows.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QVariant>
#include <QtGui/QKeySequence>

#include <array>
#include <initializer_list>
#include <vector>

class QAction;
class QActionGroup;
class QToolButton;
class QWidget;

namespace pdfviewer
{

class PDFActionManager : public QObject
{
    Q_OBJECT

public:
    explicit PDFActionManager(QObject* parent);
    ~PDFActionManager() override;

    // The numbers are stored nowhere, but windows, settings and plug-ins agree on them; keep the order.
    enum Action
    {
        Open,
        Close,
        Quit,
        AutomaticDocumentRefresh,
        ZoomIn,
        ZoomOut,
        Find,
        FindPrevious,
        FindNext,
        SelectTextAll,
        DeselectText,
        CopyText,
        RotateRight,
        RotateLeft,
        Print,
        Undo,
        Redo,
        Save,
        SaveAs,
        Properties,
        Options,
        ResetToFactorySettings,
        ClearRecentFileHistory,
        CertificateManager,
        GetSource,
        BecomeASponsor,
        About,
        SendByEMail,
        RenderToImages,
        Optimize,
        OptimizeImages,
        Sanitize,
        RemoveExternalLinks,
        PageGeometry,
        CreateBitonalDocument,
        Encryption,
        FitPage,
        FitWidth,
        FitHeight,
        RenderingErrors,
        GoToDocumentStart,
        GoToDocumentEnd,
        GoToNextPage,
        GoToPreviousPage,
        GoToNextLine,
        GoToPreviousLine,
        StickyNoteComment,
        StickyNoteHelp,
        StickyNoteInsert,
        StickyNoteKey,
        StickyNoteNewParagraph,
        StickyNoteNote,
        StickyNoteParagraph,
        CreateTextHighlight,
        CreateTextUnderline,
        CreateTextStrikeout,
        CreateTextSquiggly,
        CreateHyperlink,
        CreateHyperlinkToThisPDFFit,
        CreateHyperlinkToThisPDFFitH,
        CreateHyperlinkToThisPDFFitV,
        CreateHyperlinkToThisPDFFitR,
        CreateHyperlinkToThisPDFFitB,
        CreateHyperlinkToThisPDFFitBH,
        CreateHyperlinkToThisPDFFitBV,
        CreateHyperlinkToThisPDFXYZ,
        CreateHyperlinkToThisPDFXYZInheritZoom,
        InsertPageNumbers,
        InlineText,
        CreateStraightLine,
        CreatePolyline,
        CreateRectangle,
        CreatePolygon,
        CreateEllipse,
        CreateFreehandCurve,
        DeleteAnnotation,
        CreateStamp0,
        CreateStamp1,
        CreateStamp2,
        CreateStamp3,
        CreateStamp4,
        CreateStamp5,
        CreateStamp6,
        CreateStamp7,
        CreateStamp8,
        CreateStamp9,
        CreateStamp10,
        CreateStamp11,
        CreateStamp12,
        CreateStamp13,
        RenderOptionAntialiasing,
        RenderOptionTextAntialiasing,
        RenderOptionSmoothPictures,
        RenderOptionIgnoreOptionalContentSettings,
        RenderOptionDisplayRenderTimes,
        RenderOptionDisplayAnnotations,
        ColorInvert,
        ColorGrayscale,
        ColorBitonal,
        ColorHighContrast,
        ColorCustom,
        ShowTextBlocks,
        ShowTextLines,
        PageLayoutSinglePage,
        PageLayoutContinuous,
        PageLayoutTwoPages,
        PageLayoutTwoColumns,
        FirstPageOnRightSide,
        FullscreenMode,
        SelectText,
        SelectTable,
        Magnifier,
        Screenshot,
        ExtractImage,
        BookmarkPage,
        GotoNextBookmark,
        GotoPreviousBookmark,
        BookmarkExport,
        BookmarkImport,
        BookmarkAutoGenerate,
        CreateArrow,
        AddText,
        UnlockPermissions
    };
    Q_ENUM(Action)

    // Exclusive groups of the annotation creation tools; a checked member may be unchecked again.
    enum ActionGroup
    {
        StickyNoteGroup,
        TextHighlightGroup,
        HyperlinkToThisPDFGroup,
        StampGroup
    };
    Q_ENUM(ActionGroup)

    static constexpr int ActionCount = UnlockPermissions + 1;
    static constexpr int ActionGroupCount = StampGroup + 1;
    static constexpr int StampCount = CreateStamp13 - CreateStamp0 + 1;

    // A number outside the table (a bad cast) is treated as an empty slot.
    void setAction(Action type, QAction* action) { if (isValid(type)) m_actions[type] = action; }
    QAction* getAction(Action type) const { return isValid(type) ? m_actions[type] : nullptr; }
    QActionGroup* getActionGroup(ActionGroup group) const { return (group >= 0 && group < ActionGroupCount) ? m_actionGroups[group] : nullptr; }

    // These do nothing on a slot the window left empty.
    void setShortcut(Action type, QKeySequence sequence);
    void setUserData(Action type, QVariant userData);
    void setEnabled(Action type, bool enabled);
    void setChecked(Action type, bool checked);

    // Filled slots in table order, then the additional actions in registration order.
    std::vector<QAction*> getActions() const;

    // Filled slots among the listed ones, in list order.
    std::vector<QAction*> getActionList(std::initializer_list<Action> types) const;

    // True when every listed slot is filled.
    bool hasActions(std::initializer_list<Action> types) const;

    std::vector<QAction*> getRenderingOptionActions() const;

    void addAdditionalAction(QAction* action);

    // Default shortcuts, tool groups, user data, sticky-note icons and, when asked, the stamp actions.
    // Call once, after the window filled the table.
    void initActions(QSize iconSize, bool initializeStampActions);

    // Adapts every icon to a dark theme; does nothing in a light one.
    void styleActions();

    // A drop-down button that repeats the member of the group used last; null without the group.
    QToolButton* createToolButtonForActionGroup(ActionGroup group, QWidget* parent) const;

    QSize getIconSize() const { return m_iconSize; }

private:
    static bool isValid(Action type) { return type >= 0 && type < ActionCount; }

    std::array<QAction*, ActionCount> m_actions{};
    std::array<QActionGroup*, ActionGroupCount> m_actionGroups{};
    std::vector<QAction*> m_additionalActions;
    QSize m_iconSize;
};

}   // namespace pdfviewer
