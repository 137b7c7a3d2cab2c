// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's style, light and dark palettes and style sheet.
#include "pdftarntheme.h"

#include "pdfwidgetutils.h"

#include <QtCore/QtGlobal>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <array>
#include <utility>

namespace pdfviewer
{

namespace
{

// Turns fixed colour strings into the application's look, in a light or a dark variant. Each value
// of this enum is an index into both colour tables, so the strings there must stand in the order
// given here. The colour table lookup picks the variant; buildStyleSheet puts its strings into the
// style sheet text, and apply turns some of the same strings into a QPalette, so that palette and
// sheet agree. The accent colours lie outside the tables because both variants share them. No
// state is kept between calls.
enum ColorRole
{
    Chrome,
    Surface,
    Base,
    AlternateBase,
    Border,
    Text,
    MutedText,
    DisabledText,
    Hover,
    Pressed,
    ScrollHandle,
    ScrollHandleHover,
    DocumentArea,
    // Must stay last: its value, 13, is the length of ColorTable. A role added above it without a
    // string in both tables still compiles, but leaves a null pointer at the end of the shorter
    // table.
    ColorRoleCount
};

using ColorTable = std::array<const char*, ColorRoleCount>;

// The hover and pressed entries are translucent rgba() strings, which the style sheet syntax
// accepts but QColor::fromString does not. They may therefore go only into the style sheet; a
// palette role needs one of the "#rrggbb" entries.
constexpr ColorTable LIGHT_COLORS = {
    "#e9ebef",                      // chrome
    "#fbfbfc",                      // surface
    "#ffffff",                      // base
    "#f5f6f8",                      // alternate base
    "#d5d8de",                      // border
    "#1f2328",                      // text
    "#636a74",                      // muted text
    "#a3a8b0",                      // disabled text
    "rgba(0, 0, 0, 0.06)",          // hover
    "rgba(242, 86, 29, 0.18)",      // pressed
    "#c3c7ce",                      // scroll handle
    "#a5aab3",                      // scroll handle hover
    "#d6d9df"                       // document area
};

// Same order as the light table. To find an entry, count from zero: Text has index 5, so it is the
// sixth string, "#e6e7ea". Hover is a white veil here and a black one in the light table, so that
// it shows against either background.
constexpr ColorTable DARK_COLORS = {
    "#1c1d20",
    "#282a2e",
    "#1f2023",
    "#25272b",
    "#3a3c42",
    "#e6e7ea",
    "#9a9da4",
    "#64676e",
    "rgba(255, 255, 255, 0.08)",
    "rgba(242, 86, 29, 0.28)",
    "#4a4d54",
    "#62656d",
    "#36383d"
};

// The pressed entries of both tables repeat this colour in decimal: f2, 56 and 1d are 242, 86 and
// 29. A new accent has to be entered there too, or pressed and checked items keep the old tint.
constexpr const char* ACCENT = "#f2561d";
// The hover and pressed shades reach only the style sheet; the palette has just the plain accent.
constexpr const char* ACCENT_HOVER = "#ff6a33";
constexpr const char* ACCENT_PRESSED = "#d8460f";

// Link colours go only into the palette, so they have no style sheet token. They differ by variant
// to keep contrast: darker on the light background, paler on the dark one.
constexpr const char* LINK_LIGHT = "#c8410f";
constexpr const char* LINK_DARK = "#ff8a5c";
constexpr const char* LINK_VISITED_LIGHT = "#8a4a30";
constexpr const char* LINK_VISITED_DARK = "#c9a090";

// Colours are written as tokens; buildStyleSheet puts in the variant's values.
constexpr const char* STYLE_SHEET_TEMPLATE = R"(/* Ribbon */
QWidget#ribbonTabRow { background: @chrome; }
QStackedWidget#ribbonPages { background: @surface; border-top: 1px solid @border; border-bottom: 1px solid @border; }
QScrollArea#ribbonPageScrollArea, QWidget#ribbonPage, QWidget#ribbonGroup { background: transparent; }
QTabBar#ribbonTabBar::tab { background: transparent; color: @mutedText; padding: 6px 14px 7px 14px; margin: 0px 1px 0px 1px; border: none; border-bottom: 2px solid transparent; border-top-left-radius: 6px; border-top-right-radius: 6px; }
QTabBar#ribbonTabBar::tab:hover { color: @text; background: @hover; }
QTabBar#ribbonTabBar::tab:selected { color: @text; background: @surface; border-bottom: 2px solid @accent; }
QToolButton#ribbonFileButton { background: @accent; color: #ffffff; font-weight: 600; border: none; border-radius: 6px; padding: 5px 18px 6px 18px; margin: 0px 6px 3px 0px; }
QToolButton#ribbonFileButton:hover { background: @accentHover; }
QToolButton#ribbonFileButton:pressed, QToolButton#ribbonFileButton:open { background: @accentPressed; }
QToolButton#ribbonFileButton::menu-indicator { image: none; width: 0px; }
QToolButton#ribbonLargeButton, QToolButton#ribbonSmallButton { background: transparent; color: @text; border: 1px solid transparent; border-radius: 6px; }
QToolButton#ribbonLargeButton { padding: 4px 6px 2px 6px; }
QToolButton#ribbonSmallButton { padding: 2px 6px 2px 4px; }
QToolButton#ribbonLargeButton:hover, QToolButton#ribbonSmallButton:hover { background: @hover; }
QToolButton#ribbonLargeButton:pressed, QToolButton#ribbonSmallButton:pressed, QToolButton#ribbonLargeButton:checked, QToolButton#ribbonSmallButton:checked, QToolButton#ribbonLargeButton:open, QToolButton#ribbonSmallButton:open { background: @pressed; border: 1px solid @accent; }
QToolButton#ribbonLargeButton:disabled, QToolButton#ribbonSmallButton:disabled { color: @disabledText; }
QToolButton#ribbonScrollLeftButton, QToolButton#ribbonScrollRightButton { background: @chrome; border: none; border-radius: 4px; }
QToolButton#ribbonScrollLeftButton:hover, QToolButton#ribbonScrollRightButton:hover { background: @hover; }
QToolButton#ribbonScrollLeftButton:pressed, QToolButton#ribbonScrollRightButton:pressed { background: @pressed; }
QToolButton#ribbonLargeButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: bottom right; width: 8px; height: 8px; }
QToolButton#ribbonSmallButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; width: 8px; height: 8px; }
QLabel#ribbonGroupTitle { color: @mutedText; font-size: 8pt; padding: 0px 0px 1px 0px; }
QFrame#ribbonGroupSeparator { background: @border; margin: 10px 0px 10px 0px; }
QLineEdit#ribbonSearchBox { background: @base; color: @text; border: 1px solid @border; border-radius: 12px; padding: 3px 12px 3px 12px; margin: 0px 0px 4px 0px; selection-background-color: @accent; }
QLineEdit#ribbonSearchBox:focus { border: 1px solid @accent; }

/* Welcome page */
QWidget#welcomeWidget { background: @documentArea; }
QWidget#welcomeRecentFiles { background: transparent; }
QLabel#welcomeTitle { color: @text; font-size: 24pt; font-weight: 700; }
QLabel#welcomeSubtitle { color: @mutedText; font-size: 11pt; }
QLabel#welcomeRecentHeader { color: @mutedText; font-size: 9pt; font-weight: 600; padding: 0px 0px 4px 10px; }
QPushButton#welcomeOpenButton { background: @accent; color: #ffffff; font-size: 11pt; font-weight: 600; border: none; border-radius: 8px; padding: 9px 28px 10px 28px; }
QPushButton#welcomeOpenButton:hover { background: @accentHover; }
QPushButton#welcomeOpenButton:pressed { background: @accentPressed; }
QCheckBox#welcomeShowRecentCheckBox { color: @mutedText; }
QPushButton#welcomeClearRecentButton { background: transparent; color: @mutedText; border: none; text-decoration: underline; padding: 2px 4px 2px 4px; }
QPushButton#welcomeClearRecentButton:hover { color: @text; }
QPushButton#welcomeRecentButton { background: transparent; color: @text; border: none; border-radius: 6px; padding: 6px 10px 6px 10px; text-align: left; }
QPushButton#welcomeRecentButton:hover { background: @hover; }
QPushButton#welcomeRecentButton:pressed { background: @pressed; }

/* Window */
QMainWindow::separator { background: @border; width: 1px; height: 1px; }
QStatusBar { background: @chrome; color: @mutedText; border-top: 1px solid @border; }
QStatusBar::item { border: none; }
QStatusBar QLabel { color: @mutedText; }
QStatusBar QToolButton { background: transparent; border: none; border-radius: 4px; padding: 3px; }
QStatusBar QToolButton:hover { background: @hover; }
QStatusBar QToolButton:pressed, QStatusBar QToolButton:checked { background: @pressed; }
QStatusBar QSpinBox, QStatusBar QDoubleSpinBox { background: @base; color: @text; border: 1px solid @border; border-radius: 4px; padding: 1px 4px 1px 4px; selection-background-color: @accent; }
QStatusBar QSpinBox:focus, QStatusBar QDoubleSpinBox:focus { border: 1px solid @accent; }
QDockWidget { color: @text; titlebar-close-icon: none; titlebar-normal-icon: none; }
QDockWidget::title { background: @surface; padding: 6px 8px 6px 10px; border-bottom: 1px solid @border; }

/* Side panel */
pdfviewer--PDFSidebarWidget { background: @surface; }
pdfviewer--PDFSidebarWidget QToolButton { background: transparent; border: none; border-left: 2px solid transparent; border-radius: 0px; padding: 7px 4px 7px 2px; color: @mutedText; }
pdfviewer--PDFSidebarWidget QToolButton:hover { background: @hover; }
pdfviewer--PDFSidebarWidget QToolButton:checked { background: @pressed; border-left: 2px solid @accent; color: @text; }
pdfviewer--PDFSidebarWidget QTreeView, pdfviewer--PDFSidebarWidget QListView, pdfviewer--PDFSidebarWidget QTreeWidget, pdfviewer--PDFSidebarWidget QListWidget { background: @base; border: none; outline: none; }
QTreeView::item, QListView::item { padding: 3px 2px 3px 2px; border-radius: 4px; }
QTreeView::item:hover, QListView::item:hover { background: @hover; }
QTreeView::item:selected, QListView::item:selected { background: @pressed; color: @text; }

/* Menus, tooltips, scroll bars */
QMenu { background: @surface; color: @text; border: 1px solid @border; border-radius: 8px; padding: 5px; }
QMenu::item { padding: 6px 28px 6px 12px; border-radius: 5px; margin: 1px 0px 1px 0px; }
QMenu::item:selected { background: @pressed; }
QMenu::item:disabled { color: @disabledText; }
QMenu::icon { padding-left: 8px; }
QMenu::separator { height: 1px; background: @border; margin: 5px 8px 5px 8px; }
QToolTip { background: @surface; color: @text; border: 1px solid @border; padding: 4px 6px 4px 6px; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 0px; }
QScrollBar::handle:vertical { background: @scrollHandle; min-height: 32px; border-radius: 4px; margin: 2px 2px 2px 2px; }
QScrollBar::handle:horizontal { background: @scrollHandle; min-width: 32px; border-radius: 4px; margin: 2px 2px 2px 2px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: @scrollHandleHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)";

// Hands out a reference to a constant with static lifetime, so callers can keep it without copying
// the table.
const ColorTable& colorTable(bool darkTheme)
{
    return darkTheme ? DARK_COLORS : LIGHT_COLORS;
}

// Text that QColor cannot parse gives an invalid colour and no error, so a mistyped table entry
// shows up only on screen.
QColor color(const char* text)
{
    return QColor::fromString(QLatin1String(text));
}

}   // namespace

// Works on text alone and touches no application state, so either variant can be built at any
// time, whichever one is in use.
QString PDFTarnTheme::buildStyleSheet(bool darkTheme)
{
    const ColorTable& colors = colorTable(darkTheme);

    // A token that begins a longer one ("@accent" and "@accentHover") comes
    // after it, so no tail of the longer token is left in the text.
    const std::pair<const char*, const char*> replacements[] = {
        { "@accentHover", ACCENT_HOVER },
        { "@accentPressed", ACCENT_PRESSED },
        { "@accent", ACCENT },
        { "@alternateBase", colors[AlternateBase] },
        { "@scrollHandleHover", colors[ScrollHandleHover] },
        { "@scrollHandle", colors[ScrollHandle] },
        { "@documentArea", colors[DocumentArea] },
        { "@disabledText", colors[DisabledText] },
        { "@mutedText", colors[MutedText] },
        { "@chrome", colors[Chrome] },
        { "@surface", colors[Surface] },
        { "@base", colors[Base] },
        { "@border", colors[Border] },
        { "@text", colors[Text] },
        { "@hover", colors[Hover] },
        { "@pressed", colors[Pressed] },
    };

    // Makes a fresh copy for each call; the template itself keeps its tokens for the next one.
    QString styleSheet = QString::fromLatin1(STYLE_SHEET_TEMPLATE);
    // Runs in the order of the array, one pass over the whole text per token. With "@accent"
    // first, "@accentHover" would turn into "#f2561dHover", which is no colour. None of the values
    // holds an "@", so a later pass cannot change what an earlier one put in. A token that is
    // absent from the array stays in the sheet as it is.
    for (const auto& [token, value] : replacements)
    {
        // The leading "@" is part of the match, which is why "@text" does not hit the end of
        // "@mutedText" and those two may stand in either order.
        styleSheet.replace(QLatin1String(token), QLatin1String(value), Qt::CaseSensitive);
    }
    return styleSheet;
}

void PDFTarnTheme::apply()
{
    // The variant is read once and used for both the palette and the style sheet, so the two
    // cannot disagree. Nothing here watches for a later change of theme.
    const bool darkTheme = pdf::PDFWidgetUtils::isDarkTheme();
    const ColorTable& colors = colorTable(darkTheme);

    // The factory returns null for a style it does not know. The current style then stays, and the
    // colours below are applied to it all the same.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
    {
        // The application takes ownership of the style object, so it is not deleted here.
        QApplication::setStyle(style);
    }

    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // Parsed once here because these colours fill several roles below or are the base from which
    // other shades are derived.
    const QColor surface = color(colors[Surface]);
    const QColor border = color(colors[Border]);
    const QColor text = color(colors[Text]);
    const QColor disabledText = color(colors[DisabledText]);
    const QColor accent = color(ACCENT);

    QPalette palette;
    // QPalette::All writes the active, inactive and disabled groups together. The exceptions for
    // the disabled group must therefore come after these calls, or they would be overwritten.
    palette.setBrush(QPalette::All, QPalette::Window, surface);
    palette.setBrush(QPalette::All, QPalette::WindowText, text);
    palette.setBrush(QPalette::All, QPalette::Base, color(colors[Base]));
    palette.setBrush(QPalette::All, QPalette::AlternateBase, color(colors[AlternateBase]));
    palette.setBrush(QPalette::All, QPalette::Text, text);
    // In the dark variant buttons are lifted off the surface: lighter(118) multiplies the HSV
    // value by 1.18, so 46, the highest channel of "#282a2e", becomes about 54. The light variant
    // takes the white of the base instead.
    palette.setBrush(QPalette::All, QPalette::Button, darkTheme ? surface.lighter(118) : color(colors[Base]));
    palette.setBrush(QPalette::All, QPalette::ButtonText, text);
    palette.setBrush(QPalette::All, QPalette::BrightText, white);
    palette.setBrush(QPalette::All, QPalette::ToolTipBase, surface);
    palette.setBrush(QPalette::All, QPalette::ToolTipText, text);
    palette.setBrush(QPalette::All, QPalette::PlaceholderText, color(colors[MutedText]));
    // The accent is the selection background in both variants, which is why the text on it is
    // fixed to white rather than taken from the table.
    palette.setBrush(QPalette::All, QPalette::Highlight, accent);
    palette.setBrush(QPalette::All, QPalette::HighlightedText, white);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // The Accent role exists only from Qt 6.6 on; without the version check older Qt versions
    // would not compile this.
    palette.setBrush(QPalette::All, QPalette::Accent, accent);
#endif
    palette.setBrush(QPalette::All, QPalette::Link, color(darkTheme ? LINK_DARK : LINK_LIGHT));
    palette.setBrush(QPalette::All, QPalette::LinkVisited, color(darkTheme ? LINK_VISITED_DARK : LINK_VISITED_LIGHT));
    // The roles from here to Shadow are the shades a style uses for bevels and frames. In the dark
    // variant the light ones are steps up from the surface's value of 46: about 57 for Midlight
    // and 69 for Light.
    palette.setBrush(QPalette::All, QPalette::Light, darkTheme ? surface.lighter(150) : white);
    // The light surface is almost white already: 252 times 1.02 is about 257, past the limit of
    // 255. Qt then caps the value and lowers the saturation instead, so the result is practically
    // white.
    palette.setBrush(QPalette::All, QPalette::Midlight, surface.lighter(darkTheme ? 125 : 102));
    palette.setBrush(QPalette::All, QPalette::Mid, border);
    // darker() divides the value. In the light variant the border's 222 gives about 193 for Dark
    // and 148 for Shadow, so Mid, Dark and Shadow get steadily darker. The dark variant divides
    // the surface's 46 by 1.6, about 29, and ends in black.
    palette.setBrush(QPalette::All, QPalette::Dark, darkTheme ? surface.darker(160) : border.darker(115));
    palette.setBrush(QPalette::All, QPalette::Shadow, darkTheme ? black : border.darker(150));

    // Replaces only the disabled entries that the calls above filled with the normal text colour;
    // the active and inactive groups keep theirs.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText })
    {
        palette.setBrush(QPalette::Disabled, role, disabledText);
    }
    // A selection in a disabled widget is grey, not accent, so it does not look like something
    // that can be used.
    palette.setBrush(QPalette::Disabled, QPalette::Highlight, border);
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, disabledText);

    QApplication::setPalette(palette);
    // Where a style sheet rule and the palette both colour a widget, the rule wins; the palette
    // serves what the sheet does not mention.
    qApp->setStyleSheet(buildStyleSheet(darkTheme));
}

QColor PDFTarnTheme::getAccentColor()
{
    // The accent is the same in both variants, so no theme lookup is needed and the result does
    // not depend on apply having run.
    return color(ACCENT);
}

}   // namespace pdfviewer
