// SPDX-License-Identifier: AGPL-3.0-or-later
// The comments panel on a real view and annotation manager: rebuilds, search, selection both ways, replies, edits, cards and menus.
#include "sidebarfixture.h"

#include "sidebar/pdftarncommentspanel.h"

#include "windows/pdftarntheme.h"

#include "pdfannotationmanipulator.h"
#include "pdftarncommentcard.h"
#include "pdfwidgetannotation.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include "menuutils.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

using pdf::PDFObjectReference;
using pdfviewer::PDFTarnCommentsPanel;
using widgetfixtures::FixturePage;

namespace
{

// Page 1: a sticky note (8) with a reply (9), a highlight (10) and a locked
// square without text (11); page 2: a line with a flat rectangle (12).
QByteArray commentsDocument(const QByteArray& noteText = "Note text")
{
    // The first body becomes object 8, and the /Annots lists and the /IRT entry below rely on that
    // order. A new body belongs at the end. The note text goes into a PDF string unescaped, so it
    // must not hold unbalanced parentheses or backslashes.
    QList<QByteArray> extra;
    extra << "<< /Type /Annot /Subtype /Text /Rect [100 200 120 220] /T (Ann) /Contents (" + noteText + ") /M (D:20260101120000Z) >>";
    extra << "<< /Type /Annot /Subtype /Text /Rect [100 200 120 220] /T (Bob) /IRT 8 0 R /Contents (First reply) >>";
    extra << "<< /Type /Annot /Subtype /Highlight /Rect [100 100 150 110] /C [1 1 0] /T (Cy) /Contents (Marked words) >>";
    // The flags value 132 includes 128, the PDF flag Locked. Together with the absent /Contents
    // this gives menuEntries() a comment that can be neither edited, deleted nor copied.
    extra << "<< /Type /Annot /Subtype /Square /Rect [300 50 400 90] /F 132 /C [1 0 0] /T (Dee) >>";
    extra << "<< /Type /Annot /Subtype /Line /Rect [100 300 200 300] /L [100 300 200 300] /T (Eve) /Contents (Flat) >>";
    const QList<FixturePage> pages = { FixturePage{ widgetfixtures::textPage(1), "0 0 595 842", 0, "/Annots [8 0 R 9 0 R 10 0 R 11 0 R]" },
                                       FixturePage{ widgetfixtures::textPage(2), "0 0 595 842", 0, "/Annots [12 0 R]" } };
    return widgetfixtures::buildDocument(pages, extra);
}

// A view, its annotation manager and the panel, wired the way the program
// installs every change.
struct Fixture
{
    // The steps build on each other: the manager needs the view's proxy, the view gets the manager
    // before the panel is made, and the panel comes last. A new fixture already shows its cards,
    // because the constructor runs the event loop once at the end.
    explicit Fixture(const QByteArray& bytes = commentsDocument()) : view(bytes)
    {
        manager = std::make_unique<pdf::PDFWidgetAnnotationManager>(view.proxy(), nullptr);
        // The manager writes this name into the replies it creates; replyKeys() checks it.
        manager->setAuthor("Reviewer");
        view.widget->setAnnotationManager(manager.get());
        manager->setDocument(view.modified());
        current = view.document;
        // The lambda holds a pointer to this fixture, so a fixture must stay where it was built.
        // The connection ends with the manager, which the fixture owns.
        QObject::connect(manager.get(), &pdf::PDFAnnotationManager::documentModified, [this](const pdf::PDFModifiedDocument& document) {
            ++changes;
            install(document.getDocumentPointer(), document.getFlags());
        });
        panel = std::make_unique<PDFTarnCommentsPanel>(view.proxy(), nullptr);
        panel->resize(360, 700);
        panel->setDocument(current.data());
        // setDocument() only schedules the rebuild, so without this round of the event loop the
        // tests would start without the cards.
        QCoreApplication::processEvents();
    }

    // Passes a document on to the view, the manager and the panel, in that order. The panel
    // receives a bare pointer, so "current" has to keep the document alive for as long as the
    // panel shows it. The new cards appear only after the event loop has run.
    void install(pdf::PDFDocumentPointer document, pdf::PDFModifiedDocument::ModificationFlags flags)
    {
        current = document;
        const pdf::PDFModifiedDocument shown(current, view.activity.get(), flags);
        view.widget->setDocument(shown);
        manager->setDocument(shown);
        panel->setDocument(current.data());
    }

    QScrollArea* scrollArea() const { return panel->findChild<QScrollArea*>("pdfTarnCommentsScrollArea"); }
    // Each rebuild puts a new widget here. Ask again after a rebuild and do not keep the old
    // pointer.
    QWidget* content() const { return scrollArea()->widget(); }
    QString count() const { return panel->findChild<QLabel*>("pdfTarnCommentsCount")->text(); }

