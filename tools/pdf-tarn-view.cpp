// SPDX-License-Identifier: AGPL-3.0-or-later
// A small viewer: shows a PDF file in the engine's PDF widget at fit width.
//   pdf-tarn-view FILE [--page N] [--screenshot PNG]
// With --screenshot the window is captured from the screen once page 1 is
// rendered, saved, and the program ends (for checks under xvfb-run).
#include "pdfaction.h"
#include "pdfcms.h"
#include "pdfdocumentreader.h"
#include "pdfdrawwidget.h"
#include "pdfoptionalcontent.h"
#include "pdfwidgetannotation.h"
#include "pdfwidgettool.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <cstdio>

// Reads the document before any window exists, so a failure ends with a message and code 1; wrong
// usage gives 2. After that the widget and its managers are built and linked, then given the
// document, and the event loop starts last.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("pdf-tarn-view");

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument("file", "The PDF file to show.");
    QCommandLineOption pageOption("page", "Page to show first (1-based).", "n", "1");
    QCommandLineOption screenshotOption("screenshot", "Capture the window to this PNG file and quit.", "png");
    parser.addOption(pageOption);
    parser.addOption(screenshotOption);
    // process() itself ends the program for --help and for unknown options, so only the number of
    // files is left to check.
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
    {
        std::fprintf(stderr, "usage: pdf-tarn-view FILE [--page N] [--screenshot PNG]\n");
        return 2;
    }

    const QString fileName = parser.positionalArguments().front();
    // Called when the file needs a password. Cancelling the dialog sets ok to false, which tells
    // the reader to stop asking; an empty password that was confirmed still counts as an answer.
    pdf::PDFDocumentReader reader(nullptr, [fileName](bool* ok) {
        bool accepted = false;
        const QString password = QInputDialog::getText(nullptr, "Password", QString("Password of %1").arg(fileName), QLineEdit::Password, QString(), &accepted);
        *ok = accepted;
        return password;
    }, true, false);
    pdf::PDFDocument document = reader.readFromFile(fileName);
    if (!reader.isSuccessfull())
    {
        // The reader's message can be empty, so a general text stands in for it.
        std::fprintf(stderr, "pdf-tarn-view: %s\n", qPrintable(reader.getErrorMessage().isEmpty() ? QString("cannot read the file") : reader.getErrorMessage()));
        return 1;
    }
    // The document moves to the heap under a shared pointer, which the objects below refer to; the
    // local document must not be used after this.
    pdf::PDFDocumentPointer pointer(new pdf::PDFDocument(std::move(document)));

    QMainWindow window;
    window.setWindowTitle(QString("%1 - pdf-tarn-view").arg(fileName));
    pdf::PDFCMSManager cmsManager;
    pdf::PDFWidget* widget = new pdf::PDFWidget(&cmsManager, pdf::RendererEngine::Blend2D_Parallel, &window);
    widget->setObjectName("pdfWidget");
    window.setCentralWidget(widget);
    pdf::PDFDrawWidgetProxy* proxy = widget->getDrawWidgetProxy();

    QToolBar* toolBar = window.addToolBar("View");
    // Makes a toolbar button with a shortcut that runs one view operation. The inner lambda copies
    // proxy and operation because it runs later, when the parameters of this call are gone.
    auto addOperation = [&](const QString& text, QKeySequence shortcut, pdf::PDFDrawWidgetProxy::Operation operation) {
        QAction* action = toolBar->addAction(text);
        action->setShortcut(shortcut);
        QObject::connect(action, &QAction::triggered, proxy, [proxy, operation]() { proxy->performOperation(operation); });
    };
    addOperation("Zoom In", QKeySequence::ZoomIn, pdf::PDFDrawWidgetProxy::ZoomIn);
    addOperation("Zoom Out", QKeySequence::ZoomOut, pdf::PDFDrawWidgetProxy::ZoomOut);
    addOperation("Fit Page", QKeySequence("Ctrl+0"), pdf::PDFDrawWidgetProxy::ZoomFit);
    addOperation("Fit Width", QKeySequence("Ctrl+2"), pdf::PDFDrawWidgetProxy::ZoomFitWidth);
    addOperation("Rotate", QKeySequence("Ctrl+R"), pdf::PDFDrawWidgetProxy::RotateRight);

    pdf::PDFToolManager::Actions actions;
    actions.findNextAction = new QAction("Find Next", &window);
    actions.findNextAction->setShortcut(QKeySequence::FindNext);
    actions.findPrevAction = new QAction("Find Previous", &window);
    actions.findPrevAction->setShortcut(QKeySequence::FindPrevious);
    actions.selectTextToolAction = toolBar->addAction("Select Text");
    actions.copyTextAction = new QAction("Copy", &window);
    actions.copyTextAction->setShortcut(QKeySequence::Copy);
    actions.selectAllAction = new QAction("Select All", &window);
    actions.magnifierAction = toolBar->addAction("Magnifier");
    // A shortcut works only while its action belongs to a widget. These four have no toolbar
    // button, so they are added to the window itself.
    window.addActions({ actions.findNextAction, actions.findPrevAction, actions.copyTextAction, actions.selectAllAction });
    pdf::PDFToolManager* toolManager = new pdf::PDFToolManager(proxy, actions, &window, &window);
    QAction* findAction = toolBar->addAction("Find");
    findAction->setShortcut(QKeySequence::Find);
    // Find is started by making the tool manager's find tool the active one.
    QObject::connect(findAction, &QAction::triggered, toolManager, [toolManager]() { toolManager->setActiveTool(toolManager->getFindTextTool()); });
    QObject::connect(toolManager, &pdf::PDFToolManager::messageDisplayRequest, window.statusBar(), &QStatusBar::showMessage);

    pdf::PDFWidgetAnnotationManager* annotationManager = new pdf::PDFWidgetAnnotationManager(proxy, &window);
    pdf::PDFWidgetFormManager* formManager = new pdf::PDFWidgetFormManager(proxy, &window);
    // The two managers refer to each other, so both must exist before either link is set.
    formManager->setAnnotationManager(annotationManager);
    annotationManager->setFormManager(formManager);
    widget->setToolManager(toolManager);
    widget->setAnnotationManager(annotationManager);
    widget->setFormManager(formManager);
    // Handles what a click on an annotation asks for. getActionList() yields the steps to run in
    // order; a step that is no page jump, web link or named action is ignored.
    QObject::connect(annotationManager, &pdf::PDFAnnotationManager::actionTriggered, proxy, [proxy](const pdf::PDFAction* action) {
        for (const pdf::PDFAction* step : action->getActionList())
        {
            if (const auto* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(step))
                proxy->goToDestination(goTo->getDestination());
            else if (const auto* uri = dynamic_cast<const pdf::PDFActionURI*>(step))
                QDesktopServices::openUrl(QUrl(uri->getURIString()));
            else if (const auto* named = dynamic_cast<const pdf::PDFActionNamed*>(step))
            {
                // Only the four page moves are carried out; other named actions do nothing.
                switch (named->getNamedActionType())
                {
                    case pdf::PDFActionNamed::NamedActionType::NextPage: proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigateNextPage); break;
                    case pdf::PDFActionNamed::NamedActionType::PrevPage: proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigatePreviousPage); break;
                    case pdf::PDFActionNamed::NamedActionType::FirstPage: proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigateDocumentStart); break;
                    case pdf::PDFActionNamed::NamedActionType::LastPage: proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigateDocumentEnd); break;
                    default: break;
                }
            }
        }
    });
    // The signal's arguments are not used; the total is asked from the widget instead. At a count
    // of 0 the empty text clears an earlier message.
    QObject::connect(widget, &pdf::PDFWidget::pageRenderingErrorsChanged, &window, [&window, widget](pdf::PDFInteger, int) {
        const int count = widget->getPageRenderingErrorCount();
        window.statusBar()->showMessage(count ? QString("Rendering errors: %1").arg(count) : QString());
    });

    // Takes the raw pointer, so the shared pointer above has to outlive it; being declared
    // earlier, it is destroyed later.
    pdf::PDFOptionalContentActivity activity(pointer.data(), pdf::OCUsage::View);
    pdf::PDFModifiedDocument modified(pointer, &activity, pdf::PDFModifiedDocument::Reset);
    // The widget and the three managers each have to be told of the document, and all get the same
    // description, so they work on the same document and layer state.
    widget->setDocument(modified);
    toolManager->setDocument(modified);
    annotationManager->setDocument(modified);
    formManager->setDocument(modified);

    window.resize(900, 1000);
    window.show();
    // Turns the 1-based option into a 0-based index: 3 becomes 2. Text that is no number reads as
    // 0, is raised to 1 and gives index 0, as do negative numbers.
    const pdf::PDFInteger firstPage = qMax(1, parser.value(pageOption).toInt()) - 1;
    // Runs once the event loop has started, after the window was shown, because fitting to the
    // width needs the widget's real size. The zoom comes first so that the page is sought in the
    // final layout.
    QTimer::singleShot(0, proxy, [proxy, firstPage]() {
        proxy->performOperation(pdf::PDFDrawWidgetProxy::ZoomFitWidth);
        proxy->goToPage(firstPage);
    });

    if (parser.isSet(screenshotOption))
    {
        const QString screenshotFile = parser.value(screenshotOption);
        QTimer* poll = new QTimer(&window);
        QElapsedTimer elapsed;
        // The timer must be started before the lambda below is made, since the lambda keeps its
        // own copy of it.
        elapsed.start();
        QObject::connect(poll, &QTimer::timeout, &window, [&window, proxy, screenshotFile, elapsed, poll]() {
            const std::vector<pdf::PDFInteger> pages = proxy->getDrawWidget()->getCurrentPages();
            // Ready means that the first page in view has its image and no rendering is under way.
            // The test for an empty list comes first because front() needs an element.
            const bool ready = !pages.empty() && proxy->hasCurrentImage(pages.front()) && proxy->isRenderingIdle();
            // Waits for at most 20 seconds. After that the picture is taken anyway, but the exit
            // code below will be 1.
            if (!ready && elapsed.elapsed() < 20000)
            {
                return;
            }
            // Stopped before processEvents(), which could otherwise deliver another timeout and
            // enter this lambda again.
            poll->stop();
            // Lets pending paint events reach the window before it is captured.
            QApplication::processEvents();
            QScreen* screen = window.screen();
            // Window 0 stands for the whole screen, from which the window's frame is cut out,
            // title bar included. Whatever covers the window is captured too.
            const QPixmap shot = screen->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(), window.frameGeometry().width(),
                                                    window.frameGeometry().height());
            const bool saved = !shot.isNull() && shot.save(screenshotFile, "PNG");
            std::fprintf(stderr, "pdf-tarn-view: %s %s\n", saved ? "saved" : "could not save", qPrintable(screenshotFile));
            // Ends exec() below with this code: 0 only if the picture was saved and the page was
            // ready, so a late but saved picture still counts as a failure.
            QApplication::exit(saved && ready ? 0 : 1);
        });
        poll->start(100);
    }
    return application.exec();
}
