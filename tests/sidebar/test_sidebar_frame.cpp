// SPDX-License-Identifier: AGPL-3.0-or-later
// The side bar frame: which page a document opens on, which pages are empty,
// collapsing, and the size of the page buttons.
#include "sidebarfixture.h"

#include "pdfwidgetutils.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTreeView>

using namespace pdfviewer;
using sidebarfixture::FixtureContent;
using sidebarfixture::Sidebar;

// Exercises the side bar frame through a Sidebar fixture: a test builds one, usually feeds it a
// document made from a FixtureContent, then reads pages, buttons, models and signals back by
// object name. The data-driven tests pass FixtureContent through test columns, which is why it has
// to be a registered metatype. Voice folder and colour theme are process-wide state, so the tests
// that change them put them back through scope guards, and the start-up slot has to set the voice
// folder before the first Sidebar exists.
Q_DECLARE_METATYPE(FixtureContent)

class TestSidebarFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls the slot ending in _data first and then runs the slot of the same name once
    // for each row it added, so the two names must stay in step.
    void pageModeChoosesPage_data();
    void pageModeChoosesPage();
    void refreshKeepsPageAndScroll();

    void emptiness_data();
    void emptiness();
    void construction();
    void darkThemeConvertsButtonIcons();

    void collapseSignals();
    void buttonClicksCollapseAndExpand();

    void buttonIconSize_data();
    void buttonIconSize();

    void layerCheckBoxChangesActivity();
    void outlineClickTriggersAction();
    void speechPageExplainsMissingVoices_data();
    void speechPageExplainsMissingVoices();

    void screenshotLayers();
};

void TestSidebarFrame::initTestCase()
{
    // Redirects the standard locations to test folders, so that running the tests does not touch
    // the settings of the user's own installation.
    QStandardPaths::setTestModeEnabled(true);
    // Makes the result independent of voices present on the machine. The construction test relies
    // on this folder not existing when it expects the message about missing voices.
    qputenv("PDFTARN_VOICE_DIR", QByteArray("/nonexistent-voice-folder"));
}

void TestSidebarFrame::pageModeChoosesPage_data()
{
    // The values streamed into each row must follow the order and types of these columns, and
    // QFETCH finds them again by these names.
    QTest::addColumn<FixtureContent>("content");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("page");

    FixtureContent plain;
    FixtureContent none = plain;
    none.pageMode = "UseNone";
    // The same document opens differently by mode. An editor lands on the outline page even when
    // there is no outline, since that page is never empty there; a viewer skips it and takes the
    // next page that has something to show.
    QTest::newRow("UseNone, editor: outline first") << none << true << "outlinePage";
    QTest::newRow("UseNone, viewer: first non-empty is thumbnails") << none << false << "thumbnailsPage";

    FixtureContent outlines = plain;
    outlines.pageMode = "UseOutlines";
    outlines.outline = true;
    QTest::newRow("UseOutlines with outline, viewer") << outlines << false << "outlinePage";
    QTest::newRow("UseOutlines with outline, editor") << outlines << true << "outlinePage";

    FixtureContent outlinesMissing = plain;
    // A page mode whose page has no content gives the same result as UseNone: outline for the
    // editor, thumbnails for the viewer.
    outlinesMissing.pageMode = "UseOutlines";
    QTest::newRow("UseOutlines without outline, editor") << outlinesMissing << true << "outlinePage";
    QTest::newRow("UseOutlines without outline, viewer") << outlinesMissing << false << "thumbnailsPage";

    FixtureContent thumbs = plain;
    thumbs.pageMode = "UseThumbs";
    QTest::newRow("UseThumbs, editor") << thumbs << true << "thumbnailsPage";

    FixtureContent layers = plain;
    layers.pageMode = "UseOC";
    layers.layers = true;
    QTest::newRow("UseOC with layers") << layers << true << "optionalContentPage";

    FixtureContent layersMissing = plain;
    layersMissing.pageMode = "UseOC";
    QTest::newRow("UseOC without layers, viewer") << layersMissing << false << "thumbnailsPage";

    FixtureContent attachments = plain;
    attachments.pageMode = "UseAttachments";
    attachments.attachment = true;
    QTest::newRow("UseAttachments with a file") << attachments << true << "attachmentsPage";

    FixtureContent fullThumbs = plain;
    fullThumbs.pageMode = "FullScreen";
    // With FullScreen the page comes from the second entry, the mode to use after leaving full
    // screen, so the next rows mirror the direct UseThumbs, UseOutlines and UseOC cases.
    fullThumbs.nonFullScreen = "UseThumbs";
    QTest::newRow("FullScreen, NonFullScreen UseThumbs") << fullThumbs << true << "thumbnailsPage";

    FixtureContent fullOutline = plain;
    fullOutline.pageMode = "FullScreen";
    fullOutline.nonFullScreen = "UseOutlines";
    fullOutline.outline = true;
    QTest::newRow("FullScreen, NonFullScreen UseOutlines") << fullOutline << false << "outlinePage";

    FixtureContent fullOC = plain;
    fullOC.pageMode = "FullScreen";
    fullOC.nonFullScreen = "UseOC";
    fullOC.layers = true;
    QTest::newRow("FullScreen, NonFullScreen UseOC") << fullOC << true << "optionalContentPage";

    FixtureContent fullNone = plain;
    // The layers are present but nothing asks for them. Thumbnails come before layers in page
    // order, so the viewer's search for the first non-empty page stops there.
    fullNone.pageMode = "FullScreen";
    fullNone.layers = true;
    QTest::newRow("FullScreen without NonFullScreen, viewer") << fullNone << false << "thumbnailsPage";
}

