// SPDX-License-Identifier: AGPL-3.0-or-later
// The numbered command table: slots, default shortcuts, tool groups, stamp actions and icon styling.
#include "controller/pdfactionmanager.h"

#include "pdfannotationicons.h"
#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtTest/QtTest>

#include <memory>

using pdfviewer::PDFActionManager;

namespace
{

// One expected row of the command table. FakeForm builds its actions from the name, objectName and
// checkable columns, and actionTable then checks the manager against the whole row, so a wrong
// entry here can show up both as bad input and as a failed comparison.
struct ActionRow
{
    // The enum number, which must equal the row's position in ACTION_ROWS because FakeForm looks
    // rows up by index.
    int value;
    const char* name;
    // The form sets this name on its own actions. The stamp rows are skipped by the form, so there
    // it is the name the manager has to give.
    const char* objectName;
    QKeySequence::StandardKey standardKey;   // UnknownKey: none, or the text below
    const char* shortcutText;
    // Read as PDFActionManager::ActionGroup: 0 for sticky notes, 1 for text markup, 2 for links
    // into this document, 3 for stamps.
    int group;                               // -1: in no group
    // The integer expected in QAction::data(). Zero is a real value, used by StickyNoteComment and
    // CreateStamp0, which is why "none" has to be negative.
    int userData;                            // -1: none
    bool checkable;                          // as the window form (or the manager, for stamps) makes it
};

// Rows must stay in number order with no gaps, since ACTION_ROWS[value] is taken to be the row for
// that value. User data does not follow the row order everywhere: strikeout (55) carries 12 while
// squiggly (56) carries 11, and rows 65 and 66 share the value 2 and differ by the inheritZoom
// property that actionTable checks.
const ActionRow ACTION_ROWS[] = {
    { 0, "Open", "actionOpen", QKeySequence::Open, nullptr, -1, -1, false },
    { 1, "Close", "actionClose", QKeySequence::Close, nullptr, -1, -1, false },
    { 2, "Quit", "actionQuit", QKeySequence::Quit, nullptr, -1, -1, false },
    { 3, "AutomaticDocumentRefresh", "actionAutomaticDocumentRefresh", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 4, "ZoomIn", "actionZoom_In", QKeySequence::ZoomIn, nullptr, -1, -1, false },
    { 5, "ZoomOut", "actionZoom_Out", QKeySequence::ZoomOut, nullptr, -1, -1, false },
    { 6, "Find", "actionFind", QKeySequence::Find, nullptr, -1, -1, false },
    { 7, "FindPrevious", "actionFindPrevious", QKeySequence::FindPrevious, nullptr, -1, -1, false },
    { 8, "FindNext", "actionFindNext", QKeySequence::FindNext, nullptr, -1, -1, false },
    { 9, "SelectTextAll", "actionSelectTextAll", QKeySequence::SelectAll, nullptr, -1, -1, false },
    { 10, "DeselectText", "actionDeselectText", QKeySequence::Deselect, nullptr, -1, -1, false },
    { 11, "CopyText", "actionCopyText", QKeySequence::Copy, nullptr, -1, -1, false },
    { 12, "RotateRight", "actionRotateRight", QKeySequence::UnknownKey, "Ctrl+Shift++", -1, -1, false },
    { 13, "RotateLeft", "actionRotateLeft", QKeySequence::UnknownKey, "Ctrl+Shift+-", -1, -1, false },
    { 14, "Print", "actionPrint", QKeySequence::Print, nullptr, -1, -1, false },
    { 15, "Undo", "actionUndo", QKeySequence::Undo, nullptr, -1, -1, false },
    { 16, "Redo", "actionRedo", QKeySequence::Redo, nullptr, -1, -1, false },
    { 17, "Save", "actionSave", QKeySequence::Save, nullptr, -1, -1, false },
    { 18, "SaveAs", "actionSave_As", QKeySequence::SaveAs, nullptr, -1, -1, false },
    { 19, "Properties", "actionProperties", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 20, "Options", "actionOptions", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 21, "ResetToFactorySettings", "actionResetToFactorySettings", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 22, "ClearRecentFileHistory", "actionClearRecentFileHistory", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 23, "CertificateManager", "actionCertificateManager", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 24, "GetSource", "actionGetSource", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 25, "BecomeASponsor", "actionBecomeASponsor", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 26, "About", "actionAbout", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 27, "SendByEMail", "actionSend_by_E_Mail", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 28, "RenderToImages", "actionRender_to_Images", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 29, "Optimize", "actionOptimize", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 30, "OptimizeImages", "actionOptimizeImages", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 31, "Sanitize", "actionSanitize", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 32, "RemoveExternalLinks", "actionRemoveExternalLinks", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 33, "PageGeometry", "actionPageGeometry", QKeySequence::UnknownKey, "Ctrl+Shift+R", -1, -1, false },
    { 34, "CreateBitonalDocument", "actionCreateBitonalDocument", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 35, "Encryption", "actionEncryption", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 36, "FitPage", "actionFitPage", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 37, "FitWidth", "actionFitWidth", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 38, "FitHeight", "actionFitHeight", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 39, "RenderingErrors", "actionRendering_Errors", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 40, "GoToDocumentStart", "actionGoToDocumentStart", QKeySequence::MoveToStartOfDocument, nullptr, -1, -1, false },
    { 41, "GoToDocumentEnd", "actionGoToDocumentEnd", QKeySequence::MoveToEndOfDocument, nullptr, -1, -1, false },
    { 42, "GoToNextPage", "actionGoToNextPage", QKeySequence::MoveToNextPage, nullptr, -1, -1, false },
    { 43, "GoToPreviousPage", "actionGoToPreviousPage", QKeySequence::MoveToPreviousPage, nullptr, -1, -1, false },
    { 44, "GoToNextLine", "actionGoToNextLine", QKeySequence::MoveToNextLine, nullptr, -1, -1, false },
    { 45, "GoToPreviousLine", "actionGoToPreviousLine", QKeySequence::MoveToPreviousLine, nullptr, -1, -1, false },
    { 46, "StickyNoteComment", "actionStickyNoteComment", QKeySequence::UnknownKey, nullptr, 0, 0, true },
    { 47, "StickyNoteHelp", "actionStickyNoteHelp", QKeySequence::UnknownKey, nullptr, 0, 1, true },
    { 48, "StickyNoteInsert", "actionStickyNoteInsert", QKeySequence::UnknownKey, nullptr, 0, 2, true },
    { 49, "StickyNoteKey", "actionStickyNoteKey", QKeySequence::UnknownKey, nullptr, 0, 3, true },
    { 50, "StickyNoteNewParagraph", "actionStickyNoteNewParagraph", QKeySequence::UnknownKey, nullptr, 0, 4, true },
    { 51, "StickyNoteNote", "actionStickyNoteNote", QKeySequence::UnknownKey, nullptr, 0, 5, true },
    { 52, "StickyNoteParagraph", "actionStickyNoteParagraph", QKeySequence::UnknownKey, nullptr, 0, 6, true },
    { 53, "CreateTextHighlight", "actionCreateTextHighlight", QKeySequence::UnknownKey, nullptr, 1, 9, true },
    { 54, "CreateTextUnderline", "actionCreateTextUnderline", QKeySequence::UnknownKey, nullptr, 1, 10, true },
    { 55, "CreateTextStrikeout", "actionCreateTextStrikeout", QKeySequence::UnknownKey, nullptr, 1, 12, true },
    { 56, "CreateTextSquiggly", "actionCreateTextSquiggly", QKeySequence::UnknownKey, nullptr, 1, 11, true },
    { 57, "CreateHyperlink", "actionCreateHyperlink", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 58, "CreateHyperlinkToThisPDFFit", "actionCreateHyperlinkToThisPDFFit", QKeySequence::UnknownKey, nullptr, 2, 3, true },
    { 59, "CreateHyperlinkToThisPDFFitH", "actionCreateHyperlinkToThisPDFFitH", QKeySequence::UnknownKey, nullptr, 2, 4, true },
    { 60, "CreateHyperlinkToThisPDFFitV", "actionCreateHyperlinkToThisPDFFitV", QKeySequence::UnknownKey, nullptr, 2, 5, true },
    { 61, "CreateHyperlinkToThisPDFFitR", "actionCreateHyperlinkToThisPDFFitR", QKeySequence::UnknownKey, nullptr, 2, 6, true },
    { 62, "CreateHyperlinkToThisPDFFitB", "actionCreateHyperlinkToThisPDFFitB", QKeySequence::UnknownKey, nullptr, 2, 7, true },
    { 63, "CreateHyperlinkToThisPDFFitBH", "actionCreateHyperlinkToThisPDFFitBH", QKeySequence::UnknownKey, nullptr, 2, 8, true },
    { 64, "CreateHyperlinkToThisPDFFitBV", "actionCreateHyperlinkToThisPDFFitBV", QKeySequence::UnknownKey, nullptr, 2, 9, true },
    { 65, "CreateHyperlinkToThisPDFXYZ", "actionCreateHyperlinkToThisPDFXYZ", QKeySequence::UnknownKey, nullptr, 2, 2, true },
    { 66, "CreateHyperlinkToThisPDFXYZInheritZoom", "actionCreateHyperlinkToThisPDFXYZInheritZoom", QKeySequence::UnknownKey, nullptr, 2, 2, true },
    { 67, "InsertPageNumbers", "actionInsertPageNumbers", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 68, "InlineText", "actionInlineText", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 69, "CreateStraightLine", "actionCreateStraightLine", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 70, "CreatePolyline", "actionCreatePolyline", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 71, "CreateRectangle", "actionCreateRectangle", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 72, "CreatePolygon", "actionCreatePolygon", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 73, "CreateEllipse", "actionCreateEllipse", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 74, "CreateFreehandCurve", "actionCreateFreehandCurve", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 75, "DeleteAnnotation", "actionDeleteAnnotation", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 76, "CreateStamp0", "actionCreateStamp_0", QKeySequence::UnknownKey, nullptr, 3, 0, true },
    { 77, "CreateStamp1", "actionCreateStamp_1", QKeySequence::UnknownKey, nullptr, 3, 1, true },
    { 78, "CreateStamp2", "actionCreateStamp_2", QKeySequence::UnknownKey, nullptr, 3, 2, true },
    { 79, "CreateStamp3", "actionCreateStamp_3", QKeySequence::UnknownKey, nullptr, 3, 3, true },
    { 80, "CreateStamp4", "actionCreateStamp_4", QKeySequence::UnknownKey, nullptr, 3, 4, true },
    { 81, "CreateStamp5", "actionCreateStamp_5", QKeySequence::UnknownKey, nullptr, 3, 5, true },
    { 82, "CreateStamp6", "actionCreateStamp_6", QKeySequence::UnknownKey, nullptr, 3, 6, true },
    { 83, "CreateStamp7", "actionCreateStamp_7", QKeySequence::UnknownKey, nullptr, 3, 7, true },
    { 84, "CreateStamp8", "actionCreateStamp_8", QKeySequence::UnknownKey, nullptr, 3, 8, true },
    { 85, "CreateStamp9", "actionCreateStamp_9", QKeySequence::UnknownKey, nullptr, 3, 9, true },
    { 86, "CreateStamp10", "actionCreateStamp_10", QKeySequence::UnknownKey, nullptr, 3, 10, true },
    { 87, "CreateStamp11", "actionCreateStamp_11", QKeySequence::UnknownKey, nullptr, 3, 11, true },
    { 88, "CreateStamp12", "actionCreateStamp_12", QKeySequence::UnknownKey, nullptr, 3, 12, true },
    { 89, "CreateStamp13", "actionCreateStamp_13", QKeySequence::UnknownKey, nullptr, 3, 13, true },
    { 90, "RenderOptionAntialiasing", "actionRenderOptionAntialiasing", QKeySequence::UnknownKey, nullptr, -1, 1, true },
    { 91, "RenderOptionTextAntialiasing", "actionRenderOptionTextAntialiasing", QKeySequence::UnknownKey, nullptr, -1, 2, true },
    { 92, "RenderOptionSmoothPictures", "actionRenderOptionSmoothPictures", QKeySequence::UnknownKey, nullptr, -1, 4, true },
    { 93, "RenderOptionIgnoreOptionalContentSettings", "actionRenderOptionIgnoreOptionalContentSettings", QKeySequence::UnknownKey, nullptr, -1, 8, true },
    { 94, "RenderOptionDisplayRenderTimes", "actionRenderOptionDisplayRenderTimes", QKeySequence::UnknownKey, nullptr, -1, 32, true },
    { 95, "RenderOptionDisplayAnnotations", "actionRenderOptionDisplayAnnotations", QKeySequence::UnknownKey, nullptr, -1, 512, true },
    { 96, "ColorInvert", "actionColorInvert", QKeySequence::UnknownKey, nullptr, -1, 2048, true },
    { 97, "ColorGrayscale", "actionColorGrayscale", QKeySequence::UnknownKey, nullptr, -1, 4096, true },
    { 98, "ColorBitonal", "actionColorBitonal", QKeySequence::UnknownKey, nullptr, -1, 16384, true },
    { 99, "ColorHighContrast", "actionColorHighContrast", QKeySequence::UnknownKey, nullptr, -1, 8192, true },
    { 100, "ColorCustom", "actionColorCustom", QKeySequence::UnknownKey, nullptr, -1, 32768, true },
    { 101, "ShowTextBlocks", "actionShow_Text_Blocks", QKeySequence::UnknownKey, nullptr, -1, 64, true },
    { 102, "ShowTextLines", "actionShow_Text_Lines", QKeySequence::UnknownKey, nullptr, -1, 128, true },
    { 103, "PageLayoutSinglePage", "actionPageLayoutSinglePage", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 104, "PageLayoutContinuous", "actionPageLayoutContinuous", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 105, "PageLayoutTwoPages", "actionPageLayoutTwoPages", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 106, "PageLayoutTwoColumns", "actionPageLayoutTwoColumns", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 107, "FirstPageOnRightSide", "actionFirstPageOnRightSide", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 108, "FullscreenMode", "actionFullscreenMode", QKeySequence::UnknownKey, "Ctrl+L", -1, -1, true },
    { 109, "SelectText", "actionSelectText", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 110, "SelectTable", "actionSelectTable", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 111, "Magnifier", "actionMagnifier", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 112, "Screenshot", "actionScreenshot", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 113, "ExtractImage", "actionExtractImage", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 114, "BookmarkPage", "actionBookmarkPage", QKeySequence::UnknownKey, "Ctrl+M", -1, -1, false },
    { 115, "GotoNextBookmark", "actionGotoNextBookmark", QKeySequence::UnknownKey, "Ctrl+.", -1, -1, false },
    { 116, "GotoPreviousBookmark", "actionGotoPreviousBookmark", QKeySequence::UnknownKey, "Ctrl+,", -1, -1, false },
    { 117, "BookmarkExport", "actionBookmarkExport", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 118, "BookmarkImport", "actionBookmarkImport", QKeySequence::UnknownKey, nullptr, -1, -1, false },
    { 119, "BookmarkAutoGenerate", "actionBookmarkAutoGenerate", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 120, "CreateArrow", "actionCreateArrow", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 121, "AddText", "actionAddText", QKeySequence::UnknownKey, nullptr, -1, -1, true },
    { 122, "UnlockPermissions", "actionUnlockPermissions", QKeySequence::UnknownKey, nullptr, -1, -1, false },
};

// Both ends are inclusive, so 76 to 89 covers 14 stamps, the same number that stampTexts walks
// through.
constexpr int FIRST_STAMP = 76;
constexpr int LAST_STAMP = 89;

// Separates the slots the manager fills itself from those a form supplies. With 76 and 89 as
// bounds, 75 (DeleteAnnotation) and 90 (RenderOptionAntialiasing) are both form slots.
bool isStamp(int value)
{
    return value >= FIRST_STAMP && value <= LAST_STAMP;
}

// Stands in for a window form: one action per listed slot, named and made checkable as a form does.
class FakeForm
{
public:
    // Fills the manager's slots but does not call initActions, so a test must do that afterwards,
    // when the slots it wants grouped are in place. The tests declare the form after its manager,
    // so the form and its actions are destroyed first.
    explicit FakeForm(PDFActionManager* manager, const QList<int>& values = allFormValues())
    {
        for (const int value : values)
        {
            // The value is used directly as an array index, so a list passed in may hold only 0 to
            // 122.
            const ActionRow& row = ACTION_ROWS[value];
            // Parenting to m_owner is what frees the action; nothing here keeps another pointer
            // for deletion.
            QAction* action = new QAction(QString::fromLatin1(row.name), &m_owner);
            action->setObjectName(QString::fromLatin1(row.objectName));
            // Group behaviour depends on this flag: trigger() toggles a checkable action, while a
            // plain one never becomes checked, and exclusiveGroups relies on the toggling.
            action->setCheckable(row.checkable);
            manager->setAction(PDFActionManager::Action(value), action);
        }
    }

