// SPDX-License-Identifier: AGPL-3.0-or-later
// Actions of documents: go-to chains, addresses after the question, layers, form resets, and what never runs.
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfviewersettings.h"

#include "pdfaction.h"
#include "pdfform.h"
#include "pdfoptionalcontent.h"

#include <QtGui/QDesktopServices>

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;
using tarntest::ModalAnswerer;

namespace
{

// Runs actions written as raw PDF dictionaries through the controller and checks what follows: the
// page shown, the dialogs, the addresses handed to the desktop, the layers and the form values. A
// document builder appends the dictionaries behind a fixed set of objects; a fixture opens the
// result in a window, parses an action from its object and triggers it. A recorder takes the place
// of the desktop and an answerer handles the dialogs. Both have to exist before an action runs,
// because a modal dialog holds up the run until it is closed.
constexpr int PageCount = 5;
// Objects: 1 catalog, 2 page tree, 3 font, pages and contents 4..13, layers
// 14 and 15, the form's fields 16..18 with appearances 19 and 20, then the
// actions of the test from 21 on.
constexpr int LayerA = 14;
// The document texts write these numbers out as "14 0 R" and "15 0 R", so the constants cannot be
// changed alone.
constexpr int LayerB = 15;
// Follows from the bodies in front: 3 + 2 * 5 for the pages and contents + 2 layers + 3 fields + 2
// appearances = 20. Another page count would move all objects from 14 on, including those written
// out as numbers.
constexpr int FirstAction = 21;

// Takes an index from 0: page index 2 is object 8.
QByteArray pageReference(int pageIndex)
{
    return QByteArray::number(4 + 2 * pageIndex) + " 0 R";
}

// Index 0 is the first action given to actionsDocument, so index 1 is "22 0 R". A dictionary may
// refer to an action that comes later in the list, which is how chains and cycles are written.
QByteArray actionReference(int index)
{
    return QByteArray::number(FirstAction + index) + " 0 R";
}

// Five pages, the named destination "third" (page 3), two layers (A on, B
// off), a text field with a default value, one without, a check box, and
// the given action dictionaries.
QByteArray actionsDocument(const QList<QByteArray>& actions, const QByteArray& baseURI = QByteArray())
{
    QList<QByteArray> bodies;
    QByteArray kids;
    for (int i = 0; i < PageCount; ++i)
    {
        kids += pageReference(i) + " ";
    }
    // "third" leads to page index 2. The default configuration turns layer A on and B off, the
    // state from which the layer rows start.
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(third) [" + pageReference(2) +
                         " /Fit]] >> >> /OCProperties << /OCGs [14 0 R 15 0 R] /D << /ON [14 0 R] /OFF [15 0 R] >> >> "
                         "/AcroForm << /Fields [16 0 R 17 0 R 18 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>";
    // The entry is written only for a given base, so an empty argument means a document without
    // one rather than one with an empty base.
    if (!baseURI.isEmpty())
    {
        catalog += " /URI << /Base (" + baseURI + ") >>";
    }
    bodies << catalog + " >>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(PageCount) + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < PageCount; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        // Only the first page carries the three form fields.
        const QByteArray annots = i == 0 ? " /Annots [16 0 R 17 0 R 18 0 R]" : "";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R" + annots + " >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies << "<< /Type /OCG /Name (A) >>";   // 14
    bodies << "<< /Type /OCG /Name (B) >>";   // 15
    // The value differs from the default, so a reset shows. The appearance is there to be dropped
    // by the reset, which the form test checks.
    bodies << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Changed) /DV (Default) /Rect [72 600 300 630] /P 4 0 R "
              "/AP << /N 19 0 R >> >>";                                                                                        // 16
    // Has no default value, so a reset leaves it without a value instead of putting another one
    // in.
    bodies << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Kept) /Rect [72 550 300 580] /P 4 0 R /AP << /N 19 0 R >> >>";   // 17
    // For the check box a reset has to change two entries together, the value /V and the shown
    // state /AS.
    bodies << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /DV /Off /AS /Yes /Rect [72 500 92 520] /P 4 0 R "
              "/AP << /N << /Yes 20 0 R /Off 20 0 R >> >> >>";                                                                 // 18
    const QByteArray appearance = "/Tx BMC EMC";
    bodies << "<< /Type /XObject /Subtype /Form /BBox [0 0 228 30] /Length " + QByteArray::number(appearance.size()) + " >>\nstream\n" +
                  appearance + "\nendstream";   // 19
    bodies << "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream";   // 20
    for (const QByteArray& action : actions)
    {
        bodies << action;
    }
    return buildPdf(bodies);
}

