// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor window's static form: every command, menu and tool bar the window builds on.
#include "../../gui/windows/ui_pdfeditormainwindow.h"

#include "testutils.h"

#include <QtCore/QTranslator>
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtTest/QtTest>

#include <map>
#include <memory>

namespace
{

using Form = Ui_PDFEditorMainWindow;

// Expected properties of one action. A single row feeds the property, icon, count, placement and
// translation tests, so a changed action is normally described here once. A nullptr in an optional
// column is itself an expectation: the action must have no status tip, shortcut or icon.
struct ActionRow
{
    // Pointer to the form's data member, applied as form.*row.member. It ties the row to the
    // member itself, so the test can check that member and objectName belong together.
    QAction* Form::*member;
    const char* objectName;
    const char* text;
    // An explicit tool tip may equal the derived one, as "Single Page" does for "&Single Page".
    // The difference then shows only under translation, in retranslate().
    const char* toolTip;      // nullptr: Qt derives it from the text
    const char* statusTip;
    const char* shortcut;     // portable text
    const char* icon;         // resource path
    bool checkable;
    // True expects QAction::NoRole, false expects QAction's default, TextHeuristicRole.
    bool noMenuRole;
};

// Expected place and content of one menu. The parent is given by name because it can be the menu
// bar or another menu.
struct MenuRow
{
    QMenu* Form::*member;
    const char* objectName;
    const char* parentName;
    const char* title;
    // Names are separated by single spaces, exactly as itemSignature() joins them, so the whole
    // string can be compared at once; an empty string means an empty menu.
    const char* items;        // object names, "-" for a separator, a menu's name for its submenu
};

// The order of the rows carries no meaning, since the tests look actions up by member or by name.
// Adding or removing an action also changes the totals in counts() and, if it has a set tool tip
// or a shortcut, those in retranslate().
const ActionRow ACTION_ROWS[] = {
    { &Form::actionOpen, "actionOpen", "&Open...", nullptr, nullptr, nullptr, ":/resources/open.svg", false, false },
    { &Form::actionClose, "actionClose", "&Close", nullptr, nullptr, nullptr, ":/resources/close.svg", false, false },
    { &Form::actionQuit, "actionQuit", "&Quit", nullptr, nullptr, nullptr, ":/resources/quit.svg", false, false },
    { &Form::actionPageLayoutSinglePage, "actionPageLayoutSinglePage", "&Single Page", "Single Page", nullptr, "Ctrl+1", nullptr, true, false },
    { &Form::actionPageLayoutContinuous, "actionPageLayoutContinuous", "&Continuous", "Continuous", nullptr, "Ctrl+2", nullptr, true, false },
    { &Form::actionPageLayoutTwoPages, "actionPageLayoutTwoPages", "Two &Pages", "Two Pages", nullptr, "Ctrl+3", nullptr, true, false },
    { &Form::actionPageLayoutTwoColumns, "actionPageLayoutTwoColumns", "&Two columns", "Two columns", nullptr, "Ctrl+4", nullptr, true, false },
    { &Form::actionFirstPageOnRightSide, "actionFirstPageOnRightSide", "&First page on right side", "First page on right side", nullptr, "Ctrl+5", nullptr, true, false },
    { &Form::actionFullscreenMode, "actionFullscreenMode", "&Fullscreen Mode", "Fullscreen Mode", nullptr, nullptr, nullptr, true, false },
    { &Form::actionRendering_Errors, "actionRendering_Errors", "&Rendering Errors...", nullptr, nullptr, "Ctrl+E", ":/resources/rendering-errors.svg", false, false },
    { &Form::actionRenderOptionAntialiasing, "actionRenderOptionAntialiasing", "&Antialiasing", "Antialiasing", nullptr, nullptr, nullptr, true, false },
    { &Form::actionRenderOptionTextAntialiasing, "actionRenderOptionTextAntialiasing", "&Text Antialiasing", "Text Antialiasing", nullptr, nullptr, nullptr, true, false },
    { &Form::actionRenderOptionSmoothPictures, "actionRenderOptionSmoothPictures", "&Smooth Pictures", "Smooth Pictures", nullptr, nullptr, nullptr, true, false },
    { &Form::actionRenderOptionIgnoreOptionalContentSettings, "actionRenderOptionIgnoreOptionalContentSettings", "&Ignore Optional Content Settings", "Ignore Optional Content Settings", nullptr, nullptr, nullptr, true, false },
    { &Form::actionOptions, "actionOptions", "&Options...", nullptr, nullptr, "Ctrl+K", ":/resources/settings.svg", false, false },
    { &Form::actionResetToFactorySettings, "actionResetToFactorySettings", "Reset to &Factory Settings", nullptr, nullptr, nullptr, nullptr, false, false },
    { &Form::actionZoom_In, "actionZoom_In", "&Zoom In", nullptr, nullptr, nullptr, ":/resources/zoom-in.svg", false, false },
    { &Form::actionZoom_Out, "actionZoom_Out", "Zoom &Out", nullptr, nullptr, nullptr, ":/resources/zoom-out.svg", false, false },
    { &Form::actionAbout, "actionAbout", "&About...", nullptr, nullptr, nullptr, ":/resources/book.svg", false, false },
    { &Form::actionFitPage, "actionFitPage", "Fit &Page", nullptr, nullptr, nullptr, ":/resources/zoom-fit.svg", false, false },
    { &Form::actionFitWidth, "actionFitWidth", "Fit &Width", nullptr, nullptr, "W", ":/resources/zoom-fit-horizontal.svg", false, false },
    { &Form::actionFitHeight, "actionFitHeight", "&Fit Height", nullptr, nullptr, "H", ":/resources/zoom-fit-vertical.svg", false, false },
    { &Form::actionProperties, "actionProperties", "Prope&rties...", nullptr, nullptr, nullptr, ":/resources/info.svg", false, false },
    { &Form::actionSend_by_E_Mail, "actionSend_by_E_Mail", "Send by &E-Mail...", nullptr, nullptr, nullptr, ":/resources/send-mail.svg", false, false },
    { &Form::actionShow_Text_Blocks, "actionShow_Text_Blocks", "Show Text &Blocks", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionShow_Text_Lines, "actionShow_Text_Lines", "Show Text &Lines", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionFind, "actionFind", "&Find", nullptr, nullptr, nullptr, ":/resources/find.svg", false, false },
    { &Form::actionFindPrevious, "actionFindPrevious", "Fin&d Previous", nullptr, nullptr, nullptr, ":/resources/find-previous.svg", false, false },
    { &Form::actionFindNext, "actionFindNext", "Fi&nd Next", nullptr, nullptr, nullptr, ":/resources/find-next.svg", false, false },
    { &Form::actionSelectText, "actionSelectText", "Select te&xt", nullptr, nullptr, nullptr, ":/resources/select-text.svg", true, false },
    { &Form::actionSelectTable, "actionSelectTable", "Select &table", nullptr, nullptr, nullptr, ":/resources/select-table.svg", true, false },
    { &Form::actionSelectTextAll, "actionSelectTextAll", "Select &All", nullptr, nullptr, nullptr, ":/resources/select-all-text.svg", false, false },
    { &Form::actionDeselectText, "actionDeselectText", "Dese&lect", nullptr, nullptr, nullptr, ":/resources/deselect-text.svg", false, false },
    { &Form::actionCopyText, "actionCopyText", "&Copy text", nullptr, nullptr, nullptr, ":/resources/copy-text.svg", false, false },
    { &Form::actionColorInvert, "actionColorInvert", "Color | &Inverted", nullptr, nullptr, nullptr, ":/resources/invert-colors.svg", true, false },
    { &Form::actionColorGrayscale, "actionColorGrayscale", "Color | &Grayscale", nullptr, nullptr, nullptr, ":/resources/invert-colors.svg", true, false },
    { &Form::actionColorHighContrast, "actionColorHighContrast", "Color | &High Contrast", nullptr, nullptr, nullptr, ":/resources/invert-colors.svg", true, false },
    { &Form::actionColorBitonal, "actionColorBitonal", "Color | &Monochromatic", nullptr, nullptr, nullptr, ":/resources/invert-colors.svg", true, false },
    { &Form::actionColorCustom, "actionColorCustom", "Color | &Custom", nullptr, nullptr, nullptr, ":/resources/invert-colors.svg", true, false },
    { &Form::actionRotateRight, "actionRotateRight", "Rotate &Right", nullptr, nullptr, nullptr, ":/resources/rotate-right.svg", false, false },
    { &Form::actionRotateLeft, "actionRotateLeft", "Rotate &Left", nullptr, nullptr, nullptr, ":/resources/rotate-left.svg", false, false },
    { &Form::actionPrint, "actionPrint", "&Print...", nullptr, nullptr, nullptr, ":/resources/print.svg", false, false },
    { &Form::actionRender_to_Images, "actionRender_to_Images", "Render to &Images...", nullptr, nullptr, nullptr, nullptr, false, false },
    { &Form::actionMagnifier, "actionMagnifier", "&Magnifier", "Magnifier Tool", nullptr, nullptr, ":/resources/magnifier.svg", true, false },
    { &Form::actionScreenshot, "actionScreenshot", "&Screenshot", nullptr, nullptr, nullptr, ":/resources/screenshot-tool.svg", true, false },
    { &Form::actionExtractImage, "actionExtractImage", "&Extract Image", nullptr, nullptr, nullptr, ":/resources/extract-image.svg", true, false },
    { &Form::actionRenderOptionDisplayAnnotations, "actionRenderOptionDisplayAnnotations", "&Display Annotations", "Display Annotations", nullptr, nullptr, nullptr, true, false },
    { &Form::actionUndo, "actionUndo", "&Undo", nullptr, nullptr, nullptr, ":/resources/undo.svg", false, false },
    { &Form::actionRedo, "actionRedo", "&Redo", nullptr, nullptr, nullptr, ":/resources/redo.svg", false, false },
    { &Form::actionOptimize, "actionOptimize", "&Optimize...", nullptr, "Optimizes document to reduce file size.", nullptr, ":/resources/optimize.svg", false, false },
    { &Form::actionOptimizeImages, "actionOptimizeImages", "Optimize &Images...", nullptr, "Optimizes embedded images to reduce file size.", nullptr, ":/resources/optimize.svg", false, false },
    { &Form::actionSave_As, "actionSave_As", "Save &As...", nullptr, nullptr, nullptr, ":/resources/save-as.svg", false, false },
    { &Form::actionSave, "actionSave", "&Save", nullptr, nullptr, nullptr, ":/resources/save.svg", false, false },
    { &Form::actionStickyNoteComment, "actionStickyNoteComment", "&Comment", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionStickyNoteHelp, "actionStickyNoteHelp", "&Help", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionStickyNoteInsert, "actionStickyNoteInsert", "&Insert", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionStickyNoteKey, "actionStickyNoteKey", "&Key", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionStickyNoteNewParagraph, "actionStickyNoteNewParagraph", "&New Paragraph", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionStickyNoteNote, "actionStickyNoteNote", "No&te", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionStickyNoteParagraph, "actionStickyNoteParagraph", "&Paragraph", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlink, "actionCreateHyperlink", "&Hyperlink", nullptr, nullptr, nullptr, ":/resources/hyperlink.svg", true, false },
    { &Form::actionCreateHyperlinkToThisPDFFit, "actionCreateHyperlinkToThisPDFFit", "Fit Page", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFFitH, "actionCreateHyperlinkToThisPDFFitH", "Fit Page Horizontally", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFFitV, "actionCreateHyperlinkToThisPDFFitV", "Fit Page Vertically", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFFitR, "actionCreateHyperlinkToThisPDFFitR", "Fit Rectangle", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFFitB, "actionCreateHyperlinkToThisPDFFitB", "Fit Bounding Box", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFFitBH, "actionCreateHyperlinkToThisPDFFitBH", "Fit Bounding Box Horizontally", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFFitBV, "actionCreateHyperlinkToThisPDFFitBV", "Fit Bounding Box Vertically", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFXYZ, "actionCreateHyperlinkToThisPDFXYZ", "XYZ", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateHyperlinkToThisPDFXYZInheritZoom, "actionCreateHyperlinkToThisPDFXYZInheritZoom", "XYZ (Inherit Zoom)", nullptr, nullptr, nullptr, nullptr, true, false },
    { &Form::actionInlineText, "actionInlineText", "&Inline text", nullptr, nullptr, nullptr, ":/resources/annot-inline-text.svg", true, false },
    { &Form::actionInsertPageNumbers, "actionInsertPageNumbers", "Insert Page &Numbers...", nullptr, nullptr, nullptr, ":/resources/insert-page-numbers.svg", true, false },
    { &Form::actionCreateStraightLine, "actionCreateStraightLine", "Str&aight Line", nullptr, nullptr, nullptr, ":/resources/annot-straight-line.svg", true, false },
    { &Form::actionCreatePolyline, "actionCreatePolyline", "Pol&yline", nullptr, nullptr, nullptr, ":/resources/annot-polyline.svg", true, false },
    { &Form::actionCreateRectangle, "actionCreateRectangle", "&Rectangle", nullptr, nullptr, nullptr, ":/resources/annot-rectangle.svg", true, false },
    { &Form::actionCreatePolygon, "actionCreatePolygon", "&Polygon", nullptr, nullptr, nullptr, ":/resources/annot-polygon.svg", true, false },
    { &Form::actionCreateArrow, "actionCreateArrow", "&Arrow", "Arrow - drag or click two points; the arrowhead is at the second point", nullptr, nullptr, ":/resources/annot-arrow.svg", true, false },
    { &Form::actionAddText, "actionAddText", "Add &Text", "Add Text - click anywhere on a page and type (click a text you added to change it)", nullptr, nullptr, ":/resources/add-text.svg", true, false },
    { &Form::actionUnlockPermissions, "actionUnlockPermissions", "Enter &Permissions Password...", "The document is protected by its author - enter its permissions password to unlock the greyed-out tools", nullptr, nullptr, ":/resources/unlock.svg", false, false },
    { &Form::actionCreateEllipse, "actionCreateEllipse", "&Ellipse", nullptr, nullptr, nullptr, ":/resources/annot-ellipse.svg", true, false },
    { &Form::actionCreateFreehandCurve, "actionCreateFreehandCurve", "&Freehand Curve", nullptr, nullptr, nullptr, ":/resources/annot-freehand-curve.svg", true, false },
    { &Form::actionDeleteAnnotation, "actionDeleteAnnotation", "&Delete Annotations", "Delete annotations - click on an annotation, or drag a rectangle over several annotations", nullptr, nullptr, nullptr, true, false },
    { &Form::actionCreateTextHighlight, "actionCreateTextHighlight", "&Highlight", nullptr, nullptr, nullptr, ":/resources/highlight.svg", true, false },
    { &Form::actionCreateTextUnderline, "actionCreateTextUnderline", "&Underline", nullptr, nullptr, nullptr, ":/resources/underline.svg", true, false },
    { &Form::actionCreateTextStrikeout, "actionCreateTextStrikeout", "Stri&keout", nullptr, nullptr, nullptr, ":/resources/strikeout.svg", true, false },
    { &Form::actionCreateTextSquiggly, "actionCreateTextSquiggly", "&Squiggly", nullptr, nullptr, nullptr, ":/resources/squiggly.svg", true, false },
    { &Form::actionGoToDocumentStart, "actionGoToDocumentStart", "Go to document &start", nullptr, nullptr, nullptr, ":/resources/previous-start.svg", false, false },
    { &Form::actionGoToDocumentEnd, "actionGoToDocumentEnd", "Go to document &end", nullptr, nullptr, nullptr, ":/resources/next-end.svg", false, false },
    { &Form::actionGoToNextPage, "actionGoToNextPage", "Go to &next page", nullptr, nullptr, nullptr, ":/resources/next-page.svg", false, false },
    { &Form::actionGoToPreviousPage, "actionGoToPreviousPage", "Go to &previous page", nullptr, nullptr, nullptr, ":/resources/previous-page.svg", false, false },
    { &Form::actionGoToNextLine, "actionGoToNextLine", "Go &to next line", nullptr, nullptr, nullptr, ":/resources/next.svg", false, false },
    { &Form::actionGoToPreviousLine, "actionGoToPreviousLine", "Go t&o previous line", nullptr, nullptr, nullptr, ":/resources/previous.svg", false, false },
    { &Form::actionGetSource, "actionGetSource", "&Get Source", nullptr, nullptr, nullptr, ":/resources/web.svg", false, false },
    { &Form::actionEncryption, "actionEncryption", "&Encryption...", nullptr, nullptr, nullptr, ":/resources/encryption.svg", false, false },
    { &Form::actionCertificateManager, "actionCertificateManager", "&Certificates...", nullptr, nullptr, nullptr, ":/resources/certificate-manager.svg", false, false },
    { &Form::actionSanitize, "actionSanitize", "&Sanitize...", "Sanitize document to remove sensitive information.", nullptr, nullptr, ":/resources/sanitize-document.svg", false, false },
    { &Form::actionRemoveExternalLinks, "actionRemoveExternalLinks", "Remove External &Links", "Remove all external link annotations from the document.", nullptr, nullptr, nullptr, false, false },
    { &Form::actionPageGeometry, "actionPageGeometry", "Page &Geometry...", "Change page size, margins and content placement.", nullptr, nullptr, ":/resources/page.svg", false, false },
    { &Form::actionAutomaticDocumentRefresh, "actionAutomaticDocumentRefresh", "Automatic &Document Refresh", nullptr, "Automatically reloads the document if a change made by an external program is detected.", nullptr, nullptr, true, false },
    { &Form::actionBecomeASponsor, "actionBecomeASponsor", "Become a &Sponsor", nullptr, nullptr, nullptr, ":/resources/wallet.svg", false, false },
    { &Form::actionCreateBitonalDocument, "actionCreateBitonalDocument", "Create &Bitonal Document...", "Create Bitonal Document", "Convert the colored images to monochromatic to create a bitonal document.", nullptr, ":/resources/create-bitonal-document.svg", false, false },
    { &Form::actionBookmarkPage, "actionBookmarkPage", "&Bookmark Page", "Bookmark Page", "Bookmark page for fast navigation.", nullptr, ":/resources/bookmark.svg", false, false },
    { &Form::actionGotoNextBookmark, "actionGotoNextBookmark", "&Go to Next Bookmark", "Go to Next Bookmark", "Navigates to the next bookmarked page.", nullptr, ":/resources/bookmark-next.svg", false, false },
    { &Form::actionGotoPreviousBookmark, "actionGotoPreviousBookmark", "Go to Previous Boo&kmark", "Go to Previous Bookmark", "Navigates to the previous bookmarked page.", nullptr, ":/resources/bookmark-previous.svg", false, false },
    { &Form::actionBookmarkExport, "actionBookmarkExport", "&Export Bookmarks", "Export Bookmarks", "Export bookmarks to the file.", nullptr, ":/resources/bookmark.svg", false, false },
    { &Form::actionBookmarkImport, "actionBookmarkImport", "&Import Bookmarks", "Import Bookmarks", "Import bookmarks from the file.", nullptr, ":/resources/bookmark.svg", false, false },
    { &Form::actionBookmarkAutoGenerate, "actionBookmarkAutoGenerate", "&Generate Bookmarks Automatically", "Generate Bookmarks Automatically", "If checked, bookmarks for main document chapters are generated automatically.", nullptr, ":/resources/bookmark.svg", true, false },
    { &Form::actionRenderOptionDisplayRenderTimes, "actionRenderOptionDisplayRenderTimes", "Display &Render Times", "Display Render Times", nullptr, nullptr, nullptr, true, true },
    { &Form::actionClearRecentFileHistory, "actionClearRecentFileHistory", "Clear Recent File &History", nullptr, nullptr, nullptr, nullptr, false, true },
};

// Unlike the rows, the names inside an items string are ordered and must match the menu from top
// to bottom. An action listed here is also expected by actionPlacement() to be in this menu, so
// both tests follow from one entry.
const MenuRow MENU_ROWS[] = {
    { &Form::menuFile, "menuFile", "menuBar", "&File", "actionOpen actionClose actionAutomaticDocumentRefresh - actionSave actionSave_As - actionSend_by_E_Mail actionPrint actionRender_to_Images - actionProperties - actionClearRecentFileHistory - actionQuit" },
    { &Form::menuGoTo, "menuGoTo", "menuBar", "&Go To", "actionGoToDocumentStart actionGoToDocumentEnd actionGoToPreviousPage actionGoToNextPage actionGoToPreviousLine actionGoToNextLine - actionBookmarkPage actionGotoPreviousBookmark actionGotoNextBookmark menuBookmarkSettings" },
    { &Form::menuBookmarkSettings, "menuBookmarkSettings", "menuGoTo", "Book&mark Settings", "actionBookmarkExport actionBookmarkImport actionBookmarkAutoGenerate" },
    { &Form::menuView, "menuView", "menuBar", "&View", "menuPage_Layout actionFullscreenMode - menuRendering_Options - actionRotateRight actionRotateLeft - actionZoom_In actionZoom_Out - actionFitPage actionFitWidth actionFitHeight - actionColorInvert actionColorGrayscale actionColorHighContrast actionColorBitonal actionColorCustom" },
    { &Form::menuPage_Layout, "menuPage_Layout", "menuView", "Page La&yout", "actionPageLayoutSinglePage actionPageLayoutContinuous actionPageLayoutTwoPages actionPageLayoutTwoColumns - actionFirstPageOnRightSide" },
    { &Form::menuRendering_Options, "menuRendering_Options", "menuView", "Re&ndering Options", "actionRenderOptionAntialiasing actionRenderOptionTextAntialiasing actionRenderOptionSmoothPictures actionRenderOptionIgnoreOptionalContentSettings actionRenderOptionDisplayAnnotations actionRenderOptionDisplayRenderTimes" },
    { &Form::menuTools, "menuTools", "menuBar", "&Tools", "actionMagnifier actionScreenshot actionExtractImage - actionRendering_Errors - actionOptions actionResetToFactorySettings - actionCertificateManager" },
    { &Form::menuHelp, "menuHelp", "menuBar", "&Help", "actionGetSource actionBecomeASponsor actionAbout" },
    { &Form::menuDeveloper, "menuDeveloper", "menuBar", "&Developer", "actionShow_Text_Blocks actionShow_Text_Lines" },
    { &Form::menuEdit, "menuEdit", "menuBar", "&Edit", "actionUndo actionRedo - actionFind actionFindPrevious actionFindNext - actionSelectText actionCopyText actionSelectTextAll actionDeselectText - actionSelectTable - actionEncryption actionOptimize actionOptimizeImages - actionSanitize actionRemoveExternalLinks actionPageGeometry actionCreateBitonalDocument" },
    { &Form::menuInsert, "menuInsert", "menuBar", "&Insert", "menuSticky_Note actionCreateHyperlink menuHyperlinkToThisPDF actionAddText actionInlineText actionCreateStraightLine actionCreatePolyline actionCreateRectangle actionCreatePolygon actionCreateArrow actionCreateEllipse actionCreateFreehandCurve menuStamp menuTextHighlight - actionDeleteAnnotation - actionInsertPageNumbers" },
    { &Form::menuSticky_Note, "menuSticky_Note", "menuInsert", "Sticky &Note", "actionStickyNoteComment actionStickyNoteHelp actionStickyNoteInsert actionStickyNoteKey actionStickyNoteNewParagraph actionStickyNoteNote actionStickyNoteParagraph" },
    { &Form::menuStamp, "menuStamp", "menuInsert", "&Stamp", "" },
    { &Form::menuTextHighlight, "menuTextHighlight", "menuInsert", "Text Hi&ghlight", "actionCreateTextHighlight actionCreateTextUnderline actionCreateTextStrikeout actionCreateTextSquiggly" },
    { &Form::menuHyperlinkToThisPDF, "menuHyperlinkToThisPDF", "menuInsert", "Hyperlink to this PDF", "actionCreateHyperlinkToThisPDFFit actionCreateHyperlinkToThisPDFFitH actionCreateHyperlinkToThisPDFFitV actionCreateHyperlinkToThisPDFFitR actionCreateHyperlinkToThisPDFFitB actionCreateHyperlinkToThisPDFFitBH actionCreateHyperlinkToThisPDFFitBV actionCreateHyperlinkToThisPDFXYZ actionCreateHyperlinkToThisPDFXYZInheritZoom" },
};

// The menu bar is not a QMenu and so has no row above; its order is kept here in the same
// notation.
const char* const MENU_BAR_ITEMS = "menuFile menuEdit menuView menuInsert menuGoTo menuTools menuHelp menuDeveloper";
// Same notation again; actionPlacement() reads this string too, so these actions are expected in
// the tool bar in addition to their menus.
const char* const TOOL_BAR_ITEMS = "actionOpen actionSave actionSave_As - actionOptimizeImages";

// Linear search by object name. The result points into the static table and stays valid; nullptr
// means the name has no row, which counts() uses to find actions the table does not know.
const ActionRow* findActionRow(const QString& objectName)
{
    for (const ActionRow& row : ACTION_ROWS)
    {
        if (objectName == QLatin1String(row.objectName))
        {
            return &row;
        }
    }
    return nullptr;
}

// Qt's own rule for a tool tip nobody set: the text without mnemonics and ellipses.
QString derivedToolTip(QString text)
{
    // "&Open..." becomes "Open". Under translation the input is "T:&Open......", and since
    // remove() takes out both groups of dots, the result is "T:Open".
    text.remove(QStringLiteral("..."));
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// "Ctrl+1" becomes "Alt+1", where mid(5) skips the five characters of "Ctrl+"; a plain "W" becomes
// "Shift+W". The result always differs from the source, so a shortcut that was not retranslated is
// noticed.
QString translatedShortcut(const QString& shortcut)
{
    return shortcut.startsWith(QLatin1String("Ctrl+")) ? QStringLiteral("Alt+") + shortcut.mid(5) : QStringLiteral("Shift+") + shortcut;
}

// Marks every string of the form's context so a test can tell translated texts from untranslated
// ones (Qt's own strings in other contexts stay as they are); the trailing
// ellipsis also tells a set tool tip from one Qt derives (Qt strips ellipses when deriving).
// Shortcut texts get another key sequence, as a real translation may do.
class MarkingTranslator : public QTranslator
{
public:
    // Collects the source shortcuts, because translate() receives nothing but text and has to tell
    // a key sequence from a caption.
    MarkingTranslator()
    {
        for (const ActionRow& row : ACTION_ROWS)
        {
            if (row.shortcut)
            {
                m_shortcuts.insert(QString::fromLatin1(row.shortcut));
            }
        }
    }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        // A null string tells Qt that this translator has no entry, so the source text is used for
        // other contexts.
        if (qstrcmp(context, "PDFEditorMainWindow") != 0)
        {
            return QString();
        }
        const QString source = QString::fromUtf8(sourceText);
        // Recognition is by text alone: a caption that read exactly like a listed shortcut, such
        // as "W", would be turned into a key sequence as well. No caption in the tables does.
        if (m_shortcuts.contains(source))
        {
            return translatedShortcut(source);
        }
        // "&Open..." turns into "T:&Open......", that is, the prefix, the source with its own
        // dots, and three more. The mnemonic is kept, so the derived tool tip still has something
        // to strip.
        return QStringLiteral("T:") + source + QStringLiteral("...");
    }

    // QTranslator counts as empty until a file is loaded, and installTranslator() returns false
    // for an empty one. Without this override the check in retranslate() would fail.
    bool isEmpty() const override { return false; }

private:
    // Shortcut texts exactly as the form's source spells them, for example "Ctrl+E" or "H".
    QSet<QString> m_shortcuts;
};

// A plain QMainWindow with the form set up on it, so the tests see what the form alone provides,
// without the real window's logic. The widgets and actions are children of window; form just holds
// pointers to them.
struct FormWindow
{
    FormWindow(const QString& presetName = QString())
    {
        // The name has to be set before setupUi(), which names the window only if it has no name
        // yet. windowName() checks both cases.
        if (!presetName.isEmpty())
        {
            window.setObjectName(presetName);
        }
        form.setupUi(&window);
    }

