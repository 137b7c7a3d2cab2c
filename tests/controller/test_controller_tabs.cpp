// SPDX-License-Identifier: AGPL-3.0-or-later
// Document tabs: each keeps its own document, undo history, page and zoom;
// closing and moving tabs keep the indices right; the save questions on
// closing visit the modified tabs.

#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfundoredomanager.h"

using namespace controllerfixture;
using tarntest::ModalAnswerer;

// Opens small generated PDF files in the tabs of one controller and checks which document is shown
// after switching, closing and moving tabs, and when saving is asked for. File names and page
// counts identify the documents: a modification is simulated by handing the controller a document
// with another page count, which goes to the current tab. Tests therefore switch to a tab before
// changing it. Table-driven cases cover the index arithmetic, and queued answers stand in for the
// user in the save questions.
class ControllerTabsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tabsKeepTheirOwnState();
    void closeTab_data();
    void closeTab();
    void closingTheOnlyTabLeavesNone();
    void closeRefusedKeepsTheTab();
    void moveTab_data();
    void moveTab();
    void tabInfoShowsTitlesAndMarks();
    void saveAllVisitsModifiedTabsAndStopsAtCancel();

private:
    QStringList openFiles(TestWindow& window, int count);

    QString m_dir;
};

void ControllerTabsTest::initTestCase()
{
    prepareApplication();
}

void ControllerTabsTest::init()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("tabs-%1").arg(QTest::currentTestFunction()));
}

// Opens files "t0.pdf" ... in tabs 0 ...; file i has i + 2 pages.
QStringList ControllerTabsTest::openFiles(TestWindow& window, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
    {
        const QString name = QStringLiteral("t%1.pdf").arg(i);
        tarntest::writeFile(m_dir + QLatin1Char('/') + name, textDocument(i + 2));
        // Each open is waited for before the next begins, so tab i holds file i and the last file
        // ends up current.
        openAndWait(window.controller(), m_dir + QLatin1Char('/') + name);
        names << name;
    }
    return names;
}

void ControllerTabsTest::tabsKeepTheirOwnState()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    PDFProgramController* controller = window.controller();
    openFiles(window, 2);
    QCOMPARE(controller->getDocumentTabCount(), 2);

    // Tab 1: one change, page 2, zoom 1.5.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(7)), nullptr, uint32_t(0xC1)));
    window.proxy()->zoom(1.5);
    window.proxy()->goToPage(2);
    // Pending events are handled before the switch, so the new page and zoom have taken effect
    // while this tab is still current.
    QCoreApplication::processEvents();

    controller->switchToDocumentTab(0);
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("t0.pdf"));
    // The change made in tab 1 must not show up in the history of tab 0.
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
    // Tab 0: two changes, page 1, zoom 0.5.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(3)), nullptr, uint32_t(0xC1)));
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(4)), nullptr, uint32_t(0xC1)));
    window.proxy()->zoom(0.5);
    window.proxy()->goToPage(1);
    QCoreApplication::processEvents();

    controller->switchToDocumentTab(1);
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("t1.pdf"));
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(7));
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());
    // One undo brings back the 3 pages the file was opened with and empties the history. The two
    // changes made in tab 0 meanwhile are not part of it.
    controller->getUndoRedoManager()->doUndo();
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(3));
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QCOMPARE(window.proxy()->getZoom(), 1.5);
    // The page is polled because it may settle only after more events have run, while the zoom is
    // expected at once.
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(2));

    controller->switchToDocumentTab(0);
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(4));
    QCOMPARE(window.proxy()->getZoom(), 0.5);
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(1));
    // Two undos lead from 4 pages over 3 back to the original 2, so both steps survived the time
    // in the background.
    controller->getUndoRedoManager()->doUndo();
    controller->getUndoRedoManager()->doUndo();
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(2));
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
}