    // Object numbers of the shown cards, in order.
    QList<int> cards() const
    {
        // findChildren() returns children in the order they were added, which is what lets the
        // tests compare the order of the cards. Replies have no card of their own, so their
        // numbers never appear here.
        QList<int> numbers;
        for (QFrame* card : content()->findChildren<QFrame*>("pdfTarnCommentCard"))
        {
            numbers << card->property("pdfTarnCommentObject").toInt();
        }
        return numbers;
    }
    QFrame* card(int objectNumber) const
    {
        for (QFrame* card : content()->findChildren<QFrame*>("pdfTarnCommentCard"))
        {
            if (card->property("pdfTarnCommentObject").toInt() == objectNumber)
            {
                return card;
            }
        }
        // A comment has no card while its page is collapsed or the search hides it, so null is a
        // normal answer.
        return nullptr;
    }
    QStringList headers() const
    {
        QStringList texts;
        for (QPushButton* header : content()->findChildren<QPushButton*>("pdfTarnCommentsPageHeader"))
        {
            texts << header->text();
        }
        return texts;
    }
    QString emptyText() const
    {
        QLabel* label = content()->findChild<QLabel*>("pdfTarnCommentsEmpty");
        return label ? label->text() : QStringLiteral("<none>");
    }
    QPlainTextEdit* replyEdit() const { return content()->findChild<QPlainTextEdit*>("pdfTarnCommentReplyEdit"); }

    // Texts of the replies of a comment in the current document.
    QStringList replies(int objectNumber) const
    {
        // Reads the stored annotations and not the panel's list, so the tests see what a command
        // really wrote into the document.
        QStringList texts;
        for (const PDFObjectReference& reference : pdf::PDFAnnotationManipulator::findReplies(current.data(), PDFObjectReference(objectNumber, 0)))
        {
            texts << pdf::PDFAnnotation::parse(&current->getStorage(), reference)->getContents();
        }
        return texts;
    }

    // Members are destroyed from the last to the first: the panel and the manager go before the
    // view whose proxy they were given. Keep this order of declaration.
    widgetfixtures::View view;
    std::unique_ptr<pdf::PDFWidgetAnnotationManager> manager;
    pdf::PDFDocumentPointer current;
    std::unique_ptr<PDFTarnCommentsPanel> panel;
    // Counts the documents the manager has announced, one for each finished command. Tests use it
    // to tell a queued command from one that has run.
    int changes = 0;
};

// Counts the content widgets the scroll area receives: one per rebuild of the cards.
class ContentCounter : public QObject
{
public:
    // QScrollArea makes its content a child of the viewport, so each new content widget arrives
    // there as a ChildAdded event. Only rebuilds after the counter was made are counted.
    explicit ContentCounter(QWidget* viewport) { viewport->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The name tells the content from other children of the viewport. It must already be set
        // when the widget is handed to the scroll area, or the rebuild goes uncounted.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->objectName() == "pdfTarnCommentsContent")
        {
            ++count;
        }
        // The event is only watched; returning true here would keep it from the viewport.
        return QObject::eventFilter(watched, event);
    }
};

// Mid is the colour of the rules between the cards and of avatars without a colour. The tests for
// avatars and style sheets take their expected values from this same palette.
QPalette themePalette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(246, 246, 246));
    palette.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    palette.setColor(QPalette::Mid, dark ? QColor(70, 70, 70) : QColor(200, 200, 200));
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(150, 150, 150) : QColor(110, 110, 110));
    return palette;
}


}   // namespace

// Most tests build their own Fixture, so no selection, search text or changed document passes from
// one to the next. Commands of the panel are queued, which is why the tests run the event loop
// between an action and its check.
class TestCommentsPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rebuildsAreCoalesced();
    void searchKeepsTheCount();
    void emptyStates();
    void viewSelectionSelectsTheCard();
    void navigationTargets_data();
    void navigationTargets();
    void clickingACardMovesTheView();
    void cardsFitANarrowPanel();
    void replyKeys();
    void inlineEdit();
    void collapsedPagesSurviveANewDocument();
    void previews_data();
    void previews();
    void initials_data();
    void initials();
    void avatarColors_data();
    void avatarColors();
    void statusLabels_data();
    void statusLabels();
    void styleSheets_data();
    void styleSheets();
    void menuEntries();
    void sidebarHandsOverEveryDocument();
};

void TestCommentsPanel::initTestCase()
{
    QGuiApplication::setApplicationDisplayName("Tarn Test");
}

void TestCommentsPanel::rebuildsAreCoalesced()
{
    Fixture fixture;
    // Four cards but a count of five: object 9 is a reply and is shown on the card of 8.
    QCOMPARE(fixture.cards(), QList<int>({ 8, 10, 11, 12 }));
    QCOMPARE(fixture.count(), QStringLiteral("5"));

    ContentCounter counter(fixture.scrollArea()->viewport());
    // Two calls in a row must lead to one rebuild, and not before the event loop runs. The second
    // round below shows that none is left waiting.
    fixture.panel->setDocument(fixture.current.data());
    fixture.panel->setDocument(fixture.current.data());
    QCOMPARE(counter.count, 0);
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 1);
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 1);
}

void TestCommentsPanel::searchKeepsTheCount()
{
    Fixture fixture;
    QLineEdit* search = fixture.panel->findChild<QLineEdit*>("pdfTarnCommentsSearch");
    QVERIFY(search);
    // The search takes effect at once, without the event loop. The word occurs only as the author
    // of reply 9, and the card of comment 8 stays because of it. The page header then counts 2,
    // the note and its reply, while the total stays at 5.
    search->setText("bob");
    QCOMPARE(fixture.cards(), QList<int>({ 8 }));
    QCOMPARE(fixture.headers(), QStringList({ QString::fromUtf8("\u25BE  Page 1   (2)") }));
    QCOMPARE(fixture.count(), QStringLiteral("5"));
    search->setText("HIGHLIGHT");
    QCOMPARE(fixture.cards(), QList<int>({ 10 }));
    search->setText("zebra");
    QVERIFY(fixture.cards().isEmpty());
    QVERIFY(fixture.emptyText().contains("No comments match the search."));
    QCOMPARE(fixture.count(), QStringLiteral("5"));
    search->clear();
    QCOMPARE(fixture.cards().size(), 4);
}