    QMainWindow window;
    Form form;
};

// Object names of a container's entries in order; separators as "-", submenus by the menu's name.
QString itemSignature(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* action : actions)
    {
        // Tested first, so that a separator is written as "-" whatever its object name is.
        if (action->isSeparator())
        {
            names << QStringLiteral("-");
        }
        else if (QMenu* menu = action->menu<QMenu*>())
        {
            // A submenu is represented by its menuAction(), which the form does not name, so the
            // name of the menu is used instead.
            names << menu->objectName();
        }
        else
        {
            // An action without an object name adds an empty entry, which leaves a doubled space
            // and makes the comparison fail instead of hiding the action.
            names << action->objectName();
        }
    }
    return names.join(QLatin1Char(' '));
}

// Text snapshot of the menu bar, the listed menus and the tool bar, one per line. retranslate()
// compares it before and after, so an entry that is added, lost or moved shows up as a difference.
QString structureSignature(const Form& form)
{
    QStringList parts;
    parts << itemSignature(form.menuBar->actions());
    for (const MenuRow& row : MENU_ROWS)
    {
        // The menu's name is put in front, so a mismatch in the test output tells which menu
        // differs.
        parts << QString::fromLatin1(row.objectName) + QLatin1Char(':') + itemSignature((form.*row.member)->actions());
    }
    parts << itemSignature(form.mainToolBar->actions());
    return parts.join(QLatin1Char('\n'));
}

