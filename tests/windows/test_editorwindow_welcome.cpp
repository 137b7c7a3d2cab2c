// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor window's welcome page and command search box: when the page shows, what the box finds.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfrecentfilemanager.h"
#include "windows/pdfactioncombobox.h"
#include "windows/pdfeditormainwindow.h"
#include "windows/pdftarnwelcomewidget.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QPushButton>

using namespace controllerfixture;
using pdfviewer::PDFActionComboBox;
using pdfviewer::PDFEditorMainWindow;
using pdfviewer::PDFTarnWelcomeWidget;
using tarntest::ModalAnswerer;

namespace
{

// Drives the completer directly, with no typing and no popup, and returns the rows left after
// filtering, in model order. An empty text filters nothing out, so offered(box, QString()) gives
// the whole list.
QStringList offered(PDFActionComboBox* box, const QString& text)
{
    // Setting the prefix is what refilters completionModel(), so it has to come before the rows
    // are counted.
    box->completer()->setCompletionPrefix(text);
    QAbstractItemModel* model = box->completer()->completionModel();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
    {
        texts << model->index(row, 0).data().toString();
    }
    return texts;
}

}   // namespace

// Each test builds its own window, so the slots share only m_dir and whatever the application
// keeps on disk; init() renews both before every test.
class EditorWelcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void welcomeFollowsTheDocuments();
    void recentEntryOpensTheDocument();
    void fileMenuFollowsTheRecentSwitch();
    void searchBoxFindsTheEnabledCommands();
    void searchBoxListsTheRibbonCommands();

private:
    QString fixture(const QString& name, int pageCount);

    QString m_dir;
};

void EditorWelcomeTest::initTestCase()
{
    prepareApplication();
}

void EditorWelcomeTest::init()
{
    // The directory carries the name of the running test, so files such as letter.pdf, which two
    // tests write, do not collide.
    m_dir = tarntest::makeScratchDir(QStringLiteral("welcome-window-%1").arg(QTest::currentTestFunction()));
    // Runs before the test builds its window, so that window starts without values an earlier test
    // left in this store.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PDF Tarn"), QStringLiteral("PDF Tarn")).clear();
}

// Needs m_dir from init(). Calling it twice with one name in the same test writes to the same
// path.
QString EditorWelcomeTest::fixture(const QString& name, int pageCount)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, textDocument(pageCount));
    return path;
}

void EditorWelcomeTest::welcomeFollowsTheDocuments()
{
    PDFEditorMainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFTarnWelcomeWidget* welcome = window.findChild<PDFTarnWelcomeWidget*>();
    QVERIFY(welcome);
    // The page has to be a direct child of the central widget: topmost() looks only at those
    // children, and geometry() is in the parent's coordinates, which is why it can be compared
    // with rect() below.
    QCOMPARE(welcome->parentWidget(), window.centralWidget());

    // The widget drawn last, over its siblings.
    auto topmost = [&window]() {
        QWidget* top = nullptr;
        // Qt keeps child widgets in stacking order, with the last one drawn on top, and raise()
        // moves a widget to the end. The last widget met is therefore the topmost one, hidden ones
        // included.
        for (QObject* child : window.centralWidget()->children())
        {
            // A layout is a QObject child too; the cast skips it.
            if (QWidget* widget = qobject_cast<QWidget*>(child))
            {
                top = widget;
            }
        }
        return top;
    };

    // No document: the page covers the whole document area, above the PDF widget.
    QVERIFY(welcome->isVisible());
    QCOMPARE(welcome->geometry(), window.centralWidget()->rect());
    QCOMPARE(topmost(), welcome);
    window.resize(1200, 800);
    // Retries, because the new size may reach the page only after further events have been
    // handled.
    QTRY_COMPARE(welcome->geometry(), window.centralWidget()->rect());

    // The first document opened hides it.
    PDFProgramController* controller = window.getProgramController();
    const QString first = fixture("first.pdf", 2);
    controller->openDocument(first);
    // The document is read asynchronously, so getDocument() is meaningful only after this wait.
    waitForReading(controller);
    QVERIFY(controller->getDocument());
    QVERIFY(!welcome->isVisible());

    // A second tab, then closing one: still a document, still hidden.
    controller->openDocument(fixture("second.pdf", 1));
    waitForReading(controller);
    QCOMPARE(controller->getDocumentTabCount(), 2);
    // Tab indexes start at 0, so this closes second.pdf and leaves first.pdf open.
    QVERIFY(controller->closeDocumentTab(1));
    QVERIFY(!welcome->isVisible());

    // Closing the last tab shows it again, with the document in its list.
    QVERIFY(controller->closeDocumentTab(0));
    QVERIFY(!controller->getDocument());
    QVERIFY(welcome->isVisible());
    QCOMPARE(topmost(), welcome);
    QCoreApplication::processEvents();
    QStringList tips;
    for (QPushButton* entry : welcome->findChildren<QPushButton*>(QStringLiteral("welcomeRecentButton")))
    {
        // findChildren() also returns hidden buttons, and only those the page would really show
        // count as entries.
        if (entry->isVisibleTo(welcome))
        {
            tips << entry->toolTip();
        }
    }
    // Tests for membership rather than equality, since second.pdf was opened as well and may be
    // listed too.
    QVERIFY2(tips.contains(QFileInfo(first).absoluteFilePath()), qPrintable(tips.join(u',')));

    const QString shot = QDir::tempPath() + "/tarn-editor-welcome.png";
    // The name is fixed, so each run overwrites the last picture. A temporary directory that
    // cannot be written to fails the test.
    QVERIFY(window.grab().save(shot));
    qInfo("screenshot: %s", qPrintable(shot));
}