void TestCommentsPanel::emptyStates()
{
    // A panel without a view must work from the start: before it gets a document it already shows
    // a count of 0 and the text for an empty list.
    PDFTarnCommentsPanel panel(nullptr, nullptr);
    QScrollArea* scrollArea = panel.findChild<QScrollArea*>("pdfTarnCommentsScrollArea");
    QCOMPARE(panel.findChild<QLabel*>("pdfTarnCommentsCount")->text(), QStringLiteral("0"));
    QVERIFY(scrollArea->widget()->findChild<QLabel*>("pdfTarnCommentsEmpty")->text().contains("No comments yet."));

    // A document without markup is just as empty; a card click without a view only selects.
    pdf::PDFDocumentPointer plain = sidebarfixture::readDocument(widgetfixtures::textDocument(1));
    panel.setDocument(plain.data());
    QCoreApplication::processEvents();
    QVERIFY(scrollArea->widget()->findChild<QLabel*>("pdfTarnCommentsEmpty")->text().contains("No comments yet."));

    pdf::PDFDocumentPointer annotated = sidebarfixture::readDocument(commentsDocument());
    panel.setDocument(annotated.data());
    QCoreApplication::processEvents();
    // The second argument asks to move the view as well. There is none here, so the selection is
    // all that changes.
    panel.selectComment(PDFObjectReference(12, 0), true);
    QCOMPARE(panel.getSelectedReference(), PDFObjectReference(12, 0));
    // Without a manager there is no menu and no reply box.
    QVERIFY(!panel.createCommentMenu(*panel.findItem(PDFObjectReference(12, 0))));
    QVERIFY(!scrollArea->widget()->findChild<QPlainTextEdit*>("pdfTarnCommentReplyEdit"));
}

void TestCommentsPanel::viewSelectionSelectsTheCard()
{
    Fixture fixture;
    // Object 9 is a reply and has no card, so the panel selects the comment it belongs to, object
    // 8.
    fixture.manager->setSelectedAnnotations({ PDFObjectReference(9, 0) });
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(8, 0));
    QVERIFY(fixture.card(8)->styleSheet().contains(pdfviewer::PDFTarnTheme::getAccentColor().name()));
    QVERIFY(fixture.replyEdit());
    QCOMPARE(fixture.replyEdit()->property("pdfTarnCommentObject").toInt(), 8);
    // The selected card shows its whole text; the others a preview.
    QCOMPARE(fixture.card(8)->findChild<QLabel*>("pdfTarnCommentText")->text(), QStringLiteral("Note text"));

    // Two annotations, or none, leave the card as it is.
    fixture.manager->setSelectedAnnotations({ PDFObjectReference(10, 0), PDFObjectReference(11, 0) });
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(8, 0));
    fixture.manager->setSelectedAnnotations({});
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(8, 0));

    // Choosing a card in the panel selects its annotation in the view, once.
    QSignalSpy selection(fixture.manager.get(), &pdf::PDFWidgetAnnotationManager::selectionChanged);
    // With true the panel passes its choice on to the manager, whose selection the panel follows
    // in turn. The single signal counted below shows that the choice does not come back as a
    // second change.
    fixture.panel->selectComment(PDFObjectReference(10, 0), true);
    QCOMPARE(fixture.manager->getSelectedAnnotations(), std::vector<PDFObjectReference>({ PDFObjectReference(10, 0) }));
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(10, 0));
    QCOMPARE(selection.count(), 1);

    // The selection survives a rebuild while its comment exists, and goes with it.
    fixture.install(fixture.current, pdf::PDFModifiedDocument::Annotation);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(10, 0));
    // Deleting makes the manager announce a new document, which the fixture installs. The
    // selection is dropped when the rebuild no longer finds object 10.
    QVERIFY(fixture.manager->deleteAnnotation(PDFObjectReference(10, 0)));
    QCoreApplication::processEvents();
    // A default reference stands for no selection.
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference());
    QCOMPARE(fixture.cards(), QList<int>({ 8, 11, 12 }));
}

void TestCommentsPanel::navigationTargets_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QRectF>("target");

    // The target is the rectangle with 20 units added on each side: 100 - 20 = 80, 200 - 20 = 180,
    // and a side of 20 + 2 * 20 = 60.
    QTest::newRow("sticky note") << QByteArray("<< /Type /Annot /Subtype /Text /Rect [100 200 120 220] >>") << QRectF(80, 180, 60, 60);
    QTest::newRow("highlight") << QByteArray("<< /Type /Annot /Subtype /Highlight /Rect [100 200 150 210] >>") << QRectF(80, 180, 90, 50);
    // The corners are given the wrong way round and must lead to the same target as the highlight
    // above.
    QTest::newRow("reversed rectangle") << QByteArray("<< /Type /Annot /Subtype /Square /Rect [150 210 100 200] >>") << QRectF(80, 180, 90, 50);
    // A flat rectangle gives no target. The null QRectF stands for the empty optional in this
    // table.
    QTest::newRow("zero height: page only") << QByteArray("<< /Type /Annot /Subtype /Line /Rect [100 300 200 300] >>") << QRectF();
}