void TestSidebarFrame::pageModeChoosesPage()
{
    QFETCH(FixtureContent, content);
    QFETCH(bool, editable);
    QFETCH(QString, page);

    Sidebar sidebar(editable);
    QVERIFY(sidebar.setFixture(content));
    QCOMPARE(sidebar.currentPageName(), page);

    // The button of the shown page is checked, bold, and the only checked one.
    for (QToolButton* button : sidebar.sidebar->findChildren<QToolButton*>())
    {
        // The search is recursive and also returns tool buttons that belong to the pages
        // themselves. Only buttons placed directly in the contents of the button strip select a
        // page.
        if (!button->objectName().endsWith("Button") || button->parentWidget()->objectName() != "scrollAreaWidgetContents")
        {
            continue;
        }
        // Compares the names without their suffixes: "outlineButton" loses 6 characters and
        // "outlinePage" loses 4, and both leave "outline". Renaming a page or its button alone
        // breaks this match.
        const bool shown = button->objectName().chopped(6) == page.chopped(4);
        QCOMPARE(button->isChecked(), shown);
        QCOMPARE(button->font().weight(), shown ? QFont::Bold : QFont::Normal);
    }
}

void TestSidebarFrame::refreshKeepsPageAndScroll()
{
    // The window is kept small and the document below has 40 pages, so the thumbnails need far
    // more height than is available and there is a range to scroll.
    Sidebar sidebar(true, QSize(300, 300));
    sidebar.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.sidebar.get()));

    FixtureContent content;
    content.pageCount = 40;
    content.attachment = true;
    QVERIFY(sidebar.setFixture(content));
    // The editor picks the outline page by itself. Selecting thumbnails next puts the side bar on
    // a page that a fresh choice would not give, so keeping it can be told apart from choosing it
    // again.
    QCOMPARE(sidebar.currentPageName(), QString("outlinePage"));

    sidebar.sidebar->selectPage(PDFSidebarWidget::Thumbnails);
    QListView* list = sidebar.thumbnailsList();
    // The scroll range grows only as the list is laid out, so it is polled for up to ten seconds.
    // Setting 200 before the maximum has passed 200 would be clamped to a smaller value.
    QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->maximum() > 200, 10000);
    list->verticalScrollBar()->setValue(200);

    // The same file read again (0x81) keeps the page and the scroll position.
    sidebar.setDocument(sidebarfixture::readDocument(sidebarfixture::buildFixture(content)),
                        pdf::PDFModifiedDocument::ModificationFlags(0x81));
    QCOMPARE(sidebar.currentPageName(), QString("thumbnailsPage"));
    // Runs the events posted by the refresh before the position is read, so that a delayed layout
    // which moves the list would be noticed.
    QCoreApplication::processEvents();
    QCOMPARE(list->verticalScrollBar()->value(), 200);

    // A page change keeps the page as well (0xC1 carries 0x80).
    sidebar.sidebar->selectPage(PDFSidebarWidget::Attachments);
    // Passes the document that is already loaded. Only the flags differ from the reset below, and
    // the attachments page, like thumbnails before, is not the one a new choice would give.
    sidebar.setDocument(sidebar.document, pdf::PDFModifiedDocument::ModificationFlags(0xC1));
    QCOMPARE(sidebar.currentPageName(), QString("attachmentsPage"));

    // A new document (0x01) chooses the page again.
    sidebar.sidebar->selectPage(PDFSidebarWidget::Thumbnails);
    // The file content is the same as before, so it is the missing 0x80 flag alone that sends the
    // side bar from thumbnails back to the outline page.
    sidebar.setDocument(sidebarfixture::readDocument(sidebarfixture::buildFixture(content)), pdf::PDFModifiedDocument::Reset);
    QCOMPARE(sidebar.currentPageName(), QString("outlinePage"));
}