// Receives what the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Schemes the controller must refuse are caught as well. If one slipped through, the test
    // would record it and nothing on the machine would start.
    static QStringList schemes() { return { "http", "https", "mailto", "file", "tarnapp", "javascript", "ftp" }; }

    UrlRecorder()
    {
        for (const QString& scheme : schemes())
        {
            // Qt calls the handler by its name, so open has to remain a slot that takes a QUrl.
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : schemes())
        {
            // The handlers point to this object, so they have to be removed before it is gone.
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    // The addresses in the order they came, in encoded form: a space in an address appears as %20.
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << QString::fromLatin1(url.toEncoded()); }
};

// A window on the document, page 1 shown, and the first action of the list parsed.
struct Fixture
{
    explicit Fixture(const QByteArray& bytes, PDFProgramController::Features features = PDFProgramController::AllFeatures)
        : window(features)
    {
        document = readDocument(bytes);
        window.show();
        // When the document cannot be read or the window does not show, nothing is installed.
        // Tests therefore check the document before they run an action.
        if (document && QTest::qWaitForWindowExposed(&window))
        {
            PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
            window.proxy()->goToPage(0);
        }
    }

    // Reads from the storage of the controller's current document, so a document has to be
    // installed. The action is looked up by object number: index 1 is object 22.
    pdf::PDFActionPtr action(int index = 0) const
    {
        const pdf::PDFObjectStorage* storage = &window.controller()->getDocument()->getStorage();
        return pdf::PDFAction::parse(storage, pdf::PDFObject::createReference(pdf::PDFObjectReference(FirstAction + index, 0)));
    }

    void run(int index = 0)
    {
        // Kept in a local variable because the controller gets only a raw pointer, which has to
        // stay valid for the whole run, dialogs included. A failed check here leaves run() but not
        // the test that called it.
        const pdf::PDFActionPtr parsed = action(index);
        QVERIFY(parsed);
        window.controller()->onActionTriggered(parsed.data());
    }

    // Declared before the window and therefore destroyed after it.
    pdf::PDFDocumentPointer document;
    TestWindow window;
};

// Runs the first action: nothing may be asked, shown or opened.
void runSilently(Fixture& fixture)
{
    UrlRecorder recorder;
    ModalAnswerer answerer;
    fixture.run();
    // Catches a dialog that would be opened only from the event loop, after run() has returned.
    QTest::qWait(50);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(recorder.opened.isEmpty());
}

}   // namespace

class ControllerDocumentActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }

    void goToThenAddress_data();
    void goToThenAddress();
    void addressesNeedTheSetting();
    void missingNamedDestination();
    void namedDestination();
    void nextCycles_data();
    void nextCycles();
    void neverRun_data();
    void neverRun();
    void namedNavigation_data();
    void namedNavigation();
    void layers_data();
    void layers();
    void resetForm_data();
    void resetForm();
    void resetFormWithoutFormManager();
};