void TestCommentsPanel::navigationTargets()
{
    QFETCH(QByteArray, body);
    QFETCH(QRectF, target);

    // With a single page the first body is object 6 and not 8 as in the two-page documents.
    pdf::PDFDocumentPointer document = sidebarfixture::readDocument(
        widgetfixtures::buildDocument({ FixturePage{ widgetfixtures::textPage(1), "0 0 595 842", 0, "/Annots [6 0 R]" } }, { body }));
    QVERIFY(document);
    const std::optional<QRectF> result =
        PDFTarnCommentsPanel::getNavigationTarget(pdf::PDFAnnotation::parse(&document->getStorage(), PDFObjectReference(6, 0)).data());
    QCOMPARE(result.value_or(QRectF()), target);
    // The comparison above cannot tell an empty optional from one that holds a null rectangle, so
    // this is checked separately.
    QCOMPARE(result.has_value(), !target.isNull());
}

void TestCommentsPanel::clickingACardMovesTheView()
{
    Fixture fixture;
    fixture.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.panel.get()));
    QVERIFY(fixture.view.drawWidget()->getCurrentPages().front() == 0);

    QFrame* card = fixture.card(12);
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(card->width() / 2, 5));
    // The macro keeps running the event loop until the selection arrives, as it need not be there
    // right after the click.
    QTRY_COMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(12, 0));
    const std::vector<pdf::PDFInteger> pages = fixture.view.drawWidget()->getCurrentPages();
    // Object 12 is on the second page, index 1. More than one page can be visible, so the page is
    // searched for among all of them.
    QVERIFY(std::find(pages.cbegin(), pages.cend(), pdf::PDFInteger(1)) != pages.cend());
    QCOMPARE(fixture.manager->getSelectedAnnotations(), std::vector<PDFObjectReference>({ PDFObjectReference(12, 0) }));

    // A second click on the same card moves the view again, without a rebuild.
    fixture.view.proxy()->goToPage(0);
    // Made after the first click has been handled, so it sees the second click alone. The card is
    // already selected, and its content can stay.
    ContentCounter counter(fixture.scrollArea()->viewport());
    QTest::mouseClick(fixture.card(12), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QTRY_VERIFY(fixture.view.drawWidget()->getCurrentPages().front() == 1 || fixture.view.drawWidget()->getCurrentPages().back() == 1);
    QCOMPARE(counter.count, 0);
}

void TestCommentsPanel::cardsFitANarrowPanel()
{
    Fixture fixture;
    fixture.panel->resize(240, 600);
    fixture.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.panel.get()));
    // Selecting a card opens its reply box, so the box takes part in the width check too. With
    // false the view is not moved.
    fixture.panel->selectComment(PDFObjectReference(8, 0), false);
    QCoreApplication::processEvents();
    QVERIFY(fixture.replyEdit());
    // Long dates and names are cut; nothing scrolls sideways out of view.
    QTRY_VERIFY(fixture.content()->width() <= fixture.scrollArea()->viewport()->width());
    QCOMPARE(fixture.content()->x(), 0);

    // The date and the kind of comment are read in full: they wrap, the
    // date as one piece, and the label is as tall as its lines.
    const QList<QLabel*> dates = fixture.content()->findChildren<QLabel*>("pdfTarnCommentDate");
    // Without this check the loop below would pass even if no date label were found.
    QVERIFY(!dates.isEmpty());
    for (QLabel* date : dates)
    {
        QVERIFY(date->wordWrap());
        const QString text = date->text();
        // The text is a row of pieces joined by " · ", with the date first. The label must be at
        // least as wide as that piece, so the date itself is never broken; the rest may wrap.
        const QString firstPiece = text.section(QStringLiteral(" · "), 0, 0);
        QVERIFY2(date->width() >= date->fontMetrics().horizontalAdvance(firstPiece), qPrintable(text));
        // heightForWidth() gives the height the wrapped text needs at the present width. A lower
        // label would cut off its last line.
        QVERIFY2(date->height() >= date->heightForWidth(date->width()), qPrintable(text));
    }
    // Only the day is compared, so the form of the time is left open.
    QVERIFY(dates.front()->text().startsWith(QStringLiteral("2026-01-01")));
}

