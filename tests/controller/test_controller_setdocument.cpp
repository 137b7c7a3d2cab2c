// SPDX-License-Identifier: AGPL-3.0-or-later
// Installing a document: the receivers get it in their fixed order, the flags
// decide about the layer state, the undo history and the page layout.
#include "controllerfixture.h"

#include "controller/pdftexttospeech.h"
#include "pdfcms.h"
#include "pdfoptionalcontent.h"
#include "pdfwidgetannotation.h"
#include "pdfwidgettool.h"

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

// Which receivers already hold the new document, seen from inside one of them.
struct Snapshot
{
    // A pointer flag is true when that receiver's document is the very object being installed, so
    // false inside a callback means the receiver's turn comes later. The same holds for the other
    // flags filled by comparing getDocument() with the new document.
    bool annotations = false;
    bool bookmarks = false;
    bool forms = false;
    bool tools = false;
    bool speech = false;
    bool undoSaved = false;
    // Decided by the title of the document the widget shows, so the old and the new document need
    // different titles.
    bool widget = false;
    bool cms = false;
    bool title = false;
    // Counts the "updateUI(true)" entries in the window's call log since the log was last cleared.
    int updateUITrueCalls = 0;
    // Set only in the window callback, the one place that gets a PDFModifiedDocument; in the other
    // entries it stays false and says nothing.
    bool activityPassedOn = false;
};

}   // namespace

// Qt Test runs each private slot as a case, and a slot ending in _data supplies the rows for the
// slot of the same name, so rename such a pair together. Each case builds its own TestWindow,
// hence only what goes into QSettings can carry over to the next one.
class ControllerSetDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }

    void receiversInOrder();
    void flagsAndHistory_data();
    void flagsAndHistory();
    void pageLayoutOnOpening_data();
    void pageLayoutOnOpening();
    void storedPageLayout_data();
    void storedPageLayout();
    void emptyDocument();
};

// Hooks into four events of a single install and takes a snapshot in each. What a snapshot already
// shows as done, and what it does not, fixes the place of the receivers that raise no event of
// their own.
void ControllerSetDocumentTest::receiversInOrder()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    const pdf::PDFDocumentPointer oldDocument = readDocument(textDocument(1, "Old"));
    const pdf::PDFDocumentPointer document = readDocument(textDocument(2, "Fresh"));
    QVERIFY(oldDocument && document);
    PDFProgramControllerTestAccess::installAsRead(controller, oldDocument);
    // Not saved before the new one arrives, so the saved flag passed in is seen to arrive.
    controller->getUndoRedoManager()->setIsCurrentSaved(false);

    // Captures by reference and reads live state, so it has to be called inside the callback;
    // called after the install it would show everything as done.
    auto snapshot = [&]() {
        Snapshot s;
        s.annotations = controller->getAnnotationManager()->getDocument() == document.data();
        s.bookmarks = controller->getBookmarkManager()->getDocument() == document.data();
        s.forms = controller->getFormManager()->getDocument() == document.data();
        s.tools = controller->getToolManager()->getFindTextTool()->getDocument() == document.data();
        s.speech = controller->getTextToSpeech()->getDocument() == document.data();
        s.undoSaved = controller->getUndoRedoManager()->isCurrentSaved();
        // The widget may show nothing yet; the null test in front keeps getInfo() from being
        // reached then.
        const pdf::PDFDocument* shown = window.proxy()->getDocument();
        s.widget = shown && shown->getInfo()->title == QStringLiteral("Fresh");
        s.cms = controller->getCMSManager()->getDocument() == document.data();
        s.title = window.windowTitle().startsWith(QStringLiteral("Fresh"));
        s.updateUITrueCalls = int(window.m_calls.count(QStringLiteral("updateUI(true)")));
        return s;
    };

    // Emptied after the old document is in, so the counts of updateUI(true) and setDocument below
    // cover the second install alone.
    window.m_calls.clear();
    std::vector<std::pair<QString, Snapshot>> seen;
    // All four hooks are attached after the first install, which therefore leaves no entries in
    // seen. The index of an entry is its place in the sequence.
    QObject::connect(controller->getBookmarkManager(), &pdfviewer::PDFBookmarkManager::bookmarksAboutToBeChanged, this,
                     [&]() { seen.emplace_back("bookmarks", snapshot()); });
    window.onSetDocument = [&](const pdf::PDFModifiedDocument& modified) {
        Snapshot s = snapshot();
        // Equality alone would also hold for two null pointers, so the activity must exist as
        // well.
        s.activityPassedOn = modified.getOptionalContentActivity() == controller->getOptionalContentActivity() &&
                             modified.getOptionalContentActivity() != nullptr;
        seen.emplace_back("window", s);
    };
    QObject::connect(controller, &PDFProgramController::documentTabsChanged, this, [&]() { seen.emplace_back("title", snapshot()); });
    window.onUpdateUI = [&](bool pageCountChanged) {
        // Calls with false are left out, as an extra entry would break the exact comparison of the
        // order below.
        if (pageCountChanged)
        {
            seen.emplace_back("updateUI", snapshot());
        }
    };

    // Fresh from a file: flags 0x01, saved.
    PDFProgramControllerTestAccess::installAsRead(controller, document);

    QStringList order;
    for (const auto& entry : seen)
    {
        order << entry.first;
    }
    // Compares the whole list, so a missing, repeated or additional event fails here. QCOMPARE
    // leaves the function on failure, which is what makes the fixed indices 0 to 3 into seen valid
    // afterwards.
    QCOMPARE(order, QStringList({ "bookmarks", "window", "title", "updateUI" }));

    // Step 4: the annotation manager (3) has it, forms, tools, speech, saved flag and widget not yet.
    const Snapshot& bookmarks = seen[0].second;
    QVERIFY(bookmarks.annotations);
    QVERIFY(!bookmarks.bookmarks);
    QVERIFY(!bookmarks.forms);
    QVERIFY(!bookmarks.tools);
    QVERIFY(!bookmarks.speech);
    QVERIFY(!bookmarks.undoSaved);
    QVERIFY(!bookmarks.widget);

    // Step 11: everything of steps 3 to 9 is done, the colour management and title are not.
    const Snapshot& atWindow = seen[1].second;
    QVERIFY(atWindow.annotations && atWindow.bookmarks && atWindow.forms && atWindow.tools && atWindow.speech);
    QVERIFY(atWindow.undoSaved);
    QVERIFY(atWindow.widget);
    QVERIFY(!atWindow.cms);
    QVERIFY(!atWindow.title);
    QVERIFY(atWindow.activityPassedOn);
    QCOMPARE(atWindow.updateUITrueCalls, 0);

    // Step 13 after 12, before 14.
    const Snapshot& atTitle = seen[2].second;
    QVERIFY(atTitle.cms);
    QVERIFY(atTitle.title);
    QCOMPARE(atTitle.updateUITrueCalls, 0);

    // Step 14.
    QVERIFY(seen[3].second.title);
    QCOMPARE(window.m_calls.count(QStringLiteral("setDocument")), 1);
}

