// SPDX-License-Identifier: AGPL-3.0-or-later
// tarn-ribbon-demo [--theme-dark] [--welcome] [--grab PNG]: a window with a sample ribbon, to look at its theme under xvfb-run.
#include "windows/pdfactioncombobox.h"
#include "windows/pdftarnribbon.h"
#include "windows/pdftarntheme.h"
#include "windows/pdftarnwelcomewidget.h"

#include "pdfwidgetutils.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace
{

// Builds one main window around a ribbon filled with fixed sample actions, then either leaves it
// open or saves it as a picture and ends. The theme is set before any icon is made, because the
// two helpers convert icons once, at creation. Pages are filled first and the search box after
// them, since it collects the actions already living under the window. Actions and menus have the
// window as parent, so it deletes them and the ribbon code in main only passes pointers on.
QAction* command(QMainWindow* window, const char* icon, const QString& text, bool enabled = true)
{
    QAction* action = new QAction(QIcon(QStringLiteral(":/resources/%1.svg").arg(QLatin1String(icon))), text, window);
    action->setToolTip(text);
    action->setEnabled(enabled);
    pdf::PDFWidgetUtils::convertActionForDarkTheme(action, pdf::PDFWidgetUtils::scaleDPI(window, QSize(28, 28)), window->devicePixelRatioF());
    return action;
}

// Serves the menu buttons, which are given an icon and a text of their own instead of an action
// that carries both.
QIcon themedIcon(QMainWindow* window, const char* icon)
{
    return pdf::PDFWidgetUtils::convertIconForDarkTheme(QIcon(QStringLiteral(":/resources/%1.svg").arg(QLatin1String(icon))),
                                                        pdf::PDFWidgetUtils::scaleDPI(window, QSize(28, 28)), window->devicePixelRatioF());
}

}   // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("PDF Tarn Demo"));
    QApplication::setApplicationName(QStringLiteral("PDF Tarn Demo"));

    QCommandLineParser parser;
    const QCommandLineOption darkOption(QStringLiteral("theme-dark"), QStringLiteral("Dark theme."));
    const QCommandLineOption welcomeOption(QStringLiteral("welcome"), QStringLiteral("Show the welcome page under the ribbon."));
    const QCommandLineOption minimizedOption(QStringLiteral("minimized"), QStringLiteral("Start with the ribbon minimised."));
    // The value name makes this option take an argument; the three above are plain switches.
    const QCommandLineOption grabOption(QStringLiteral("grab"), QStringLiteral("Save the window as a picture and quit."), QStringLiteral("png"));
    parser.addOptions({ darkOption, welcomeOption, minimizedOption, grabOption });
    parser.addHelpOption();
    // Ends the program itself on --help or an unknown option, so no window is built in those
    // cases.
    parser.process(application);

    const bool dark = parser.isSet(darkOption);
    // Exactly one of the two flags is true: (false, true) with --theme-dark, (true, false)
    // without. This has to come before the first call of command() or themedIcon().
    pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
    pdfviewer::PDFTarnTheme::apply();

    // Lives on the stack and is declared after the application, so it and its children are
    // destroyed while the application still exists.
    QMainWindow window;
    QWidget* central = new QWidget(&window);
    QVBoxLayout* layout = new QVBoxLayout(central);
    // Without margins and spacing the ribbon reaches the window edges and the document area starts
    // right below it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pdfviewer::PDFTarnRibbon* ribbon = new pdfviewer::PDFTarnRibbon(central);
    layout->addWidget(ribbon);

    QMenu* fileMenu = new QMenu(&window);
    // These are separate objects from the Home page's actions, so state is not shared: Save is
    // enabled in this menu while the Save button below is created disabled.
    fileMenu->addAction(command(&window, "open", QStringLiteral("&Open...")));
    fileMenu->addAction(command(&window, "save", QStringLiteral("&Save")));
    fileMenu->addSeparator();
    fileMenu->addAction(command(&window, "quit", QStringLiteral("&Quit")));
    ribbon->setFileMenu(QStringLiteral("File"), fileMenu);

    pdfviewer::PDFTarnRibbonPage* home = ribbon->addPage(QStringLiteral("Home"));
    pdfviewer::PDFTarnRibbonGroup* file = home->addGroup(QStringLiteral("File"));
    file->addLargeAction(command(&window, "open", QStringLiteral("Open")));
    file->addLargeAction(command(&window, "save", QStringLiteral("Save"), false));
    file->addSmallAction(command(&window, "save-as", QStringLiteral("Save As")), true);
    file->addSmallAction(command(&window, "print", QStringLiteral("Print")), true);
    file->addSmallAction(command(&window, "send-mail", QStringLiteral("E-Mail")), true);

    pdfviewer::PDFTarnRibbonGroup* view = home->addGroup(QStringLiteral("View"));
    QAction* fit = command(&window, "zoom-fit", QStringLiteral("Fit Page"));
    // Starts checked, so the pressed look of a large button shows without a click.
    fit->setCheckable(true);
    fit->setChecked(true);
    view->addLargeAction(fit);
    view->addSmallAction(command(&window, "zoom-in", QStringLiteral("Zoom In")), false);
    view->addSmallAction(command(&window, "zoom-out", QStringLiteral("Zoom Out")), false);
    view->breakColumn();
    view->addSmallAction(command(&window, "zoom-fit-horizontal", QStringLiteral("Fit Width")), true);
    view->addSmallAction(command(&window, "zoom-fit-vertical", QStringLiteral("Fit Height")), true);

    pdfviewer::PDFTarnRibbonGroup* comment = home->addGroup(QStringLiteral("Comment"));
    // One menu serves both the large Shapes button and the small Text button. Its parent is the
    // window, so its lifetime depends on neither button.
    QMenu* shapes = new QMenu(&window);
    shapes->addAction(command(&window, "annot-rectangle", QStringLiteral("Rectangle")));
    shapes->addAction(command(&window, "annot-ellipse", QStringLiteral("Ellipse")));
    comment->addLargeMenu(themedIcon(&window, "annot-rectangle"), QStringLiteral("Shapes"), shapes);
    comment->addSmallAction(command(&window, "highlight", QStringLiteral("Highlight")), true);
    comment->addSmallAction(command(&window, "underline", QStringLiteral("Underline")), true);
    comment->addSmallMenu(themedIcon(&window, "add-text"), QStringLiteral("Text"), shapes);

    // Stays empty and vanishes with its separator.
    home->addGroup(QStringLiteral("Missing plug-in"))->addLargeAction(nullptr);

    pdfviewer::PDFTarnRibbonGroup* protect = home->addGroup(QStringLiteral("Protect"));
    protect->addLargeAction(command(&window, "encryption", QStringLiteral("Encrypt")));
    protect->addLargeAction(command(&window, "sanitize-document", QStringLiteral("Sanitize")));
    protect->addLargeAction(command(&window, "certificate-manager", QStringLiteral("Certificates")));
    // Called once all groups have their actions, and ahead of the width update, so that the width
    // is worked out for the groups that remain.
    home->removeEmptyGroups();
    home->updateMinimumWidth();

    // Each title is used three times: "Pages" names the page, its only group and the one button in
    // it. No group stays empty here, so there is no removal step.
    for (const char* title : { "Comment", "Pages", "Protect", "View", "Help" })
    {
        pdfviewer::PDFTarnRibbonPage* page = ribbon->addPage(QString::fromLatin1(title));
        page->addGroup(QString::fromLatin1(title))->addLargeAction(command(&window, "info", QString::fromLatin1(title)));
        page->updateMinimumWidth();
    }

    pdfviewer::PDFActionComboBox* search = new pdfviewer::PDFActionComboBox(&window);
    search->setObjectName(QStringLiteral("ribbonSearchBox"));
    search->setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(search, 240));
    // The search goes through all levels below the window, so menu and page actions both turn up,
    // and Open is passed twice. Actions made later, such as the one for the welcome page, are not
    // included.
    for (QAction* action : window.findChildren<QAction*>())
    {
        search->addQuickFindAction(action);
    }
    ribbon->setCornerWidget(search);
    ribbon->setMinimized(parser.isSet(minimizedOption));

    QWidget* documentArea = new QWidget(central);
    // Stretch 1 against the ribbon's 0 gives the spare height to the document area when the window
    // grows.
    layout->addWidget(documentArea, 1);
    if (parser.isSet(welcomeOption))
    {
        QAction* open = command(&window, "open", QStringLiteral("Open"));
        // Stands in for opening a file: it only shows a message for three seconds.
        QObject::connect(open, &QAction::triggered, &window, [&window]() { window.statusBar()->showMessage(QStringLiteral("Open chosen"), 3000); });
        new pdfviewer::PDFTarnWelcomeWidget(open, {}, nullptr, documentArea);
    }

    window.setCentralWidget(central);
    // Has no timeout, so it stays until another message replaces it; once "Open chosen" expires,
    // the bar is blank.
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(1100, 640);
    window.show();

    if (parser.isSet(grabOption))
    {
        const QString path = parser.value(grabOption);
        // The timer fires only once exec() is running, and the half second leaves time for layout
        // and painting. The path is copied because it goes out of scope with this block, while the
        // window outlives the event loop and can be captured by reference.
        QTimer::singleShot(500, &window, [&window, path]() {
            // The picture format follows the file suffix, so an unknown suffix fails just like a
            // path that can't be written.
            if (!window.grab().save(path))
            {
                std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
                QApplication::exit(1);
                // Without this return, quit() would follow and ask for exit code 0 in place of 1.
                return;
            }
            QApplication::quit();
        });
    }
    return application.exec();
}
