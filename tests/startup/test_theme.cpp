// SPDX-License-Identifier: AGPL-3.0-or-later
// The application theme: style, palette variants, the finished style sheet
// and the accent colour.
#include "windows/pdftarntheme.h"
#include "pdfwidgetutils.h"

#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using pdfviewer::PDFTarnTheme;

// Checks PDFTarnTheme in its light and dark variants, from the colour values up to the painted
// pixels. apply takes the variant from the setting made by setDarkTheme and changes the style,
// palette and style sheet of the whole application, so a case that calls apply chooses the variant
// first and relies on nothing an earlier case left behind. buildStyleSheet takes the variant as an
// argument and is tested as plain text, without a window.
class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void accentColor();
    void paletteVariants_data();
    void paletteVariants();
    void styleSheetVariants_data();
    void styleSheetVariants();
    void styleSheetParses();
};

// Kept outside the class because a Qt message handler is a plain function with no object to store
// into. styleSheetParses empties it at the start of each pass.
static QStringList s_warnings;

// While this handler is installed nothing reaches the usual output: warnings and critical messages
// are collected, other kinds are dropped.
static void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
    {
        s_warnings << message;
    }
}

// The accent colour has to be the same in both variants, unlike most colours in the palette table.
void ThemeTest::accentColor()
{
    for (bool dark : { false, true })
    {
        // The light flag comes first and the dark flag second, so passing the negation sets
        // exactly one of them.
        pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
        PDFTarnTheme::apply();
        QCOMPARE(PDFTarnTheme::getAccentColor(), QColor(242, 86, 29));
        // The same colour in hexadecimal: 242, 86 and 29 are f2, 56 and 1d. QColor::name writes
        // lower-case digits, as the style sheet rules expected further down do.
        QCOMPARE(PDFTarnTheme::getAccentColor().name(), QStringLiteral("#f2561d"));
    }
}

// Colours derived from a base colour are written as the same derivation, so the table shows where
// they come from and rounds as Qt does.
void ThemeTest::paletteVariants_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("button");
    QTest::addColumn<QColor>("shadow");
    QTest::addColumn<QColor>("light");
    QTest::addColumn<QColor>("disabledText");
    QTest::addColumn<QColor>("link");

    // darker(150) divides the brightness by 1.5, so the shadow's brightest channel falls from
    // 0xde, 222, to 148.
    QTest::newRow("light") << false << QColor(0xfb, 0xfb, 0xfc) << QColor(0x1f, 0x23, 0x28) << QColor(Qt::white)
                           << QColor(0xd5, 0xd8, 0xde).darker(150) << QColor(Qt::white) << QColor(0xa3, 0xa8, 0xb0) << QColor(0xc8, 0x41, 0x0f);
    // lighter(118) multiplies the brightness by 1.18. The brightest channel of the window colour,
    // 0x2e or 46, becomes about 54, which sets buttons slightly off the window.
    QTest::newRow("dark") << true << QColor(0x28, 0x2a, 0x2e) << QColor(0xe6, 0xe7, 0xea) << QColor(0x28, 0x2a, 0x2e).lighter(118)
                          << QColor(Qt::black) << QColor(0x28, 0x2a, 0x2e).lighter(150) << QColor(0x64, 0x67, 0x6e) << QColor(0xff, 0x8a, 0x5c);
}

// Applies one variant and reads the result back from the application object: first the style, then
// the palette by colour group, then the style sheet.
void ThemeTest::paletteVariants()
{
    QFETCH(bool, dark);
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    QFETCH(QColor, button);
    QFETCH(QColor, shadow);
    QFETCH(QColor, light);
    QFETCH(QColor, disabledText);
    QFETCH(QColor, link);

    // Starts from another style, so that finding Fusion below proves that apply has set it.
    QApplication::setStyle(QStringLiteral("Windows"));
    pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
    QCOMPARE(pdf::PDFWidgetUtils::isDarkTheme(), dark);
    PDFTarnTheme::apply();

    // With a style sheet the application's style is a wrapper; without it
    // the style that apply chose shows through.
    const QString styleSheet = qApp->styleSheet();
    // The sheet is taken off just for the look at the style and then put back, because the last
    // check compares it.
    qApp->setStyleSheet(QString());
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    qApp->setStyleSheet(styleSheet);

    const QPalette palette = QApplication::palette();
    QCOMPARE(palette.color(QPalette::Active, QPalette::Window), window);
    // Active and inactive are separate colour groups; a window that loses the focus must not
    // change its background.
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Window), window);
    QCOMPARE(palette.color(QPalette::Active, QPalette::WindowText), text);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Button), button);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Shadow), shadow);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Light), light);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Highlight), QColor(0xf2, 0x56, 0x1d));
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
    QCOMPARE(palette.color(QPalette::Active, QPalette::Link), link);
    // Disabled text is greyed, enabled text in the same palette is not.
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), disabledText);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::ButtonText), disabledText);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text), text);
    // A selection in a disabled widget is grey and not the accent colour, which would make it look
    // usable.
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Highlight), QColor(dark ? QColor(0x3a, 0x3c, 0x42) : QColor(0xd5, 0xd8, 0xde)));

    // apply has to install the text of buildStyleSheet for the same variant without altering it.
    QCOMPARE(qApp->styleSheet(), PDFTarnTheme::buildStyleSheet(dark));
}

