// SPDX-License-Identifier: AGPL-3.0-or-later
// Which commands are available while idle, reading or busy, without a
// document, with a document and with a document whose permissions restrict it.
#include "controllerfixture.h"

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

// Crosses three controller activities with three kinds of content and compares the enabled state
// of a fixed list of commands with the expected one. The data function builds nine rows, three
// idle and six reading or busy; the test installs the content first, then sets the activity, asks
// the controller to update its actions and collects the differences. A command has to stand in
// CheckedActions to be compared at all, so listing it in a row alone checks nothing. A started
// reading is finished before the first comparison that follows it, because a failed comparison
// leaves the function at once.
enum class Activity
{
    Idle,
    Reading,
    Busy
};

// Plain and Restricted start from the same page bytes, so a difference between their rows comes
// from the restriction and not from the pages.
enum class Content
{
    None,
    Plain,
    Restricted
};

using A = PDFActionManager;

// The commands whose state the controller decides, in one list.
const QList<A::Action> CheckedActions = { A::Open, A::Quit, A::Options, A::ResetToFactorySettings, A::About, A::Close, A::FitPage,
                                          A::FitWidth, A::FitHeight, A::RenderingErrors, A::Find, A::Print, A::RenderToImages,
                                          A::Optimize, A::OptimizeImages, A::Sanitize, A::RemoveExternalLinks, A::PageGeometry,
                                          A::CreateBitonalDocument, A::Encryption, A::UnlockPermissions, A::Save, A::SaveAs,
                                          A::Properties, A::SendByEMail, A::FullscreenMode, A::Undo, A::Redo, A::ZoomIn, A::ZoomOut,
                                          A::RotateRight, A::RotateLeft, A::GoToDocumentStart, A::GoToDocumentEnd, A::GoToNextPage,
                                          A::GoToPreviousPage, A::GoToNextLine, A::GoToPreviousLine, A::BookmarkPage };

}   // namespace

// Needed to carry the enums through test columns. The macro belongs at global scope, which is why
// it follows the closed namespace.
Q_DECLARE_METATYPE(Activity)
Q_DECLARE_METATYPE(Content)

class ControllerAvailabilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void availability_data();
    void availability();
};

void ControllerAvailabilityTest::initTestCase()
{
    prepareApplication();
    // A skip in initTestCase skips the whole test class, including the rows that use no restricted
    // document.
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is needed for the restricted fixture");
    }
}

void ControllerAvailabilityTest::availability_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<Content>("content");
    QTest::addColumn<QList<A::Action>>("enabled");
    QTest::addColumn<bool>("windowEnabled");

    // "Always" means with or without a document, but only while idle: the reading and busy rows
    // without a document expect an empty list.
    const QList<A::Action> always = { A::Open, A::Quit, A::Options, A::ResetToFactorySettings, A::About };
    // The two commands that stay enabled while a document is open and the controller reads or is
    // busy.
    const QList<A::Action> whileOpen = { A::SendByEMail, A::Properties };
    const QList<A::Action> viewing = { A::Close, A::FitPage, A::FitWidth, A::FitHeight, A::RenderingErrors, A::Find,
                                       A::Save, A::SaveAs, A::FullscreenMode, A::Print, A::RenderToImages, A::Encryption,
                                       A::Undo, A::Redo, A::ZoomIn, A::ZoomOut, A::RotateRight, A::RotateLeft,
                                       A::GoToDocumentStart, A::GoToDocumentEnd, A::GoToNextPage, A::GoToPreviousPage,
                                       A::GoToNextLine, A::GoToPreviousLine, A::BookmarkPage };
    // Left out of the restricted row, since these commands alter the document.
    const QList<A::Action> changing = { A::Optimize, A::OptimizeImages, A::Sanitize, A::RemoveExternalLinks, A::PageGeometry,
                                        A::CreateBitonalDocument };

    QTest::newRow("idle, no document") << Activity::Idle << Content::None << always << true;
    // The four lists give 5 + 2 + 25 + 6 = 38 of the 39 checked commands; only UnlockPermissions
    // stays disabled, as a plain document has nothing to unlock.
    QTest::newRow("idle, document") << Activity::Idle << Content::Plain << (always + whileOpen + viewing + changing) << true;
    // Printing is allowed, changing and assembling are not; the owner password could lift that.
    QTest::newRow("idle, restricted") << Activity::Idle << Content::Restricted
                                      << (always + whileOpen + viewing + QList<A::Action>{ A::UnlockPermissions }) << true;

    for (Activity activity : { Activity::Reading, Activity::Busy })
    {
        const char* name = activity == Activity::Reading ? "reading" : "busy";
        QTest::addRow("%s, no document", name) << activity << Content::None << QList<A::Action>() << false;
        QTest::addRow("%s, document", name) << activity << Content::Plain << whileOpen << false;
        QTest::addRow("%s, restricted", name) << activity << Content::Restricted << whileOpen << false;
    }
}