    // Gives 109 values, the 123 slots less the 14 stamps. The limit is written out here, so a new
    // command needs it raised along with the counts in tableHasEveryValue.
    static QList<int> allFormValues()
    {
        QList<int> values;
        for (int value = 0; value < 123; ++value)
        {
            if (!isStamp(value))
            {
                values << value;
            }
        }
        return values;
    }

    // Parent of the actions made in the constructor, so they live exactly as long as the form
    // unless deleted earlier.
    QObject m_owner;
};

// Renders an icon to an image that can be compared. The ratio of 1.0 makes the size mean real
// pixels whatever the screen's scaling, and the fixed ARGB32 format keeps two equal pictures from
// differing merely in how they are stored.
QImage iconImage(const QIcon& icon, QSize size = QSize(24, 24))
{
    return icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Mean lightness of the opaque pixels; -1 for an empty picture.
double meanLightness(const QImage& image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor color = image.pixelColor(x, y);
            // Pixels at half opacity or below are skipped, so faint antialiased edges and the
            // empty background do not pull the mean away from the colour of the lines.
            if (color.alpha() > 128)
            {
                sum += color.lightness();
                ++count;
            }
        }
    }
    // Lightness runs from 0 to 255, so -1 cannot be a real mean: a wholly black icon gives 0 and
    // still counts as drawn. The test on count also avoids dividing by zero.
    return count ? sum / count : -1.0;
}