void TestSidebarFrame::emptiness_data()
{
    QTest::addColumn<bool>("hasDocument");
    QTest::addColumn<FixtureContent>("content");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("withSignature");
    // Expected emptiness of pages 1..8 as a string of 'E' (empty) and '-'.
    QTest::addColumn<QString>("expected");
    // Expected result of isEmpty() without an argument, which asks about the side bar as a whole;
    // it is true only in the rows where all eight characters are 'E'.
    QTest::addColumn<bool>("allEmpty");

    FixtureContent plain;
    QTest::newRow("no document, editor") << false << plain << true << false << "EEEEEEEE" << true;
    QTest::newRow("no document, viewer") << false << plain << false << false << "EEEEEEEE" << true;
    // Character n stands for page n in the order outline, thumbnails, layers, attachments, speech,
    // signatures, bookmarks, notes. "E-EE-E-E" therefore means that a plain document offers
    // thumbnails, speech and bookmarks.
    QTest::newRow("plain document, viewer") << true << plain << false << false << "E-EE-E-E" << false;
    // Differs from the viewer row only in the first character: an editor needs the outline page to
    // be reachable so that a first item can be added.
    QTest::newRow("plain document, editor: outline never empty") << true << plain << true << false << "--EE-E-E" << false;

    FixtureContent full = plain;
    full.outline = true;
    full.layers = true;
    full.attachment = true;
    full.annotation = true;
    // The signatures page is filled by the verification results passed along with the document,
    // not by the fixture content, so this row also needs the signature column set.
    QTest::newRow("everything, viewer") << true << full << false << true << "--------" << false;

    FixtureContent outline = plain;
    outline.outline = true;
    QTest::newRow("outline only, viewer") << true << outline << false << false << "--EE-E-E" << false;

    FixtureContent annotation = plain;
    annotation.annotation = true;
    // An annotation fills the last page, notes, and leaves the other seven as they are for a plain
    // document.
    QTest::newRow("annotation only, viewer") << true << annotation << false << false << "E-EE-E--" << false;
}

