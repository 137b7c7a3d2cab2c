// SPDX-License-Identifier: AGPL-3.0-or-later
// Links: a click on a link annotation comes back as its action; destinations
// move the view; broken action chains do not hang; a document's open action.
#include "widgetfixtures.h"

#include "pdfwidgetannotation.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// Sends a left press and release straight to the widget. sendEvent returns only after the widget
// has handled the event, so a signal the click raises directly has arrived by the time this
// returns and no event loop has to run. The position is in widget coordinates.
void click(QWidget* widget, QPointF position)
{
    QMouseEvent press(QEvent::MouseButtonPress, position, widget->mapToGlobal(position), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On release, button() still names the left button, while buttons() is empty because nothing
    // is held down any more.
    QMouseEvent release(QEvent::MouseButtonRelease, position, widget->mapToGlobal(position), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Four pages; page 0 has links. Objects 12.. are the annotations and actions.
QByteArray linkDocument()
{
    // Extra objects are numbered in list order from 12, and /Annots and /A refer to them by those
    // numbers. Inserting an entry anywhere but at the end shifts the later ones and breaks these
    // references.
    QList<FixturePage> pages;
    pages << FixturePage{ textPage(1), "0 0 595 842", 0, "/Annots [12 0 R 13 0 R 14 0 R 15 0 R]" };
    pages << FixturePage{ textPage(2) } << FixturePage{ textPage(3) } << FixturePage{ textPage(4) };
    QList<QByteArray> extra;
    extra << "<< /Type /Annot /Subtype /Link /Rect [72 600 272 640] /A << /S /URI /URI (https://example.org/a) >> >>";   // 12
    // This link has a /Dest and no /A; the click test still expects it to arrive as a GoTo action.
    // Object 10 is the fourth page, index 3 counted from zero.
    extra << "<< /Type /Annot /Subtype /Link /Rect [72 500 272 540] /Dest [10 0 R /XYZ 0 842 0] >>";                   // 13: page 3
    extra << "<< /Type /Annot /Subtype /Link /Rect [72 300 272 340] /A 16 0 R >>";                                      // 14
    extra << "<< /Type /Annot /Subtype /Link /Rect [300 300 500 340] /A << /S /Named /N /LastPage >> >>";              // 15
    extra << "<< /S /GoTo /D [6 0 R /Fit] /Next 16 0 R >>";                                                             // 16: loops onto itself
    return buildDocument(pages, extra);
}

// Four pages of text, objects 4, 6, 8 and 10; extra objects start at 12.
QList<FixturePage> fourTextPages()
{
    // Page texts are numbered from 1, while the tests count page indices from 0: object 4 is index
    // 0, object 6 index 1, object 8 index 2 and object 10 index 3.
    QList<FixturePage> pages;
    for (int i = 0; i < 4; ++i)
        pages << FixturePage{ textPage(i + 1) };
    return pages;
}

}   // namespace

// QtTest runs each test slot once for every row of its _data slot. Each run builds its own view
// and document, so no row depends on an earlier one.
class LinksTest : public QObject
{
    Q_OBJECT

private slots:
    void clickTriggersAction_data();
    void clickTriggersAction();
    void destinations_data();
    void destinations();
    void openActions_data();
    void openActions();
};

// Points are in page coordinates, with y growing upwards, and must lie inside the /Rect entries of
// linkDocument(): (100, 620) is inside [72 600 272 640].
void LinksTest::clickTriggersAction_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("expectedType");   // -1: no action
    QTest::addColumn<int>("chainLength");

    QTest::newRow("URI link") << QPointF(100, 620) << int(ActionType::URI) << 1;
    QTest::newRow("destination link") << QPointF(100, 520) << int(ActionType::GoTo) << 1;
    // Object 14 leads to action 16, whose /Next is 16 again. The repeated action must not be
    // added, so the chain has length 1.
    QTest::newRow("self-referencing chain is cut") << QPointF(100, 320) << int(ActionType::GoTo) << 1;
    QTest::newRow("named action") << QPointF(400, 320) << int(ActionType::Named) << 1;
    // x = 400 is right of the first link, which ends at 272, and y = 620 is above the fourth,
    // which ends at 340.
    QTest::newRow("outside every link") << QPointF(400, 620) << -1 << 0;
}

// Clicks on the page through the real widget and records what the annotation manager reports. The
// handler copies the type, chain length and URI out of the action, so the pointer is not needed
// after the signal.
void LinksTest::clickTriggersAction()
{
    QFETCH(QPointF, point);
    QFETCH(int, expectedType);
    QFETCH(int, chainLength);

    View view(linkDocument(), QSize(800, 900));
    // The zoom changes where page points land in the widget, so it has to be set before the matrix
    // for the click is fetched.
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    PDFWidgetAnnotationManager manager(view.proxy(), nullptr);
    view.widget->setAnnotationManager(&manager);
    manager.setDocument(view.modified());

    std::vector<ActionType> seen;
    QString uri;
    int length = 0;
    connect(&manager, &PDFAnnotationManager::actionTriggered, this, [&](const PDFAction* action) {
        seen.push_back(action->getType());
        length = int(action->getActionList().size());
        if (const auto* uriAction = dynamic_cast<const PDFActionURI*>(action))
            uri = uriAction->getURIString();
    });
    // Turns the page point of the row into widget coordinates on page 0, which is what click()
    // expects.
    click(view.drawWidget(), view.proxy()->getPagePointToWidgetMatrix(0).map(point));
    if (expectedType < 0)
    {
        QVERIFY(seen.empty());
        return;
    }
    // Checking the count first also protects front(): a failed QCOMPARE leaves the function, so an
    // empty vector is never read. A count of 1 also means a chain is reported once, not once per
    // action.
    QCOMPARE(int(seen.size()), 1);
    QCOMPARE(int(seen.front()), expectedType);
    QCOMPARE(length, chainLength);
    if (seen.front() == ActionType::URI)
        QCOMPARE(uri, QString("https://example.org/a"));
}

// Expected pages are indices from zero. The invalid rows expect page 0, the page the view starts
// on, because a refused destination must leave the view where it was.
void LinksTest::destinations_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expectedFirstPage");

    QTest::newRow("XYZ to page 3") << QByteArray("[10 0 R /XYZ 0 842 0]") << true << 3;
    QTest::newRow("Fit page 2") << QByteArray("[8 0 R /Fit]") << true << 2;
    QTest::newRow("FitH page 1") << QByteArray("[6 0 R /FitH 842]") << true << 1;
    QTest::newRow("reference that is no page") << QByteArray("[3 0 R /Fit]") << false << 0;
    QTest::newRow("unknown type") << QByteArray("[6 0 R /Nowhere]") << false << 0;
    // A page reference alone does not say how to show the page, so the array is rejected.
    QTest::newRow("too short") << QByteArray("[6 0 R]") << false << 0;
}

