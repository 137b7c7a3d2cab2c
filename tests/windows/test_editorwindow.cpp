// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor window built around the controller: construction, dropping
// files, the document tab bar, the protection bar, the page-size texts and
// closing.

#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfactionmanager.h"
#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfundoredomanager.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfeditormainwindow.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

using namespace controllerfixture;
using pdfviewer::PDFEditorMainWindow;
using tarntest::ModalAnswerer;

namespace
{

// A page of the given size in points, for the page-size texts.
pdf::PDFDocumentPointer pageOfSize(double width, double height, int rotate = 0)
{
    // The objects are numbered in list order from 1, so the references 2 0 R and 3 0 R depend on
    // this order. The rotation goes only into /Rotate while the MediaBox stays as given, which
    // leaves swapping the sides to the code under test.
    return readDocument(buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " +
                                       QByteArray::number(height) + "] /Rotate " + QByteArray::number(rotate) + " >>" }));
}

// The caller owns the returned object; dropOn puts it into a unique_ptr.
QMimeData* urlData(const QList<QUrl>& urls)
{
    QMimeData* data = new QMimeData();
    data->setUrls(urls);
    return data;
}

// Plays a whole drop: first the drag enter, then the drop, both sent synchronously to the window.
// Both events only point at the same mime data, so it has to outlive them. Pass accepted to learn
// whether the window took the drop.
void dropOn(QWidget* window, const QList<QUrl>& urls, bool* accepted = nullptr)
{
    std::unique_ptr<QMimeData> data(urlData(urls));
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the handlers have run, so the event on the stack already holds the
    // answer when isAccepted is read.
    QCoreApplication::sendEvent(window, &drop);
    if (accepted)
    {
        *accepted = drop.isAccepted();
    }
}

}   // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the test of the same name. The window tests each build their own window, so nothing
// but the scratch directory path passes through the class.
class EditorWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test function and again before every data row, whereas initTestCase runs
    // once for the whole class.
    void init();

    void constructionBuildsTheFrame();
    void actionTableHoldsTheFormActions();
    void droppedFileOpens();
    void twoDroppedFilesOpenNothing();
    void urlWithoutLocalFileIsIgnored();
    void tabBarMirrorsTheTabs();
    void middleClickClosesTheTabAfterTheEvent();
    void ctrlTabCyclesTabs();
    void protectionBarFollowsTheDocument();
    void protectionBarButtonsAreTheirCommands();
    void pageSizeText_data();
    void pageSizeText();
    void pageSizeLabelFollowsThePage();
    void statusMessagesAreReadInFull_data();
    void statusMessagesAreReadInFull();
    void pageBoxShowsTheCount();
    void pageBoxAndThumbnailsShowThePageBeingRead_data();
    void pageBoxAndThumbnailsShowThePageBeingRead();
    void closeAsksAndCancelKeepsTheWindow();
    void closeWhileSavingAsksNothing();
    void toolMenusByLocation();
    void progressShowsAndMakesTheControllerBusy();
    void screenshotOfTwoTabsAndTheProtectionBar();

private:
    // These helpers are plain private methods, not slots, as Qt Test would otherwise take them for
    // tests.
    void waitForReading(PDFEditorMainWindow& window);
    QString fixture(const QString& name, const QByteArray& bytes);
    // The plain file with changing and extracting refused by an owner password.
    QString restrictedFixture(const QString& plain);

    // Scratch directory of the running test, set by init; fixture and restrictedFixture write into
    // it.
    QString m_dir;
};

void EditorWindowTest::initTestCase()
{
    prepareApplication();
}

void EditorWindowTest::init()
{
    // The name comes from the test function alone, for example window-droppedFileOpens, so the
    // rows of one data-driven test all ask for the same name.
    m_dir = tarntest::makeScratchDir(QStringLiteral("window-%1").arg(QTest::currentTestFunction()));
}

void EditorWindowTest::waitForReading(PDFEditorMainWindow& window)
{
    // The namespace has to be spelled out: inside the class the member of the same name hides the
    // fixture's function, and a plain call would find only the one that takes a window.
    controllerfixture::waitForReading(window.getProgramController());
}

// Writes the bytes under the given name in the scratch directory and returns the full path. The
// name matters, because tests compare it with tab texts and status messages.
QString EditorWindowTest::fixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    return path;
}

QString EditorWindowTest::restrictedFixture(const QString& plain)
{
    // The name is fixed, so a test gets one restricted file per scratch directory, and its tab
    // reads restricted.pdf.
    const QString restricted = m_dir + "/restricted.pdf";
    // Needs the qpdf program. The owner password given here has to match the one
    // protectionBarButtonsAreTheirCommands types when it unlocks the document.
    const tarntest::ProcessResult result =
        tarntest::runProcess("qpdf", { "--encrypt", "", "owner", "256", "--modify=none", "--extract=n", "--", plain, restricted });
    // An empty string reports failure, and the callers check for it with QVERIFY, which cannot be
    // used in a function that returns a value. qpdf exits with 3 when it only has warnings, so
    // that counts as failure too.
    return result.exitCode == 0 ? restricted : QString();
}