void TestSidebarFrame::emptiness()
{
    QFETCH(bool, hasDocument);
    QFETCH(FixtureContent, content);
    QFETCH(bool, editable);
    QFETCH(bool, withSignature);
    QFETCH(QString, expected);
    QFETCH(bool, allEmpty);

    Sidebar sidebar(editable);
    std::vector<pdf::PDFSignatureVerificationResult> signatures;
    if (withSignature)
    {
        pdf::PDFSignatureVerificationResult result;
        // Only the type is set. One result of this type is enough to make the signatures page
        // count as non-empty.
        result.setType(pdf::PDFSignatureVerificationResult::Type::Signature);
        signatures.push_back(result);
    }

    if (hasDocument)
    {
        sidebar.setDocument(sidebarfixture::readDocument(sidebarfixture::buildFixture(content)), pdf::PDFModifiedDocument::Reset, signatures);
    }
    else
    {
        sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, signatures);
    }

    QString actual;
    // Relies on the page values being consecutive from Outline to Notes, so that the string gets
    // exactly eight characters in page order.
    for (int page = PDFSidebarWidget::Outline; page <= PDFSidebarWidget::Notes; ++page)
    {
        actual += sidebar.sidebar->isEmpty(PDFSidebarWidget::Page(page)) ? 'E' : '-';
    }
    if (!hasDocument && withSignature)
    {
        expected[PDFSidebarWidget::Signatures - 1] = '-';
    }
    QCOMPARE(actual, expected);
    QCOMPARE(sidebar.sidebar->isEmpty(), allEmpty);
    // Invalid is not a page, and it has to count as empty even when a full document is loaded.
    QVERIFY(sidebar.sidebar->isEmpty(PDFSidebarWidget::Invalid));

    // The buttons follow: shown and enabled exactly for the non-empty pages.
    const char* buttons[] = { "outlineButton", "thumbnailsButton", "optionalContentButton", "attachmentsButton",
                              "speechButton", "signaturesButton", "bookmarksButton", "notesButton" };
    // The names above are listed in page order, so button i belongs to character i of the string,
    // which is page i + 1.
    for (int i = 0; i < 8; ++i)
    {
        QToolButton* button = sidebar.child<QToolButton>(buttons[i]);
        QVERIFY(button);
        // The side bar is never shown in this test, so isVisible() would be false for every
        // button. isVisibleTo() tells whether the button would appear once the side bar does.
        QCOMPARE(button->isVisibleTo(sidebar.sidebar.get()), actual[i] == '-');
        QCOMPARE(button->isEnabled(), actual[i] == '-');
        // The small sizes show icons only, and the tool tip is then the one place where the page's
        // name can be read.
        QCOMPARE(button->toolTip(), button->text());
    }
}

void TestSidebarFrame::construction()
{
    Sidebar sidebar(true);
    // Before any document is set the stack shows a page of its own that is none of the eight,
    // while the side bar is still expanded.
    QCOMPARE(sidebar.currentPageName(), QString("emptyPage"));
    QVERIFY(sidebar.sidebar->isEmpty());
    QVERIFY(!sidebar.sidebar->isCollapsed());
    // The exact number is pinned, so adding or removing an outline action means changing this line
    // too.
    QCOMPARE(sidebar.sidebar->getOutlineActions().size(), 21);
    QVERIFY(sidebar.sidebar->getNewOutlineItemAction());
    QCOMPARE(sidebar.sidebar->getNewOutlineItemAction()->objectName(), QString("actionOutlineNewItem"));
    QCOMPARE(sidebar.sidebar->getNewOutlineItemAction()->shortcut(), QKeySequence("Ctrl+B"));
    // With the window context the shortcut works wherever the focus is inside the window, not just
    // in the outline tree.
    QCOMPARE(sidebar.sidebar->getNewOutlineItemAction()->shortcutContext(), Qt::WindowShortcut);
    for (QAction* action : sidebar.sidebar->getOutlineActions())
    {
        // Holds for all of the actions: the name prefix and the category property are part of what
        // callers can rely on, so a new outline action needs both.
        QVERIFY(action->objectName().startsWith("actionOutline"));
        QCOMPARE(action->property("vantorActionCategory").toString(), QString("Outline"));
    }

    // The speech controls are handed over; once the controller applies its settings at the end of its start-up,
    // the missing voices are explained.
    QVERIFY(sidebar.textToSpeech->getErrorMessage().isEmpty());
    // The error text is empty until this call and filled after it. The voice folder named in the
    // start-up slot does not exist, which is what produces the message.
    sidebar.textToSpeech->setSettings(sidebar.settings.get());
    QVERIFY(!sidebar.textToSpeech->getErrorMessage().isEmpty());
    QCOMPARE(sidebar.textToSpeech->getErrorMessage(), QString("The natural voices of PDF Tarn are not installed."));

    Sidebar viewer(false);
    // A viewer cannot edit the outline, so it gets an empty list and a null action. Code that uses
    // the action has to check for null.
    QVERIFY(viewer.sidebar->getOutlineActions().isEmpty());
    QVERIFY(!viewer.sidebar->getNewOutlineItemAction());
}