void TestCommentsPanel::replyKeys()
{
    Fixture fixture;
    fixture.panel->selectComment(PDFObjectReference(8, 0), false);
    // These pointers belong to the present cards. Once a reply is sent the cards are rebuilt, and
    // the box has to be looked up again.
    QPlainTextEdit* edit = fixture.replyEdit();
    QVERIFY(edit);
    QPushButton* post = fixture.content()->findChild<QPushButton*>("pdfTarnCommentReplyPost");
    QVERIFY(post);
    QVERIFY(!post->isEnabled());

    // Blanks: the button stays off and Enter sends nothing.
    QTest::keyClicks(edit, "   ");
    QVERIFY(!post->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.changes, 0);
    // Sending disables the box, as seen further down, so a box that is still enabled shows that
    // nothing was started.
    QVERIFY(edit->isEnabled());

    edit->clear();
    QTest::keyClicks(edit, "Hello");
    QVERIFY(post->isEnabled());
    // With Shift the key begins a new line; without it, Return and the Enter key of the keypad
    // both send.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(edit, "World");
    QCOMPARE(edit->toPlainText(), QStringLiteral("Hello\nWorld"));
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    // The box is locked at once while the command still waits in the event loop, so a second key
    // press cannot send the same text twice.
    QVERIFY(!edit->isEnabled());
    QCOMPARE(fixture.changes, 0);
    // Two rounds are run: the first carries out the queued command, and the document it produces
    // queues a rebuild of its own.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(fixture.changes, 1);
    QCOMPARE(fixture.replies(8), QStringList({ "First reply", "Hello\nWorld" }));
    QCOMPARE(fixture.count(), QStringLiteral("6"));

    // The new reply carries the manager's author and is listed on the card.
    const pdfviewer::PDFTarnCommentItem* item = fixture.panel->findItem(PDFObjectReference(8, 0));
    // findItem() points into the panel's list, so it is called after the rebuild and the pointer
    // is not kept across the next one.
    QCOMPARE(item->replies.size(), size_t(2));
    QCOMPARE(item->replies.back().author, QStringLiteral("Reviewer"));
    QVERIFY(item->replies.back().date.isValid());
    // The rebuilt card has a fresh reply box.
    QVERIFY(fixture.replyEdit()->isEnabled());
    QVERIFY(fixture.replyEdit()->toPlainText().isEmpty());

    // The Post button sends as well.
    QTest::keyClicks(fixture.replyEdit(), "Third");
    fixture.content()->findChild<QPushButton*>("pdfTarnCommentReplyPost")->click();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(fixture.changes, 2);
    QCOMPARE(fixture.replies(8).size(), 3);
}

void TestCommentsPanel::inlineEdit()
{
    Fixture fixture;
    fixture.panel->show();
    // The focus check below needs an active window, and an exposed one is not enough for that.
    QVERIFY(QTest::qWaitForWindowActive(fixture.panel.get()));

    // Selects the card and, after a round of the event loop, shows an editor with the present text
    // inside it.
    fixture.panel->startInlineEdit(PDFObjectReference(10, 0));
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(10, 0));
    QCoreApplication::processEvents();
    pdf::PDFTarnCommentCard* editor = fixture.card(10)->findChild<pdf::PDFTarnCommentCard*>();
    QVERIFY(editor);
    QCOMPARE(editor->getText(), QStringLiteral("Marked words"));
    QTRY_VERIFY(editor->getTextEdit()->hasFocus());

    // Escape abandons the edit.
    QTest::keyClick(editor->getTextEdit(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!fixture.content()->findChild<pdf::PDFTarnCommentCard*>());
    QCOMPARE(fixture.changes, 0);

    // Saving a reply's edit changes the reply's own text.
    fixture.panel->startInlineEdit(PDFObjectReference(9, 0));
    // Editing a reply leaves the selection alone: it stays on 10 although object 9 belongs to 8.
    // Selecting the reply in the view behaves differently and selects 8.
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(10, 0));
    QCoreApplication::processEvents();
    editor = fixture.content()->findChild<pdf::PDFTarnCommentCard*>();
    QVERIFY(editor);
    editor->getTextEdit()->setPlainText("Better reply");
    QPushButton* save = nullptr;
    // The button is found by its label. If there is none, save stays null and the check below ends
    // the test before the click.
    for (QPushButton* button : editor->findChildren<QPushButton*>())
    {
        save = button->text() == "Save" ? button : save;
    }
    QVERIFY(save);
    save->click();
    QCoreApplication::processEvents();
    QCOMPARE(fixture.changes, 1);
    // Still one reply, with its text replaced: saving changes object 9 and does not add another
    // annotation.
    QCOMPARE(fixture.replies(8), QStringList({ "Better reply" }));
    QVERIFY(!fixture.content()->findChild<pdf::PDFTarnCommentCard*>());

    // A stale reference is ignored.
    fixture.panel->startInlineEdit(PDFObjectReference(77, 0));
    QCoreApplication::processEvents();
    QVERIFY(!fixture.content()->findChild<pdf::PDFTarnCommentCard*>());
}

void TestCommentsPanel::collapsedPagesSurviveANewDocument()
{
    Fixture fixture;
    // Pages are counted from zero here, so this is the one headed "Page 1". It collapses at once,
    // without the event loop.
    fixture.panel->togglePage(0);
    QCOMPARE(fixture.cards(), QList<int>({ 12 }));
    // A collapsed page keeps its header and its count: 4 is three cards and one reply. The
    // triangle points right when collapsed and down when open.
    QCOMPARE(fixture.headers(), QStringList({ QString::fromUtf8("\u25B8  Page 1   (4)"), QString::fromUtf8("\u25BE  Page 2   (1)") }));

    // A freshly read document installed with the Reset flag. The collapsed pages are kept by
    // index, so they carry over to it.
    fixture.install(sidebarfixture::readDocument(commentsDocument("Other text")), pdf::PDFModifiedDocument::Reset);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.panel->getCollapsedPages(), std::set<pdf::PDFInteger>({ 0 }));
    QCOMPARE(fixture.cards(), QList<int>({ 12 }));

    // Every page collapsed: no cards and no text; with a search, the search's message.
    fixture.panel->togglePage(1);
    QVERIFY(fixture.cards().isEmpty());
    QCOMPARE(fixture.headers().size(), 2);
    QVERIFY(fixture.emptyText().isEmpty());
    // The word is found only in object 12, on the collapsed second page. Its header shows up, but
    // with no card visible the message appears as well. Opening the page below brings up the card
    // with the search still set.
    fixture.panel->findChild<QLineEdit*>("pdfTarnCommentsSearch")->setText("Flat");
    QCOMPARE(fixture.headers(), QStringList({ QString::fromUtf8("\u25B8  Page 2   (1)") }));
    QVERIFY(fixture.emptyText().contains("No comments match the search."));
    fixture.panel->togglePage(1);
    QCOMPARE(fixture.cards(), QList<int>({ 12 }));
}