// The expected rules are searched for as literal text, so spaces and the order of properties
// count. Some entries stop in the middle of a rule, such as the first one, which has no closing
// brace, so that further properties may follow.
void ThemeTest::styleSheetVariants_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QStringList>("expectedRules");

    // These must appear in both variants. The hover and pressed shades of the accent are fixed
    // colours here, so a change of them in the theme has to be repeated in this list.
    const QStringList common = {
        QStringLiteral("QToolButton#ribbonFileButton { background: #f2561d;"),
        QStringLiteral("QToolButton#ribbonFileButton:hover { background: #ff6a33; }"),
        QStringLiteral("QToolButton#ribbonFileButton:pressed, QToolButton#ribbonFileButton:open { background: #d8460f; }"),
        QStringLiteral("QTabBar#ribbonTabBar::tab:selected {"),
        QStringLiteral("QLineEdit#ribbonSearchBox:focus { border: 1px solid #f2561d; }"),
        QStringLiteral("QPushButton#welcomeOpenButton:hover { background: #ff6a33; }"),
        QStringLiteral("QPushButton#welcomeRecentButton"),
        QStringLiteral("QCheckBox#welcomeShowRecentCheckBox"),
        QStringLiteral("pdfviewer--PDFSidebarWidget QToolButton:checked"),
        QStringLiteral("QStatusBar QDoubleSpinBox:focus"),
    };

    // On light surfaces a hovered item is tinted with black at 6 per cent, and a selected menu
    // entry with the accent at 18 per cent.
    QTest::newRow("light") << false << (common + QStringList{
        QStringLiteral("QWidget#ribbonTabRow { background: #e9ebef; }"),
        QStringLiteral("QWidget#welcomeWidget { background: #d6d9df; }"),
        QStringLiteral("QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #a5aab3; }"),
        QStringLiteral("background: #c3c7ce; min-height: 32px;"),
        QStringLiteral("QTreeView::item:hover, QListView::item:hover { background: rgba(0, 0, 0, 0.06); }"),
        QStringLiteral("QMenu::item:selected { background: rgba(242, 86, 29, 0.18); }"),
    });
    // On dark surfaces the hover tint is white at 8 per cent, since black would hardly show, and
    // the accent tint rises to 28 per cent.
    QTest::newRow("dark") << true << (common + QStringList{
        QStringLiteral("QWidget#ribbonTabRow { background: #1c1d20; }"),
        QStringLiteral("QWidget#welcomeWidget { background: #36383d; }"),
        QStringLiteral("QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #62656d; }"),
        QStringLiteral("background: #4a4d54; min-height: 32px;"),
        QStringLiteral("QTreeView::item:hover, QListView::item:hover { background: rgba(255, 255, 255, 0.08); }"),
        QStringLiteral("QMenu::item:selected { background: rgba(242, 86, 29, 0.28); }"),
    });
}

// Looks for leftovers of the token replacement first, then for the expected rules, then for the
// order of the sections.
void ThemeTest::styleSheetVariants()
{
    QFETCH(bool, dark);
    QFETCH(QStringList, expectedRules);

    const QString styleSheet = PDFTarnTheme::buildStyleSheet(dark);
    // Every token is replaced, none leaves a tail of a longer one behind.
    QVERIFY2(!styleSheet.contains(u'@'), qPrintable(styleSheet.mid(styleSheet.indexOf(u'@'), 40)));
    // If a short token were replaced before a longer one that begins with it, the result would be
    // something like #f2561dHover; with no at sign left for the check above to find.
    for (const char* remainder : { "Hover;", "Pressed;", "Hover }", "Pressed }" })
    {
        QVERIFY2(!styleSheet.contains(QLatin1String(remainder)), remainder);
    }
    for (const QString& rule : expectedRules)
    {
        QVERIFY2(styleSheet.contains(rule), qPrintable(rule));
    }
    // The five sections, in their order.
    qsizetype position = -1;
    for (const char* section : { "/* Ribbon */", "/* Welcome page */", "/* Window */", "/* Side panel */", "/* Menus, tooltips, scroll bars */" })
    {
        // A missing section gives -1, which is not greater than position even at its starting
        // value of -1. One comparison thus catches absent sections and wrong order alike.
        const qsizetype next = styleSheet.indexOf(QLatin1String(section));
        QVERIFY2(next > position, section);
        position = next;
    }
}