QImage iconImage(const QIcon& icon)
{
    // The fixed size and the pixel ratio of 1.0 make the result independent of the screen, and the
    // common format lets two images be compared pixel by pixel.
    return icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels that are more than half opaque (alpha above 128 of 255), so faint antialiased
// edges do not count as drawing.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            if (qAlpha(image.pixel(x, y)) > 128)
            {
                ++count;
            }
        }
    }
    return count;
}

}   // namespace

// Functions ending in _data supply the rows for the test of the same name. The tests build a fresh
// FormWindow, so a changed state in one of them cannot reach another.
class TestEditorForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void actions_data();
    void actions();
    void actionIcons_data();
    void actionIcons();
    void counts();
    void sharedIcons();
    void menus_data();
    void menus();
    void menuBarOrder();
    void actionPlacement();
    void toolBar();
    void windowStructure();
    void windowName_data();
    void windowName();
    void retranslate();
    void screenshot();
};

void TestEditorForm::initTestCase()
{
    // Registers the icon resources explicitly, which Qt requires when they are linked in from a
    // static library.
    Q_INIT_RESOURCE(actionicons);
    // Stops early with a clear message. Otherwise missing resources would appear as a long series
    // of icon failures.
    QVERIFY2(QFile::exists(QStringLiteral(":/resources/open.svg")), "the action icons are not in the resources");
}