void EditorWelcomeTest::recentEntryOpensTheDocument()
{
    const QString path = fixture("report.pdf", 3);
    {
        // This window lives in its own block, so it is closed and destroyed before the next one is
        // built. The second window can then know the document only from what was stored.
        PDFEditorMainWindow window;
        window.getProgramController()->openDocument(path);
        waitForReading(window.getProgramController());
        QVERIFY(window.getProgramController()->getDocument());
        ModalAnswerer answerer;
        QVERIFY(window.close());
    }

    // The next window lists the document; a click opens it and hides the page.
    PDFEditorMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFTarnWelcomeWidget* welcome = window.findChild<PDFTarnWelcomeWidget*>();
    QVERIFY(welcome->isVisible());
    QPushButton* entry = nullptr;
    for (QPushButton* button : welcome->findChildren<QPushButton*>(QStringLiteral("welcomeRecentButton")))
    {
        // The tooltip holds the full path, while the button's text is split over two lines, name
        // first and directory second.
        if (button->toolTip() == QFileInfo(path).absoluteFilePath())
        {
            entry = button;
        }
    }
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("report.pdf\n%1").arg(QFileInfo(path).absolutePath()));
    QTest::mouseClick(entry, Qt::LeftButton);
    waitForReading(window.getProgramController());
    QVERIFY(window.getProgramController()->getDocument());
    QVERIFY(!welcome->isVisible());
}

void EditorWelcomeTest::fileMenuFollowsTheRecentSwitch()
{
    PDFEditorMainWindow window;
    // The window is never shown in this test. That is enough, because QAction::isVisible() reports
    // the action's own flag, not whether a menu is on screen.
    window.getProgramController()->getRecentFileManager()->setRecentFiles({ fixture("a.pdf", 1), fixture("b.pdf", 1), fixture("c.pdf", 1) });
    PDFTarnWelcomeWidget* welcome = window.findChild<PDFTarnWelcomeWidget*>();
    QCheckBox* showRecent = welcome->findChild<QCheckBox*>(QStringLiteral("welcomeShowRecentCheckBox"));
    QMenu* menuFile = window.findChild<QMenu*>(QStringLiteral("menuFile"));
    // Fetched once and counted again after each change. The count goes from 3 to 4 on this same
    // list, so the manager must keep spare hidden actions and reuse them rather than create new
    // ones.
    const auto actions = window.getProgramController()->getRecentFileManager()->getActions();
    auto visibleCount = [&actions]() {
        int count = 0;
        for (QAction* action : actions)
        {
            count += action->isVisible() ? 1 : 0;
        }
        return count;
    };
    QCOMPARE(visibleCount(), 3);

    // Switched off on the welcome page, the File menu offers no recent file,
    // even after the list changed.
    showRecent->setChecked(false);
    // The switch acts at once, without the menu being opened.
    QCOMPARE(visibleCount(), 0);
    window.getProgramController()->getRecentFileManager()->addRecentFile(fixture("d.pdf", 1));
    // Adding a file makes the actions visible again although the switch is off; it is the menu's
    // aboutToShow that hides them, so the signal is emitted by hand next.
    QCOMPARE(visibleCount(), 4);
    emit menuFile->aboutToShow();
    QCOMPARE(visibleCount(), 0);

    showRecent->setChecked(true);
    emit menuFile->aboutToShow();
    // The fourth file was added while the switch was off, and it still appears once the switch is
    // on again.
    QCOMPARE(visibleCount(), 4);
}

