// SPDX-License-Identifier: AGPL-3.0-or-later
// Selecting text with the mouse and copying it; copying refused by the
// document's permissions.
#include "widgetfixtures.h"

#include "testutils.h"

#include "pdfwidgettool.h"

#include <QtGui/QClipboard>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

// Drives the text selection tool the way a user does: a view shows a generated document, a tool
// manager is attached to its widget, the mouse is dragged between two page points, and the result
// is read back through the tool and the clipboard. Each test builds its own view and manager and
// hands over the document after attaching the manager. The clipboard is shared by the whole
// application, so the copying tests first put a known word on it and can tell a copy from a
// leftover.
class SelectTextTest : public QObject
{
    Q_OBJECT

private slots:
    void dragAndCopy_data();
    void dragAndCopy();
    void copyRefusedWithoutPermission();
    void selectAllAndDeselect();
};

void SelectTextTest::dragAndCopy_data()
{
    // The column names must match the QFETCH names in dragAndCopy, since Qt Test looks the values
    // up by name and type.
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QString>("expected");

    // Points are in page space with y growing upwards: the heading lies at 768, above the sentence
    // at 704. The drag starts left of the words and ends right of them, so the whole line is
    // taken.
    QTest::newRow("whole sentence line") << QPointF(60, 704) << QPointF(560, 704) << "The quick brown fox jumps over the lazy dog";
    // The same two points swapped must give the words in reading order, not in drag order.
    QTest::newRow("dragged backwards") << QPointF(560, 704) << QPointF(60, 704) << "The quick brown fox jumps over the lazy dog";
    QTest::newRow("heading line") << QPointF(60, 768) << QPointF(150, 768) << "Page 1";
    QTest::newRow("two lines") << QPointF(60, 768) << QPointF(560, 704) << "Page 1\nThe quick brown fox jumps over the lazy dog";
}

void SelectTextTest::dragAndCopy()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QString, expected);

    // Two pages are needed so that the last check can show that the selection stays on the page of
    // the drag.
    View view(textDocument(2), QSize(900, 900));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    // The actions are declared before the manager that gets pointers to them, so they are
    // destroyed after it.
    QAction selectAction;
    QAction copyAction;
    PDFToolManager::Actions actions;
    actions.selectTextToolAction = &selectAction;
    actions.copyTextAction = &copyAction;
    PDFToolManager toolManager(view.proxy(), actions, nullptr, nullptr);
    view.widget->setToolManager(&toolManager);
    toolManager.setDocument(view.modified());

    selectAction.trigger();
    PDFSelectTextTool* tool = toolManager.getSelectTextTool();
    QVERIFY(tool->isActive());
    QCOMPARE(toolManager.getActiveTool(), tool);
    // Nothing is selected yet, so copying is not offered; the drag below must switch it on.
    QVERIFY(!copyAction.isEnabled());

    QApplication::clipboard()->setText("before");
    drag(view, 0, from, to);
    QVERIFY(tool->isTextSelected());
    QVERIFY(copyAction.isEnabled());
    // Going through the action rather than calling the tool also checks that the manager wired the
    // two together.
    copyAction.trigger();
    QCOMPARE(QApplication::clipboard()->text(), expected);
    // Pages are given by index from 0: the dragged page has the text, the second page has none.
    QCOMPARE(tool->getSelectedText({ 0 }), expected);
    QCOMPARE(tool->getSelectedText({ 1 }), QString());
}

// Makes a plain file, lets qpdf write an encrypted copy that forbids extraction, and opens that
// copy. Selecting must still work there, while copying reports failure and leaves the clipboard as
// it was.
void SelectTextTest::copyRefusedWithoutPermission()
{
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is not installed");
    }
    const QString folder = tarntest::makeScratchDir("select-text-permissions");
    const QString plain = folder + "/plain.pdf";
    const QString locked = folder + "/locked.pdf";
    QVERIFY(tarntest::writeFile(plain, textDocument(1)));
    // What stands between --encrypt and the closing -- belongs to the encryption; --extract=n is
    // the part this test rests on. The input and output paths follow.
    const tarntest::ProcessResult result =
        tarntest::runProcess("qpdf", { "--encrypt", "", "owner-secret", "256", "--extract=n", "--", plain, locked });
    QVERIFY2(result.exitCode == 0, result.standardError.constData());

    View view(tarntest::readFile(locked), QSize(900, 900));
    // A locked file that could not be opened would make the later checks meaningless, so the test
    // ends here in that case.
    QVERIFY(view.document);
    // No actions are passed, so the tool is switched on with setActiveTool and copyText is called
    // directly.
    PDFToolManager toolManager(view.proxy(), PDFToolManager::Actions(), nullptr, nullptr);
    view.widget->setToolManager(&toolManager);
    toolManager.setDocument(view.modified());
    // The spy exists before the tool is used, so the count of 1 at the end covers activation, drag
    // and copy together.
    QSignalSpy messages(&toolManager, &PDFToolManager::messageDisplayRequest);
    PDFSelectTextTool* tool = toolManager.getSelectTextTool();
    toolManager.setActiveTool(tool);

    QApplication::clipboard()->setText("before");
    drag(view, 0, QPointF(60, 704), QPointF(560, 704));
    QVERIFY(tool->isTextSelected());
    QVERIFY(!tool->copyText());
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    QCOMPARE(messages.count(), 1);
}

void SelectTextTest::selectAllAndDeselect()
{
    View view(textDocument(3));
    QAction selectAll;
    QAction deselect;
    PDFToolManager::Actions actions;
    actions.selectAllAction = &selectAll;
    actions.deselectAction = &deselect;
    PDFToolManager toolManager(view.proxy(), actions, nullptr, nullptr);
    view.widget->setToolManager(&toolManager);
    toolManager.setDocument(view.modified());
    PDFSelectTextTool* tool = toolManager.getSelectTextTool();

    // The first time only the shown pages are there; once the layouts are built, all pages.
    view.proxy()->getTextLayoutCompiler()->makeTextLayout();
    // The layouts become ready while the event loop runs, which this macro keeps turning for up to
    // 20 seconds; selecting earlier could miss pages.
    QTRY_VERIFY_WITH_TIMEOUT(view.proxy()->isTextLayoutReady(), 20000);
    selectAll.trigger();
    QCOMPARE(tool->getTextSelection().getPages(), (std::vector<PDFInteger>{ 0, 1, 2 }));
    // The call without pages returns the text of the whole selection; the heading of the page with
    // index 2 is "Page 3".
    QVERIFY(tool->getSelectedText().contains("Page 3"));
    QVERIFY(deselect.isEnabled());
    deselect.trigger();
    QVERIFY(!tool->isTextSelected());
}

// Supplies main with an application object. The moc file has to be included below it because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(SelectTextTest)
#include "test_selecttext.moc"