// The program makes its theme choice once at start; the tests switch it per case.
void setDarkTheme(bool dark)
{
    // The two flags are passed as opposites, so exactly one theme is asked for: dark gives (false,
    // true) and light gives (true, false). The setting is not tied to a manager, so it outlasts
    // the test that changed it until cleanup runs.
    pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
}

}   // namespace

// Qt Test finds the private slots by name and runs them in the order declared. A slot ending in
// _data supplies the rows for the slot of the same name without the ending, and cleanup runs after
// each test function, once per row for those with data. The tests build their own managers, so the
// theme is the state they share.
class TestActionManager : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void actionTable_data();
    void actionTable();
    void tableHasEveryValue();
    void stampTexts();
    void exclusiveGroups_data();
    void exclusiveGroups();
    void viewerWindowGetsOnlyStamps();
    void incompleteGroupIsNotMade();
    void emptySlotsAreIgnored();
    void actionListOrder();
    void renderingOptionActions();
    void toolButtonFollowsGroup();
    void stickyNoteIcons();
    void iconResources_data();
    void iconResources();
    void lightThemeKeepsIcons();
    void darkThemeConvertsIcons();
};

// Runs even after a failed check. The QVERIFY and QCOMPARE macros return from the test at once, so
// a reset written at the end of a test would be skipped and later tests would start in the dark
// theme.
void TestActionManager::cleanup()
{
    setDarkTheme(false);
}