void LinksTest::destinations()
{
    QFETCH(QByteArray, destination);
    QFETCH(bool, valid);
    QFETCH(int, expectedFirstPage);

    // The destination is an object of the document, so that its page references resolve.
    View view(buildDocument(fourTextPages(), { destination }), QSize(800, 600));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    const PDFObjectStorage& storage = view.document->getStorage();
    // Object 12 is the first extra object, here the destination array itself. Parsing starts from
    // a reference to it, so this also covers resolving an indirect destination.
    const PDFDestination parsed = PDFDestination::parse(&storage, PDFObject::createReference(PDFObjectReference(12, 0)));
    // The result tells whether the destination was accepted; the next check tells whether the view
    // really moved, or stayed on page 0 after a refusal.
    QCOMPARE(view.proxy()->goToDestination(parsed), valid);
    QCOMPARE(view.drawWidget()->getCurrentPages().front(), PDFInteger(expectedFirstPage));
}

void LinksTest::openActions_data()
{
    QTest::addColumn<QByteArray>("openAction");   // the catalog entry; object 12 is there to refer to
    QTest::addColumn<int>("expectedType");        // -1: no action
    QTest::addColumn<int>("expectedFirstPage");   // -1: not a destination of this document

    QTest::newRow("bare destination") << QByteArray("/OpenAction [8 0 R /Fit]") << int(ActionType::GoTo) << 2;
    // Object 12 is the array openActions() adds to every document. It points to object 10, hence
    // page 3.
    QTest::newRow("destination object") << QByteArray("/OpenAction 12 0 R") << int(ActionType::GoTo) << 3;
    QTest::newRow("action dictionary") << QByteArray("/OpenAction << /S /GoTo /D [6 0 R /Fit] >>") << int(ActionType::GoTo) << 1;
    QTest::newRow("named action") << QByteArray("/OpenAction << /S /Named /N /LastPage >>") << int(ActionType::Named) << -1;
    // A string names a destination. The fixture does not resolve it to a page, so only its type
    // and name are checked.
    QTest::newRow("named destination") << QByteArray("/OpenAction (chapter.2)") << int(ActionType::GoTo) << -1;
    QTest::newRow("array that is no destination") << QByteArray("/OpenAction [6 0 R]") << -1 << -1;
    QTest::newRow("number") << QByteArray("/OpenAction 3") << -1 << -1;
    QTest::newRow("none") << QByteArray() << -1 << -1;
}

void LinksTest::openActions()
{
    QFETCH(QByteArray, openAction);
    QFETCH(int, expectedType);
    QFETCH(int, expectedFirstPage);

    View view(buildDocument(fourTextPages(), { "[10 0 R /XYZ 0 842 0]" }, openAction), QSize(800, 600));
    QVERIFY(view.document);
    // The raw catalog entry may be an array, a reference, a dictionary, a string or something
    // unusable. The first four become an action, and the unusable ones give a null pointer.
    const PDFActionPtr action = PDFAction::parseOpenAction(&view.document->getStorage(), view.document->getCatalog()->getOpenAction());
    if (expectedType < 0)
    {
        QVERIFY(!action);
        return;
    }
    QVERIFY(action);
    QCOMPARE(int(action->getType()), expectedType);
    const auto* goTo = dynamic_cast<const PDFActionGoTo*>(action.data());
    if (expectedFirstPage < 0)
    {
        // Two rows get here. The /Named action is no GoTo, so the cast gives null and its type
        // check above was enough; the named destination is a GoTo and must keep its name.
        if (goTo)
        {
            QCOMPARE(int(goTo->getDestination().getDestinationType()), int(DestinationType::Named));
            QCOMPARE(goTo->getDestination().getName(), QByteArray("chapter.2"));
        }
        return;
    }
    QVERIFY(goTo);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    // The parsed action has to be usable too: its destination must move the view to the expected
    // page.
    QVERIFY(view.proxy()->goToDestination(goTo->getDestination()));
    QCOMPARE(view.drawWidget()->getCurrentPages().front(), PDFInteger(expectedFirstPage));
}

// Supplies main() with the application object widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LinksTest)
#include "test_links.moc"