void ControllerTabsTest::closeTab_data()
{
    QTest::addColumn<int>("tabCount");
    QTest::addColumn<QList<int>>("visits");   // tabs made current in this order after opening
    QTest::addColumn<int>("closed");
    QTest::addColumn<QString>("shownAfter");

    // Opening leaves the last tab current with the one before it as previous.
    QTest::newRow("current, back to the previous") << 3 << QList<int>{} << 2 << "t1.pdf";
    // Tab 2 is already current, so the visit to 0 makes 2 the previous tab. Closing 0 must show
    // t2.pdf, not the neighbour t1.pdf, although t2.pdf has moved to index 1 by then.
    QTest::newRow("current, previous after it") << 3 << QList<int>{ 2, 0 } << 0 << "t2.pdf";
    QTest::newRow("current, previous before it") << 3 << QList<int>{ 0, 1 } << 1 << "t0.pdf";
    QTest::newRow("other tab: the current one stays shown") << 3 << QList<int>{ 1 } << 2 << "t1.pdf";
    // The current file stays t3.pdf, but its index drops from 3 to 2 because a tab before it is
    // gone.
    QTest::newRow("other tab before the current one") << 4 << QList<int>{ 3 } << 0 << "t3.pdf";
    // An index past the end removes nothing, and the close still has to return true.
    QTest::newRow("invalid index") << 2 << QList<int>{} << 7 << "t1.pdf";
}

void ControllerTabsTest::closeTab()
{
    QFETCH(int, tabCount);
    QFETCH(QList<int>, visits);
    QFETCH(int, closed);
    QFETCH(QString, shownAfter);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QStringList names = openFiles(window, tabCount);
    for (int tab : visits)
    {
        controller->switchToDocumentTab(tab);
    }

    QVERIFY(controller->closeDocumentTab(closed));
    QCOMPARE(controller->getFileInfo().fileName, shownAfter);

    QStringList expected = names;
    // The invalid index must leave the full list, and removeAt() must not be called with it.
    if (closed < tabCount)
    {
        expected.removeAt(closed);
    }
    QStringList titles;
    for (const auto& info : controller->getDocumentTabs())
    {
        titles << info.title;
    }
    QCOMPARE(titles, expected);
    // This ties the current index to the shown file. An index not adjusted after the removal would
    // name another title or lie past the end.
    QCOMPARE(titles.at(controller->getCurrentDocumentTab()), shownAfter);
}

void ControllerTabsTest::closingTheOnlyTabLeavesNone()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openFiles(window, 1);
    QVERIFY(controller->closeDocumentTab(0));
    QCOMPARE(controller->getDocumentTabCount(), 0);
    // With no tabs left the current index is -1, so it must not be used to look up a tab.
    QCOMPARE(controller->getCurrentDocumentTab(), -1);
    QVERIFY(!controller->getDocument());

    // The next open makes a fresh tab 0.
    openFiles(window, 1);
    QCOMPARE(controller->getDocumentTabCount(), 1);
    QCOMPARE(controller->getCurrentDocumentTab(), 0);
}

void ControllerTabsTest::closeRefusedKeepsTheTab()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openFiles(window, 2);
    // The change lands in tab 1, the last one opened, so closing that tab has to ask.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(5)), nullptr, uint32_t(0xC1)));

    // The spy is created after the opens and the change, so it counts only what the closing
    // attempts emit.
    QSignalSpy tabsChanged(controller, &PDFProgramController::documentTabsChanged);
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Cancel);
    QVERIFY(!controller->closeDocumentTab(1));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Save Document"));
    QCOMPARE(controller->getDocumentTabCount(), 2);
    // The signal is expected even though the close was refused and the number of tabs is
    // unchanged.
    QVERIFY(tabsChanged.count() >= 1);

    // No closes it without writing.
    answerer.messageBox(QMessageBox::No);
    QVERIFY(controller->closeDocumentTab(1));
    QCOMPARE(controller->getDocumentTabCount(), 1);
    // The file still holds the 3 pages written by openFiles(), not the 5 of the discarded change.
    QCOMPARE(tarntest::readFile(m_dir + "/t1.pdf"), textDocument(3));
}