void ControllerAvailabilityTest::availability()
{
    QFETCH(Activity, activity);
    QFETCH(Content, content);
    QFETCH(QList<A::Action>, enabled);
    QFETCH(bool, windowEnabled);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    if (content != Content::None)
    {
        const QByteArray bytes = textDocument(3, "Availability");
        auto makeDocument = [&]() { return content == Content::Restricted ? restrictedDocument(bytes) : readDocument(bytes); };
        // One document per state of the history: the one read, then the results of two changes.
        std::vector<pdf::PDFDocumentPointer> documents = { makeDocument(), makeDocument(), makeDocument() };
        for (const pdf::PDFDocumentPointer& document : documents)
        {
            QVERIFY(document);
        }

        // Two changes and one undo: both stacks hold a step.
        PDFProgramControllerTestAccess::installAsRead(controller, documents[0]);
        controller->onDocumentModified(pdf::PDFModifiedDocument(documents[1], nullptr, pdf::PDFModifiedDocument::Annotation));
        controller->onDocumentModified(pdf::PDFModifiedDocument(documents[2], nullptr, pdf::PDFModifiedDocument::Annotation));
        window.action(A::Undo)->trigger();
        // The current document went from documents[0] to [1] to [2] and back to [1]. Without this
        // history the rows could not expect both Undo and Redo to be enabled.
        QCOMPARE(controller->getDocument(), documents[1].data());
    }

    // Its address goes to startReading and to finishReading, so it has to live outside the switch
    // and until the reading is over.
    std::atomic_bool release = false;
    switch (activity)
    {
        case Activity::Idle:
            break;
        case Activity::Reading:
            PDFProgramControllerTestAccess::startReading(controller, &release);
            break;
        case Activity::Busy:
            controller->setIsBusy(true);
            break;
    }
    controller->updateActionsAvailability();

    // Differences are gathered rather than compared one by one, so a single failure names all
    // wrong commands. The word added is the state found: an expected command that is off reads
    // "disabled".
    QStringList wrong;
    const QMetaEnum actionEnum = QMetaEnum::fromType<A::Action>();
    for (A::Action type : CheckedActions)
    {
        const bool expected = enabled.contains(type);
        if (window.action(type)->isEnabled() != expected)
        {
            wrong << QStringLiteral("%1 %2").arg(QString::fromLatin1(actionEnum.valueToKey(type)), expected ? "disabled" : "enabled");
        }
    }
    // Taken while the activity still lasts, because finishing the reading may change it.
    const bool isWindowEnabled = window.isEnabled();

    if (activity == Activity::Reading)
    {
        PDFProgramControllerTestAccess::finishReading(controller, &release);
    }

    QCOMPARE(wrong.join(", "), QString());
    QCOMPARE(isWindowEnabled, windowEnabled);

    // Back to idle everything returns.
    controller->setIsBusy(false);
    controller->updateActionsAvailability();
    QVERIFY(window.isEnabled());
    QCOMPARE(window.action(A::Open)->isEnabled(), true);
    // Close depends on the document as well as on the activity, so it stays disabled in the rows
    // without one.
    QCOMPARE(window.action(A::Close)->isEnabled(), content != Content::None);
}

QTEST_MAIN(ControllerAvailabilityTest)
#include "test_controller_availability.moc"