void TestEditorForm::actions_data()
{
    // The column holds an index into the table, since a plain int needs no metatype registration
    // for ActionRow.
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(ACTION_ROWS)); ++i)
    {
        // The object name as the row's tag puts the action into the failure message and lets a
        // single action be run from the command line.
        QTest::newRow(ACTION_ROWS[i].objectName) << i;
    }
}

void TestEditorForm::actions()
{
    QFETCH(int, index);
    const ActionRow& row = ACTION_ROWS[index];

    FormWindow w;
    QAction* action = w.form.*row.member;
    // Guards the pointer before the checks below dereference it.
    QVERIFY(action);
    QCOMPARE(action->objectName(), QString::fromLatin1(row.objectName));
    QCOMPARE(action->parent(), &w.window);
    // Finding the same object by name shows that the member and the name agree and that no earlier
    // sibling action has taken the name.
    QCOMPARE(w.window.findChild<QAction*>(QString::fromLatin1(row.objectName), Qt::FindDirectChildrenOnly), action);

    QCOMPARE(action->text(), QString::fromUtf8(row.text));
    // Without a set tool tip Qt returns one made from the text: "Save &As..." must give "Save As".
    QCOMPARE(action->toolTip(), row.toolTip ? QString::fromUtf8(row.toolTip) : derivedToolTip(QString::fromUtf8(row.text)));
    QCOMPARE(action->statusTip(), row.statusTip ? QString::fromUtf8(row.statusTip) : QString());
    // The table spells shortcuts as portable text, so they are parsed in that format and not in
    // the user's language.
    QCOMPARE(action->shortcut(), row.shortcut ? QKeySequence(QString::fromLatin1(row.shortcut), QKeySequence::PortableText) : QKeySequence());
    // shortcut() returns just the first sequence; the size check also rules out additional ones.
    QCOMPARE(action->shortcuts().size(), row.shortcut ? 1 : 0);
    QCOMPARE(action->isCheckable(), row.checkable);
    QCOMPARE(action->menuRole(), row.noMenuRole ? QAction::NoRole : QAction::TextHeuristicRole);
    // Compares two booleans: the icon must be null exactly when the row names none. What the icon
    // shows is left to actionIcons().
    QCOMPARE(action->icon().isNull(), row.icon == nullptr);

    // The form leaves all states to the window.
    QVERIFY(!action->isChecked());
    // Enabled and visible, like unchecked above, are QAction's defaults; a start state set in the
    // form would fail here.
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());
}