// undoSteps is the total after the third change: a history that is kept grows from 2 to 3, a
// cleared one ends at 0. Among the rows with bit 0x01, those that also have 0x40 keep the history
// (0x41, 0xC1, 0xD1) and those without it lose it (0x01, 0x81). The 0x04 row has no 0x01 and keeps
// both the history and the activity.
void ControllerSetDocumentTest::flagsAndHistory_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("newActivity");
    QTest::addColumn<int>("undoSteps");

    // Two changes with plain engine flags lie underneath; the third carries the flags of the row.
    QTest::newRow("0x01 replaces the document") << 0x01u << true << 0;
    QTest::newRow("0x41 dialog result") << 0x41u << true << 3;
    QTest::newRow("0xC1 page operation") << 0xC1u << true << 3;
    QTest::newRow("0xD1 unlocking") << 0xD1u << true << 3;
    QTest::newRow("0x04 annotation change") << 0x04u << false << 3;
    QTest::newRow("0x81 refresh") << 0x81u << true << 0;
}

// Builds a history of two steps, applies the row's flags with a third change, and then looks at
// the step count, the layer activity and the result of one Undo.
void ControllerSetDocumentTest::flagsAndHistory()
{
    QFETCH(uint, flags);
    QFETCH(bool, newActivity);
    QFETCH(int, undoSteps);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    std::vector<pdf::PDFDocumentPointer> documents;
    // The documents have 1, 2, 3 and 4 pages, so the page count of the widget tells which of them
    // it shows.
    for (int i = 1; i <= 4; ++i)
    {
        documents.push_back(readDocument(textDocument(i)));
        QVERIFY(documents.back());
    }

    PDFProgramControllerTestAccess::installAsRead(controller, documents[0]);
    controller->onDocumentModified(pdf::PDFModifiedDocument(documents[1], nullptr, pdf::PDFModifiedDocument::Annotation));
    controller->onDocumentModified(pdf::PDFModifiedDocument(documents[2], nullptr, pdf::PDFModifiedDocument::FormField));
    // Two steps after one install and two changes: the install itself adds none. The row's
    // expected count builds on this.
    QCOMPARE(controller->getUndoRedoManager()->getUndoStepCount(), size_t(2));

    // A QPointer turns null when the object is deleted, so the old activity can be watched past
    // its end without a dangling pointer.
    QPointer<pdf::PDFOptionalContentActivity> activity = controller->getOptionalContentActivity();
    QVERIFY(activity);
    controller->onDocumentModified(pdf::PDFModifiedDocument(documents[3], nullptr, flags));

    QCOMPARE(controller->getUndoRedoManager()->getUndoStepCount(), size_t(undoSteps));
    QCOMPARE(controller->getOptionalContentActivity() != activity.data(), newActivity);
    // Holds for a kept activity too, which then has to be moved to the new document, as the next
    // check shows.
    QVERIFY(controller->getOptionalContentActivity());
    QCOMPARE(controller->getOptionalContentActivity()->getDocument(), documents[3].data());
    QCOMPARE(window.proxy()->getPageCount(), size_t(4));
    // Rows with a cleared history have nothing to undo.
    if (undoSteps > 0)
    {
        // The newest step is on top: one Undo goes back to the third document.
        window.action(PDFActionManager::Undo)->trigger();
        QCOMPARE(controller->getDocument(), documents[2].data());
    }
    // In the 0x04 row the QPointer still refers to the activity in use, so no deletion may be
    // awaited there.
    if (newActivity)
    {
        // The replaced activity goes with the next turn of the event loop.
        QTRY_VERIFY(activity.isNull());
    }
}