void EditorWelcomeTest::searchBoxListsTheRibbonCommands()
{
    PDFEditorMainWindow window;
    PDFActionComboBox* box = window.findChild<PDFActionComboBox*>(QStringLiteral("ribbonSearchBox"));
    QVERIFY(box);
    QWidget* ribbon = window.findChild<QWidget*>(QStringLiteral("ribbon"));
    QVERIFY(ribbon);

    // Everything listed can run now: its command is enabled and shown. Gives
    // the texts of the others and the number of rows.
    auto checkListed = [box](QStringList& wrong) {
        // Reads the completer's source model, not completionModel(), so a prefix set earlier by
        // offered() cannot hide rows from the check.
        const QAbstractItemModel* model = box->completer()->model();
        for (int row = 0; row < model->rowCount(); ++row)
        {
            const QModelIndex index = model->index(row, 0);
            // Each row carries its command as a QAction pointer under Qt::UserRole. A row without
            // one yields null and is reported as wrong.
            QAction* action = index.data(Qt::UserRole).value<QAction*>();
            if (!action || !action->isEnabled() || !action->isVisible())
            {
                wrong << index.data().toString();
            }
        }
        return model->rowCount();
    };

    QStringList wrong;
    // An empty list would pass the next check without proving anything, so at least one row is
    // required.
    QVERIFY(checkListed(wrong) > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u',')));
    QStringList all = offered(box, QString());
    for (const char* text : { "Next Page", "Go to next page", "Bookmark Page", "Zoom In" })
    {
        QVERIFY2(!all.contains(QString::fromLatin1(text)), text);
    }

    window.getProgramController()->openDocument(fixture("letter.pdf", 2));
    waitForReading(window.getProgramController());
    QVERIFY(checkListed(wrong) > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u',')));

    // Every ribbon button whose command can run is found by the text it shows.
    int buttons = 0;
    for (QToolButton* button : ribbon->findChildren<QToolButton*>())
    {
        QAction* action = button->defaultAction();
        // Skips buttons that cannot be looked up by a text: those without a command or with a
        // menu, those whose command is disabled or hidden, and those showing no text.
        if (!action || button->menu() || !action->isEnabled() || !action->isVisible() || button->text().isEmpty())
        {
            continue;
        }
        ++buttons;
        // The button's text serves as the search text, but the result must hold exactly that text;
        // a longer entry that merely contains it does not count.
        QVERIFY2(offered(box, button->text()).contains(button->text()), qPrintable(button->text()));
    }
    // Guards against the loop passing because it skipped nearly everything: at least 61 buttons
    // must have been checked.
    QVERIFY2(buttons > 60, qPrintable(QString::number(buttons)));
    // Commands the ribbon itself creates, which the box once missed.
    all = offered(box, QString());
    for (const char* text : { "Word Count", "Delete", "Next Page" })
    {
        QVERIFY2(all.contains(QString::fromLatin1(text)), text);
    }

    ModalAnswerer answerer;
    // Set before close(), because a modal message box opened there would block the call until it
    // is answered.
    answerer.messageBox(QMessageBox::No);
    window.close();
}

void EditorWelcomeTest::searchBoxFindsTheEnabledCommands()
{
    PDFEditorMainWindow window;
    // The box moved from the menu bar into the ribbon.
    PDFActionComboBox* box = window.findChild<PDFActionComboBox*>(QStringLiteral("ribbonSearchBox"));
    QVERIFY(!window.menuBar()->cornerWidget(Qt::TopRightCorner));
    QVERIFY(box);
    QAction* save = window.findChild<QAction*>(QStringLiteral("actionSave"));
    QAction* saveAs = window.findChild<QAction*>(QStringLiteral("actionSave_As"));
    QAction* zoomIn = window.findChild<QAction*>(QStringLiteral("actionZoom_In"));

    // Without a document the save commands are disabled and not offered.
    // Commands on ribbon buttons are listed by the buttons' texts.
    QVERIFY(!saveAs->isEnabled());
    QVERIFY(!offered(box, "sav").contains(QStringLiteral("Save As")));
    const QStringList opens = offered(box, "open");
    QVERIFY2(opens.contains(QStringLiteral("Open")), qPrintable(opens.join(u',')));

    window.getProgramController()->openDocument(fixture("letter.pdf", 2));
    waitForReading(window.getProgramController());
    QVERIFY(saveAs->isEnabled());
    const QStringList saves = offered(box, "sav");
    QVERIFY2(saves.contains(QStringLiteral("Save As")), qPrintable(saves.join(u',')));
    // Whether Save is enabled after opening is not assumed; the box only has to agree with the
    // action, listing it when enabled and leaving it out when not.
    QCOMPARE(saves.contains(QStringLiteral("Save")), save->isEnabled());
    for (const QString& text : saves)
    {
        // The typed text may stand anywhere in an entry and in any case, so "sav" finds "Save As".
        QVERIFY2(text.contains(QStringLiteral("sav"), Qt::CaseInsensitive), qPrintable(text));
        // Entries must not show menu mnemonics: "&Save" would fail here, while an ampersand
        // between spaces, as in "Cut & Paste", is allowed.
        QVERIFY2(!text.contains(u'&') || text.contains(QStringLiteral(" & ")), qPrintable(text));
    }

    // Return on an exact text runs that command and empties the field.
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, so the keys are sent only after this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Connected before any key is sent, so that a trigger during typing would be counted too and
    // break the expected total of 1.
    QSignalSpy zoomed(zoomIn, &QAction::triggered);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("Zoom In"));
    QWidget* popup = box->completer()->popup();
    // Typing may have opened the completer's popup, which then takes the keyboard, so Return goes
    // to the popup if it is visible and to the field otherwise.
    QTest::keyClick(popup->isVisible() ? popup : static_cast<QWidget*>(box), Qt::Key_Return);
    QTRY_COMPARE(zoomed.count(), 1);
    QVERIFY(box->text().isEmpty());

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::No);
    QVERIFY(window.close());
}

// Builds the application object and runs the private slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EditorWelcomeTest)
#include "test_editorwindow_welcome.moc"