// Turns ACTION_ROWS into test rows. The columns must be added before the first row, and their
// order and types must match the values streamed in below and the QFETCH names in actionTable.
void TestActionManager::actionTable_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("userData");
    QTest::addColumn<bool>("checkable");

    for (const ActionRow& row : ACTION_ROWS)
    {
        QKeySequence shortcut;
        // A standard key resolves to the binding of the platform the test runs on, and may resolve
        // to none. The expected shortcut is therefore worked out at run time; where the platform
        // has no binding, the action is expected to have an empty shortcut too.
        if (row.standardKey != QKeySequence::UnknownKey)
        {
            shortcut = QKeySequence(row.standardKey);
        }
        else if (row.shortcutText)
        {
            // A text that failed to parse could fail the same way in the manager and still compare
            // equal. tableHasEveryValue closes that gap by checking the punctuation shortcuts
            // against key codes.
            shortcut = QKeySequence(QString::fromLatin1(row.shortcutText), QKeySequence::NativeText);
        }

        // The number leads the row tag, as in "12 RotateRight", so a failure report points
        // straight at the slot.
        QTest::newRow(qPrintable(QString("%1 %2").arg(row.value).arg(row.name)))
            << row.value << QString::fromLatin1(row.name) << QString::fromLatin1(row.objectName) << shortcut << row.group << row.userData << row.checkable;
    }
}

// Runs once per row with a fresh manager, so that nothing set while checking one command can
// affect the next.
void TestActionManager::actionTable()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QFETCH(QString, objectName);
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, group);
    QFETCH(int, userData);
    QFETCH(bool, checkable);

    // The number of each command is fixed: windows, settings and plug-ins agree on it.
    const QMetaEnum actionEnum = QMetaEnum::fromType<PDFActionManager::Action>();
    // valueToKey returns null for a number the enum lacks, which becomes an empty string and fails
    // here. Renaming or renumbering a command fails here as well.
    QCOMPARE(QString::fromLatin1(actionEnum.valueToKey(value)), name);

    PDFActionManager manager(nullptr);
    // The slots must be filled before initActions, because groups and their user data are set up
    // there from the actions already present, as incompleteGroupIsNotMade shows.
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);

    QAction* action = manager.getAction(PDFActionManager::Action(value));
    QVERIFY(action);
    // For a form action this shows that the slot holds the right object and that initActions left
    // its name alone. For a stamp, which the form does not supply, the name and the checkable flag
    // come from the manager.
    QCOMPARE(action->objectName(), objectName);
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->isCheckable(), checkable);

    if (userData < 0)
    {
        // Data that was never set must be invalid, not merely zero: toInt() on an invalid variant
        // also gives 0, which is the real value of StickyNoteComment.
        QVERIFY2(!action->data().isValid(), qPrintable(action->data().toString()));
    }
    else
    {
        // The stored type is checked first because toInt() would also convert a string such as "9"
        // and hide a wrong type.
        QCOMPARE(action->data().typeId(), QMetaType::Int);
        QCOMPARE(action->data().toInt(), userData);
    }

    if (group < 0)
    {
        QVERIFY(action->actionGroup() == nullptr);
    }
    else
    {
        QActionGroup* actionGroup = manager.getActionGroup(PDFActionManager::ActionGroup(group));
        QVERIFY(actionGroup);
        // Compares pointers, so the action must sit in the very group the manager hands out, not
        // in another group with the same members.
        QCOMPARE(action->actionGroup(), actionGroup);
    }

    // Commands 65 and 66 both carry 2 as user data, so this property is what tells them apart. A
    // property that was never set reads as false, which lets the same check cover the other rows.
    QCOMPARE(action->property("inheritZoom").toBool(), name == "CreateHyperlinkToThisPDFXYZInheritZoom");
}