void EditorWindowTest::constructionBuildsTheFrame()
{
    PDFEditorMainWindow window;
    QVERIFY(window.getProgramController());
    QVERIFY(window.getProgramController()->getPdfWidget());
    QCOMPARE(window.centralWidget()->layout()->count(), 3);
    // With the focus proxy set, giving the window the focus puts it into the PDF widget.
    QVERIFY(window.focusProxy() == window.getProgramController()->getPdfWidget());

    for (const char* name : { "SidebarDockWidget", "AdvancedFind", "ToolOptions" })
    {
        QDockWidget* dock = window.findChild<QDockWidget*>(name);
        QVERIFY2(dock, name);
        QVERIFY2(!dock->isVisible(), name);
    }
    QCOMPARE(window.dockWidgetArea(window.findChild<QDockWidget*>("SidebarDockWidget")), Qt::LeftDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(window.findChild<QDockWidget*>("AdvancedFind")), Qt::RightDockWidgetArea);
    QVERIFY(window.findChild<QToolButton*>("AdvancedFindCloseButton"));
    QVERIFY(window.findChild<QToolButton*>("ToolOptionsCloseButton"));

    QTabBar* tabBar = window.findChild<QTabBar*>("documentTabBar");
    QVERIFY(tabBar && tabBar->isHidden() && tabBar->isMovable() && tabBar->tabsClosable());
    QVERIFY(window.findChild<QFrame*>("protectionBar")->isHidden());

    QMenu* menuEdit = window.findChild<QMenu*>("menuEdit");
    QMenu* menuView = window.findChild<QMenu*>("menuView");
    QAction* advancedFind = window.findChild<QAction*>("actionAdvancedFind");
    QVERIFY(advancedFind && menuEdit->actions().contains(advancedFind));
    QCOMPARE(advancedFind->shortcut(), QKeySequence("Ctrl+Shift+F"));
    QAction* sidebar = window.findChild<QAction*>("actionSidebar");
    QVERIFY(sidebar && menuView->actions().contains(sidebar));

    // The recent files stand in the File menu right before "Clear recent file history".
    QMenu* menuFile = window.findChild<QMenu*>("menuFile");
    const QList<QAction*> fileActions = menuFile->actions();
    const int clearIndex = fileActions.indexOf(window.findChild<QAction*>("actionClearRecentFileHistory"));
    const auto recent = window.getProgramController()->getRecentFileManager()->getActions();
    // indexOf gives -1 for a missing action. Casting the size to int keeps the comparison signed,
    // so -1 fails here instead of turning into a huge unsigned number and letting the loop index
    // below zero.
    QVERIFY(clearIndex >= int(recent.size()));
    for (size_t i = 0; i < recent.size(); ++i)
    {
        // The recent actions fill the places directly before the clear action, in the manager's
        // order. With 5 of them and clearIndex 12, i = 0 looks at place 7 and i = 4 at place 11.
        QCOMPARE(fileActions.at(clearIndex - int(recent.size()) + int(i)), recent[i]);
    }

    // The main tool bar has the page and zoom boxes in place.
    QToolBar* toolBar = window.findChild<QToolBar*>("mainToolBar");
    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");
    QDoubleSpinBox* zoomBox = window.findChild<QDoubleSpinBox*>("pageZoomSpinBox");
    QVERIFY(pageBox && zoomBox);
    // Widgets put into a tool bar have an action as well, and so do separators, so all of them
    // count here.
    QVERIFY(toolBar->actions().size() > 20);
    QCOMPARE(zoomBox->minimum(), 8.0);
    QCOMPARE(zoomBox->maximum(), 6400.0);
    QCOMPARE(zoomBox->suffix(), QStringLiteral("%"));
    // Without a document there is no page to go to; pageBoxShowsTheCount checks that loading one
    // enables the box.
    QVERIFY(!pageBox->isEnabled());
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Standard"));

    window.resize(1000, 700);
    window.show();
    // Grabbing waits until the window is exposed, so the picture has the final size and layout.
    // The saved file is for a person to look at; the test itself only asks that the image is not
    // null.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    shot.save(QDir::tempPath() + "/tarn-editor-empty.png");
}

void EditorWindowTest::actionTableHoldsTheFormActions()
{
    PDFEditorMainWindow window;
    // The controller's connections reach the form: Quit closes the window.
    QAction* quit = window.findChild<QAction*>("actionQuit");
    QVERIFY(quit);
    window.show();
    // trigger calls the connected slots directly, so the window is already closed on the next
    // line. No document is open, so there is nothing to ask about.
    quit->trigger();
    QVERIFY(!window.isVisible());

    // The stamp submenu holds the 14 stamp actions the table made.
    QMenu* menuStamp = window.findChild<QMenu*>("menuStamp");
    // actions() counts separators and submenus too, so adding any of these to the stamp menu
    // changes the number.
    QCOMPARE(menuStamp->actions().size(), 14);
}