void ControllerDocumentActionsTest::goToThenAddress_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<bool>("answerYes");
    // The address as the document gives it, joined with the base but not encoded; the last column
    // holds the encoded form that the desktop receives.
    QTest::addColumn<QString>("address");   // shown to the user
    QTest::addColumn<bool>("asked");        // false: refused with a message
    QTest::addColumn<QString>("opened");    // what reached the desktop, empty for nothing

    const QByteArray base = "https://example.org/docs/";
    // The address has no scheme, so the base is put in front of it.
    QTest::newRow("relative, base joined, yes") << QByteArray("guide.html?x=1") << base << true << "https://example.org/docs/guide.html?x=1"
                                                << true << "https://example.org/docs/guide.html?x=1";
    QTest::newRow("relative, base joined, no") << QByteArray("guide.html") << base << false << "https://example.org/docs/guide.html" << true
                                               << QString();
    // The base is joined as plain text and not resolved like a link in a browser: "docs" and
    // "guide" become "docsguide".
    QTest::newRow("base joined without a separator") << QByteArray("guide") << QByteArray("https://example.org/docs") << true
                                                     << "https://example.org/docsguide" << true << "https://example.org/docsguide";
    // The user is shown the space as it stands, while the desktop gets "a%20b".
    QTest::newRow("absolute, no base") << QByteArray("http://tarn.example/a b") << QByteArray() << true << "http://tarn.example/a b" << true
                                       << "http://tarn.example/a%20b";
    QTest::newRow("absolute ignores the base") << QByteArray("https://other.example/") << base << true << "https://other.example/" << true
                                               << "https://other.example/";
    QTest::newRow("mail") << QByteArray("mailto:someone@example.org") << QByteArray() << true << "mailto:someone@example.org" << true
                          << "mailto:someone@example.org";
    // The scheme is accepted whatever its case. The question keeps the upper case, and QUrl turns
    // the scheme into lower case on the way to the desktop.
    QTest::newRow("upper-case scheme") << QByteArray("HTTPS://example.org/") << QByteArray() << true << "HTTPS://example.org/" << true
                                       << "https://example.org/";
    // In the refused rows a message with an OK button is expected instead of the question, so the
    // value of answerYes plays no part.
    QTest::newRow("file refused") << QByteArray("file:///etc/passwd") << QByteArray() << true << "file:///etc/passwd" << false << QString();
    // A base does not help an address that has a scheme of its own.
    QTest::newRow("file refused despite base") << QByteArray("file:///bin/sh") << base << true << "file:///bin/sh" << false << QString();
    QTest::newRow("custom scheme refused") << QByteArray("tarnapp://run?cmd=rm") << QByteArray() << true << "tarnapp://run?cmd=rm" << false
                                           << QString();
    QTest::newRow("script refused") << QByteArray("javascript:alert(1)") << QByteArray() << true << "javascript:alert(1)" << false
                                    << QString();
    QTest::newRow("ftp refused") << QByteArray("ftp://example.org/f") << QByteArray() << true << "ftp://example.org/f" << false << QString();
    // Without a base there is no scheme to allow, so the address is refused instead of being
    // guessed at.
    QTest::newRow("relative without base refused") << QByteArray("guide.html") << QByteArray() << true << "guide.html" << false
                                                   << QString();
}

void ControllerDocumentActionsTest::goToThenAddress()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, base);
    QFETCH(bool, answerYes);
    QFETCH(QString, address);
    QFETCH(bool, asked);
    QFETCH(QString, opened);

    // Page 3, then the address.
    Fixture fixture(actionsDocument({ "<< /S /GoTo /D [" + pageReference(2) + " /Fit] /Next " + actionReference(1) + " >>",
                                      "<< /S /URI /URI (" + uri + ") >>" },
                                    base));
    QVERIFY(fixture.document);
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(0));

    UrlRecorder recorder;
    ModalAnswerer answerer;
    // Stays at -1 if no message box comes, which then fails the comparison below.
    pdf::PDFInteger pageAtQuestion = -1;
    answerer.custom([&](QDialog* dialog) {
        QMessageBox* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
        {
            return false;
        }
        // Read while the question is still open. It shows that the go-to has already happened by
        // then and the user decides with the target page in view.
        pageAtQuestion = firstShownPage(fixture.window);
        if (QAbstractButton* button = box->button(asked ? (answerYes ? QMessageBox::Yes : QMessageBox::No) : QMessageBox::Ok))
        {
            button->click();
        }
        else
        {
            // Without the expected button the box still has to close, or its event loop would hold
            // up the test.
            box->reject();
        }
        return true;
    });
    fixture.run();

    QCOMPARE(pageAtQuestion, pdf::PDFInteger(2));
    // The answer does not move the view: page index 2 stays, whether the address was opened or
    // not.
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(2));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Open URL"));
    QVERIFY2(answerer.seen().front().text.contains(address), qPrintable(answerer.seen().front().text));
    if (asked)
    {
        // The wording of the question is fixed in full; of a refusal, only that it names the
        // address.
        QCOMPARE(answerer.seen().front().text, QStringLiteral("Would you like to open URL '%1'?").arg(address));
    }
    QCOMPARE(recorder.opened, opened.isEmpty() ? QStringList() : QStringList{ opened });
}