// Guards the counts that the other tests rely on, then checks the shortcuts written as text
// against key codes. A command added to the enum fails here until the numbers are raised.
void TestActionManager::tableHasEveryValue()
{
    const QMetaEnum actionEnum = QMetaEnum::fromType<PDFActionManager::Action>();
    // keyCount counts enumerator names. The table's 123 names already use up that number, so
    // ActionCount must not be an enumerator of Action itself.
    QCOMPARE(actionEnum.keyCount(), 123);
    QCOMPARE(PDFActionManager::ActionCount, 123);

    const QMetaEnum groupEnum = QMetaEnum::fromType<PDFActionManager::ActionGroup>();
    // Together with the lines below, this ties the named groups to the bare numbers in the group
    // column of ACTION_ROWS, which actionTable casts to ActionGroup.
    QCOMPARE(groupEnum.keyCount(), 4);
    QCOMPARE(QString::fromLatin1(groupEnum.valueToKey(PDFActionManager::ActionGroup::StickyNoteGroup)), QString("StickyNoteGroup"));
    QCOMPARE(int(PDFActionManager::ActionGroup::TextHighlightGroup), 1);
    QCOMPARE(int(PDFActionManager::ActionGroup::HyperlinkToThisPDFGroup), 2);
    QCOMPARE(int(PDFActionManager::ActionGroup::StampGroup), 3);

    // Shortcuts given as text must be real key sequences, not parse failures.
    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);
    // Built from key codes rather than text. The plus sign is also the separator in
    // "Ctrl+Shift++", so this shows that the last one is read as the key.
    QCOMPARE(manager.getAction(PDFActionManager::RotateRight)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus));
    QCOMPARE(manager.getAction(PDFActionManager::RotateLeft)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus));
    QCOMPARE(manager.getAction(PDFActionManager::GotoNextBookmark)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
    QCOMPARE(manager.getAction(PDFActionManager::GotoPreviousBookmark)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QCOMPARE(manager.getAction(PDFActionManager::PageGeometry)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // The form supplies 109 actions and the manager adds 14 stamps, so 123 means no slot is left
    // empty.
    QCOMPARE(manager.getActions().size(), size_t(123));
}

// Uses no form at all: the stamp actions must appear from initActions alone when its second
// argument is true.
void TestActionManager::stampTexts()
{
    const QStringList readable = { "Approved", "As Is", "Confidential", "Departmental", "Draft", "Experimental", "Expired",
                                   "Final", "For Comment", "For Public Release", "Not Approved", "Not For Public Release",
                                   "Sold", "Top Secret" };

    PDFActionManager manager(nullptr);
    manager.initActions(QSize(24, 24), true);
    for (int i = 0; i < 14; ++i)
    {
        // Adding i to CreateStamp0 relies on the stamp numbers being consecutive, so i = 13
        // reaches CreateStamp13 at 89. The same i indexes the readable texts and is passed to
        // getText, so the order of that list matters.
        QAction* action = manager.getAction(PDFActionManager::Action(PDFActionManager::CreateStamp0 + i));
        QVERIFY(action);
        QCOMPARE(action->text(), readable[i]);
        // The manager is the parent and so deletes the stamp actions with itself, unlike form
        // actions, which belong to the form.
        QCOMPARE(action->parent(), &manager);

        // The name stored in files is the readable text without spaces.
        QCOMPARE(pdf::PDFStampAnnotation::getText(i, false), QString(readable[i]).remove(' '));
    }

    // The valid range is 0 to 13, so -1 and 14 are the nearest numbers outside it. They must give
    // an empty text instead of reading beyond the list.
    QVERIFY(pdf::PDFStampAnnotation::getText(-1, true).isEmpty());
    QVERIFY(pdf::PDFStampAnnotation::getText(14, true).isEmpty());
}

// Gives the first and last command number of each group, both inclusive. The test relies on a
// group's members being consecutive numbers.
void TestActionManager::exclusiveGroups_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    QTest::newRow("sticky notes") << int(PDFActionManager::StickyNoteGroup) << 46 << 52;
    QTest::newRow("text markup") << int(PDFActionManager::TextHighlightGroup) << 53 << 56;
    // Starts at 58 because CreateHyperlink (57) is in no group. The range to 66 gives 9 members.
    QTest::newRow("links into this document") << int(PDFActionManager::HyperlinkToThisPDFGroup) << 58 << 66;
    QTest::newRow("stamps") << int(PDFActionManager::StampGroup) << 76 << 89;
}

// Checks a group's ownership, its members and their order, then its switching behaviour by
// triggering the first and last member as a user would.
void TestActionManager::exclusiveGroups()
{
    QFETCH(int, group);
    QFETCH(int, first);
    QFETCH(int, last);

    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);

    QActionGroup* actionGroup = manager.getActionGroup(PDFActionManager::ActionGroup(group));
    QVERIFY(actionGroup);
    QCOMPARE(actionGroup->parent(), &manager);
    // With the plain Exclusive policy, triggering the checked action would leave it on.
    // ExclusiveOptional is what lets the last trigger below switch the tool off.
    QCOMPARE(actionGroup->exclusionPolicy(), QActionGroup::ExclusionPolicy::ExclusiveOptional);

    // Members in table order.
    const QList<QAction*> members = actionGroup->actions();
    // For stamps this is 89 - 76 + 1 = 14. The size is checked before the loop, so a missing or
    // extra member is reported as such.
    QCOMPARE(members.size(), last - first + 1);
    for (int i = 0; i < members.size(); ++i)
    {
        QCOMPARE(members[i], manager.getAction(PDFActionManager::Action(first + i)));
    }

    // At most one tool is on, and the one that is on can be switched off again.
    QAction* a = members.front();
    QAction* b = members.back();
    a->trigger();
    QVERIFY(a->isChecked());
    // Turning on the last member must clear the first through the group, since nothing here
    // unchecks it directly.
    b->trigger();
    QVERIFY(b->isChecked());
    QVERIFY(!a->isChecked());
    QCOMPARE(actionGroup->checkedAction(), b);
    // The second trigger of the same action is the switch-off case: no member is checked
    // afterwards, and checkedAction() returns null.
    b->trigger();
    QVERIFY(!b->isChecked());
    QVERIFY(actionGroup->checkedAction() == nullptr);
}