void EditorWindowTest::droppedFileOpens()
{
    PDFEditorMainWindow window;
    const QString path = fixture("dropped.pdf", textDocument(3));

    bool accepted = false;
    dropOn(&window, { QUrl::fromLocalFile(path) }, &accepted);
    // The drop is accepted at once, but the document comes only after reading has ended, so the
    // wait has to stand before the document checks.
    QVERIFY(accepted);
    waitForReading(window);
    QVERIFY(window.getProgramController()->getDocument());
    QCOMPARE(window.getProgramController()->getFileInfo().fileName, QStringLiteral("dropped.pdf"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Document 'dropped.pdf' was successfully loaded!"));
}

void EditorWindowTest::twoDroppedFilesOpenNothing()
{
    PDFEditorMainWindow window;
    const QString first = fixture("one.pdf", textDocument(1));
    const QString second = fixture("two.pdf", textDocument(2));

    dropOn(&window, { QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) });
    // No wait is needed: a read started by the drop would already show here, and neither file may
    // get a tab.
    QVERIFY(!window.getProgramController()->isReadingDocument());
    QVERIFY(!window.getProgramController()->getDocument());
    QCOMPARE(window.getProgramController()->getDocumentTabCount(), 0);
}

void EditorWindowTest::urlWithoutLocalFileIsIgnored()
{
    PDFEditorMainWindow window;
    // Set up before the drop so that a message box about the URL would be recorded.
    ModalAnswerer answerer;
    dropOn(&window, { QUrl("https://example.invalid/paper.pdf") });
    // Gives work that was put off to the event loop time to run, so the checks below also cover a
    // late read or a late message box.
    QTest::qWait(50);
    QVERIFY(!window.getProgramController()->isReadingDocument());
    QCOMPARE(window.getProgramController()->getDocumentTabCount(), 0);
    QVERIFY(answerer.seen().isEmpty());
}

void EditorWindowTest::tabBarMirrorsTheTabs()
{
    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();
    QTabBar* tabBar = window.findChild<QTabBar*>("documentTabBar");

    controller->openDocument(fixture("first.pdf", textDocument(1)));
    waitForReading(window);
    // The bar shows from the first document on, not only when there are two to choose from.
    QVERIFY(tabBar->isVisible());
    QCOMPARE(tabBar->count(), 1);

    controller->openDocument(fixture("second.pdf", textDocument(2)));
    waitForReading(window);
    QCOMPARE(tabBar->count(), 2);
    // A newly opened document gets the last tab and becomes the current one.
    QCOMPARE(tabBar->currentIndex(), 1);
    QCOMPARE(tabBar->tabText(0), QStringLiteral("first.pdf"));
    QCOMPARE(tabBar->tabToolTip(1), QFileInfo(m_dir + "/second.pdf").absoluteFilePath());

    // Stands in for an edit: the controller gets a replacement document for the current tab, here
    // second.pdf, and counts it as modified.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(4)), nullptr, uint32_t(0xC1)));
    // The dot marks unsaved changes. It belongs to the modified document's tab only, so first.pdf
    // stays without it.
    QCOMPARE(tabBar->tabText(1), QString::fromUtf8("second.pdf \u25CF"));
    QCOMPARE(tabBar->tabText(0), QStringLiteral("first.pdf"));

    // Clicking a tab switches; the rebuild it causes does not switch again.
    tabBar->setCurrentIndex(0);
    QCOMPARE(controller->getCurrentDocumentTab(), 0);
    // The mark stays although the tab is no longer current, so it follows the document and not the
    // selection.
    QCOMPARE(tabBar->tabText(1), QString::fromUtf8("second.pdf \u25CF"));

    // Dragging a tab moves the record too.
    tabBar->moveTab(0, 1);
    QCOMPARE(controller->getCurrentDocumentTab(), 1);
    // The record's title is the plain file name even though the document is modified; the dot is
    // added only for the tab text.
    QCOMPARE(controller->getDocumentTabs()[0].title, QStringLiteral("second.pdf"));

    // Closing every tab hides the bar.
    ModalAnswerer answerer;
    // One answer is enough. After the move, index 1 is the untouched first.pdf and index 0 the
    // modified second.pdf, whose changes are given up with No. Closing from the back keeps index 0
    // valid for the second call.
    answerer.messageBox(QMessageBox::No);
    controller->closeDocumentTab(1);
    controller->closeDocumentTab(0);
    QCOMPARE(tabBar->count(), 0);
    QVERIFY(tabBar->isHidden());
}

void EditorWindowTest::middleClickClosesTheTabAfterTheEvent()
{
    PDFEditorMainWindow window;
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.getProgramController();
    controller->openDocument(fixture("a.pdf", textDocument(1)));
    waitForReading(window);
    controller->openDocument(fixture("b.pdf", textDocument(1)));
    waitForReading(window);
    QTabBar* tabBar = window.findChild<QTabBar*>("documentTabBar");

    // Beside the last tab: nothing.
    const QRect last = tabBar->tabRect(1);
    // 40 pixels to the right of the last tab there is no tab under the pointer.
    QTest::mouseClick(tabBar, Qt::MiddleButton, Qt::NoModifier, QPoint(last.right() + 40, last.center().y()));
    // Closing is put off to the event loop, so it has to run here; otherwise the count would be 2
    // even if the click had closed something.
    QCoreApplication::processEvents();
    QCOMPARE(controller->getDocumentTabCount(), 2);

    QTest::mouseClick(tabBar, Qt::MiddleButton, Qt::NoModifier, tabBar->tabRect(0).center());
    // Still there while the click is handled; gone after the event loop ran.
    QCOMPARE(controller->getDocumentTabCount(), 2);
    // QTRY_COMPARE keeps the event loop running until the value fits or the time is up, which lets
    // the deferred close happen.
    QTRY_COMPARE(controller->getDocumentTabCount(), 1);
    // Tells which tab went: index 0 was a.pdf, so b.pdf has to be the one left.
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("b.pdf"));
}