void TestSidebarFrame::darkThemeConvertsButtonIcons()
{
    // The theme applies to the whole process, and a failing check returns from the slot early. The
    // guard restores the light theme on every way out, so later tests do not run dark.
    auto restore = qScopeGuard([]() { pdf::PDFWidgetUtils::setDarkTheme(true, false); });

    pdf::PDFWidgetUtils::setDarkTheme(true, false);
    // This one is built while the light theme is active and the second only after the switch. Both
    // stay alive so that the same button can be compared under each theme.
    Sidebar light(true);
    pdf::PDFWidgetUtils::setDarkTheme(false, true);
    QVERIFY(pdf::PDFWidgetUtils::isDarkTheme());
    Sidebar dark(true);

    // Every tool button of the side bar, page buttons and page tools alike, gets the dark variant.
    for (const char* name : { "outlineButton", "notesButton", "synchronizeThumbnailsButton", "speechPlayButton" })
    {
        QToolButton* lightButton = light.child<QToolButton>(name);
        QToolButton* darkButton = dark.child<QToolButton>(name);
        const QSize size(32, 32);
        // Converted to images because QImage compares pixel content, which QPixmap does not offer.
        const QImage lightImage = lightButton->icon().pixmap(size).toImage();
        const QImage darkImage = darkButton->icon().pixmap(size).toImage();
        // Has to come before the comparison: a null image also differs from the light one and
        // would pass it.
        QVERIFY2(!darkImage.isNull(), name);
        QVERIFY2(lightImage != darkImage, name);
    }
}

void TestSidebarFrame::collapseSignals()
{
    Sidebar sidebar(true);
    QVERIFY(sidebar.setFixture(FixtureContent()));
    QSignalSpy spy(sidebar.sidebar.get(), &PDFSidebarWidget::collapsedChanged);

    // The side bar starts expanded, so this call changes nothing and must stay silent.
    sidebar.sidebar->setCollapsed(false);
    QCOMPARE(spy.count(), 0);

    sidebar.sidebar->setCollapsed(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toBool(), true);
    // isHidden() reports the explicit hidden state of the stack. The side bar itself is never
    // shown here, so isVisible() would be false whether collapsed or not.
    QVERIFY(sidebar.stack()->isHidden());
    // While collapsed, even the button of the remembered page is unchecked. The page itself is
    // kept, as the last lines show when expanding brings the outline back.
    QVERIFY(!sidebar.child<QToolButton>("outlineButton")->isChecked());

    sidebar.sidebar->setCollapsed(true);
    QCOMPARE(spy.count(), 1);

    sidebar.sidebar->setCollapsed(false);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toBool(), false);
    QVERIFY(!sidebar.stack()->isHidden());
    QVERIFY(sidebar.child<QToolButton>("outlineButton")->isChecked());
    QCOMPARE(sidebar.currentPageName(), QString("outlinePage"));
}