void ControllerDocumentActionsTest::addressesNeedTheSetting()
{
    // One address that would be asked about and one that would be refused, so that both dialogs
    // would show if the setting were ignored.
    Fixture fixture(actionsDocument({ "<< /S /URI /URI (https://example.org/) /Next " + actionReference(1) + " >>",
                                      "<< /S /URI /URI (file:///etc/passwd) >>" }));
    QVERIFY(fixture.document);
    // Works on a copy, which takes effect only when it is handed back with setSettings.
    pdfviewer::PDFViewerSettings::Settings settings = fixture.window.controller()->getSettings()->getSettings();
    settings.allowLaunchURI = false;
    fixture.window.controller()->getSettings()->setSettings(settings);

    // Not even the refusal is shown.
    runSilently(fixture);
}

void ControllerDocumentActionsTest::missingNamedDestination()
{
    // The name is a text string in UTF-16: "Kapitel Ä"; the chain goes on to the next page.
    Fixture fixture(actionsDocument({ "<< /S /GoTo /D <FEFF004B00610070006900740065006C002000C4> /Next " + actionReference(1) + " >>",
                                      "<< /S /Named /N /NextPage >>" }));
    QVERIFY(fixture.document);
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    fixture.run();

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Go to action"));
    // The name has to be decoded from UTF-16 before it is shown. The escaped bytes are the UTF-8
    // form of the last letter.
    QCOMPARE(answerer.seen().front().text, QString::fromUtf8("Failed to go to destination 'Kapitel \xC3\x84'. Destination wasn't found."));
    // The failed go-to leaves page index 0, and the next action moves on from there to 1.
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(1));
}

void ControllerDocumentActionsTest::namedDestination()
{
    Fixture fixture(actionsDocument({ "<< /S /GoTo /D (third) >>" }));
    QVERIFY(fixture.document);
    ModalAnswerer answerer;
    fixture.run();
    // The name leads through the catalog's name tree to the third page, index 2, without a
    // message.
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(2));
    QVERIFY(answerer.seen().isEmpty());
}

void ControllerDocumentActionsTest::nextCycles_data()
{
    QTest::addColumn<QList<QByteArray>>("actions");
    QTest::addColumn<int>("expectedPage");

    // The go-to shows index 1 and the next action moves to 2. It leads back to the first action,
    // which has run already, so the chain ends at 2.
    QTest::newRow("two actions leading to each other")
        << QList<QByteArray>{ "<< /S /GoTo /D [" + pageReference(1) + " /Fit] /Next " + actionReference(1) + " >>",
                              "<< /S /Named /N /NextPage /Next " + actionReference(0) + " >>" }
        << 2;
    // Runs once, from index 0 to 1, and does not follow itself again.
    QTest::newRow("an action following itself") << QList<QByteArray>{ "<< /S /Named /N /NextPage /Next " + actionReference(0) + " >>" } << 1;
    // The first action moves to 1, the second to 2 and the third to 3; all the references behind
    // them lead to actions that have run. The last page has index 4, so one step too many would
    // show.
    QTest::newRow("a cycle behind an array")
        << QList<QByteArray>{ "<< /S /Named /N /NextPage /Next [" + actionReference(1) + " " + actionReference(2) + "] >>",
                              "<< /S /Named /N /NextPage /Next " + actionReference(0) + " >>",
                              "<< /S /Named /N /NextPage /Next [" + actionReference(1) + " " + actionReference(2) + "] >>" }
        << 3;
}