void EditorWindowTest::ctrlTabCyclesTabs()
{
    PDFEditorMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.getProgramController();
    for (const char* name : { "a.pdf", "b.pdf", "c.pdf" })
    {
        controller->openDocument(fixture(name, textDocument(1)));
        // Each read is awaited before the next file is opened, so the tabs stand in the order a,
        // b, c and the last one is current.
        waitForReading(window);
    }
    QCOMPARE(controller->getCurrentDocumentTab(), 2);

    // Forward from the last of three tabs wraps round: 2 goes to 0.
    QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(controller->getCurrentDocumentTab(), 0);
    // Qt reports Tab with Shift as Key_Backtab, so that is the key to send. Backwards wraps as
    // well: 0 goes to 2, and the next press goes on to 1.
    QTest::keyClick(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(controller->getCurrentDocumentTab(), 2);
    QTest::keyClick(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(controller->getCurrentDocumentTab(), 1);
}

void EditorWindowTest::protectionBarFollowsTheDocument()
{
    const QString plain = fixture("plain.pdf", textDocument(1));
    const QString restricted = restrictedFixture(plain);
    // Stops here if qpdf is missing or failed, as every later check depends on the restricted
    // file.
    QVERIFY(!restricted.isEmpty());

    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();
    QFrame* bar = window.findChild<QFrame*>("protectionBar");
    QLabel* label = window.findChild<QLabel*>("protectionBarLabel");
    QPushButton* unlock = window.findChild<QPushButton*>("protectionBarUnlockButton");

    controller->openDocument(restricted);
    waitForReading(window);
    QVERIFY(bar->isVisible());
    // The lock is an icon: a character would need an emoji font.
    QVERIFY2(!label->text().startsWith(QString::fromUtf8("\U0001F512")), qPrintable(label->text()));
    QLabel* lockIcon = bar->findChild<QLabel*>("protectionBarIcon");
    QVERIFY(lockIcon && lockIcon->isVisible());
    QVERIFY(!lockIcon->pixmap().isNull());
    // The icon must be at least as tall as a line of the label's text, so that it does not look
    // lost beside it.
    QCOMPARE_GE(lockIcon->pixmap().height(), label->fontMetrics().height());
    QVERIFY(label->text().contains(QStringLiteral("Allowed: ")));
    QVERIFY(unlock->isVisible());
    window.grab().save(QDir::tempPath() + "/tarn-editor-protected.png");

    // Closed by the user: stays away for this document, also after a change.
    QToolButton* close = nullptr;
    // The close button is picked out by its text, the multiplication sign U+00D7, so changing that
    // text means changing this search.
    for (QToolButton* button : bar->findChildren<QToolButton*>())
    {
        if (button->text() == QString(QChar(0x00D7)))
        {
            close = button;
        }
    }
    QVERIFY(close);
    close->click();
    QVERIFY(bar->isHidden());
    // A copy gives the controller a new document object with the same content and restrictions.
    // The bar must stay closed although the document it sees is another object.
    pdf::PDFDocumentPointer changed(new pdf::PDFDocument(*controller->getDocument()));
    controller->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, uint32_t(0xC1)));
    QVERIFY(bar->isHidden());

    // A plain document shows no bar.
    controller->openDocument(plain);
    waitForReading(window);
    QVERIFY(bar->isHidden());

    // Opened anew, a restricted document shows the bar again.
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::No);
    // Two tabs are open: the plain document, which is current, and the restricted one with its
    // change. Each call closes whichever is current at that moment, and the No is for the changed
    // one.
    controller->closeDocumentTab(controller->getCurrentDocumentTab());
    controller->closeDocumentTab(controller->getCurrentDocumentTab());
    controller->openDocument(restricted);
    waitForReading(window);
    // The same path shows the bar again, so closing the bar holds for the opened document and is
    // not remembered for the file.
    QVERIFY(bar->isVisible());
}