// Qt reports a faulty style sheet by a warning and carries on, so this case collects the warnings
// while a real window is built and painted, then samples two pixels. It does so for both variants.
void ThemeTest::styleSheetParses()
{
    for (bool dark : { false, true })
    {
        pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
        s_warnings.clear();
        // Installed before apply, because setting the sheet may already warn; the handler it
        // returns is put back later.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        PDFTarnTheme::apply();

        // A window with the object names the theme styles, polished so that
        // the style sheet is really parsed and applied.
        QMainWindow window;
        auto* central = new QWidget(&window);
        central->setObjectName(QStringLiteral("welcomeWidget"));
        auto* layout = new QVBoxLayout(central);
        auto* tabRow = new QWidget(central);
        tabRow->setObjectName(QStringLiteral("ribbonTabRow"));
        auto* tabRowLayout = new QHBoxLayout(tabRow);
        auto* fileButton = new QToolButton(tabRow);
        fileButton->setObjectName(QStringLiteral("ribbonFileButton"));
        fileButton->setText(QStringLiteral("File"));
        auto* tabBar = new QTabBar(tabRow);
        tabBar->setObjectName(QStringLiteral("ribbonTabBar"));
        tabBar->addTab(QStringLiteral("Home"));
        tabBar->addTab(QStringLiteral("Edit"));
        auto* search = new QLineEdit(tabRow);
        search->setObjectName(QStringLiteral("ribbonSearchBox"));
        search->setPlaceholderText(QStringLiteral("Search commands"));
        tabRowLayout->addWidget(fileButton);
        tabRowLayout->addWidget(tabBar);
        tabRowLayout->addWidget(search);
        layout->addWidget(tabRow);
        auto* title = new QLabel(QStringLiteral("PDF Tarn"), central);
        title->setObjectName(QStringLiteral("welcomeTitle"));
        auto* open = new QPushButton(QStringLiteral("Open a PDF..."), central);
        open->setObjectName(QStringLiteral("welcomeOpenButton"));
        auto* showRecent = new QCheckBox(QStringLiteral("Show recent documents"), central);
        showRecent->setObjectName(QStringLiteral("welcomeShowRecentCheckBox"));
        layout->addWidget(title);
        layout->addWidget(open);
        layout->addWidget(showRecent);
        // The window takes over central and with it the layouts and child widgets. All of them go
        // when window leaves scope at the end of the pass, before the next variant is applied.
        window.setCentralWidget(central);
        window.statusBar()->showMessage(QStringLiteral("Ready"));
        window.resize(640, 320);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // On a screen with a scale factor the image has more pixels than the window has units,
        // which the sampling below allows for.
        const QImage image = window.grab().toImage();
        // Put back before the checks, so that their output is printed and not collected.
        qInstallMessageHandler(previous);

        // Kept for looking at; the checks below read the image in memory, and whether the file was
        // saved is not tested.
        image.save(QStringLiteral("/tmp/h1-theme-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Warnings about other things, such as the platform, do not fail the test, though the
        // message lists them all. The filter is case-sensitive and also matches stylesheet.
        QVERIFY2(s_warnings.filter(QStringLiteral("style")).isEmpty(), qPrintable(s_warnings.join(u'\n')));

        // The style sheet, not the palette, paints the file button and the welcome area.
        const QPoint buttonCentre = fileButton->mapTo(&window, QPoint(4, fileButton->height() / 2));
        // Converts window units to image pixels. At a scale of 2, x = 100 in the 640 wide window
        // becomes 100 * 1280 / 640 = 200; multiplying first keeps the integer division exact.
        QCOMPARE(QColor(image.pixel(buttonCentre.x() * image.width() / window.width(), buttonCentre.y() * image.height() / window.height())), QColor(0xf2, 0x56, 0x1d));
        // Three pixels from the right edge at half height lies in the margin of the central
        // widget, where no child covers the background.
        QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() / 2)), dark ? QColor(0x36, 0x38, 0x3d) : QColor(0xd6, 0xd9, 0xdf));
    }
}

// The palette, style and widget checks need the QApplication that QTEST_MAIN creates.
QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
