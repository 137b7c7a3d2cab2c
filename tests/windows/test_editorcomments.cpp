// SPDX-License-Identifier: AGPL-3.0-or-later
// Comments in the editor window end to end: reply, edit, review state and delete from the Notes page, each one undo step, saved and reopened.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfundoredomanager.h"
#include "controller/pdfviewersettings.h"
#include "sidebar/pdftarncommentspanel.h"
#include "windows/pdfeditormainwindow.h"

#include "pdfannotationmanipulator.h"
#include "pdftarncommentcard.h"
#include "pdfwidgetannotation.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>
#include "menuutils.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

using namespace controllerfixture;
using pdf::PDFObjectReference;
using pdfviewer::PDFEditorMainWindow;
using pdfviewer::PDFTarnCommentsPanel;
using pdfviewer::PDFViewerSettings;

namespace
{

// One page with a highlight (object 6) carrying a reply (7).
QByteArray reviewedDocument()
{
    // The text baseline at y 700 lies inside the highlight's quad, which spans y 695 to 712, so
    // the annotation really covers the sentence.
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (The quick brown fox jumps over the lazy dog) Tj ET";
    // The references assume that objects are numbered by their place in this list, starting at 1:
    // the catalog is 1, the page 3, the highlight 6 and its reply 7. An object inserted in the
    // middle shifts the later numbers and breaks /Annots, /IRT and the PDFObjectReference(6, 0)
    // that the test uses.
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
                                "/Annots [6 0 R 7 0 R] >>",
                                "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                "<< /Type /Annot /Subtype /Highlight /Rect [70 695 300 712] /QuadPoints [70 712 300 712 70 695 300 695] /C [1 1 0] "
                                "/T (Ann) /Contents (Check this) >>",
                                "<< /Type /Annot /Subtype /Text /Rect [70 695 90 715] /IRT 6 0 R /T (Bob) /Contents (Looks right) >>" });
}

// The cards as text: "object author: contents [state] {reply author: contents, ...}".
QString describe(const PDFTarnCommentsPanel* panel)
{
    // Replies are read one level deep and items keep the panel's order, so comparing this text
    // also checks the order of the replies.
    QStringList parts;
    for (const pdfviewer::PDFTarnCommentItem& item : panel->getItems())
    {
        QString part = QString("%1: %2").arg(item.author, item.contents);
        // A comment without a review state gets no brackets at all, so an unset state and a set
        // one give different texts.
        if (!item.reviewState.isEmpty())
        {
            part += " [" + item.reviewState + "]";
        }
        QStringList replies;
        for (const pdfviewer::PDFTarnCommentItem& reply : item.replies)
        {
            replies << reply.author + ": " + reply.contents;
        }
        if (!replies.isEmpty())
        {
            part += " {" + replies.join(", ") + "}";
        }
        parts << part;
    }
    return parts.join("; ");
}


}   // namespace

// The first test drives one document through a chain of changes in which each step builds on the
// one before. The second is independent of it and uses a new window for each data row.
class EditorCommentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyChangeIsOneUndoStep();
    void authorFollowsTheSettings_data();
    void authorFollowsTheSettings();

private:
    // Set in initTestCase(), which Qt Test runs before the tests; both the input document and the
    // saved copy are written here.
    QString m_dir;
};

void EditorCommentsTest::initTestCase()
{
    prepareApplication();
    m_dir = tarntest::makeScratchDir("editor-comments");
}