// The buttons run the commands of their actions.
void EditorWindowTest::protectionBarButtonsAreTheirCommands()
{
    const QString plain = fixture("plain.pdf", textDocument(1));
    const QString restricted = restrictedFixture(plain);
    QVERIFY(!restricted.isEmpty());

    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();
    controller->openDocument(restricted);
    waitForReading(window);
    QVERIFY(window.findChild<QFrame*>("protectionBar")->isVisible());

    // The information button opens the document properties.
    QPushButton* infoButton = window.findChild<QPushButton*>("protectionBarInfoButton");
    QAction* infoAction = window.findChild<QAction*>("actionProperties");
    QVERIFY(infoButton && infoAction);
    QVERIFY(infoButton->isVisible());
    QVERIFY(infoAction->isEnabled());
    QVERIFY(infoButton->isEnabled());
    {
        // The braces end this answerer before the second one is made, so the two never run at once
        // and each has its own counts.
        tarntest::ModalAnswerer answerer;
        // The answer has to be queued before the click: a modal dialog keeps click() from
        // returning until something closes it.
        answerer.dialog([](QDialog* dialog) { dialog->reject(); });
        infoButton->click();
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(answerer.allAnswered());
        // Exactly one dialog, so the button does not run the command twice.
        QCOMPARE(answerer.seen().size(), 1);
    }

    // The unlock button runs the unlock command: asked for the owner
    // password, the document is unlocked and the bar goes away.
    QPushButton* unlockButton = window.findChild<QPushButton*>("protectionBarUnlockButton");
    QAction* unlockAction = window.findChild<QAction*>("actionUnlockPermissions");
    QVERIFY(unlockButton && unlockAction);
    QVERIFY(unlockButton->isVisible());
    QVERIFY(unlockAction->isEnabled());
    QVERIFY(unlockButton->isEnabled());
    // Kept only to compare addresses. Unlocking puts another document in its place, so this
    // pointer must not be followed afterwards.
    const pdf::PDFDocument* before = controller->getDocument();
    tarntest::ModalAnswerer answerer;
    answerer.inputDialog(QStringLiteral("owner"));
    unlockButton->click();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Enter Permissions Password"));
    QVERIFY(controller->getDocument() != before);
    // Once unlocked there is nothing left to unlock, and the command is switched off.
    QVERIFY(!unlockAction->isEnabled());
    QTRY_VERIFY(!window.findChild<QFrame*>("protectionBar")->isVisible());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("The document is unlocked - every tool is available. Saving keeps its protection."));
}

void EditorWindowTest::pageSizeText_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<QString>("longText");

    // A point is 1/72 inch: 612 / 72 = 8.50 in, times 25.4 gives 215.9 mm. The short text has
    // inches and the paper name; the long one adds millimetres and the orientation.
    QTest::newRow("Letter") << 612.0 << 792.0 << 0 << QString::fromUtf8("8.50 × 11.00 in (Letter)")
                            << QString::fromUtf8("Page size: 8.50 × 11.00 in (215.9 × 279.4 mm), portrait, Letter");
    // The paper name is found whichever side is the longer; only the orientation word changes.
    QTest::newRow("Letter landscape") << 792.0 << 612.0 << 0 << QString::fromUtf8("11.00 × 8.50 in (Letter)")
                                      << QString::fromUtf8("Page size: 11.00 × 8.50 in (279.4 × 215.9 mm), landscape, Letter");
    QTest::newRow("A4") << 595.0 << 842.0 << 0 << QString::fromUtf8("8.26 × 11.69 in (A4)")
                        << QString::fromUtf8("Page size: 8.26 × 11.69 in (209.9 × 297.0 mm), portrait, A4");
    // 841 points instead of 842 is still A4: the size is allowed to be a little off, and the text
    // shows the real 11.68 in, not the nominal size.
    QTest::newRow("A4 landscape") << 841.0 << 595.0 << 0 << QString::fromUtf8("11.68 × 8.26 in (A4)")
                                  << QString::fromUtf8("Page size: 11.68 × 8.26 in (296.7 × 209.9 mm), landscape, A4");
    // The MediaBox is upright, but /Rotate 90 swaps the sides as the reader sees them, so 842
    // becomes the width and the page counts as landscape.
    QTest::newRow("A4 rotated") << 595.0 << 842.0 << 90 << QString::fromUtf8("11.69 × 8.26 in (A4)")
                                << QString::fromUtf8("Page size: 11.69 × 8.26 in (297.0 × 209.9 mm), landscape, A4");
    // Without a matching paper size the name is left out, together with the brackets or the comma
    // that would go with it.
    QTest::newRow("no name") << 600.0 << 800.0 << 0 << QString::fromUtf8("8.33 × 11.11 in")
                             << QString::fromUtf8("Page size: 8.33 × 11.11 in (211.7 × 282.2 mm), portrait");
    // The edge of the tolerance: 614 - 612 = 2 points, and that is already too much for Letter. A
    // difference has to be below 2 points to get the name.
    QTest::newRow("exactly 2 points off") << 614.0 << 792.0 << 0 << QString::fromUtf8("8.53 × 11.00 in")
                                          << QString::fromUtf8("Page size: 8.53 × 11.00 in (216.6 × 279.4 mm), portrait");
    // Equal sides count as portrait; landscape needs a width greater than the height.
    QTest::newRow("square") << 500.0 << 500.0 << 0 << QString::fromUtf8("6.94 × 6.94 in")
                            << QString::fromUtf8("Page size: 6.94 × 6.94 in (176.4 × 176.4 mm), portrait");
    QTest::newRow("A5") << 420.0 << 595.0 << 0 << QString::fromUtf8("5.83 × 8.26 in (A5)")
                        << QString::fromUtf8("Page size: 5.83 × 8.26 in (148.2 × 209.9 mm), portrait, A5");
}

void EditorWindowTest::pageSizeText()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, rotate);
    QFETCH(QString, shortText);
    QFETCH(QString, longText);

    pdf::PDFDocumentPointer document = pageOfSize(width, height, rotate);
    QVERIFY(document);
    // The page is a plain pointer obtained from the document's catalog, so document has to stay in
    // scope while it is used.
    const pdf::PDFPage* page = document->getCatalog()->getPage(0);
    // The flag picks the form: false gives the short text of the status bar label, true the long
    // one used in its tool tip.
    QCOMPARE(pdfviewer::pageSizeText(page, false), shortText);
    QCOMPARE(pdfviewer::pageSizeText(page, true), longText);
}