void TestSidebarFrame::buttonClicksCollapseAndExpand()
{
    Sidebar sidebar(true);
    sidebar.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.sidebar.get()));
    QVERIFY(sidebar.setFixture(FixtureContent()));
    // Created after the document is loaded, so that only signals caused by the clicks are counted.
    QSignalSpy spy(sidebar.sidebar.get(), &PDFSidebarWidget::collapsedChanged);

    QToolButton* outline = sidebar.child<QToolButton>("outlineButton");
    QToolButton* thumbnails = sidebar.child<QToolButton>("thumbnailsButton");

    // The shown page's button collapses and unchecks.
    QTest::mouseClick(outline, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(sidebar.sidebar->isCollapsed());
    QVERIFY(!outline->isChecked());

    // Again: expands and checks.
    QTest::mouseClick(outline, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!sidebar.sidebar->isCollapsed());
    QVERIFY(outline->isChecked());

    // Another page while collapsed: expands and shows it in one step.
    QTest::mouseClick(outline, Qt::LeftButton);
    QCOMPARE(spy.count(), 3);
    // One click both expands and changes the page, yet the count rises only from 3 to 4: the
    // signal reports the collapsed state, not the page.
    QTest::mouseClick(thumbnails, Qt::LeftButton);
    QCOMPARE(spy.count(), 4);
    QVERIFY(!sidebar.sidebar->isCollapsed());
    QCOMPARE(sidebar.currentPageName(), QString("thumbnailsPage"));
    QVERIFY(thumbnails->isChecked());
    QVERIFY(!outline->isChecked());

    // Another page while expanded: no collapse signal.
    QTest::mouseClick(outline, Qt::LeftButton);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(sidebar.currentPageName(), QString("outlinePage"));
}

void TestSidebarFrame::buttonIconSize_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");

    // Columns are the setting, icon edge length, fixed width of the button strip and button style.
    // The two smaller sizes show icons only, the two larger ones have room for the text
    // underneath.
    QTest::newRow("0 small") << 0 << 26 << 38 << int(Qt::ToolButtonIconOnly);
    QTest::newRow("1 medium") << 1 << 45 << 67 << int(Qt::ToolButtonIconOnly);
    QTest::newRow("2 large") << 2 << 64 << 96 << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("3 very large") << 3 << 80 << 120 << int(Qt::ToolButtonTextUnderIcon);
    // An unknown value gives the look of setting 2, icon 64 and width 96. It is not clamped to the
    // largest size, which would give 80 and 120.
    QTest::newRow("7 out of range") << 7 << 64 << 96 << int(Qt::ToolButtonTextUnderIcon);
}

void TestSidebarFrame::buttonIconSize()
{
    QFETCH(int, setting);
    QFETCH(int, icon);
    QFETCH(int, width);
    QFETCH(int, style);

    Sidebar sidebar(true);
    // Start from a different value so that the change goes through settingsChanged.
    PDFViewerSettings::Settings settings = sidebar.settings->getSettings();
    // The row for 2 starts from 0 and all other rows start from 2, so the stored value differs
    // from the tested one in every row.
    settings.sidebarButtonIconSize = setting == 2 ? 0 : 2;
    sidebar.settings->setSettings(settings);
    settings.sidebarButtonIconSize = setting;
    sidebar.settings->setSettings(settings);

    QScrollArea* scrollArea = sidebar.child<QScrollArea>("scrollArea");
    // Equal minimum and maximum pin the strip to one width, so the layout can neither stretch nor
    // squeeze it.
    QCOMPARE(scrollArea->minimumWidth(), width);
    QCOMPARE(scrollArea->maximumWidth(), width);
    QVERIFY(scrollArea->widgetResizable());
    QCOMPARE(sidebar.child<QWidget>("scrollAreaWidgetContents")->maximumWidth(), width);

    for (const char* name : { "outlineButton", "thumbnailsButton", "speechButton", "notesButton" })
    {
        QToolButton* button = sidebar.child<QToolButton>(name);
        QCOMPARE(button->iconSize(), QSize(icon, icon));
        QCOMPARE(button->minimumWidth(), width);
        QCOMPARE(button->maximumWidth(), width);
        QCOMPARE(int(button->toolButtonStyle()), style);
    }
}