void TestEditorForm::actionIcons_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(ACTION_ROWS)); ++i)
    {
        // Rows without an icon are left out, since actions() has already checked that theirs is
        // null.
        if (ACTION_ROWS[i].icon)
        {
            QTest::newRow(ACTION_ROWS[i].objectName) << i;
        }
    }
}

void TestEditorForm::actionIcons()
{
    QFETCH(int, index);
    const ActionRow& row = ACTION_ROWS[index];

    FormWindow w;
    const QImage image = iconImage((w.form.*row.member)->icon());
    // This has to come before the comparison: if the resource could not be drawn, both images
    // would be blank and compare equal.
    QVERIFY2(opaquePixels(image) > 10, "the icon draws nothing");
    // The expected image is rendered from the path in the table through the same function, so a
    // swapped icon is found without stored reference pictures.
    QCOMPARE(image, iconImage(QIcon(QString::fromLatin1(row.icon))));
}

// Checks totals and, above all, the direction the row tests cannot cover: they start from the
// table, while this starts from the form and finds actions that have no row.
void TestEditorForm::counts()
{
    FormWindow w;
    // Limiting the search to direct children leaves out separators, menu entries and the tool
    // bar's own toggle action, because those belong to the menus and the tool bar.
    const QList<QAction*> actions = w.window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(actions.size(), 109);
    QCOMPARE(int(std::size(ACTION_ROWS)), 109);

    int checkable = 0;
    int withIcon = 0;
    int statusTips = 0;
    int shortcuts = 0;
    int noRole = 0;
    QSet<qint64> iconKeys;
    for (QAction* action : actions)
    {
        // With equal totals on both sides, a name without a row also means that some row or name
        // is out of step.
        QVERIFY2(findActionRow(action->objectName()), qPrintable(action->objectName()));
        // The booleans add as 0 or 1, so these sums count the actions that have the property.
        checkable += action->isCheckable();
        if (!action->icon().isNull())
        {
            ++withIcon;
            // Copies of one QIcon share a cache key, while icons built separately differ even for
            // the same file. The set therefore counts the icon objects and not the actions.
            iconKeys.insert(action->icon().cacheKey());
        }
        statusTips += !action->statusTip().isEmpty();
        shortcuts += !action->shortcut().isEmpty();
        noRole += action->menuRole() == QAction::NoRole;
    }
    QCOMPARE(checkable, 58);
    QCOMPARE(withIcon, 73);
    // There are 8 fewer than the 73 actions with icons, because of the groups in sharedIcons():
    // five color modes share one icon (4 saved), two optimize actions one (1 saved) and four
    // bookmark actions one (3 saved).
    QCOMPARE(iconKeys.size(), 65);
    QCOMPARE(statusTips, 10);
    QCOMPARE(shortcuts, 9);
    // The two are the render-times option and the command that clears the recent files, the last
    // two rows of the table.
    QCOMPARE(noRole, 2);
    // Set tool tips are counted under translation (see retranslate()); 15 menus and one tool bar here.
    QCOMPARE(w.window.findChildren<QMenu*>().size(), 15);
    QCOMPARE(w.window.findChildren<QToolBar*>().size(), 1);
}