void EditorWindowTest::pageSizeLabelFollowsThePage()
{
    PDFEditorMainWindow window;
    window.show();
    QLabel* label = window.findChild<QLabel*>("pageSizeLabel");
    QVERIFY(label);
    QVERIFY(label->text().isEmpty());

    window.getProgramController()->openDocument(fixture("letter.pdf", textDocument(2)));
    waitForReading(window);
    // The label is given time to catch up with the loaded document. The pages of textDocument are
    // Letter, which is where the expected text comes from.
    QTRY_COMPARE(label->text(), QString::fromUtf8("8.50 × 11.00 in (Letter)"));
    // The tool tip puts the page position on its first line and the long form of the size on the
    // second.
    QVERIFY(label->toolTip().startsWith(QStringLiteral("Page 1 of 2\nPage size: ")));
    QCOMPARE(window.findChild<QSpinBox*>("pageNumberSpinBox")->toolTip(), label->toolTip());

    window.getProgramController()->closeDocument();
    // Checked without waiting: closing has to clear the label and its tool tip before it returns,
    // or the size of a closed page would stay on view.
    QVERIFY(label->text().isEmpty());
    QVERIFY(label->toolTip().isEmpty());
}

namespace
{

// The room the status bar leaves its message: it draws it from 6 pixels in
// to 2 pixels before the first permanent widget that shows.
int messageRoom(QStatusBar* bar)
{
    // The limit when no permanent widget shows. For a bar 1024 wide this is 1012; a visible widget
    // at x = 700 lowers it to 698, and taking off the left margin of 6 leaves 692 pixels.
    int right = bar->width() - 12;
    for (QObject* object : bar->children())
    {
        QWidget* widget = qobject_cast<QWidget*>(object);
        // Hidden widgets take no room, which is how the window makes space for a long message. The
        // size grip and child windows do not stand in the message's way and are left out.
        if (widget && !widget->isWindow() && !qobject_cast<QSizeGrip*>(widget) && widget->isVisible())
            right = qMin(right, widget->x() - 2);
    }
    return right - 6;
}

}   // namespace

void EditorWindowTest::statusMessagesAreReadInFull_data()
{
    QTest::addColumn<int>("width");
    // At 1024 pixels the long message below does not fit beside all the controls, at 1600 it does,
    // so the two rows take the two branches of the test.
    QTest::newRow("1024 px") << 1024;
    QTest::newRow("1600 px") << 1600;
}