// expectedLayout is the integer value of pdf::PageLayout: 1 is continuous, 2 and 3 are two
// columns, 4 and 5 two pages, the odd one of each pair having the first page on the right. The
// test sets 5 before the document arrives, so 5 in a row means the view was left alone.
void ControllerSetDocumentTest::pageLayoutOnOpening_data()
{
    QTest::addColumn<QByteArray>("catalogEntry");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("expectedLayout");

    // The view starts in two pages (4) so that an untouched layout shows.
    QTest::newRow("single page opens continuous") << QByteArray("/PageLayout /SinglePage") << 0x01u << 1;
    QTest::newRow("no entry opens continuous") << QByteArray() << 0x01u << 1;
    QTest::newRow("two columns right") << QByteArray("/PageLayout /TwoColumnRight") << 0x01u << 3;
    QTest::newRow("two pages left") << QByteArray("/PageLayout /TwoPageLeft") << 0x01u << 4;
    // Same catalog entry as the "two columns right" row, which ends at 3; the added bit 0x80 is
    // what keeps the layout at 5.
    QTest::newRow("restored tab keeps the view") << QByteArray("/PageLayout /TwoColumnRight") << 0x81u << 5;
    QTest::newRow("change keeps the view") << QByteArray("/PageLayout /TwoColumnRight") << 0x04u << 5;
}

void ControllerSetDocumentTest::pageLayoutOnOpening()
{
    QFETCH(QByteArray, catalogEntry);
    QFETCH(uint, flags);
    QFETCH(int, expectedLayout);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const pdf::PDFDocumentPointer document = readDocument(textDocument(4, QByteArray(), catalogEntry));
    QVERIFY(document);

    controller->setPageLayout(pdf::PageLayout::TwoPagesRight);
    PDFProgramControllerTestAccess::installAsRead(controller, readDocument(textDocument(1)));
    // Needed a second time: the document just installed has no /PageLayout entry and is opened as
    // read, which switches the view to continuous (1). Without this line the rows that keep the
    // view would find 1 and not 5.
    controller->setPageLayout(pdf::PageLayout::TwoPagesRight);

    // Goes through onDocumentModified, as installAsRead offers no way to pass the row's flags.
    controller->onDocumentModified(pdf::PDFModifiedDocument(document, nullptr, flags));
    QCOMPARE(int(window.proxy()->getPageLayout()), expectedLayout);

    // The check marks follow the layout.
    const bool twoColumns = expectedLayout == 2 || expectedLayout == 3;
    const bool twoPages = expectedLayout == 4 || expectedLayout == 5;
    // Layouts 2 and 3 share one action, and so do 4 and 5. For 3, TwoColumns is checked, the other
    // two are not, and FirstPageOnRightSide tells it from 2.
    QCOMPARE(window.action(PDFActionManager::PageLayoutContinuous)->isChecked(), expectedLayout == 1);
    QCOMPARE(window.action(PDFActionManager::PageLayoutTwoColumns)->isChecked(), twoColumns);
    QCOMPARE(window.action(PDFActionManager::PageLayoutTwoPages)->isChecked(), twoPages);
    // One-column layouts leave "first page on the right" as it was (on, from layout 5).
    const bool firstPageOnRight = (twoColumns || twoPages) ? (expectedLayout == 3 || expectedLayout == 5) : true;
    QCOMPARE(window.action(PDFActionManager::FirstPageOnRightSide)->isChecked(), firstPageOnRight);
}