void TestEditorForm::sharedIcons()
{
    FormWindow w;
    const Form& f = w.form;
    // Actions that must hold copies of one icon object. Loading the same file once per action
    // would look identical but fail here, because the cache keys would differ.
    const QList<QList<QAction*>> groups = {
        { f.actionColorInvert, f.actionColorGrayscale, f.actionColorHighContrast, f.actionColorBitonal, f.actionColorCustom },
        { f.actionOptimize, f.actionOptimizeImages },
        { f.actionBookmarkPage, f.actionBookmarkExport, f.actionBookmarkImport, f.actionBookmarkAutoGenerate },
    };
    for (const QList<QAction*>& group : groups)
    {
        for (QAction* action : group)
        {
            QVERIFY(!action->icon().isNull());
            // The first action serves as the reference for its group, so equality with it means
            // equality throughout the group.
            QCOMPARE(action->icon().cacheKey(), group.first()->icon().cacheKey());
        }
    }
    // Bookmark navigation has icons of its own.
    QVERIFY(f.actionGotoNextBookmark->icon().cacheKey() != f.actionBookmarkPage->icon().cacheKey());
    // Both navigation actions are compared with the icon of the bookmark group, which they must
    // not have joined.
    QVERIFY(f.actionGotoPreviousBookmark->icon().cacheKey() != f.actionBookmarkPage->icon().cacheKey());
}

void TestEditorForm::menus_data()
{
    // As for the actions, an index is passed and the object name is the tag.
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(MENU_ROWS)); ++i)
    {
        QTest::newRow(MENU_ROWS[i].objectName) << i;
    }
}

// Checks one menu from three sides: its own name and title, its entries in order, and where it
// hangs in the menu tree.
void TestEditorForm::menus()
{
    QFETCH(int, index);
    const MenuRow& row = MENU_ROWS[index];

    FormWindow w;
    QMenu* menu = w.form.*row.member;
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QString::fromLatin1(row.objectName));
    QCOMPARE(menu->title(), QString::fromUtf8(row.title));
    // The entry shown in the parent is a QAction of its own, whose text must follow the menu's
    // title.
    QCOMPARE(menu->menuAction()->text(), QString::fromUtf8(row.title));
    QVERIFY(menu->parent());
    // The QObject parent must match the place in the tree: menuSticky_Note belongs to menuInsert,
    // and menuInsert to menuBar.
    QCOMPARE(menu->parent()->objectName(), QString::fromLatin1(row.parentName));
    // One string comparison covers the names, the order, the separators and the submenus.
    QCOMPARE(itemSignature(menu->actions()), QString::fromLatin1(row.items));

    // The entry of the menu sits in its parent, and only there.
    const QList<QObject*> holders = menu->menuAction()->associatedObjects();
    // associatedObjects() lists the widgets the action was added to. Exactly one means that the
    // menu is neither forgotten nor shown twice; the size is checked before first() is used.
    QCOMPARE(holders.size(), 1);
    QCOMPARE(holders.first(), menu->parent());
}