void EditorWindowTest::statusMessagesAreReadInFull()
{
    QFETCH(int, width);

    PDFEditorMainWindow window;
    window.resize(width, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStatusBar* bar = window.statusBar();
    QLabel* sizeLabel = window.findChild<QLabel*>("pageSizeLabel");
    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");

    // The long file name makes the message wide enough to compete with the controls for room.
    const QString name = QStringLiteral("Quarterly report of the regional offices, second half 2026.pdf");
    window.getProgramController()->openDocument(fixture(name, textDocument(2)));
    waitForReading(window);
    // The size label has to have its text first, since an empty label would take hardly any room
    // and prove little.
    QTRY_VERIFY(!sizeLabel->text().isEmpty());
    const QString loaded = QStringLiteral("Document '%1' was successfully loaded!").arg(name);
    QCOMPARE(bar->currentMessage(), loaded);
    // Lets the layout work caused by the message finish, so that messageRoom measures the final
    // positions.
    QCoreApplication::processEvents();
    QVERIFY2(messageRoom(bar) >= bar->fontMetrics().horizontalAdvance(loaded), qPrintable(QString::number(messageRoom(bar))));
    // Where the room is short, the page size gives way first; the page and
    // zoom controls only when that is not enough. A wide window keeps all.
    if (width >= 1600)
    {
        QVERIFY(sizeLabel->isVisible());
        QVERIFY(pageBox->isVisible());
    }
    else
    {
        // Only the page size is certain to go here. Whether the page box has to go as well depends
        // on the font's width, so it is not checked.
        QVERIFY(!sizeLabel->isVisible());
    }

    // At the message's end everything is back.
    bar->clearMessage();
    QCoreApplication::processEvents();
    QVERIFY(sizeLabel->isVisible());
    QVERIFY(pageBox->isVisible());

    // A short message takes nothing away.
    bar->showMessage(QStringLiteral("Ready"));
    QCoreApplication::processEvents();
    QVERIFY(sizeLabel->isVisible());
    QVERIFY(pageBox->isVisible());

    // Save says that it saved, readable in full as well.
    window.getProgramController()->performSave();
    const QString saved = QStringLiteral("Document '%1' was saved.").arg(name);
    // Read straight after the call, so performSave has to have shown its message by the time it
    // returns.
    QCOMPARE(bar->currentMessage(), saved);
    QCoreApplication::processEvents();
    QVERIFY(messageRoom(bar) >= bar->fontMetrics().horizontalAdvance(saved));

    // A narrower window while the message shows keeps it whole too.
    window.resize(width - 200, 768);
    // 824 or 1400 pixels are left, depending on the row. The new layout arrives through the event
    // loop, hence the repeated check.
    QTRY_VERIFY(messageRoom(bar) >= bar->fontMetrics().horizontalAdvance(saved));
}

void EditorWindowTest::pageBoxShowsTheCount()
{
    PDFEditorMainWindow window;
    window.show();
    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");
    QLabel* pageLabel = window.findChild<QLabel*>("pageNumberLabel");

    window.getProgramController()->openDocument(fixture("five.pdf", textDocument(5)));
    waitForReading(window);
    QVERIFY(pageBox->isEnabled());
    QCOMPARE(pageBox->maximum(), 5);
    QCOMPARE(pageLabel->text(), QStringLiteral(" / 5"));

    // Typing a page number goes there.
    pageBox->setValue(4);
    emit pageBox->editingFinished();
    // The box counts from 1 and the controller from 0, so page 4 is index 3.
    QTRY_COMPARE(window.getProgramController()->getCurrentPageIndex(), pdf::PDFInteger(3));
    // The page change is reported back to the box, which has to settle on the number that was
    // typed.
    QTRY_COMPARE(pageBox->value(), 4);
}

// Page 4 (index 3) shows the given share of the view's height at its top.
void EditorWindowTest::pageBoxAndThumbnailsShowThePageBeingRead_data()
{
    QTest::addColumn<int>("shownPercent");
    QTest::addColumn<int>("expectedPage");   // 1-based, as the page box shows it

    // Page 4 has only a strip at the top and page 5 takes the other 90 percent, so page 5 is the
    // one being read. At 30 percent page 4 already counts, so the switch lies somewhere between
    // the two rows.
    QTest::newRow("10%: the page filling the view") << 10 << 5;
    QTest::newRow("30%") << 30 << 4;
    QTest::newRow("100%") << 100 << 4;
}

void EditorWindowTest::pageBoxAndThumbnailsShowThePageBeingRead()
{
    QFETCH(int, shownPercent);
    QFETCH(int, expectedPage);

    PDFEditorMainWindow window;
    window.resize(1000, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.getProgramController();
    controller->openDocument(fixture("ten.pdf", textDocument(10)));
    waitForReading(window);
    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");
    QListView* thumbnails = window.findChild<QListView*>("thumbnailsListView");
    QVERIFY(pageBox && thumbnails);

    pdf::PDFDrawWidgetProxy* proxy = controller->getPdfWidget()->getDrawWidgetProxy();
    proxy->setPageLayout(pdf::PageLayout::OneColumn);
    proxy->performOperation(pdf::PDFDrawWidgetProxy::ZoomFitWidth);
    // Index 4 is page 5. This puts page 4 just above the view, from where the scrolling below
    // brings back the wanted part of it.
    proxy->goToPage(4);
    const int viewHeight = controller->getPdfWidget()->getDrawWidget()->height();
    const QRect before = proxy->getPageRect(3);
    // The page must be taller than the view, or it could not fill it in the 100 percent row and a
    // third page might show in the others.
    QVERIFY(before.height() > viewHeight);
    // How many pixels of page 4 are to show, counted from the top of the view. At a height of 600
    // the 10 percent row gives 60. The 100 percent row goes 40 beyond the view, so that no edge of
    // page 5 shows.
    const int target = shownPercent == 100 ? viewHeight + 40 : viewHeight * shownPercent / 100;
    // A thumbnail that is one of the shown pages stays current: start from
    // one far away, as after a jump.
    thumbnails->setCurrentIndex(thumbnails->model()->index(0, 0));
    // QRect::bottom() is the last row inside, so bottom() + 1 is the page's lower edge. The scroll
    // is edge minus target: with the edge at -10 and a target of 60 it is -70, which brings the
    // edge down to 60.
    proxy->scrollByPixels(QPoint(0, before.bottom() + 1 - target));
    // Confirms the starting position: page 4 has to be the first visible page, even where page 5
    // is expected to win.
    QCOMPARE(proxy->getVisiblePages().front(), pdf::PDFInteger(3));

    QTRY_COMPARE(pageBox->value(), expectedPage);
    QTRY_COMPARE(thumbnails->currentIndex().row(), expectedPage - 1);
}

void EditorWindowTest::closeAsksAndCancelKeepsTheWindow()
{
    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();
    controller->openDocument(fixture("edited.pdf", textDocument(1)));
    waitForReading(window);
    // Without a change there would be no question on closing.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(2)), nullptr, uint32_t(0xC1)));

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Cancel);
    // close() returns false when the close event is ignored, which is how Cancel keeps the window
    // and its document.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(controller->getDocument());

    answerer.messageBox(QMessageBox::No);
    QVERIFY(window.close());
    // The answerer counts on over both attempts: one question each, two in all.
    QCOMPARE(answerer.seen().size(), 2);
    QVERIFY(!controller->getDocument());
}

void EditorWindowTest::closeWhileSavingAsksNothing()
{
    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();
    controller->openDocument(fixture("saving.pdf", textDocument(1)));
    waitForReading(window);
    // The change makes a question due, so its absence below can only come from the saving state.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(2)), nullptr, uint32_t(0xC1)));

    ModalAnswerer answerer;
    // Sets the state directly, without a real save running, so the moment can be held as long as
    // the checks need it.
    pdfviewer::PDFProgramControllerTestAccess::setSaving(controller, true);
    // No answer is queued yet. The window must refuse to close without asking anything, as a save
    // is still under way.
    QVERIFY(!window.close());
    QVERIFY(answerer.seen().isEmpty());
    // Has to be reset before the last close, which would be refused otherwise. Then the usual
    // question comes and No lets the window go.
    pdfviewer::PDFProgramControllerTestAccess::setSaving(controller, false);
    answerer.messageBox(QMessageBox::No);
    QVERIFY(window.close());
}

void EditorWindowTest::toolMenusByLocation()
{
    PDFEditorMainWindow window;
    QMenu* edit = window.findChild<QMenu*>("menuEdit");
    QMenu* tools = window.findChild<QMenu*>("menuTools");
    // The returned menu is found in its parent through its menuAction. Location 1 leads to Edit,
    // while 0 and 7 both lead to Tools.
    QMenu* first = window.addToolMenu("In Edit", pdf::PDFPlugin::PluginMenuLocation(1));
    QMenu* second = window.addToolMenu("In Tools", pdf::PDFPlugin::PluginMenuLocation(0));
    QMenu* third = window.addToolMenu("Also Tools", pdf::PDFPlugin::PluginMenuLocation(7));
    QVERIFY(edit->actions().contains(first->menuAction()));
    QVERIFY(tools->actions().contains(second->menuAction()));
    QVERIFY(tools->actions().contains(third->menuAction()));
}

void EditorWindowTest::progressShowsAndMakesTheControllerBusy()
{
    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();
    pdf::PDFProgress* progress = window.findChild<pdf::PDFProgress*>();
    QVERIFY(progress);
    QProgressBar* bar = window.findChild<QProgressBar*>();
    // Hidden while nothing runs; the bar appears with start and goes with finish.
    QVERIFY(bar && bar->isHidden());

    // Four steps in all, so each one is worth 25 percent.
    progress->start(4, pdf::ProgressStartupInfo{ false, QStringLiteral("Optimizing the document") });
    QCoreApplication::processEvents();
    QVERIFY(bar->isVisible());
    QVERIFY(controller->getIsBusy());
    // While an operation runs the pages must not be changed, so the busy state switches page
    // editing off as well.
    QVERIFY(!controller->canModifyPages());
    bool labelShown = false;
    // The label is looked for by its text and visibility, so it does not matter which of the
    // status bar's labels carries the message.
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
    {
        labelShown = labelShown || (label->isVisible() && label->text() == QStringLiteral("Optimizing the document"));
    }
    QVERIFY(labelShown);

    // Steps close together show the first of them; a later one shows again.
    progress->step();
    progress->step();
    QCoreApplication::processEvents();
    // The second step would make 50, but it comes too soon after the first and is not shown. After
    // the pause the third step shows 75, so the skipped one is counted all the same.
    QCOMPARE(bar->value(), 25);
    QTest::qWait(80);
    progress->step();
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 75);

    // Only three of the four steps were made: finish ends the operation wherever it stands and has
    // to clear the busy state too.
    progress->finish();
    QCoreApplication::processEvents();
    QVERIFY(bar->isHidden());
    QVERIFY(!controller->getIsBusy());
}