// A result of 5 means the store was not used and the document's own entry decided; 1 or 2 can only
// come from the stored text.
void ControllerSetDocumentTest::storedPageLayout_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expectedLayout");

    // The document's own layout is two pages, first on the right (5).
    QTest::newRow("remembered layout") << true << QString("TwoColumnLeft") << 2;
    QTest::newRow("remembered single page opens continuous") << true << QString("SinglePage") << 1;
    QTest::newRow("not remembering ignores the store") << false << QString("TwoColumnLeft") << 5;
    QTest::newRow("nothing stored") << true << QString() << 5;
    QTest::newRow("unknown text") << true << QString("Sideways") << 5;
}

// Fills the store before the window is built, because the controller reads the remember switch
// when it starts, and then opens a document under the path the layout was stored for.
void ControllerSetDocumentTest::storedPageLayout()
{
    QFETCH(bool, remember);
    QFETCH(QString, stored);
    QFETCH(int, expectedLayout);

    const QString path = QStringLiteral("/scratch/tarn/layout-test.pdf");
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
        settings.setValue("PDFTarn/rememberDocuments", remember);
        settings.beginGroup("PageLayoutPerDocumentSettings");
        // Removes what an earlier row left under this path; otherwise "nothing stored" would find
        // the TwoColumnLeft of the row before it.
        settings.remove(path);
        // An empty text stands for no key at all, so nothing is written.
        if (!stored.isEmpty())
        {
            settings.setValue(path, stored);
        }
        settings.endGroup();
    }

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const pdf::PDFDocumentPointer document = readDocument(textDocument(4, QByteArray(), "/PageLayout /TwoPageRight"));
    QVERIFY(document);
    // Has to come before the install, since the stored layout is looked up by this path while the
    // document is being installed.
    PDFProgramControllerTestAccess::setAbsoluteFilePath(controller, path);
    PDFProgramControllerTestAccess::installAsRead(controller, document);
    QCOMPARE(int(window.proxy()->getPageLayout()), expectedLayout);

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // The store outlives the window; a switch left at false would turn remembering off for
    // whatever runs next.
    settings.remove("PDFTarn/rememberDocuments");
}

// Installing no document must clear every receiver checked here, empty the history and still
// notify the window.
void ControllerSetDocumentTest::emptyDocument()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.controller();

    const pdf::PDFDocumentPointer first = readDocument(textDocument(2, "First"));
    const pdf::PDFDocumentPointer second = readDocument(textDocument(3, "Second"));
    QVERIFY(first && second);
    PDFProgramControllerTestAccess::installAsRead(controller, first);
    // Gives the history one step, so that the zero steps and the disabled Undo further down are a
    // real change.
    controller->onDocumentModified(pdf::PDFModifiedDocument(second, nullptr, pdf::PDFModifiedDocument::Annotation));
    QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());

    // Drops the setDocument entries of the earlier installs; the one looked for below must come
    // from installing the empty document.
    window.m_calls.clear();
    PDFProgramControllerTestAccess::installEmpty(controller);

    QCOMPARE(controller->getDocument(), nullptr);
    QCOMPARE(window.proxy()->getDocument(), nullptr);
    QCOMPARE(controller->getOptionalContentActivity(), nullptr);
    QCOMPARE(controller->getBookmarkManager()->getDocument(), nullptr);
    QCOMPARE(controller->getAnnotationManager()->getDocument(), nullptr);
    QCOMPARE(controller->getUndoRedoManager()->getUndoStepCount(), size_t(0));
    QVERIFY(window.m_calls.contains(QStringLiteral("setDocument")));
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarn Test"));
    QVERIFY(!window.action(PDFActionManager::Close)->isEnabled());
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
    // Open has to stay available with no document, while Close and Undo do not.
    QVERIFY(window.action(PDFActionManager::Open)->isEnabled());
}

// Supplies main(). The Q_OBJECT class is defined in this source file, so the .moc include below
// must stay after it, or the class has no meta-object code to link.
QTEST_MAIN(ControllerSetDocumentTest)
#include "test_controller_setdocument.moc"