// Sets up a window that lacks the annotation commands and checks that the groups needing them are
// absent, while the stamps still depend on the flag alone.
void TestActionManager::viewerWindowGetsOnlyStamps()
{
    // A window without annotation tools: everything but 46-75, 120, 121.
    QList<int> values;
    for (int value = 0; value < 123; ++value)
    {
        // Removes 30 slots (46 to 75), 14 stamps and the two late additions 120 and 121, which
        // leaves 77 of the 123 values.
        if ((value < 46 || value > 75) && !isStamp(value) && value != 120 && value != 121)
        {
            values << value;
        }
    }

    PDFActionManager manager(nullptr);
    FakeForm form(&manager, values);
    manager.initActions(QSize(24, 24), true);

    QVERIFY(!manager.getActionGroup(PDFActionManager::StickyNoteGroup));
    QVERIFY(!manager.getActionGroup(PDFActionManager::TextHighlightGroup));
    QVERIFY(!manager.getActionGroup(PDFActionManager::HyperlinkToThisPDFGroup));
    QVERIFY(manager.getActionGroup(PDFActionManager::StampGroup));
    QCOMPARE(manager.getActionGroup(PDFActionManager::StampGroup)->actions().size(), 14);
    // 77 form actions plus 14 stamps give 91, so getActions must leave out the empty slots instead
    // of listing null pointers.
    QCOMPARE(manager.getActions().size(), size_t(values.size() + 14));

    // Without the stamp flag there are no stamp actions either.
    PDFActionManager plain(nullptr);
    FakeForm plainForm(&plain, values);
    // The same form with the flag off: the stamp slots stay empty and the count falls from 91 back
    // to 77.
    plain.initActions(QSize(24, 24), false);
    QVERIFY(!plain.getActionGroup(PDFActionManager::StampGroup));
    QVERIFY(!plain.getAction(PDFActionManager::CreateStamp0));
    QCOMPARE(plain.getActions().size(), size_t(values.size()));
}

// Groups are made whole or not at all. Taking one member from each of the three form-supplied
// groups must stop the group and also the user data and icons that come with it.
void TestActionManager::incompleteGroupIsNotMade()
{
    // Six of the seven sticky notes: no group, and the six keep what the form gave them.
    QList<int> values = FakeForm::allFormValues();
    // One value leaves each group: sticky notes drop from 7 to 6, text markup from 4 to 3 and
    // links from 9 to 8. The removed members come from the middle or the end, so checking just the
    // first member of a group would not be enough.
    values.removeOne(int(PDFActionManager::StickyNoteKey));
    values.removeOne(int(PDFActionManager::CreateTextSquiggly));
    values.removeOne(int(PDFActionManager::CreateHyperlinkToThisPDFXYZInheritZoom));

    PDFActionManager manager(nullptr);
    FakeForm form(&manager, values);
    manager.initActions(QSize(24, 24), false);

    QVERIFY(!manager.getActionGroup(PDFActionManager::StickyNoteGroup));
    QVERIFY(!manager.getActionGroup(PDFActionManager::TextHighlightGroup));
    QVERIFY(!manager.getActionGroup(PDFActionManager::HyperlinkToThisPDFGroup));

    QAction* comment = manager.getAction(PDFActionManager::StickyNoteComment);
    // Neither data nor icon may be set, as FakeForm gives its actions neither and initActions must
    // not style part of a group.
    QVERIFY(!comment->data().isValid());
    QVERIFY(comment->icon().isNull());
    QVERIFY(!manager.getAction(PDFActionManager::CreateTextHighlight)->data().isValid());
    QVERIFY(!manager.getAction(PDFActionManager::CreateHyperlinkToThisPDFFit)->data().isValid());

    // The rendering options do not depend on groups.
    QCOMPARE(manager.getAction(PDFActionManager::ColorBitonal)->data().toInt(), 0x4000);
}

// Covers a manager on which initActions was never called: reads give null or empty results, and
// writes to an empty slot do nothing.
void TestActionManager::emptySlotsAreIgnored()
{
    PDFActionManager manager(nullptr);
    QVERIFY(manager.getActions().empty());
    QVERIFY(!manager.getAction(PDFActionManager::Open));
    QVERIFY(!manager.getActionGroup(PDFActionManager::StampGroup));
    // The size stays invalid until initActions supplies one, so code that draws icons has to cope
    // with that state.
    QVERIFY(!manager.getIconSize().isValid());

    // These calls have no result to compare. Slot Open is empty, and the test passes this part by
    // getting through it.
    manager.setShortcut(PDFActionManager::Open, QKeySequence("Ctrl+O"));
    manager.setUserData(PDFActionManager::Open, 5);
    manager.setEnabled(PDFActionManager::Open, false);
    manager.setChecked(PDFActionManager::Open, true);

    // A local action without a parent: the manager is handed a pointer to it but must not delete
    // it.
    QAction save("Save");
    manager.setAction(PDFActionManager::Save, &save);
    manager.setShortcut(PDFActionManager::Save, QKeySequence("Ctrl+S"));
    manager.setUserData(PDFActionManager::Save, 7);
    manager.setEnabled(PDFActionManager::Save, false);
    // An action that is not checkable reports isChecked() as false, so without this line the check
    // on setChecked would fail.
    save.setCheckable(true);
    manager.setChecked(PDFActionManager::Save, true);
    QCOMPARE(save.shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(save.data().toInt(), 7);
    QVERIFY(!save.isEnabled());
    QVERIFY(save.isChecked());

    // Open and Quit are empty, so the list shrinks to the one action present instead of holding
    // null entries.
    QCOMPARE(manager.getActionList({ PDFActionManager::Open, PDFActionManager::Save, PDFActionManager::Quit }), std::vector<QAction*>{ &save });
    QVERIFY(manager.hasActions({ PDFActionManager::Save }));
    // One missing action is enough for false, even though Save is there. The next line fixes the
    // opposite edge: an empty list asks for nothing and gives true.
    QVERIFY(!manager.hasActions({ PDFActionManager::Save, PDFActionManager::Open }));
    QVERIFY(manager.hasActions({}));

    // A number outside the table is an empty slot, not a crash.
    QVERIFY(!manager.getAction(PDFActionManager::Action(123)));
    QVERIFY(!manager.getAction(PDFActionManager::Action(-1)));
    // The action must not be stored for number 500. If it were, the next call would change its
    // shortcut to Ctrl+Q, and the comparison with Ctrl+S below would fail.
    manager.setAction(PDFActionManager::Action(500), &save);
    manager.setShortcut(PDFActionManager::Action(500), QKeySequence("Ctrl+Q"));
    QCOMPARE(save.shortcut(), QKeySequence("Ctrl+S"));
    // Groups run from 0 to 3, so 4 is the first number past the end.
    QVERIFY(!manager.getActionGroup(PDFActionManager::ActionGroup(4)));

    // Styling with empty slots and no icon size does nothing harmful in either theme.
    manager.styleActions();
    setDarkTheme(true);
    manager.styleActions();
}

void TestActionManager::actionListOrder()
{
    PDFActionManager manager(nullptr);
    QAction recent("recent");
    QAction plugin("plugin");
    QAction quit("quit");
    QAction open("open");

    // Registered before the slots were filled, still listed after them; duplicates are kept.
    manager.addAdditionalAction(&recent);
    manager.addAdditionalAction(&plugin);
    manager.addAdditionalAction(&recent);
    manager.setAction(PDFActionManager::Quit, &quit);
    manager.setAction(PDFActionManager::Open, &open);

    // Slots come first in number order, so Open (0) precedes Quit (2) although Quit was set first.
    // The additional actions follow in the order they were added, with "recent" listed twice.
    const std::vector<QAction*> expected = { &open, &quit, &recent, &plugin, &recent };
    QCOMPARE(manager.getActions(), expected);

    // getActionList follows the order asked for, unlike getActions, so Quit comes first here. The
    // extra parentheses keep the preprocessor from splitting the braced list into separate macro
    // arguments at its comma.
    QCOMPARE(manager.getActionList({ PDFActionManager::Quit, PDFActionManager::Open }), (std::vector<QAction*>{ &quit, &open }));
}

// Pins the list of rendering options to slots 90 to 102 and checks that their user data can be
// combined as bit flags.
void TestActionManager::renderingOptionActions()
{
    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);

    const std::vector<QAction*> options = manager.getRenderingOptionActions();
    QCOMPARE(options.size(), size_t(13));
    int colourModes = 0;
    for (size_t i = 0; i < options.size(); ++i)
    {
        QCOMPARE(options[i], manager.getAction(PDFActionManager::Action(90 + int(i))));

        // Every option is a single renderer feature bit.
        const int bit = options[i]->data().toInt();
        // A number with one bit set shares no bits with the number below it: 512 & 511 is 0, while
        // a mixed value such as 6 & 5 gives 4 and fails. Zero is ruled out by the first condition.
        QVERIFY(bit > 0 && (bit & (bit - 1)) == 0);
        // 0xF800 covers the five colour bits 2048, 4096, 8192, 16384 and 32768, and masks out the
        // other options. Because an option holds a single bit, reaching the full mask takes five
        // different colour actions.
        colourModes |= (bit & 0xF800);
    }
    QCOMPARE(colourModes, 0xF800);
}