// What a person sees with a modified document in one tab and a restricted one
// in the other: the mark on the first tab, the bar over the second.
void EditorWindowTest::screenshotOfTwoTabsAndTheProtectionBar()
{
    const QString plain = fixture("contract.pdf", textDocument(2));
    const QString restricted = restrictedFixture(plain);
    QVERIFY(!restricted.isEmpty());

    PDFEditorMainWindow window;
    window.resize(1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.getProgramController();
    controller->openDocument(fixture("notes.pdf", textDocument(3)));
    waitForReading(window);
    // Done before the second file is opened, because the change goes to the current document, and
    // that has to be notes.pdf.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(4)), nullptr, uint32_t(0xC1)));
    controller->openDocument(restricted);
    waitForReading(window);

    QTabBar* tabBar = window.findChild<QTabBar*>("documentTabBar");
    QCOMPARE(tabBar->count(), 2);
    QCOMPARE(tabBar->tabText(0), QString::fromUtf8("notes.pdf \u25CF"));
    QCOMPARE(tabBar->tabText(1), QStringLiteral("restricted.pdf"));
    QVERIFY(window.findChild<QFrame*>("protectionBar")->isVisible());
    // Lets pending painting and layout work run before the picture is taken.
    QTest::qWait(500);
    const QString shot = QDir::tempPath() + "/tarn-editor-two-tabs.png";
    QVERIFY(window.grab().save(shot));
    qInfo("screenshot: %s", qPrintable(shot));

    ModalAnswerer answerer;
    // notes.pdf still has its change, so closing the window asks once, and No gives the change up.
    answerer.messageBox(QMessageBox::No);
    QVERIFY(window.close());
}

// Makes the main function with an application object and runs the class. The .moc include after it
// is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(EditorWindowTest)
#include "test_editorwindow.moc"