void TestCommentsPanel::previews_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("preview");

    const QString ellipsis(QChar(0x2026));
    // A preview has at most two lines, and an ellipsis follows when something was left out.
    QTest::newRow("three short lines") << "one\ntwo\nthree" << "one\ntwo" + ellipsis;
    QTest::newRow("two short lines") << "one\ntwo" << "one\ntwo";
    // The empty line counts as the second one, so "three" is already cut off.
    QTest::newRow("empty line kept") << "one\n\nthree" << "one\n" + ellipsis;
    QTest::newRow("200 characters") << QString(200, 'a') << QString(140, 'a') + ellipsis;
    // The text has 145 characters and is cut after 140. The last one kept is a blank, which is
    // removed before the ellipsis, leaving the 139 letters.
    QTest::newRow("cut at a blank") << QString(139, 'b') + "  tail" << QString(139, 'b') + ellipsis;
    QTest::newRow("surrounding blanks") << "  padded  " << "padded";
}

void TestCommentsPanel::previews()
{
    QFETCH(QString, contents);
    QFETCH(QString, preview);
    QCOMPARE(PDFTarnCommentsPanel::getPreview(contents), preview);
}

void TestCommentsPanel::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");

    // The first letters of the first two words, in capitals. Dots, blanks, hyphens and underscores
    // separate words.
    QTest::newRow("dot") << "red.fox" << "RF";
    QTest::newRow("three words") << "big grey fox" << "BG";
    QTest::newRow("blanks") << "   " << "?";
    QTest::newRow("empty") << QString() << "?";
    // An apostrophe does not separate words, so this is one word and gives one letter.
    QTest::newRow("apostrophe") << "x'y" << "X";
    // The leading underscores give no words of their own; without skipping them the first initial
    // would be empty.
    QTest::newRow("underscores and hyphens") << "__ann-marie" << "AM";
}

void TestCommentsPanel::initials()
{
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE(PDFTarnCommentsPanel::getInitials(name), initials);
}

void TestCommentsPanel::avatarColors_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("textColor");

    const QColor paleYellow(255, 255, 160);
    // On a light theme a pale fill would hardly stand out, so it is darkened: darker(125) divides
    // the brightness by 1.25, here 255 to 204. The dark theme keeps the colour, and both use dark
    // letters on it.
    QTest::newRow("pale yellow, light theme") << paleYellow << false << paleYellow.darker(125) << QColor(30, 30, 30);
    QTest::newRow("pale yellow, dark theme") << paleYellow << true << paleYellow << QColor(30, 30, 30);
    QTest::newRow("dark blue, light theme") << QColor(20, 40, 120) << false << QColor(20, 40, 120) << QColor(Qt::white);
    // An invalid colour is replaced by the palette's Mid, here (70, 70, 70), which is dark enough
    // for white letters.
    QTest::newRow("no colour: the rule colour") << QColor() << true << themePalette(true).color(QPalette::Mid) << QColor(Qt::white);
}

void TestCommentsPanel::avatarColors()
{
    QFETCH(QColor, color);
    QFETCH(bool, dark);
    QFETCH(QColor, fill);
    QFETCH(QColor, textColor);

    PDFTarnCommentsPanel panel(nullptr, nullptr);
    panel.setPalette(themePalette(dark));
    QCOMPARE(panel.isDarkTheme(), dark);
    QCOMPARE(PDFTarnCommentsPanel::getAvatarColor(color, panel.palette().color(QPalette::Mid), dark), fill);

    // Created without a parent, so the label belongs to the test and is freed by the pointer.
    std::unique_ptr<QLabel> avatar(panel.createAvatar("Wide Wide", color, 40, nullptr));
    QCOMPARE(avatar->size(), QSize(40, 40));
    const QImage image = avatar->pixmap().toImage();
    // A point in the middle column, 4 pixels below the top edge, where the fill shows above the
    // letters. The image is in device pixels, so the distance is multiplied by the pixel ratio.
    QCOMPARE(image.pixelColor(image.width() / 2, int(4 * avatar->pixmap().devicePixelRatio())).rgb(), fill.rgb());
    // The initials are drawn in the text colour for the fill.
    bool textSeen = false;
    // Smoothed edges of letters have mixed colours, so one pixel of the exact text colour is
    // enough. The name gives two wide letters, and the loops stop at the first hit.
    for (int x = 0; x < image.width() && !textSeen; ++x)
    {
        for (int y = 0; y < image.height() && !textSeen; ++y)
        {
            textSeen = image.pixelColor(x, y).rgb() == textColor.rgb();
        }
    }
    QVERIFY(textSeen);
}