void TestEditorForm::menuBarOrder()
{
    FormWindow w;
    // Compares the menus by object name; the titles are collected separately below, so a swapped
    // caption is found as well.
    QCOMPARE(itemSignature(w.form.menuBar->actions()), QString::fromLatin1(MENU_BAR_ITEMS));

    QStringList titles;
    for (QAction* action : w.form.menuBar->actions())
    {
        titles << action->text();
        // Checked inside the loop, so a hidden top-level menu fails even if the names and the
        // order are right.
        QVERIFY(action->isVisible());
    }
    QCOMPARE(titles, QStringList({ "&File", "&Edit", "&View", "&Insert", "&Go To", "&Tools", "&Help", "&Developer" }));
    // The form provides the stamp menu without entries of its own.
    QVERIFY(w.form.menuStamp->actions().isEmpty());
}

// Checks the actions from their own side: menus() proves that a menu contains what is listed, and
// this test proves that no action sits in a further place, or in none when one is expected.
void TestEditorForm::actionPlacement()
{
    // Where each action must appear, gathered from the menu and tool-bar tables.
    std::map<QString, QStringList> expected;
    for (const ActionRow& row : ACTION_ROWS)
    {
        // Not a statement without effect: operator[] inserts an empty list for the name. Without
        // it, an action that the tables place nowhere would be missing from the map and go
        // unchecked.
        expected[QString::fromLatin1(row.objectName)];
    }
    auto collect = [&expected](const QString& container, const QString& items) {
        for (const QString& item : items.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        {
            // Skips "-" and submenu names, whose placement is checked in menus().
            if (item.startsWith(QLatin1String("action")))
            {
                // Adds one entry per occurrence. actionSave, for example, ends up with menuFile
                // and mainToolBar, and an action listed twice in one menu would be expected twice.
                expected[item] << container;
            }
        }
    };
    for (const MenuRow& row : MENU_ROWS)
    {
        collect(QString::fromLatin1(row.objectName), QString::fromLatin1(row.items));
    }
    // The tool bar goes last, but the order does not matter because the lists are sorted before
    // they are compared.
    collect(QStringLiteral("mainToolBar"), QString::fromLatin1(TOOL_BAR_ITEMS));

    FormWindow w;
    for (const auto& [name, containers] : expected)
    {
        QAction* action = w.window.findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
        // Uses the name as the message, since the test has no data rows that would tell which
        // action is missing.
        QVERIFY2(action, qPrintable(name));

        QStringList actual;
        for (QObject* holder : action->associatedObjects())
        {
            // A tool-bar entry also lives in the button the tool bar made for it.
            if (!qobject_cast<QToolButton*>(holder))
            {
                actual << holder->objectName();
            }
        }
        // containers is a const reference into the map, so a copy is sorted. Sorting both sides
        // makes the result independent of the order in which the form added the action to its
        // containers.
        QStringList wanted = containers;
        actual.sort();
        wanted.sort();
        // The message shows the actual and the expected containers, which a bare comparison would
        // not.
        QVERIFY2(actual == wanted, qPrintable(QString("%1: in %2, expected %3").arg(name, actual.join(','), wanted.join(','))));
    }
    // The loop has already compared this action with its empty list; this states outright that the
    // form creates it without placing it in a menu or the tool bar.
    QVERIFY(expected.at(QStringLiteral("actionUnlockPermissions")).isEmpty());
}

void TestEditorForm::toolBar()
{
    FormWindow w;
    QCOMPARE(w.form.mainToolBar->objectName(), QStringLiteral("mainToolBar"));
    // The area is asked of the window, so this also shows that the tool bar was really added to it
    // and is not merely a child.
    QCOMPARE(w.window.toolBarArea(w.form.mainToolBar), Qt::TopToolBarArea);
    // A break would put the tool bar on a row of its own.
    QVERIFY(!w.window.toolBarBreak(w.form.mainToolBar));
    QCOMPARE(itemSignature(w.form.mainToolBar->actions()), QString::fromLatin1(TOOL_BAR_ITEMS));
}

void TestEditorForm::windowStructure()
{
    FormWindow w;
    QCOMPARE(w.window.size(), QSize(770, 572));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("PDF Editor"));
    // Comparing pointers shows that the window uses the form's widget and not another one with the
    // same name.
    QCOMPARE(w.window.centralWidget(), w.form.centralWidget);
    QCOMPARE(w.form.centralWidget->objectName(), QStringLiteral("centralWidget"));
    // The exact class name is compared, because a cast would accept a subclass as well.
    QCOMPARE(QByteArray(w.form.centralWidget->metaObject()->className()), QByteArray("QWidget"));
    // QMainWindow::menuBar(), like statusBar() below, creates an empty bar if none is set, so a
    // null check would prove nothing; the result must be the form's own object.
    QCOMPARE(w.window.menuBar(), w.form.menuBar);
    QCOMPARE(w.form.menuBar->objectName(), QStringLiteral("menuBar"));
    // The window is not shown in this test, so this is still the geometry the form assigned; in a
    // shown window the layout decides the size of the menu bar.
    QCOMPARE(w.form.menuBar->geometry(), QRect(0, 0, 770, 22));
    QCOMPARE(w.window.statusBar(), w.form.statusBar);
    QCOMPARE(w.form.statusBar->objectName(), QStringLiteral("statusBar"));
    // The form brings no dock widgets and leaves the central widget bare, so whatever a window
    // needs there it has to add itself.
    QVERIFY(w.window.findChildren<QDockWidget*>().isEmpty());
    QVERIFY(w.form.centralWidget->children().isEmpty());
}

void TestEditorForm::windowName_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("name");
    // A null preset leaves the name unset in FormWindow, so the form's own name is expected.
    QTest::newRow("unnamed") << QString() << QStringLiteral("PDFEditorMainWindow");
    // A name given beforehand has to survive setupUi().
    QTest::newRow("named") << QStringLiteral("someWindow") << QStringLiteral("someWindow");
}

void TestEditorForm::windowName()
{
    QFETCH(QString, preset);
    QFETCH(QString, name);
    FormWindow w(preset);
    QCOMPARE(w.window.objectName(), name);
}