void ControllerDocumentActionsTest::nextCycles()
{
    QFETCH(QList<QByteArray>, actions);
    QFETCH(int, expectedPage);

    Fixture fixture(actionsDocument(actions));
    QVERIFY(fixture.document);
    // Each action of a cycle runs once, and the chain ends.
    fixture.run();
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(expectedPage));
}

void ControllerDocumentActionsTest::neverRun_data()
{
    QTest::addColumn<QByteArray>("action");

    QTest::newRow("launch a program") << QByteArray("<< /S /Launch /F (/bin/sh) /Unix << /F (/bin/sh) /P (-c touch x) >> >>");
    QTest::newRow("launch a file") << QByteArray("<< /S /Launch /F << /Type /Filespec /F (other.pdf) >> /NewWindow true >>");
    // The brackets are escaped because they stand inside a PDF string, which is itself written in
    // brackets.
    QTest::newRow("script") << QByteArray("<< /S /JavaScript /JS (app.alert\\(1\\)) >>");
    QTest::newRow("submit") << QByteArray("<< /S /SubmitForm /F << /FS /URL /F (https://example.org/) >> >>");
    QTest::newRow("import") << QByteArray("<< /S /ImportData /F (data.fdf) >>");
    QTest::newRow("remote go-to") << QByteArray("<< /S /GoToR /F (other.pdf) /D [1 /Fit] >>");
    QTest::newRow("hide") << QByteArray("<< /S /Hide /T (name) >>");
}

void ControllerDocumentActionsTest::neverRun()
{
    QFETCH(QByteArray, action);

    QByteArray chained = action;
    // Puts the reference in front of the last ">>", which closes the outer dictionary. The inner
    // ones of some rows also end in ">>", so the first match would be the wrong place.
    chained.insert(chained.lastIndexOf(">>"), " /Next " + actionReference(1) + " ");
    Fixture fixture(actionsDocument({ chained, "<< /S /Named /N /LastPage >>" }));
    QVERIFY(fixture.document);
    const pdf::PDFDocument* before = fixture.window.controller()->getDocument();

    runSilently(fixture);
    // Compares the pointers: no other document has been put in place of this one.
    QCOMPARE(fixture.window.controller()->getDocument(), before);
    // The next action of the chain still runs.
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(PageCount - 1));
}

void ControllerDocumentActionsTest::namedNavigation_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("expectedPage");

    QTest::newRow("next") << QByteArray("NextPage") << 3;
    QTest::newRow("previous") << QByteArray("PrevPage") << 1;
    QTest::newRow("first") << QByteArray("FirstPage") << 0;
    QTest::newRow("last") << QByteArray("LastPage") << 4;
    QTest::newRow("other names do nothing") << QByteArray("Print") << 2;
}

void ControllerDocumentActionsTest::namedNavigation()
{
    QFETCH(QByteArray, name);
    QFETCH(int, expectedPage);

    Fixture fixture(actionsDocument({ "<< /S /Named /N /" + name + " >>" }));
    QVERIFY(fixture.document);
    // Starts in the middle, so the five rows end on five different pages: 3, 1, 0, 4 and the
    // unchanged 2.
    fixture.window.proxy()->goToPage(2);
    ModalAnswerer answerer;
    fixture.run();
    QCOMPARE(firstShownPage(fixture.window), pdf::PDFInteger(expectedPage));
    QVERIFY(answerer.seen().isEmpty());
}