void TestCommentsPanel::statusLabels_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");

    QTest::newRow("accepted") << "Accepted" << QString::fromUtf8("\u2714 Accepted") << "#2d9d5b";
    QTest::newRow("completed") << "Completed" << QString::fromUtf8("\u2714 Completed") << "#2d9d5b";
    QTest::newRow("rejected") << "Rejected" << QString::fromUtf8("\u2716 Rejected") << "#d32f2f";
    QTest::newRow("cancelled") << "Cancelled" << QString::fromUtf8("\u25CB Cancelled") << "#8e8e8e";
    // An unknown state is shown as written, with the neutral sign and grey. The next row shows
    // that a known state in another case is treated the same way.
    QTest::newRow("other") << "Marked" << QString::fromUtf8("\u25CB Marked") << "#8e8e8e";
    QTest::newRow("case matters") << "accepted" << QString::fromUtf8("\u25CB accepted") << "#8e8e8e";
}

void TestCommentsPanel::statusLabels()
{
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(QString, color);
    QCOMPARE(PDFTarnCommentsPanel::getStatusLabel(state), label);
    // QColor::name() returns lower-case "#rrggbb", so the colours in the table must be written
    // like that.
    QCOMPARE(PDFTarnCommentsPanel::getStatusColor(state).name(), color);
}

void TestCommentsPanel::styleSheets_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("hover");

    QTest::newRow("dark") << true << "rgba(255, 255, 255, 0.12)" << "rgba(255, 255, 255, 0.06)";
    QTest::newRow("light") << false << "rgba(0, 0, 0, 0.08)" << "rgba(0, 0, 0, 0.04)";
}

void TestCommentsPanel::styleSheets()
{
    QFETCH(bool, dark);
    QFETCH(QString, selected);
    QFETCH(QString, hover);

    Fixture fixture;
    // With 8 selected and 10 not, both forms of the style sheet can be checked on real cards.
    fixture.panel->selectComment(PDFObjectReference(8, 0), false);
    // A QPointer becomes null when its widget is deleted, so the comparison after the palette
    // change never touches a dead widget.
    QPointer<QWidget> before = fixture.content();
    fixture.panel->setPalette(themePalette(dark));
    // The palette change rebuilds the cards in the new colours.
    QVERIFY(fixture.content() != before.data());
    const QString accent = pdfviewer::PDFTarnTheme::getAccentColor().name();
    const QString rule = themePalette(dark).color(QPalette::Mid).name();
    QCOMPARE(fixture.panel->getCardStyleSheet(true),
             QString("QFrame#pdfTarnCommentCard { background: %1; border: none; border-left: 4px solid %2; border-bottom: 1px solid %3; }")
                 .arg(selected, accent, rule));
    // The left border is 4 pixels wide here too, only transparent, so the contents do not shift
    // when a card becomes selected.
    QCOMPARE(fixture.panel->getCardStyleSheet(false),
             QString("QFrame#pdfTarnCommentCard { background: transparent; border: none; border-left: 4px solid transparent; border-bottom: 1px solid "
                     "%1; }QFrame#pdfTarnCommentCard:hover { background: %2; }")
                 .arg(rule, hover));
    QCOMPARE(fixture.card(8)->styleSheet(), fixture.panel->getCardStyleSheet(true));
    QCOMPARE(fixture.card(10)->styleSheet(), fixture.panel->getCardStyleSheet(false));

    // Names from the document are plain text in the avatar's tool tip.
    std::unique_ptr<QLabel> avatar(fixture.panel->createAvatar("<b>Mallory</b>", QColor(), 20, nullptr));
    QCOMPARE(avatar->toolTip(), Qt::convertFromPlainText("<b>Mallory</b>"));
    QVERIFY(avatar->toolTip().contains("&lt;b&gt;"));
}

