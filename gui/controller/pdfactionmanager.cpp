// SPDX-License-Identifier: AGPL-3.0-or-later
// The numbered table of the application's commands, shared by the controller and the main windows.
#include "pdfactionmanager.h"

#include "pdfannotationicons.h"
#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <utility>

namespace pdfviewer
{

namespace
{

// The optional form of exclusivity lets the user uncheck the active member, so a group may have no
// tool chosen at all; the plain exclusive form would keep one member checked from the first choice
// on. The parent owns the group.
QActionGroup* createExclusiveGroup(QObject* parent)
{
    QActionGroup* group = new QActionGroup(parent);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    return group;
}

}   // namespace

PDFActionManager::PDFActionManager(QObject* parent)
    : QObject(parent)
{
}

PDFActionManager::~PDFActionManager() = default;

void PDFActionManager::setShortcut(Action type, QKeySequence sequence)
{
    if (QAction* action = getAction(type))
    {
        action->setShortcut(sequence);
    }
}

// The data is how a single handler or tool serves many actions: it reads back from the action
// which icon, annotation type, destination kind or feature bit was meant.
void PDFActionManager::setUserData(Action type, QVariant userData)
{
    if (QAction* action = getAction(type))
    {
        action->setData(userData);
    }
}

void PDFActionManager::setEnabled(Action type, bool enabled)
{
    if (QAction* action = getAction(type))
    {
        action->setEnabled(enabled);
    }
}

void PDFActionManager::setChecked(Action type, bool checked)
{
    if (QAction* action = getAction(type))
    {
        action->setChecked(checked);
    }
}

// Empty slots are dropped only from the table part. The additional actions are copied as
// registered, and callers such as the controller's settings code use each result without a check,
// so a null must not be registered.
std::vector<QAction*> PDFActionManager::getActions() const
{
    std::vector<QAction*> result;
    // An upper bound, since empty slots are skipped below; it spares the vector from growing while
    // it is filled.
    result.reserve(m_actions.size() + m_additionalActions.size());

    for (QAction* action : m_actions)
    {
        if (action)
        {
            result.push_back(action);
        }
    }

    result.insert(result.end(), m_additionalActions.cbegin(), m_additionalActions.cend());
    return result;
}

std::vector<QAction*> PDFActionManager::getActionList(std::initializer_list<Action> types) const
{
    std::vector<QAction*> result;
    result.reserve(types.size());

    for (const Action type : types)
    {
        if (QAction* action = getAction(type))
        {
            result.push_back(action);
        }
    }

    return result;
}

// An empty list gives true. initActions relies on this test as a gate: once it has passed, the
// listed actions are used there without another null check.
bool PDFActionManager::hasActions(std::initializer_list<Action> types) const
{
    for (const Action type : types)
    {
        if (!getAction(type))
        {
            return false;
        }
    }

    return true;
}

// The controller connects these actions to one shared slot and sets their check marks from the
// renderer features. An option left out here would neither react nor show its state, and one added
// here also needs its feature bit in initActions.
std::vector<QAction*> PDFActionManager::getRenderingOptionActions() const
{
    return getActionList({ RenderOptionAntialiasing,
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
                           ShowTextLines });
}

// Ownership stays with the caller, and nothing filters duplicates: an action registered twice is
// returned twice by getActions.
void PDFActionManager::addAdditionalAction(QAction* action)
{
    m_additionalActions.push_back(action);
}

// The table must be filled first, because shortcuts and user data for an empty slot are dropped
// without notice and a tool group is made only when all its members exist. It must also run before
// the controller creates its tools, which look up these groups, and before the stored shortcuts
// are read, which would otherwise be overwritten by the defaults.
void PDFActionManager::initActions(QSize iconSize, bool initializeStampActions)
{
    // 1. Default shortcuts; stored user shortcuts replace them later.
    const std::pair<Action, QKeySequence::StandardKey> standardShortcuts[] = {
        { Open, QKeySequence::Open },
        { Close, QKeySequence::Close },
        { Quit, QKeySequence::Quit },
        { ZoomIn, QKeySequence::ZoomIn },
        { ZoomOut, QKeySequence::ZoomOut },
        { Find, QKeySequence::Find },
        { FindPrevious, QKeySequence::FindPrevious },
        { FindNext, QKeySequence::FindNext },
        { SelectTextAll, QKeySequence::SelectAll },
        { DeselectText, QKeySequence::Deselect },
        { CopyText, QKeySequence::Copy },
        { Print, QKeySequence::Print },
        { Undo, QKeySequence::Undo },
        { Redo, QKeySequence::Redo },
        { Save, QKeySequence::Save },
        { SaveAs, QKeySequence::SaveAs },
        { GoToDocumentStart, QKeySequence::MoveToStartOfDocument },
        { GoToDocumentEnd, QKeySequence::MoveToEndOfDocument },
        { GoToNextPage, QKeySequence::MoveToNextPage },
        { GoToPreviousPage, QKeySequence::MoveToPreviousPage },
        { GoToNextLine, QKeySequence::MoveToNextLine },
        { GoToPreviousLine, QKeySequence::MoveToPreviousLine },
    };
    // A standard key stands for the first binding of the running platform, so these shortcuts
    // differ between desktops, and a platform without a binding gives an empty sequence.
    for (const auto& [type, key] : standardShortcuts)
    {
        setShortcut(type, QKeySequence(key));
    }

    // In a text such as "Ctrl+Shift++" the last plus is the key itself and the ones before it are
    // separators.
    const std::pair<Action, const char*> textShortcuts[] = {
        { RotateRight, "Ctrl+Shift++" },
        { RotateLeft, "Ctrl+Shift+-" },
        { BookmarkPage, "Ctrl+M" },
        { GotoNextBookmark, "Ctrl+." },
        { GotoPreviousBookmark, "Ctrl+," },
        { FullscreenMode, "Ctrl+L" },
        { PageGeometry, "Ctrl+Shift+R" },
    };
    for (const auto& [type, text] : textShortcuts)
    {
        setShortcut(type, QKeySequence(QString::fromLatin1(text), QKeySequence::NativeText));
    }

    // 2. Sticky notes: the user data is the icon index the tool reads.
    if (hasActions({ StickyNoteComment, StickyNoteHelp, StickyNoteInsert, StickyNoteKey, StickyNoteNewParagraph, StickyNoteNote, StickyNoteParagraph }))
    {
        // The names stand in the order of the enum values, because the loop pairs them by offset:
        // i = 3 takes StickyNoteKey, the icon "Key" and the user data 3. Reordering one side alone
        // would mix up the icons.
        static const char* const iconNames[] = { "Comment", "Help", "Insert", "Key", "NewParagraph", "Note", "Paragraph" };

        QActionGroup* group = createExclusiveGroup(this);
        m_actionGroups[StickyNoteGroup] = group;
        for (int i = 0; i < 7; ++i)
        {
            QAction* action = getAction(Action(StickyNoteComment + i));
            group->addAction(action);
            action->setData(i);
            action->setIcon(pdf::PDFTextAnnotation::createIcon(QString::fromLatin1(iconNames[i]), iconSize));
        }
    }

    // 3. Text markup: the user data is the annotation type the tool creates.
    if (hasActions({ CreateTextHighlight, CreateTextUnderline, CreateTextStrikeout, CreateTextSquiggly }))
    {
        QActionGroup* group = createExclusiveGroup(this);
        m_actionGroups[TextHighlightGroup] = group;
        // Pairs instead of an offset, because the numbers do not follow the enum: strikeout comes
        // third in the table but has 12, squiggly comes fourth and has 11.
        const std::pair<Action, int> markups[] = { { CreateTextHighlight, 9 }, { CreateTextUnderline, 10 }, { CreateTextStrikeout, 12 }, { CreateTextSquiggly, 11 } };
        for (const auto& [type, annotationType] : markups)
        {
            QAction* action = getAction(type);
            group->addAction(action);
            action->setData(annotationType);
        }
    }

    // 4. Links into this document: the user data is the destination kind.
    if (hasActions({ CreateHyperlinkToThisPDFFit, CreateHyperlinkToThisPDFFitH, CreateHyperlinkToThisPDFFitV,
                     CreateHyperlinkToThisPDFFitR, CreateHyperlinkToThisPDFFitB, CreateHyperlinkToThisPDFFitBH,
                     CreateHyperlinkToThisPDFFitBV, CreateHyperlinkToThisPDFXYZ, CreateHyperlinkToThisPDFXYZInheritZoom }))
    {
        QActionGroup* group = createExclusiveGroup(this);
        m_actionGroups[HyperlinkToThisPDFGroup] = group;
        // One entry for each action, counted from CreateHyperlinkToThisPDFFit: i = 0 gives 3, i =
        // 6 gives 9, and both i = 7 and i = 8 give 2.
        const int destinationKinds[] = { 3, 4, 5, 6, 7, 8, 9, 2, 2 };
        for (int i = 0; i < 9; ++i)
        {
            QAction* action = getAction(Action(CreateHyperlinkToThisPDFFit + i));
            group->addAction(action);
            action->setData(destinationKinds[i]);
        }
        // The last two actions carry the same destination kind, so this property is the only thing
        // set here that tells them apart.
        getAction(CreateHyperlinkToThisPDFXYZInheritZoom)->setProperty("inheritZoom", true);
    }

    // 5. Rendering options: the user data is the renderer feature bit.
    const std::pair<Action, int> renderingOptions[] = {
        { RenderOptionAntialiasing, 1 },
        { RenderOptionTextAntialiasing, 2 },
        { RenderOptionSmoothPictures, 4 },
        { RenderOptionIgnoreOptionalContentSettings, 8 },
        { RenderOptionDisplayRenderTimes, 32 },
        { RenderOptionDisplayAnnotations, 512 },
        { ColorInvert, 0x0800 },
        { ColorGrayscale, 0x1000 },
        { ColorBitonal, 0x4000 },
        { ColorHighContrast, 0x2000 },
        { ColorCustom, 0x8000 },
        { ShowTextBlocks, 64 },
        { ShowTextLines, 128 },
    };
    // Each bit is distinct, so the controller can switch options one by one in a single mask. The
    // five colour entries together make up 0xF800, the mask by which the controller keeps the
    // colour modes exclusive; a new colour mode has to be added there too.
    for (const auto& [type, feature] : renderingOptions)
    {
        setUserData(type, feature);
    }

    // 6. The stamp actions belong to the manager: no window form has them.
    if (initializeStampActions)
    {
        QActionGroup* group = createExclusiveGroup(this);
        m_actionGroups[StampGroup] = group;
        for (int i = 0; i < StampCount; ++i)
        {
            QAction* action = new QAction(pdf::PDFStampAnnotation::getText(i, true), this);
            // The object name is the key under which the controller stores the shortcut, for
            // example actionCreateStamp_2 for i = 2. An action without a name is left out of the
            // stored shortcuts, and a changed name loses the user's choice.
            action->setObjectName(QString("actionCreateStamp_%1").arg(i));
            action->setData(i);
            action->setCheckable(true);
            // Relies on the stamp values being contiguous: StampCount is 14, so the last pass, i =
            // 13, fills CreateStamp13.
            m_actions[CreateStamp0 + i] = action;
            group->addAction(action);
        }
    }

    // 7.
    m_iconSize = iconSize;
}

// Needs the icon size that initActions stores, and reaches only actions registered so far, so it
// belongs after the plug-ins have added theirs.
void PDFActionManager::styleActions()
{
    if (!pdf::PDFWidgetUtils::isDarkTheme())
    {
        return;
    }

    const qreal devicePixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (QAction* action : m_actions)
    {
        pdf::PDFWidgetUtils::convertActionForDarkTheme(action, m_iconSize, devicePixelRatio);
    }
    for (QAction* action : m_additionalActions)
    {
        pdf::PDFWidgetUtils::convertActionForDarkTheme(action, m_iconSize, devicePixelRatio);
    }
}

// The parent owns the button and the button owns its menu. The button is also the context of the
// connection below, so the connection ends with the button even if the group lives on.
QToolButton* PDFActionManager::createToolButtonForActionGroup(ActionGroup group, QWidget* parent) const
{
    QActionGroup* actionGroup = getActionGroup(group);
    if (!actionGroup)
    {
        return nullptr;
    }

    QToolButton* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::MenuButtonPopup);

    QMenu* menu = new QMenu(button);
    button->setMenu(menu);

    // The button repeats the member used last, wherever it was triggered from.
    connect(actionGroup, &QActionGroup::triggered, button, [button](QAction* action) {
        if (action)
        {
            button->setDefaultAction(action);
        }
    });

    const QList<QAction*> members = actionGroup->actions();
    for (QAction* action : members)
    {
        menu->addAction(action);
    }
    // Before the first use there is no last member, so the first one added to the group is
    // offered; without a default action the main part of the button would have nothing to trigger.
    if (!members.isEmpty())
    {
        button->setDefaultAction(members.front());
    }

    return button;
}

}   // namespace pdfviewer