void ControllerDocumentActionsTest::layers_data()
{
    QTest::addColumn<QByteArray>("state");
    // Stored as int, which needs no registration of the enum as a meta type.
    QTest::addColumn<int>("expectedA");   // pdf::OCState
    QTest::addColumn<int>("expectedB");

    const int on = int(pdf::OCState::On);
    const int off = int(pdf::OCState::Off);
    QTest::newRow("off and on") << QByteArray("/OFF 14 0 R /ON 15 0 R") << off << on;
    // A switch name applies to all groups that follow it, up to the next name.
    QTest::newRow("toggle both") << QByteArray("/Toggle 14 0 R 15 0 R") << off << on;
    // The entries take effect one after the other: B goes on and then off again, and the last one
    // counts.
    QTest::newRow("in order: on, then off") << QByteArray("/ON 15 0 R /OFF 15 0 R") << on << off;
    // Two toggles cancel each other, so A is on as at the start.
    QTest::newRow("toggle twice") << QByteArray("/Toggle 14 0 R /Toggle 14 0 R") << on << off;
    // No switch name comes before group 14, so A is left alone, and only B is toggled from off to
    // on.
    QTest::newRow("a group without a switch is left") << QByteArray("14 0 R /Toggle 15 0 R") << on << on;
    // The group behind the unknown name is not touched, but reading goes on: /OFF after it still
    // turns A off.
    QTest::newRow("unknown switch names stop the run") << QByteArray("/Flip 14 0 R /OFF 14 0 R") << off << off;
    // Object 3 is the font of the document and not a layer, so nothing changes.
    QTest::newRow("toggle of no group") << QByteArray("/Toggle 3 0 R") << on << off;
    QTest::newRow("empty") << QByteArray() << on << off;
}

void ControllerDocumentActionsTest::layers()
{
    QFETCH(QByteArray, state);
    QFETCH(int, expectedA);
    QFETCH(int, expectedB);

    Fixture fixture(actionsDocument({ "<< /S /SetOCGState /State [" + state + "] >>" }));
    QVERIFY(fixture.document);
    pdf::PDFOptionalContentActivity* activity = fixture.window.controller()->getOptionalContentActivity();
    QVERIFY(activity);
    const pdf::PDFObjectReference a(LayerA, 0);
    const pdf::PDFObjectReference b(LayerB, 0);
    // Several rows expect exactly this start state at the end, so it is confirmed before the
    // action runs.
    QCOMPARE(activity->getState(a), pdf::OCState::On);
    QCOMPARE(activity->getState(b), pdf::OCState::Off);

    fixture.run();
    QCOMPARE(int(activity->getState(a)), expectedA);
    QCOMPARE(int(activity->getState(b)), expectedB);
    // A group that is no layer stays unknown.
    QCOMPARE(activity->getState(pdf::PDFObjectReference(3, 0)), pdf::OCState::Unknown);
}

void ControllerDocumentActionsTest::resetForm_data()
{
    QTest::addColumn<QByteArray>("action");
    // The entry in brackets is the shown state of the check box; the text fields have none.
    QTest::addColumn<QStringList>("expected");   // name=value (widget state) per field, in field order

    const QString nameReset = "name=Default";
    const QString nameKept = "name=Changed";
    const QString cityReset = "city=";
    const QString cityKept = "city=Kept";
    const QString agreeReset = "agree=Off (Off)";
    const QString agreeKept = "agree=Yes (Yes)";

    QTest::newRow("every field") << QByteArray("<< /S /ResetForm >>") << QStringList{ nameReset, cityReset, agreeReset };
    QTest::newRow("listed by name") << QByteArray("<< /S /ResetForm /Fields [(name) (agree)] >>")
                                    << QStringList{ nameReset, cityKept, agreeReset };
    // Object 17 is the field "city".
    QTest::newRow("listed by reference") << QByteArray("<< /S /ResetForm /Fields [17 0 R] >>") << QStringList{ nameKept, cityReset, agreeKept };
    // With this flag the list names the fields to leave out, so the same reference now keeps
    // "city" and resets the other two.
    QTest::newRow("all but the listed") << QByteArray("<< /S /ResetForm /Fields [17 0 R] /Flags 1 >>")
                                        << QStringList{ nameReset, cityKept, agreeReset };
    // A list that matches no field resets nothing, whereas an action without a list resets every
    // field.
    QTest::newRow("a name that is no field") << QByteArray("<< /S /ResetForm /Fields [(nothing)] >>")
                                             << QStringList{ nameKept, cityKept, agreeKept };
}