void EditorCommentsTest::everyChangeIsOneUndoStep()
{
    const QString path = m_dir + "/reviewed.pdf";
    QVERIFY(tarntest::writeFile(path, reviewedDocument()));

    PDFEditorMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    pdfviewer::PDFProgramController* controller = window.getProgramController();
    PDFViewerSettings::Settings settings = controller->getSettings()->getSettings();
    // The name has to be in the settings before the reply is typed, because the expected texts
    // below show the reply under it.
    settings.authorNameMode = PDFViewerSettings::AuthorCustomName;
    settings.customAuthorName = "Quinn";
    controller->getSettings()->setSettings(settings);
    openAndWait(controller, path);

    PDFTarnCommentsPanel* panel = window.findChild<PDFTarnCommentsPanel*>();
    QVERIFY(panel);
    // QTRY_COMPARE processes events until the texts match or a timeout expires, so the test does
    // not depend on the cards being updated immediately.
    QTRY_COMPARE(describe(panel), QStringLiteral("Ann: Check this {Bob: Looks right}"));
    pdfviewer::PDFUndoRedoManager* undo = controller->getUndoRedoManager();
    // Opening must leave the undo stack empty, otherwise the absolute step counts below would be
    // off.
    QVERIFY(undo->isUndoEmpty());
    // Looks the widget up on each call instead of keeping a pointer, which could dangle if a
    // change replaces the cards.
    auto content = [panel]() { return panel->findChild<QScrollArea*>("pdfTarnCommentsScrollArea")->widget(); };

    // Reply with Enter in the selected card's reply box.
    panel->selectComment(PDFObjectReference(6, 0), false);
    QPlainTextEdit* replyEdit = content()->findChild<QPlainTextEdit*>("pdfTarnCommentReplyEdit");
    QVERIFY(replyEdit);
    QTest::keyClicks(replyEdit, "Agreed");
    QTest::keyClick(replyEdit, Qt::Key_Return);
    QTRY_COMPARE(describe(panel), QStringLiteral("Ann: Check this {Bob: Looks right, Quinn: Agreed}"));
    // Typing six characters and pressing Enter counts as a single step: the reply, not the
    // keystrokes, is what can be undone.
    QCOMPARE(undo->getUndoStepCount(), size_t(1));

    // Edit the comment in place.
    panel->startInlineEdit(PDFObjectReference(6, 0));
    // The inline editor is waited for before its pointer is taken, since the next lines
    // dereference it without a check.
    QTRY_VERIFY(content()->findChild<pdf::PDFTarnCommentCard*>());
    pdf::PDFTarnCommentCard* editor = content()->findChild<pdf::PDFTarnCommentCard*>();
    editor->getTextEdit()->setPlainText("Check this twice");
    // Here Ctrl+Enter commits the text, while the reply box above was sent by plain Enter.
    QTest::keyClick(editor->getTextEdit(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(describe(panel), QStringLiteral("Ann: Check this twice {Bob: Looks right, Quinn: Agreed}"));
    QCOMPARE(undo->getUndoStepCount(), size_t(2));

    // Review state from the card menu.
    std::unique_ptr<QMenu> menu(panel->createCommentMenu(*panel->findItem(PDFObjectReference(6, 0))));
    // The actions are triggered directly, so the menu never has to be popped up; the unique_ptr
    // owns it.
    tarntest::findMenuAction(tarntest::findMenuAction(menu.get(), "Set Status")->menu(), "Rejected")->trigger();
    QTRY_COMPARE(describe(panel), QStringLiteral("Ann: Check this twice [Rejected] {Bob: Looks right, Quinn: Agreed}"));
    QCOMPARE(undo->getUndoStepCount(), size_t(3));

    // Saved and read again: the same cards; qpdf sees the reply and the state.
    const QString saved = m_dir + "/reviewed-saved.pdf";
    controller->saveDocument(saved);
    QString check;
    QVERIFY2(tarntest::qpdfCheck(saved, &check), qPrintable(check));
    const tarntest::ProcessResult json = tarntest::runProcess("qpdf", { "--json=2", "--json-key=qpdf", saved });
    QCOMPARE(json.exitCode, 0);
    // In version 2 of qpdf's JSON, "qpdf" is an array whose second element maps object names to
    // the objects, hence at(1).
    const QJsonObject objects = QJsonDocument::fromJson(json.standardOutput).object().value("qpdf").toArray().at(1).toObject();
    int replies = 0;
    int states = 0;
    for (auto it = objects.begin(); it != objects.end(); ++it)
    {
        // Entries without a "value", such as streams, become empty objects here and fail the /IRT
        // test below.
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.value("/IRT").toString() == "6 0 R")
        {
            ++replies;
            // qpdf writes text strings with a "u:" prefix, so the state "Rejected" reads as
            // "u:Rejected".
            if (value.value("/State").toString() == "u:Rejected" && value.value("/StateModel").toString() == "u:Review")
            {
                ++states;
            }
        }
    }
    // The three are the original reply, the new reply and the review state, which is stored as an
    // annotation answering object 6 too. The panel shows that last one as a state and not as a
    // reply.
    QCOMPARE(replies, 3);
    QCOMPARE(states, 1);
    {
        PDFEditorMainWindow reopened;
        openAndWait(reopened.getProgramController(), saved);
        PDFTarnCommentsPanel* reopenedPanel = reopened.findChild<PDFTarnCommentsPanel*>();
        QTRY_COMPARE(describe(reopenedPanel), describe(panel));
    }

    // Delete the comment: its replies and the state go with it.
    menu.reset(panel->createCommentMenu(*panel->findItem(PDFObjectReference(6, 0))));
    tarntest::findMenuAction(menu.get(), "Delete")->trigger();
    QTRY_COMPARE(describe(panel), QString());
    QCOMPARE(undo->getUndoStepCount(), size_t(4));
    // The panel could merely hide entries, so the page itself is checked as well.
    QVERIFY(controller->getDocument()->getCatalog()->getPage(0)->getAnnotations().empty());

    // Each undo takes back exactly one change.
    const QStringList history = { "Ann: Check this twice [Rejected] {Bob: Looks right, Quinn: Agreed}",
                                  "Ann: Check this twice {Bob: Looks right, Quinn: Agreed}", "Ann: Check this {Bob: Looks right, Quinn: Agreed}",
                                  "Ann: Check this {Bob: Looks right}" };
    // The history runs from newest to oldest, one text for each of the four steps. The first undo
    // must bring back the comment together with its replies and its state.
    for (const QString& state : history)
    {
        undo->doUndo();
        QTRY_COMPARE(describe(panel), state);
    }
    QVERIFY(undo->isUndoEmpty());
}

void EditorCommentsTest::authorFollowsTheSettings_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("customName");
    QTest::addColumn<QString>("author");

    // The spaces around the name show that it is trimmed before use.
    QTest::newRow("custom") << int(PDFViewerSettings::AuthorCustomName) << "  Rita  " << "Rita";
    // A custom name is set in the other two rows as well, to show that it is ignored unless the
    // custom mode is chosen.
    QTest::newRow("anonymous") << int(PDFViewerSettings::AuthorAnonymous) << "Rita" << QString();
    QTest::newRow("login name") << int(PDFViewerSettings::AuthorSystemUserName) << "Rita" << pdf::PDFAnnotationManager::getSystemUserName();
}

void EditorCommentsTest::authorFollowsTheSettings()
{
    QFETCH(int, mode);
    QFETCH(QString, customName);
    QFETCH(QString, author);

    PDFEditorMainWindow window;
    pdfviewer::PDFProgramController* controller = window.getProgramController();
    PDFViewerSettings::Settings settings = controller->getSettings()->getSettings();
    settings.authorNameMode = PDFViewerSettings::AuthorNameMode(mode);
    settings.customAuthorName = customName;
    controller->getSettings()->setSettings(settings);
    // No document is needed: the annotation manager must take over the author as soon as the
    // settings change.
    QCOMPARE(controller->getAnnotationManager()->getAuthor(), author);
}

QTEST_MAIN(EditorCommentsTest)
#include "test_editorcomments.moc"