void TestSidebarFrame::layerCheckBoxChangesActivity()
{
    Sidebar sidebar(true);
    FixtureContent content;
    content.layers = true;
    QVERIFY(sidebar.setFixture(content));

    QTreeView* tree = sidebar.child<QTreeView>("optionalContentTreeView");
    QAbstractItemModel* model = tree->model();
    // The fixture's layers are two groups, the first on and the second off. The check state is
    // read through the model just as the tree view reads it.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), QString("Drawings"));
    QCOMPARE(model->index(1, 0).data().toString(), QString("Notes layer"));
    QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Reads the reference of the first group, which is the layer in row 0, so that the activity
    // can be asked directly whether the check box had an effect.
    const pdf::PDFObjectReference drawings = sidebar.activity->getProperties().getGroups().front().reference;
    QSignalSpy changed(sidebar.activity.get(), &pdf::PDFOptionalContentActivity::optionalContentActivityChanged);
    // Writing the check state goes through the model into the activity: one change signal, the
    // group switched off, and the model reporting the new state back.
    QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(sidebar.activity->getState(drawings), pdf::OCState::Off);
    QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // A change made elsewhere (the view's own reset) shows in the check boxes.
    sidebar.activity->applyConfiguration();
    // The document's own configuration has this layer on, so applying it again undoes the change
    // above. The model was not told directly; it has to follow the activity.
    QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void TestSidebarFrame::outlineClickTriggersAction()
{
    Sidebar sidebar(false);
    // The click below needs real item geometry, so the window must be exposed before the tree is
    // asked for rectangles.
    sidebar.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.sidebar.get()));
    FixtureContent content;
    content.outline = true;
    content.pageCount = 3;
    QVERIFY(sidebar.setFixture(content));

    QTreeView* tree = sidebar.child<QTreeView>("outlineTreeView");
    QCOMPARE(tree->model()->rowCount(), 2);
    QCOMPARE(tree->model()->index(1, 0).data().toString(), QString("Chapter Two"));

    std::vector<const pdf::PDFAction*> actions;
    // Only pointers are collected and nothing is deleted here. They are read while the side bar
    // still has the document loaded.
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::actionTriggered, this, [&](const pdf::PDFAction* action) { actions.push_back(action); });
    const QRect rect = tree->visualRect(tree->model()->index(1, 0));
    // visualRect() returns viewport coordinates, so the click has to go to the viewport and not to
    // the tree itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(actions.size(), size_t(1));
    // The cast gives null for any other kind of action, and the check after it stops the test
    // before the pointer is used.
    const auto* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(actions.front());
    QVERIFY(goTo);
    QCOMPARE(goTo->getDestination().getDestinationType(), pdf::DestinationType::Fit);

    // The search filters the titles; wildcards are understood.
    QLineEdit* search = sidebar.child<QLineEdit>("outlineSearchLineEdit");
    // Matches "Chapter Two", so the filter ignores case and finds the text anywhere in the title.
    search->setText("two");
    QCOMPARE(tree->model()->rowCount(), 1);
    // The star stands for any run of characters: "C", then "hapter ", then "One". "Chapter Two"
    // has no "one" and drops out.
    search->setText("c*one");
    QCOMPARE(tree->model()->rowCount(), 1);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QString("Chapter One"));
    search->clear();
    QCOMPARE(tree->model()->rowCount(), 2);
}