// Follows a group's tool button from creation through a change of default action to its deletion
// before the group.
void TestActionManager::toolButtonFollowsGroup()
{
    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);

    // Declared after the manager and the form, so it is destroyed before them, taking the
    // sticky-note button made at the end with it.
    QWidget parent;
    // A manager that was never initialised has no stamp group, so no button can be made and null
    // comes back.
    QVERIFY(!PDFActionManager(nullptr).createToolButtonForActionGroup(PDFActionManager::StampGroup, &parent));

    QToolButton* button = manager.createToolButtonForActionGroup(PDFActionManager::StampGroup, &parent);
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), &parent);
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    QVERIFY(button->menu());
    // The menu belongs to the button and goes with it. Its entries are the group's own actions,
    // not copies, so choosing one in the menu also changes the group's checked action.
    QCOMPARE(button->menu()->parent(), button);
    QCOMPARE(button->menu()->actions(), manager.getActionGroup(PDFActionManager::StampGroup)->actions());
    // Before any choice is made, the button offers the first member of the group.
    QCOMPARE(button->defaultAction(), manager.getAction(PDFActionManager::CreateStamp0));

    // A stamp chosen anywhere becomes the one the button repeats.
    manager.getAction(PDFActionManager::CreateStamp5)->trigger();
    // The action is triggered directly, not through the button, so the button has to learn of it
    // from the group. Changing the default action must also leave its popup mode and menu in
    // place, as the next two lines check.
    QCOMPARE(button->defaultAction(), manager.getAction(PDFActionManager::CreateStamp5));
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    QVERIFY(button->menu());

    // The button may go before the group does.
    delete button;
    // After the deletion, this trigger must not reach the old button. A connection that outlived
    // it would act on freed memory here.
    manager.getAction(PDFActionManager::CreateStamp7)->trigger();

    QToolButton* stickyButton = manager.createToolButtonForActionGroup(PDFActionManager::StickyNoteGroup, &parent);
    QCOMPARE(stickyButton->defaultAction(), manager.getAction(PDFActionManager::StickyNoteComment));
    QCOMPARE(stickyButton->menu()->actions().size(), 7);
}

// Uses 28 pixels instead of the 24 of the other tests, so a size fixed in the icon code would show
// up.
void TestActionManager::stickyNoteIcons()
{
    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(28, 28), true);
    QCOMPARE(manager.getIconSize(), QSize(28, 28));

    QList<QImage> images;
    for (int value = PDFActionManager::StickyNoteComment; value <= PDFActionManager::StickyNoteParagraph; ++value)
    {
        const QIcon icon = manager.getAction(PDFActionManager::Action(value))->icon();
        QVERIFY(!icon.isNull());
        const QImage image = iconImage(icon, QSize(28, 28));
        // QIcon may return a smaller pixmap than requested, so an exact 28 by 28 shows that the
        // icon was made large enough for the requested size.
        QCOMPARE(image.size(), QSize(28, 28));
        // Compares the new picture with the earlier ones, which makes 21 pairs for the seven
        // symbols.
        for (const QImage& other : images)
        {
            QVERIFY2(image != other, "two sticky-note symbols look the same");
        }
        images << image;
    }

    // An unknown name gets the note symbol; a bad size still gives a usable icon.
    QCOMPARE(iconImage(pdf::PDFTextAnnotation::createIcon("Unknown", QSize(24, 24))), iconImage(pdf::PDFTextAnnotation::createIcon("Note", QSize(24, 24))));
    QVERIFY(!pdf::PDFTextAnnotation::createIcon("Key", QSize(-1, -1)).isNull());
    // Must come before the next line, because front() on an empty list is not allowed.
    QVERIFY(!pdf::PDFTextAnnotation::createIcon("Key", QSize(100000, 100000)).availableSizes().isEmpty());
    // The drawn picture has to be capped at 1024 pixels wide. At the requested 100000 by 100000,
    // with four bytes a pixel, it would need about 40 GB.
    QVERIFY(pdf::PDFTextAnnotation::createIcon("Key", QSize(100000, 100000)).availableSizes().front().width() <= 1024);
}