void ControllerTabsTest::moveTab_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("currentAfter");

    // The target is the index the tab has after the move. Moving 0 to 2 shifts the other two left,
    // and the current index follows the moved tab to 2.
    QTest::newRow("move the current tab right") << 0 << 0 << 2 << QStringList{ "t1.pdf", "t2.pdf", "t0.pdf" } << 2;
    QTest::newRow("move the current tab left") << 2 << 2 << 0 << QStringList{ "t2.pdf", "t0.pdf", "t1.pdf" } << 0;
    // Here t1.pdf is current at index 1. Taking t0.pdf away from its left side moves it to index
    // 0.
    QTest::newRow("another tab across it, rightwards") << 1 << 0 << 2 << QStringList{ "t1.pdf", "t2.pdf", "t0.pdf" } << 0;
    QTest::newRow("another tab across it, leftwards") << 1 << 2 << 0 << QStringList{ "t2.pdf", "t0.pdf", "t1.pdf" } << 2;
    // The current index 0 lies outside the moved range 1 to 2, so it stays.
    QTest::newRow("another tab not across it") << 0 << 1 << 2 << QStringList{ "t0.pdf", "t2.pdf", "t1.pdf" } << 0;
    QTest::newRow("same index") << 1 << 1 << 1 << QStringList{ "t0.pdf", "t1.pdf", "t2.pdf" } << 1;
    // With three tabs, 3 is one past the last index. The move is ignored, not cut down to index 2.
    QTest::newRow("out of range") << 1 << 0 << 3 << QStringList{ "t0.pdf", "t1.pdf", "t2.pdf" } << 1;
    QTest::newRow("negative") << 1 << -1 << 0 << QStringList{ "t0.pdf", "t1.pdf", "t2.pdf" } << 1;
}

void ControllerTabsTest::moveTab()
{
    QFETCH(int, current);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, order);
    QFETCH(int, currentAfter);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openFiles(window, 3);
    controller->switchToDocumentTab(current);
    // A move may change the current index but not the document on show, so the name is remembered
    // for comparison afterwards.
    const QString shown = controller->getFileInfo().fileName;

    controller->moveDocumentTab(from, to);

    QStringList titles;
    for (const auto& info : controller->getDocumentTabs())
    {
        titles << info.title;
    }
    QCOMPARE(titles, order);
    QCOMPARE(controller->getCurrentDocumentTab(), currentAfter);
    QCOMPARE(controller->getFileInfo().fileName, shown);

    // The records moved with their titles: switching shows the right files.
    for (int i = 0; i < 3; ++i)
    {
        controller->switchToDocumentTab(i);
        QCOMPARE(controller->getFileInfo().fileName, order.at(i));
    }
}

void ControllerTabsTest::tabInfoShowsTitlesAndMarks()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openFiles(window, 2);
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(5)), nullptr, uint32_t(0xC1)));
    // Tab 1 is left in the background, so its modified mark has to come from the state kept for a
    // tab that is not current.
    controller->switchToDocumentTab(0);

    auto tabs = controller->getDocumentTabs();
    QCOMPARE(tabs.size(), size_t(2));
    QCOMPARE(tabs[0].title, QStringLiteral("t0.pdf"));
    QCOMPARE(tabs[0].toolTip, QFileInfo(m_dir + "/t0.pdf").absoluteFilePath());
    QVERIFY(!tabs[0].isModified);
    QVERIFY(tabs[1].isModified);

    // An empty tab is "Untitled" with the title as tool tip.
    controller->prepareNewDocumentTab();
    // The list is fetched again because the earlier one was taken before the new tab existed.
    tabs = controller->getDocumentTabs();
    QCOMPARE(tabs.size(), size_t(3));
    QCOMPARE(tabs[2].title, QStringLiteral("Untitled"));
    QCOMPARE(tabs[2].toolTip, QStringLiteral("Untitled"));
}

void ControllerTabsTest::saveAllVisitsModifiedTabsAndStopsAtCancel()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openFiles(window, 4);
    for (int tab : { 1, 3 })
    {
        controller->switchToDocumentTab(tab);
        controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(9)), nullptr, uint32_t(0xC1)));
    }
    // Starting from an unmodified tab shows that the save round finds the modified ones by itself.
    controller->switchToDocumentTab(0);

    // No for tab 1, then Cancel for tab 3: stop there.
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::No);
    answerer.messageBox(QMessageBox::Cancel);
    QVERIFY(!controller->askForSaveAllDocumentsBeforeClose());
    QCOMPARE(answerer.seen().size(), 2);
    // The tab whose question was cancelled stays current.
    QCOMPARE(controller->getCurrentDocumentTab(), 3);

    // Both No: true, each asked once, and nothing is written.
    answerer.messageBox(QMessageBox::No);
    answerer.messageBox(QMessageBox::No);
    QVERIFY(controller->askForSaveAllDocumentsBeforeClose());
    QCOMPARE(answerer.seen().size(), 4);
    // Each message box had a queued answer, so none came up beyond the four expected.
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(tarntest::readFile(m_dir + "/t1.pdf"), textDocument(3));
}

QTEST_MAIN(ControllerTabsTest)
#include "test_controller_tabs.moc"