void TestSidebarFrame::speechPageExplainsMissingVoices_data()
{
    QTest::addColumn<bool>("voicesInstalled");
    QTest::addColumn<bool>("settingsApplied");
    QTest::addColumn<QString>("engineError");
    QTest::addColumn<QString>("message");

    QTest::newRow("no voice folder") << false << true << "The natural voices of PDF Tarn are not installed."
                                     << "Reading aloud is unavailable - the natural voices of PDF Tarn are not installed. Reinstall PDF Tarn.";
    // The folder is found, so the engine has no error, but without applied settings no voice is
    // listed. The page then falls back to the general hint about the options.
    QTest::newRow("voice folder, no voices listed yet") << true << false << QString()
                                                        << "The speech feature is available, but its options are not properly set. Please check the speech settings in the options dialog.";
    // An empty message stands for no box at all.
    QTest::newRow("voice folder, voices listed") << true << true << QString() << QString();
}

void TestSidebarFrame::speechPageExplainsMissingVoices()
{
    QFETCH(bool, voicesInstalled);
    QFETCH(bool, settingsApplied);
    QFETCH(QString, engineError);
    QFETCH(QString, message);

    // Declared before the side bar, so it is destroyed after it and the folder exists for as long
    // as the side bar does.
    QTemporaryDir voiceFolder;
    QVERIFY(voiceFolder.isValid());
    if (voicesInstalled)
    {
        // The content is a dummy; a file of this name is enough for the folder to count as an
        // installed voice. It must be in place before the settings are applied.
        QVERIFY(tarntest::writeFile(QDir(voiceFolder.path()).filePath("kokoro.onnx"), "model"));
        qputenv("PDFTARN_VOICE_DIR", voiceFolder.path().toLocal8Bit());
    }
    // Puts back the value from the start-up slot, even after a failed check, so that the other
    // tests keep seeing no voices.
    auto restore = qScopeGuard([]() { qputenv("PDFTARN_VOICE_DIR", QByteArray("/nonexistent-voice-folder")); });

    Sidebar sidebar(true);
    if (settingsApplied)
    {
        sidebar.textToSpeech->setSettings(sidebar.settings.get());
    }
    QVERIFY(sidebar.setFixture(FixtureContent()));
    QCOMPARE(sidebar.textToSpeech->getErrorMessage(), engineError);

    QStringList texts;
    // Records title and text of each visible message box as "title|text" and accepts it, which
    // lets the blocked call that opened the box return.
    auto closeBox = [&]() {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (QMessageBox* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            {
                texts << box->windowTitle() + "|" + box->text();
                box->accept();
            }
        }
    };

    // Every selection of the page while no voice is listed shows the box.
    for (int i = 0; i < 2; ++i)
    {
        // Has to be armed before the page is selected: the box runs its own event loop inside
        // selectPage(), and only a timer already waiting can close it from there.
        QTimer::singleShot(50, this, closeBox);
        sidebar.sidebar->selectPage(PDFSidebarWidget::Speech);
        QCOMPARE(sidebar.currentPageName(), QString("speechPage"));
    }
    if (message.isEmpty())
    {
        QVERIFY(texts.isEmpty());
        return;
    }
    // Two selections give two boxes, so the explanation is not limited to the first time, and both
    // carry the same text.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.front(), "Error|" + message);
    QCOMPARE(texts.back(), "Error|" + message);
}

void TestSidebarFrame::screenshotLayers()
{
    Sidebar sidebar(true, QSize(404, 500));
    FixtureContent content;
    content.layers = true;
    content.attachment = true;
    content.outline = true;
    // Outline and attachments are present as well, so it is the page mode that brings up the
    // layers page and not a lack of other content.
    content.pageMode = "UseOC";
    sidebar.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.sidebar.get()));
    QVERIFY(sidebar.setFixture(content));
    QCOMPARE(sidebar.currentPageName(), QString("optionalContentPage"));
    // Gives pending layout and painting time to finish before the picture is taken.
    QTest::qWait(100);
    const QImage image = sidebar.sidebar->grab().toImage();
    QVERIFY(!image.isNull());
    // The test needs a writable /tmp, and a picture from an earlier run is overwritten.
    QVERIFY(image.save("/tmp/sidebar-layers.png"));
}

// Provides main() with a QApplication and runs the slots. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestSidebarFrame)
#include "test_sidebar_frame.moc"