// Lists bare names; iconResources adds the folder and the .svg ending. An icon renamed in the
// resources has to be renamed here too.
void TestActionManager::iconResources_data()
{
    QTest::addColumn<QString>("name");
    const char* const names[] = {
        "open", "close", "quit", "rendering-errors", "settings", "zoom-in", "zoom-out", "book", "zoom-fit",
        "zoom-fit-horizontal", "zoom-fit-vertical", "info", "send-mail", "find", "find-previous", "find-next",
        "select-text", "select-table", "select-all-text", "deselect-text", "copy-text", "invert-colors",
        "rotate-right", "rotate-left", "print", "magnifier", "screenshot-tool", "extract-image", "undo", "redo",
        "optimize", "save-as", "save", "hyperlink", "annot-inline-text", "insert-page-numbers",
        "annot-straight-line", "annot-polyline", "annot-rectangle", "annot-polygon", "annot-arrow", "add-text",
        "unlock", "annot-ellipse", "annot-freehand-curve", "highlight", "underline", "strikeout", "squiggly",
        "previous-start", "next-end", "next-page", "previous-page", "next", "previous", "web", "encryption",
        "certificate-manager", "sanitize-document", "page", "wallet", "create-bitonal-document", "bookmark",
        "bookmark-next", "bookmark-previous",
    };
    // Catches a name dropped or added by accident. On failure the macro returns, so no rows are
    // added.
    QCOMPARE(int(std::size(names)), 65);
    for (const char* name : names)
    {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void TestActionManager::iconResources()
{
    QFETCH(QString, name);
    const QString path = QString(":/resources/%1.svg").arg(name);
    // A missing file does not make QIcon fail, it merely leads to an empty picture. Checking the
    // path first separates "not there" from "there but blank".
    QVERIFY2(QFile::exists(path), qPrintable(path));

    const QImage image = iconImage(QIcon(path));
    QCOMPARE(image.size(), QSize(24, 24));
    // meanLightness gives -1 when no pixel is more than half opaque, so this fails for a file that
    // loads but shows nothing.
    QVERIFY2(meanLightness(image) >= 0, "the icon draws nothing");
}

// In the light theme styleActions must leave icons untouched, both one set from a resource and one
// made by initActions.
void TestActionManager::lightThemeKeepsIcons()
{
    setDarkTheme(false);

    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);
    QAction* open = manager.getAction(PDFActionManager::Open);
    // FakeForm sets no icons, so the test has to supply one for the slot before styling.
    open->setIcon(QIcon(":/resources/open.svg"));
    // The cache key identifies the icon's contents, so replacing the icon with a freshly drawn one
    // of the same look would still change it. Comparing pixels would miss that.
    const qint64 openKey = open->icon().cacheKey();
    const qint64 noteKey = manager.getAction(PDFActionManager::StickyNoteNote)->icon().cacheKey();

    manager.styleActions();
    QCOMPARE(open->icon().cacheKey(), openKey);
    QCOMPARE(manager.getAction(PDFActionManager::StickyNoteNote)->icon().cacheKey(), noteKey);
}

// Checks that styling in the dark theme reaches three kinds of action: a slot with a resource
// icon, an additional action and a sticky note drawn by the manager.
void TestActionManager::darkThemeConvertsIcons()
{
    PDFActionManager manager(nullptr);
    FakeForm form(&manager);
    manager.initActions(QSize(24, 24), true);

    QAction* open = manager.getAction(PDFActionManager::Open);
    open->setIcon(QIcon(":/resources/open.svg"));
    QAction additional("additional");
    additional.setIcon(QIcon(":/resources/bookmark.svg"));
    manager.addAdditionalAction(&additional);

    // The pictures must be taken before styling, because styleActions replaces the icons on the
    // actions and the originals can no longer be read from them.
    const QImage openBefore = iconImage(open->icon());
    const QImage additionalBefore = iconImage(additional.icon());
    const QImage noteBefore = iconImage(manager.getAction(PDFActionManager::StickyNoteNote)->icon());

    // The theme has to be set before styleActions, which decides from it whether to convert.
    setDarkTheme(true);
    manager.styleActions();

    // Dark lines on light become light lines on dark, in the same places.
    const QImage openAfter = iconImage(open->icon());
    // Equal sizes also keep the pixel loop below within both images, as it takes its bounds from
    // the first one.
    QCOMPARE(openAfter.size(), openBefore.size());
    QVERIFY(openAfter != openBefore);
    // On the scale of 0 to 255 the lines must go from below 100 to above 150, so a slight tint
    // does not pass as a conversion.
    QVERIFY(meanLightness(openBefore) < 100);
    QVERIFY(meanLightness(openAfter) > 150);
    for (int y = 0; y < openBefore.height(); ++y)
    {
        for (int x = 0; x < openBefore.width(); ++x)
        {
            // Alpha must match exactly at each position: the conversion may change colours but not
            // the shape or its soft edges.
            QCOMPARE(qAlpha(openAfter.pixel(x, y)), qAlpha(openBefore.pixel(x, y)));
        }
    }

    QVERIFY(iconImage(additional.icon()) != additionalBefore);
    QVERIFY(iconImage(manager.getAction(PDFActionManager::StickyNoteNote)->icon()) != noteBefore);

    // Actions without an icon stay without one.
    QVERIFY(manager.getAction(PDFActionManager::Properties)->icon().isNull());
}

// Widgets, icons and pixmaps need a QApplication, so it is created before the test object and
// outlives it. The result of qExec becomes the exit code, which is 0 when no test failed.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TestActionManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_actionmanager.moc"