void TestCommentsPanel::menuEntries()
{
    Fixture fixture;
    // Writes a menu as one line: "|" is a separator, "-" after a text marks a disabled entry, and
    // the entries of a submenu follow its title with "*" before the checked one. The object must
    // be known to the panel, since the result of findItem() is used unchecked.
    auto entries = [&](int objectNumber) {
        std::unique_ptr<QMenu> menu(fixture.panel->createCommentMenu(*fixture.panel->findItem(PDFObjectReference(objectNumber, 0))));
        QStringList texts;
        for (QAction* action : menu->actions())
        {
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text() + (action->isEnabled() ? "" : "-"));
            if (action->menu())
            {
                for (QAction* state : action->menu()->actions())
                {
                    texts.back() += (state->isChecked() ? " *" : " ") + state->text();
                }
            }
        }
        return texts.join(',');
    };

    QCOMPARE(entries(8), QStringLiteral("Edit,Reply,Set Status *None Accepted Rejected Cancelled Completed,Copy Text,|,Delete"));
    // The one locked comment shows a lock drawn from the icon, not an emoji
    // glyph (an empty box without an emoji font).
    const QList<QLabel*> locks = fixture.content()->findChildren<QLabel*>("pdfTarnCommentLock");
    QCOMPARE(locks.size(), 1);
    QVERIFY(locks.front()->text().isEmpty());
    QVERIFY(!locks.front()->pixmap().isNull());
    QCOMPARE(locks.front()->toolTip(), QStringLiteral("Locked"));
    // Locked: no edit and no delete; no text: nothing to copy.
    QCOMPARE(entries(11), QStringLiteral("Edit-,Reply,Set Status *None Accepted Rejected Cancelled Completed,Copy Text-,|,Delete-"));
    // Replies have no state of their own.
    QCOMPARE(entries(9), QStringLiteral("Edit,Reply,Copy Text,|,Delete Reply"));

    // Choosing entries: a state, then the reply command focuses the reply box.
    std::unique_ptr<QMenu> menu(fixture.panel->createCommentMenu(*fixture.panel->findItem(PDFObjectReference(10, 0))));
    // The submenu lives and dies with its menu, so it is used before the menu is replaced below.
    QMenu* states = tarntest::findMenuAction(menu.get(), "Set Status")->menu();
    tarntest::findMenuAction(states, "Rejected")->trigger();
    // Triggering an entry only queues the command. The first round of the event loop carries it
    // out, the second lets the list be rebuilt.
    QCOMPARE(fixture.changes, 0);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.changes, 1);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.panel->findItem(PDFObjectReference(10, 0))->reviewState, QStringLiteral("Rejected"));
    // A menu is filled from the item as it was when the menu was made, so a new one is needed to
    // see the state just set.
    menu.reset(fixture.panel->createCommentMenu(*fixture.panel->findItem(PDFObjectReference(10, 0))));
    QVERIFY(tarntest::findMenuAction(tarntest::findMenuAction(menu.get(), "Set Status")->menu(), "Rejected")->isChecked());

    fixture.panel->show();
    QVERIFY(QTest::qWaitForWindowActive(fixture.panel.get()));
    tarntest::findMenuAction(menu.get(), "Reply")->trigger();
    QCOMPARE(fixture.panel->getSelectedReference(), PDFObjectReference(10, 0));
    // Both calls look the box up anew on each try, because selecting a card can replace the
    // widgets.
    QTRY_VERIFY(fixture.replyEdit() && fixture.replyEdit()->hasFocus());

    tarntest::findMenuAction(menu.get(), "Copy Text")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Marked words"));

    // Deleting a comment takes its replies with it.
    menu.reset(fixture.panel->createCommentMenu(*fixture.panel->findItem(PDFObjectReference(8, 0))));
    tarntest::findMenuAction(menu.get(), "Delete")->trigger();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The comment and its reply go in a single change; the other change is the state set above.
    QCOMPARE(fixture.changes, 2);
    QCOMPARE(fixture.cards(), QList<int>({ 10, 11, 12 }));
    // 5 - 2 = 3: the note and its reply are gone, and the state given to object 10 adds nothing to
    // the count.
    QCOMPARE(fixture.count(), QStringLiteral("3"));
}

void TestCommentsPanel::sidebarHandsOverEveryDocument()
{
    sidebarfixture::Sidebar sidebar;
    PDFTarnCommentsPanel* panel = sidebar.sidebar->findChild<PDFTarnCommentsPanel*>();
    QVERIFY(panel);
    QWidget* notesPage = sidebar.sidebar->findChild<QWidget*>("notesPage");
    QCOMPARE(panel->parentWidget(), notesPage);
    QCOMPARE(notesPage->layout()->count(), 1);

    pdf::PDFDocumentPointer first = sidebarfixture::readDocument(commentsDocument());
    sidebar.setDocument(first, pdf::PDFModifiedDocument::Reset);
    QCoreApplication::processEvents();
    QCOMPARE(panel->getDocument(), first.data());
    // Four comments at the top level; the reply is inside the first of them and not an entry here.
    QCOMPARE(panel->getItems().size(), size_t(4));
    QScrollArea* scrollArea = panel->findChild<QScrollArea*>("pdfTarnCommentsScrollArea");

    // Changes that leave the annotations alone replace the document without a rebuild.
    for (int flags : { 0x00, 0x02 })
    {
        // Equal in content but a separate object, so the checks can tell whether the panel has
        // moved on to the new pointer while keeping its cards.
        pdf::PDFDocumentPointer next = sidebarfixture::readDocument(commentsDocument());
        QWidget* content = scrollArea->widget();
        sidebar.setDocument(next, pdf::PDFModifiedDocument::ModificationFlags(flags));
        QCoreApplication::processEvents();
        QCOMPARE(panel->getDocument(), next.data());
        QCOMPARE(scrollArea->widget(), content);
    }

    // A change of annotations rebuilds the list from the new document.
    pdf::PDFDocumentPointer changed = sidebarfixture::readDocument(commentsDocument("Changed note"));
    sidebar.setDocument(changed, pdf::PDFModifiedDocument::Annotation);
    QCoreApplication::processEvents();
    QCOMPARE(panel->getDocument(), changed.data());
    QCOMPARE(panel->findItem(PDFObjectReference(8, 0))->contents, QStringLiteral("Changed note"));

    // Closing a document passes null. The panel must let go of the old pointer and empty its list.
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset);
    QCoreApplication::processEvents();
    QCOMPARE(panel->getDocument(), nullptr);
    QVERIFY(panel->getItems().empty());
}

// Widgets need a full QApplication, which this macro creates. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCommentsPanel)
#include "test_commentspanel.moc"