void ControllerDocumentActionsTest::resetForm()
{
    QFETCH(QByteArray, action);
    QFETCH(QStringList, expected);

    Fixture fixture(actionsDocument({ action }));
    QVERIFY(fixture.document);
    const pdf::PDFDocument* before = fixture.window.controller()->getDocument();
    // False only for the row in which all three fields keep their values; there the document must
    // not be replaced.
    const bool changes = expected != QStringList{ "name=Changed", "city=Kept", "agree=Yes (Yes)" };

    fixture.run();
    // The change is installed from the event loop, as one undoable step.
    QCOMPARE(fixture.window.controller()->getDocument(), before);
    if (changes)
    {
        // Runs the event loop until the new document is in place, or fails after the time limit.
        QTRY_VERIFY(fixture.window.controller()->getDocument() != before);
        QVERIFY(!fixture.window.controller()->getUndoRedoManager()->isUndoEmpty());
    }
    else
    {
        // Long enough for a wrongly queued change to arrive before the document is compared again.
        QTest::qWait(50);
        QCOMPARE(fixture.window.controller()->getDocument(), before);
    }

    // Fetched anew, because after a change the controller holds another document than before.
    const pdf::PDFDocument* document = fixture.window.controller()->getDocument();
    const pdf::PDFObjectStorage& storage = document->getStorage();
    const pdf::PDFForm form = pdf::PDFForm::parse(document, document->getCatalog()->getFormObject());
    QStringList values;
    for (const pdf::PDFFormFieldPointer& field : form.getFormFields())
    {
        const pdf::PDFObject& value = field->getValue();
        // A field without a value gives "city=", the form that the rows expect after its reset.
        QString text = field->getFullName() + "=" + (value.isNull() ? QString() : QString::fromLatin1(value.getString()));
        // In this document a field and its widget share one dictionary, so the field's own
        // reference leads to /AS and /AP.
        const pdf::PDFDictionary* widget = storage.getDictionaryFromObject(storage.getObject(field->getSelfReference()));
        QVERIFY(widget);
        if (field->getFieldType() == pdf::PDFFormField::FieldType::Button)
        {
            text += " (" + QString::fromLatin1(storage.getObject(widget->get("AS")).getString()) + ")";
        }
        else
        {
            // A reset text field draws its value anew.
            const bool reset = !expected.contains(field->getFullName() + "=" + (field->getFullName() == "name" ? "Changed" : "Kept"));
            // The old appearance would still show the old value, so a reset field must have lost
            // it, while a field that kept its value keeps its appearance too.
            QCOMPARE(widget->hasKey("AP"), !reset);
        }
        values << text;
    }
    // Compares in the order of the form's field list: name, city, agree.
    QCOMPARE(values, expected);
}

void ControllerDocumentActionsTest::resetFormWithoutFormManager()
{
    // With only the Tools feature the controller has no form manager. The action still reaches it
    // and must do nothing.
    Fixture fixture(actionsDocument({ "<< /S /ResetForm >>" }), PDFProgramController::Features(PDFProgramController::Tools));
    QVERIFY(fixture.document);
    QVERIFY(!fixture.window.controller()->getFormManager());
    const pdf::PDFDocument* before = fixture.window.controller()->getDocument();
    fixture.run();
    // A change would be installed from the event loop, so the test waits before it compares the
    // document.
    QTest::qWait(50);
    QCOMPARE(fixture.window.controller()->getDocument(), before);
}

QTEST_MAIN(ControllerDocumentActionsTest)
#include "test_controller_documentactions.moc"