// Runs a change of language in both directions on a live form. Texts and shortcuts must change,
// while structure, icons and the state of the actions must not.
void TestEditorForm::retranslate()
{
    FormWindow w;
    const Form& f = w.form;
    const QString structure = structureSignature(f);
    std::map<QAction*, qint64> icons;
    for (const ActionRow& row : ACTION_ROWS)
    {
        // Keys are kept per action, so the later comparison notices an icon that was rebuilt or
        // replaced, even by one that looks the same.
        icons[f.*row.member] = (f.*row.member)->icon().cacheKey();
    }
    // Two states that differ from the defaults; a retranslation that set the actions up anew would
    // lose them.
    f.actionSelectText->setChecked(true);
    f.actionGetSource->setEnabled(false);

    // Declared after the window and owned here. If a check fails and the function returns early,
    // the destructor removes the translator from the application, so later tests get the source
    // texts again.
    auto translator = std::make_unique<MarkingTranslator>();
    QVERIFY(QCoreApplication::installTranslator(translator.get()));
    // Called by hand, because a plain QMainWindow does not react to the language change by
    // retranslating the form.
    w.form.retranslateUi(&w.window);

    QCOMPARE(w.window.windowTitle(), QStringLiteral("T:PDF Editor..."));
    int setToolTips = 0;
    int changedShortcuts = 0;
    for (const ActionRow& row : ACTION_ROWS)
    {
        QAction* action = f.*row.member;
        const QString marked = QStringLiteral("T:") + QString::fromUtf8(row.text) + QStringLiteral("...");
        QCOMPARE(action->text(), marked);
        // A set tool tip was translated itself and keeps the marking dots, as in "T:Single
        // Page...". A derived one comes from the marked text and has lost them, as in "T:Open".
        QCOMPARE(action->toolTip(), row.toolTip ? QStringLiteral("T:") + QString::fromUtf8(row.toolTip) + QStringLiteral("...") : derivedToolTip(marked));
        QCOMPARE(action->statusTip(), row.statusTip ? QStringLiteral("T:") + QString::fromUtf8(row.statusTip) + QStringLiteral("...") : QString());
        if (row.shortcut)
        {
            // The expected key comes from the same helper that the translator uses, so "Ctrl+K"
            // has to arrive as "Alt+K".
            const QKeySequence sequence(translatedShortcut(QString::fromLatin1(row.shortcut)), QKeySequence::PortableText);
            // If the changed text could not be parsed, the sequence would be empty and would equal
            // a lost shortcut; this keeps the next comparison meaningful.
            QVERIFY(!sequence.isEmpty());
            QCOMPARE(action->shortcut(), sequence);
            ++changedShortcuts;
        }
        else
        {
            // A caption must not end up as a shortcut on an action that had none.
            QVERIFY(action->shortcut().isEmpty());
        }
        // Adds 1 for a tool tip that kept its dots, which here means one that the form sets
        // itself.
        setToolTips += action->toolTip().endsWith(QLatin1String("..."));
        QCOMPARE(action->icon().cacheKey(), icons.at(action));
    }
    // This number cannot be taken from the untranslated form, where many set tool tips equal the
    // derived ones.
    QCOMPARE(setToolTips, 27);
    // Guards the loop itself: it shows that the shortcut branch ran for the nine actions that have
    // one.
    QCOMPARE(changedShortcuts, 9);
    for (const MenuRow& row : MENU_ROWS)
    {
        QCOMPARE((f.*row.member)->title(), QStringLiteral("T:") + QString::fromUtf8(row.title) + QStringLiteral("..."));
    }
    // Retranslating may change texts but must not add, drop or reorder entries. Object names are
    // unaffected by the language, so the snapshots can be compared directly.
    QCOMPARE(structureSignature(f), structure);
    QVERIFY(f.actionSelectText->isChecked());
    QVERIFY(!f.actionGetSource->isEnabled());

    // Without the translation the source texts come back.
    QVERIFY(QCoreApplication::removeTranslator(translator.get()));
    // Removing the translator does not change the texts already set; a second pass is needed to
    // fetch the source texts again.
    w.form.retranslateUi(&w.window);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("PDF Editor"));
    for (const ActionRow& row : ACTION_ROWS)
    {
        QAction* action = f.*row.member;
        QCOMPARE(action->text(), QString::fromUtf8(row.text));
        // Shortcuts have to return too: "Alt+1" becomes "Ctrl+1" again, and actions without one
        // stay empty.
        QCOMPARE(action->shortcut(), row.shortcut ? QKeySequence(QString::fromLatin1(row.shortcut), QKeySequence::PortableText) : QKeySequence());
    }
    // One menu stands for the others here; the loop above has covered their titles under
    // translation.
    QCOMPARE(f.menuFile->title(), QStringLiteral("&File"));
    QCOMPARE(structureSignature(f), structure);
}

void TestEditorForm::screenshot()
{
    FormWindow w;
    w.window.show();
    // Waits until the window is on screen, so that its layout is done before it is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    // The window, then the main menus opened beside it, as one picture to look at.
    QList<QImage> parts;
    parts << w.window.grab().toImage();
    // Help and Developer are left out of the picture; their content is covered by menus().
    for (QMenu* menu : { w.form.menuFile, w.form.menuEdit, w.form.menuView, w.form.menuInsert, w.form.menuGoTo, w.form.menuTools })
    {
        // A menu that was never popped up has not been given its final size, so it is sized to its
        // entries before the grab.
        menu->adjustSize();
        parts << menu->grab().toImage();
    }
    int width = 0;
    int height = 0;
    for (const QImage& part : parts)
    {
        QVERIFY(!part.isNull());
        // The sheet is as wide as the parts plus 8 pixels after each, and as high as the tallest.
        // Parts of 770 and 200 pixels give 778 + 208 = 986.
        width += part.width() + 8;
        height = qMax(height, part.height());
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    // A fresh QImage has undefined content, so the gaps and the space below shorter parts must be
    // filled.
    sheet.fill(Qt::darkGray);
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage& part : parts)
    {
        painter.drawImage(x, 0, part);
        // The step must match the one used for the width above, or the last parts would run off
        // the sheet.
        x += part.width() + 8;
    }
    // The painter has to be finished before the image it paints on is saved.
    painter.end();

    const QImage& windowImage = parts.first();
    // A grab is made in device pixels. At a ratio of 2 the image measures 1540 by 1144, and
    // dividing by the ratio gives the form's 770 by 572 again.
    QCOMPARE(windowImage.size() / windowImage.devicePixelRatio(), QSize(770, 572));
    const QString path = tarntest::makeScratchDir(QStringLiteral("editorform")) + QStringLiteral("/editorform.png");
    // The picture is meant for the eye: beyond the parts being present and the window having its
    // size, the test checks that the file can be written, not what it shows.
    QVERIFY(sheet.save(path, "PNG"));
    qInfo("screenshot: %s", qPrintable(path));
}

// Creates the application object and runs the slots. The .moc include below is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestEditorForm)
#include "test_editorform.moc"
