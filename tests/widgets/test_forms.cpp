// SPDX-License-Identifier: AGPL-3.0-or-later
// The form manager shows the fields of a form over the rendered page, as its
// appearance flags say, and fills them in: typed, ticked, chosen, committed
// one change at a time, with appearances that other readers show.
#include "widgetfixtures.h"
#include "testutils.h"

#include "pdfdocumentwriter.h"
#include "pdfformfiller.h"
#include "pdfwidgetannotation.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// One page with a text field (object 6) and a required check box (object 7).
QByteArray formDocument(bool withAcroForm)
{
    // The extra objects are numbered after the pages: with one page, object 4, they start at 6,
    // and with two pages, 4 and 6, they start at 8. An added page therefore shifts each number
    // written into the dictionaries and the tests.
    QList<FixturePage> pages;
    pages << FixturePage{ "", "0 0 400 400", 0, "/Annots [6 0 R 7 0 R]" };
    QList<QByteArray> extra;
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [50 300 350 340] /P 4 0 R >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Ff 2 /Rect [50 100 80 130] /P 4 0 R >>";
    // Without the form entry the page still lists both widgets in /Annots, which gives the case of
    // widgets that belong to no form.
    return buildDocument(pages, extra, withAcroForm ? "/AcroForm << /Fields [6 0 R 7 0 R] >>" : "");
}

// A form as another program writes it. Page 1 (object 4): name 8, notes 9
// (multi-line), pin 10 (password), code 11 (comb of 4), agree 12 (check box),
// the radio group colour 13 with the widgets 14 and 15 (states 0 and 1, /Opt
// Red Green), country 16 (combo box), fruit 17 (multiple-choice list box),
// ref 18 (read-only), total 19 (read-only, calculated by a script). Page 2
// (object 6): city 20. Objects 21 and 22 are the buttons' on and off looks;
// zip 23 (a comb of 4 with a red border) is the last widget of page 1, town
// 24 (an editable combo box) the last of page 2.
QByteArray fillDocument(const QByteArray& formEntries = QByteArray())
{
    QList<FixturePage> pages;
    pages << FixturePage{ "", "0 0 600 800", 0, "/Annots [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 23 0 R]" };
    pages << FixturePage{ "", "0 0 600 800", 0, "/Annots [20 0 R 24 0 R]" };
    // A button's normal appearance is a dictionary with one stream for each state. %1 stands for
    // the name of the on state, which differs from button to button: Yes for agree, 0 and 1 for
    // the two radio widgets.
    const QByteArray onOff = "/AP << /N << /%1 21 0 R /Off 22 0 R >> >>";
    QList<QByteArray> extra;
    // The blue border colour in /MK has to come back as "0 0 1 RG" in the appearance made for this
    // field, and the font size 12 of /DA as "/Helv 12 Tf"; values() looks for both.
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /TU (Your name) /Rect [100 740 400 760] /P 4 0 R /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 1] >> >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /Rect [100 660 400 720] /P 4 0 R /DA (/Helv 10 Tf 0 g) >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pin) /Ff 8192 /Rect [100 620 250 640] /P 4 0 R /DA (/Helv 12 Tf 0 g) >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (code) /Ff 16777216 /MaxLen 4 /Q 2 /Rect [100 580 200 600] /P 4 0 R /DA (/Helv 0 Tf 0 g) >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [100 540 120 560] /P 4 0 R " + QByteArray(onOff).replace("%1", "Yes") + " >>";
    // The group has no rectangle and is not in the page's /Annots: it holds the value, while its
    // two kids are the widgets on the page, each with its own /AS. The flags are 32768 (radio)
    // plus 16384 (a chosen button can't be switched off by a click).
    extra << "<< /FT /Btn /T (colour) /Ff 49152 /V /Off /Opt [(Red) (Green)] /Kids [14 0 R 15 0 R] >>";
    extra << "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /AS /Off /Rect [100 500 120 520] /P 4 0 R " + QByteArray(onOff).replace("%1", "0") + " >>";
    extra << "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /AS /Off /Rect [140 500 160 520] /P 4 0 R " + QByteArray(onOff).replace("%1", "1") + " >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Ch /T (country) /Ff 131072 /Opt [[(DE) (Germany)] [(FR) (France)]] /Rect [100 460 300 480] /P 4 0 R /DA (/Helv 12 Tf 0 g) >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Ch /T (fruit) /Ff 2097152 /Opt [(Apple) (Banana) (Cherry)] /Rect [100 380 300 440] /P 4 0 R /DA (/Helv 12 Tf 0 g) >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ref) /Ff 1 /V (A-17) /Rect [100 340 300 360] /P 4 0 R /DA (/Helv 12 Tf 0 g) >>";
    // The script under /AA /C is what makes this a calculated field. It is read-only as well, so
    // that the tests can tell a locked calculated field from an unlocked one.
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Ff 1 /AA << /C << /S /JavaScript /JS (1) >> >> /Rect [100 300 300 320] /P 4 0 R /DA (/Helv 12 Tf 0 g) >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /Rect [100 740 400 760] /P 6 0 R /DA (/Helv 12 Tf 0 g) >>";
    extra << streamObject("0 g 4 4 12 12 re f");
    extra << streamObject("0 G 0.5 0.5 19 19 re S");
    // The rectangle is 100 wide and 20 high, so the four cells are 25 wide; the first divider
    // expected in values_data() follows from these numbers.
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (zip) /Ff 16777216 /MaxLen 4 /Rect [300 580 400 600] /P 4 0 R /DA (/Helv 12 Tf 0 g) /MK << /BC [1 0 0] >> >>";
    // 393216 is 131072 (combo box) plus 262144 (editable), so this field takes text that is not
    // among its options, which country does not.
    extra << "<< /Type /Annot /Subtype /Widget /FT /Ch /T (town) /Ff 393216 /Opt [(Oslo) (Rome)] /Rect [100 700 300 720] /P 6 0 R /DA (/Helv 12 Tf 0 g) >>";
    // The group 13 stands in /Fields in place of its widgets 14 and 15. Further entries, such as
    // /SigFlags, go into the same form dictionary.
    return buildDocument(pages, extra,
                         "/AcroForm << /Fields [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 23 0 R 24 0 R] /DA (/Helv 0 Tf 0 g) " + formEntries +
                             " >>");
}

PDFObjectReference ref(PDFInteger number)
{
    return PDFObjectReference(number, 0);
}

// A view with the form manager; the documents it makes are installed as the
// program installs them, and counted.
struct FillView
{
    // The view is declared before the form manager and so is built first and destroyed last, which
    // the manager needs because it works on the view's proxy. The handler below captures this, so
    // a FillView has to stay where it was built.
    explicit FillView(const QByteArray& bytes) : view(bytes, QSize(700, 900)), formManager(view.proxy(), nullptr)
    {
        view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
        view.widget->setFormManager(&formManager);
        formManager.setDocument(view.modified());
        // The handler runs inside the call that made the change, so a test can compare the count
        // and the new value right after setFieldText() or a key press.
        QObject::connect(&formManager, &PDFFormManager::documentModified, [this](PDFModifiedDocument document) {
            ++changes;
            // The new document is stored before it is installed, because the widget, the form
            // manager and the helpers below must all see the same one. Without the last call the
            // form manager would go on with the document from before the change.
            view.document = document.getDocumentPointer();
            const PDFModifiedDocument installed(view.document, view.activity.get(), document.getFlags());
            view.widget->setDocument(installed);
            formManager.setDocument(installed);
        });
    }

    const PDFObjectStorage& storage() const { return view.document->getStorage(); }
    // The lookup goes through the document held at that moment. A dictionary fetched before a
    // change describes the old document, so it has to be fetched again afterwards.
    const PDFDictionary* dictionary(PDFInteger number) const { return storage().getDictionaryFromObject(storage().getObject(ref(number))); }
    // Several chosen items are joined with a bar, as in "Apple|Banana".
    QString value(PDFInteger number) const { return PDFFormFiller::getTexts(&storage(), dictionary(number)->get("V")).join(QLatin1Char('|')); }
    QByteArray state(PDFInteger number) const { return storage().getObject(dictionary(number)->get("AS")).getString(); }
    // The decoded normal appearance of a widget.
    QByteArray appearance(PDFInteger number) const
    {
        // The result is empty when there is no /AP, and also when /N is no stream, as with the
        // buttons of fillDocument(), whose /N is a dictionary of states. Those are checked with
        // state() instead.
        const PDFDictionary* ap = storage().getDictionaryFromObject(dictionary(number)->get("AP"));
        const PDFObject& normal = ap ? storage().getObject(ap->get("N")) : PDFObject();
        return normal.isStream() ? view.document->getDecodedStream(normal.getStream()) : QByteArray();
    }
    QPoint centre(PDFInteger page, const QRectF& rectangle) const
    {
        // The matrix depends on the zoom and the scroll position, so the point holds only until
        // the view moves. The rectangle is given in page space and the page index counts from 0.
        return view.proxy()->getPagePointToWidgetMatrix(page).mapRect(rectangle).center().toPoint();
    }
    // Clicks what is on top there: the page, or the editor over a field.
    void click(PDFInteger page, const QRectF& rectangle)
    {
        const QPoint point = centre(page, rectangle);
        // An open editor is a child of the draw widget and lies over its field, so it must get the
        // click itself, in its own coordinates. Sent to the draw widget, the click would pass the
        // editor by.
        QWidget* target = view.drawWidget()->childAt(point);
        if (target)
        {
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(view.drawWidget(), point));
        }
        else
        {
            QTest::mouseClick(view.drawWidget(), Qt::LeftButton, Qt::NoModifier, point);
        }
        // Work that the click has queued is done here, before the caller looks at the result.
        QCoreApplication::processEvents();
    }

    View view;
    PDFWidgetFormManager formManager;
    int changes = 0;
};

}   // namespace

// A slot ending in _data is not run as a test: it supplies the rows for the slot named before the
// suffix, which runs once for each row. Each run builds its own document and view, so no row
// depends on another.
class FormsTest : public QObject
{
    Q_OBJECT

private slots:
    void highlights_data();
    void highlights();
    void values_data();
    void values();
    void typing();
    void escapeRestores();
    void buttons_data();
    void buttons();
    void choices();
    void tabOrder_data();
    void tabOrder();
    void pageTabOrder_data();
    void pageTabOrder();
    void editable_data();
    void editable();
    void permissions_data();
    void permissions();
};

void FormsTest::highlights_data()
{
    QTest::addColumn<bool>("withAcroForm");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("fieldTinted");
    QTest::addColumn<bool>("requiredFramed");

    // The flags are bits: 1 tints the fields and 2 frames the required ones, so 3 asks for both.
    // The last row asks for both as well but expects neither, because without a form there are no
    // fields to mark.
    QTest::newRow("default flags") << true << 3 << true << true;
    QTest::newRow("fields only") << true << 1 << true << false;
    QTest::newRow("required only") << true << 2 << false << true;
    QTest::newRow("nothing") << true << 0 << false << false;
    QTest::newRow("widgets without a form") << false << 3 << false << false;
}

void FormsTest::highlights()
{
    QFETCH(bool, withAcroForm);
    QFETCH(int, flags);
    QFETCH(bool, fieldTinted);
    QFETCH(bool, requiredFramed);

    View view(formDocument(withAcroForm), QSize(600, 600));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFit);
    QVERIFY(view.waitForRendering());
    PDFWidgetAnnotationManager annotationManager(view.proxy(), nullptr);
    PDFWidgetFormManager formManager(view.proxy(), nullptr);
    // The two managers need to know each other before either gets the document.
    formManager.setAnnotationManager(&annotationManager);
    annotationManager.setFormManager(&formManager);
    view.widget->setAnnotationManager(&annotationManager);
    view.widget->setFormManager(&formManager);
    formManager.setDocument(view.modified());
    annotationManager.setDocument(view.modified());
    // The flags are set after the document, so they must take effect on a form that is already
    // loaded.
    formManager.setAppearanceFlags(PDFFormManager::FormAppearanceFlags(flags));
    QCOMPARE(formManager.hasAcroForm(), withAcroForm);

    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    // The point (200, 320) is the middle of the text field, and (200, 200) lies between the two
    // fields, where the page is blank.
    const QRgb field = image.pixel(matrix.map(QPointF(200, 320)).toPoint());
    const QRgb paper = image.pixel(matrix.map(QPointF(200, 200)).toPoint());
    QCOMPARE(field != paper, fieldTinted);
    // On white paper blue and red are equal, so an untinted field fails this comparison, as the
    // rows without a tint expect.
    QCOMPARE(qBlue(field) > qRed(field), fieldTinted);
    // The frame of the required check box runs along its left edge.
    const QRgb frame = image.pixel(matrix.map(QPointF(50, 115)).toPoint());
    // The point (50, 115) is halfway up the left edge of the check box. Strong red with little
    // green tells the frame from white paper, which is strong in both.
    QCOMPARE(qRed(frame) > 150 && qGreen(frame) < 100, requiredFramed);
}

void FormsTest::values_data()
{
    // The value is read from the field and the appearance from the widget. Each field used here is
    // its own widget, so both columns hold the same object number.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedValue");
    QTest::addColumn<int>("widget");
    QTest::addColumn<QByteArrayList>("shown");
    QTest::addColumn<QByteArrayList>("notShown");

    // The parts are looked for in the decoded content of the appearance, so they must match its
    // operators and spacing exactly.
    QTest::newRow("text field") << 8 << "Ada Lovelace" << "Ada Lovelace" << 8 << QByteArrayList{ "(Ada Lovelace) Tj", "/Helv 12 Tf", "0 0 1 RG" }
                                << QByteArrayList{};
    QTest::newRow("multi-line breaks into lines") << 9 << "first line\nsecond line" << "first line\nsecond line" << 9
                                                  << QByteArrayList{ "(first line) Tj", "(second line) Tj", "/Helv 10 Tf" } << QByteArrayList{};
    // A password is drawn as stars and never stored.
    QTest::newRow("password shown masked") << 10 << "secret" << "" << 10 << QByteArrayList{ "(******) Tj" } << QByteArrayList{ "secret" };
    // The characters are shown one by one, each in its cell, so "(1234)" must not appear in one
    // piece. The field has no border colour and therefore no divider lines, which would end in " l
    // S".
    QTest::newRow("comb cut to the maximum length") << 11 << "123456" << "1234" << 11 << QByteArrayList{ "(1) Tj", "(4) Tj" } << QByteArrayList{ "(5)", "(1234)", " l S" };
    // The cells are 100 / 4 = 25 points wide and 20 high, so the first divider runs from (25, 0)
    // to (25, 20). Two letters are enough: the dividers do not depend on how many cells are
    // filled.
    QTest::newRow("comb cells divided in the border colour") << 23 << "AB" << "AB" << 23 << QByteArrayList{ "25 0 m 25 20 l S", "(A) Tj" } << QByteArrayList{};
    // The text passed in is the export value FR, and that is stored; only the drawing uses the
    // item's text France.
    QTest::newRow("combo box shows the item's text") << 16 << "FR" << "FR" << 16 << QByteArrayList{ "(France) Tj" } << QByteArrayList{ "(FR)" };
    // In the content stream the brackets of the text are escaped with backslashes, and the letter
    // Î is the single byte 0xCE.
    QTest::newRow("text on the second page") << 20 << "Paris (Île)" << "Paris (Île)" << 20 << QByteArrayList{ "(Paris \\(\xce" "le\\)) Tj" }
                                             << QByteArrayList{};
    // The appearance stays, with its marked text section, but it shows no text at all. An
    // appearance missing altogether would fail the "/Tx BMC" part.
    QTest::newRow("emptied field") << 8 << "" << "" << 8 << QByteArrayList{ "/Tx BMC" } << QByteArrayList{ "Tj" };
}

void FormsTest::values()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, expectedValue);
    QFETCH(int, widget);
    QFETCH(QByteArrayList, shown);
    QFETCH(QByteArrayList, notShown);

    FillView fill(fillDocument());
    if (!text.isEmpty())
    {
        QVERIFY(fill.formManager.setFieldText(ref(field), text));
        QCOMPARE(fill.changes, 1);
    }
    else
    {
        // The field starts without a value, so setting an empty text at once would change nothing.
        // It is filled first and then emptied, which makes two changes.
        QVERIFY(fill.formManager.setFieldText(ref(field), QStringLiteral("x")));
        QVERIFY(fill.formManager.setFieldText(ref(field), text));
        QCOMPARE(fill.changes, 2);
    }
    // What is stored can differ from what was passed in: 123456 becomes 1234 in the comb, and the
    // password leaves the value empty.
    QCOMPARE(fill.value(field), expectedValue);
    const QByteArray appearance = fill.appearance(widget);
    for (const QByteArray& part : shown)
    {
        QVERIFY2(appearance.contains(part), appearance.constData());
    }
    for (const QByteArray& part : notShown)
    {
        QVERIFY2(!appearance.contains(part), appearance.constData());
    }
    // The same value again changes nothing and makes no undo step.
    QVERIFY(!fill.formManager.setFieldText(ref(field), expectedValue));

    // Written and read back, the value and the appearance stay.
    const QString path = tarntest::makeScratchDir(QStringLiteral("forms-values")) + QStringLiteral("/filled.pdf");
    QVERIFY(PDFDocumentWriter(nullptr).write(path, fill.view.document.data(), false));
    QVERIFY(tarntest::qpdfCheck(path));
    PDFDocumentPointer reread = readDocument(tarntest::readFile(path));
    QVERIFY(reread);
    // The field is looked up in the new document under its old number, so writing must keep the
    // object numbers.
    const PDFDictionary* dictionary = reread->getStorage().getDictionaryFromObject(reread->getStorage().getObject(ref(field)));
    QCOMPARE(PDFFormFiller::getTexts(&reread->getStorage(), dictionary->get("V")).join(QLatin1Char('|')), expectedValue);
}

void FormsTest::typing()
{
    FillView fill(fillDocument());
    QVERIFY(fill.view.waitForRendering());

    // The rectangles of the clicks are those of fillDocument() written as position and size: /Rect
    // [100 740 400 760] becomes (100, 740, 300, 20).
    fill.click(0, QRectF(100, 740, 300, 20));
    QLineEdit* lineEdit = qobject_cast<QLineEdit*>(fill.formManager.getEditor());
    // The cast gives null for an editor of another type, so this check also proves that a
    // single-line field gets a line edit. The test ends here before the pointer is used.
    QVERIFY(lineEdit);
    QTRY_VERIFY(lineEdit->hasFocus());
    QTest::keyClicks(lineEdit, QStringLiteral("Ada"));
    // Typing stays in the editor; the document changes only on a commit.
    QCOMPARE(fill.changes, 0);

    // Tab commits the value and goes on to the multi-line field.
    QTest::keyClick(lineEdit, Qt::Key_Tab);
    QCOMPARE(fill.changes, 1);
    QCOMPARE(fill.value(8), QStringLiteral("Ada"));
    // The commit has replaced the document in the meantime, and the focus must still arrive at the
    // next field.
    QCOMPARE(fill.formManager.getFocusedWidget(), ref(9));
    QPlainTextEdit* textEdit = qobject_cast<QPlainTextEdit*>(fill.formManager.getEditor());
    QVERIFY(textEdit);
    QTest::keyClicks(textEdit, QStringLiteral("one"));
    // In the multi-line editor Return is part of the text and commits nothing, so the count stays
    // at 1 below.
    QTest::keyClick(textEdit, Qt::Key_Return);
    QTest::keyClicks(textEdit, QStringLiteral("two"));
    QCOMPARE(fill.changes, 1);

    // Shift+Tab commits too and goes back; the editor shows the committed text.
    QTest::keyClick(textEdit, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(fill.changes, 2);
    QCOMPARE(fill.value(9), QStringLiteral("one\ntwo"));
    // The editor is asked for again, because the pointer from before the Tab belongs to an editor
    // that was left.
    lineEdit = qobject_cast<QLineEdit*>(fill.formManager.getEditor());
    QVERIFY(lineEdit);
    QCOMPARE(lineEdit->text(), QStringLiteral("Ada"));

    // Enter commits and leaves the field; copy and paste work in the editor.
    lineEdit->selectAll();
    QTest::keyClick(lineEdit, Qt::Key_C, Qt::ControlModifier);
    // End drops the selection and puts the cursor behind the text, so the paste appends and gives
    // AdaAda. With the text still selected the paste would replace it by itself, and there would
    // be nothing to commit.
    QTest::keyClick(lineEdit, Qt::Key_End);
    QTest::keyClick(lineEdit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(lineEdit, Qt::Key_Return);
    QCOMPARE(fill.changes, 3);
    QCOMPARE(fill.value(8), QStringLiteral("AdaAda"));
    QVERIFY(!fill.formManager.getEditor());

    // A click elsewhere on the page commits what was typed.
    fill.click(0, QRectF(100, 620, 150, 20));
    lineEdit = qobject_cast<QLineEdit*>(fill.formManager.getEditor());
    QVERIFY(lineEdit);
    QCOMPARE(lineEdit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(lineEdit, QStringLiteral("1234"));
    // The middle of this rectangle, (425, 125), is below all the fields of the page, the lowest of
    // which starts at 300.
    fill.click(0, QRectF(400, 100, 50, 50));
    // A password counts as a change although no value is stored, because its appearance is new.
    QCOMPARE(fill.changes, 4);
    // The password is drawn as stars, not stored.
    QCOMPARE(fill.value(10), QString());
    QVERIFY(fill.appearance(10).contains("(****) Tj"));

    // The comb field takes no more than its maximum length.
    fill.click(0, QRectF(100, 580, 100, 20));
    lineEdit = qobject_cast<QLineEdit*>(fill.formManager.getEditor());
    QVERIFY(lineEdit);
    QTest::keyClicks(lineEdit, QStringLiteral("987654"));
    QCOMPARE(lineEdit->text(), QStringLiteral("9876"));
    // This commits without a key or a click.
    fill.formManager.commitPendingEdit();
    QCOMPARE(fill.changes, 5);
    QCOMPARE(fill.value(11), QStringLiteral("9876"));
}

void FormsTest::escapeRestores()
{
    FillView fill(fillDocument());
    // This is the one change counted in this test; the later checks for 1 show that Escape adds
    // none.
    QVERIFY(fill.formManager.setFieldText(ref(8), QStringLiteral("kept")));
    fill.click(0, QRectF(100, 740, 300, 20));
    QLineEdit* lineEdit = qobject_cast<QLineEdit*>(fill.formManager.getEditor());
    QVERIFY(lineEdit);
    QCOMPARE(lineEdit->text(), QStringLiteral("kept"));
    // With everything selected the typed text replaces "kept", so the editor really holds
    // something different when Escape is pressed.
    lineEdit->selectAll();
    QTest::keyClicks(lineEdit, QStringLiteral("dropped"));
    QTest::keyClick(lineEdit, Qt::Key_Escape);
    QVERIFY(!fill.formManager.getEditor());
    QCOMPARE(fill.changes, 1);
    QCOMPARE(fill.value(8), QStringLiteral("kept"));
    // Nothing is left to commit.
    fill.formManager.commitPendingEdit();
    QCOMPARE(fill.changes, 1);
}

void FormsTest::buttons_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("checkValue");
    QTest::addColumn<QString>("radioValue");
    QTest::addColumn<QByteArray>("firstRadio");
    QTest::addColumn<QByteArray>("secondRadio");
    QTest::addColumn<int>("changes");

    // The values are the names of the states, not the texts of /Opt: choosing the second radio
    // button gives 1 and not Green. The group's value and the state of each of its widgets must
    // agree.
    QTest::newRow("tick") << QList<int>{ 12 } << "Yes" << "Off" << QByteArray("Off") << QByteArray("Off") << 1;
    QTest::newRow("tick and untick") << QList<int>{ 12, 12 } << "Off" << "Off" << QByteArray("Off") << QByteArray("Off") << 2;
    QTest::newRow("one radio button") << QList<int>{ 15 } << "Off" << "1" << QByteArray("Off") << QByteArray("1") << 1;
    QTest::newRow("the other one switches the first off") << QList<int>{ 15, 14 } << "Off" << "0" << QByteArray("0") << QByteArray("Off") << 2;
    // The second click on the same button finds it chosen already and changes nothing, so two
    // clicks make one change. A check box, in contrast, goes back to Off with a second change.
    QTest::newRow("a chosen radio button stays chosen") << QList<int>{ 14, 14 } << "Off" << "0" << QByteArray("0") << QByteArray("Off") << 1;
}

void FormsTest::buttons()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, checkValue);
    QFETCH(QString, radioValue);
    QFETCH(QByteArray, firstRadio);
    QFETCH(QByteArray, secondRadio);
    QFETCH(int, changes);

    FillView fill(fillDocument());
    QVERIFY(fill.view.waitForRendering());
    // These are the places of the widgets in fillDocument(), keyed by object number. The group 13
    // has no place of its own and is reached through 14 or 15.
    const std::map<int, QRectF> rectangles = { { 12, QRectF(100, 540, 20, 20) }, { 14, QRectF(100, 500, 20, 20) }, { 15, QRectF(140, 500, 20, 20) } };
    for (int widget : clicks)
    {
        fill.click(0, rectangles.at(widget));
    }
    QCOMPARE(fill.changes, changes);
    QCOMPARE(fill.value(12), checkValue);
    QCOMPARE(fill.value(13), radioValue);
    // For a check box the appearance state has to be the same name as the value, or the page would
    // show something other than what is stored.
    QCOMPARE(fill.state(12), QByteArray(checkValue.toLatin1()));
    QCOMPARE(fill.state(14), firstRadio);
    QCOMPARE(fill.state(15), secondRadio);
    // The export values of the group are kept.
    QVERIFY(fill.dictionary(13)->get("Opt").isArray());

    // Space toggles the focused check box.
    fill.click(0, rectangles.at(12));
    // The value is taken after the click, which has toggled the box already, so the comparison
    // below sees only the effect of the space key. It works from either state the row leaves
    // behind.
    const QString before = fill.value(12);
    QVERIFY(fill.formManager.getEditor());
    QTest::keyClick(fill.formManager.getEditor(), Qt::Key_Space);
    QCOMPARE_NE(fill.value(12), before);
}

void FormsTest::choices()
{
    FillView fill(fillDocument());
    QVERIFY(fill.view.waitForRendering());

    // The combo box offers the items' texts and stores the export value.
    fill.click(0, QRectF(100, 460, 200, 20));
    QComboBox* comboBox = qobject_cast<QComboBox*>(fill.formManager.getEditor());
    QVERIFY(comboBox);
    QVERIFY(!comboBox->isEditable());
    QCOMPARE(comboBox->count(), 2);
    QCOMPARE(comboBox->itemText(1), QStringLiteral("France"));
    comboBox->hidePopup();
    // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it by hand.
    comboBox->setCurrentIndex(1);
    emit comboBox->activated(1);
    // The commit may follow only once the event loop runs, so the count is waited for and not
    // compared at once.
    QTRY_COMPARE(fill.changes, 1);
    QCOMPARE(fill.value(16), QStringLiteral("FR"));

    // An editable combo box takes a typed value as it is, and an item's.
    QVERIFY(fill.formManager.focusWidget(1, ref(24)));
    // Page index 1 is the second page; focusing a widget there needs no click and no scrolling by
    // the test.
    comboBox = qobject_cast<QComboBox*>(fill.formManager.getEditor());
    QVERIFY(comboBox && comboBox->isEditable());
    comboBox->lineEdit()->clear();
    QTest::keyClicks(comboBox->lineEdit(), QStringLiteral("Bergen"));
    QTest::keyClick(comboBox->lineEdit(), Qt::Key_Return);
    QCOMPARE(fill.changes, 2);
    QCOMPARE(fill.value(24), QStringLiteral("Bergen"));
    QVERIFY(fill.appearance(24).contains("(Bergen) Tj"));
    QVERIFY(fill.formManager.focusWidget(1, ref(24)));
    comboBox = qobject_cast<QComboBox*>(fill.formManager.getEditor());
    QVERIFY(comboBox);
    // The typed value is not among the options, and the editor must show it all the same when the
    // field is focused again.
    QCOMPARE(comboBox->currentText(), QStringLiteral("Bergen"));
    // Item 1 is Rome. The options of this field have no separate export values, so the text itself
    // is stored.
    comboBox->setCurrentIndex(1);
    emit comboBox->activated(1);
    QTRY_COMPARE(fill.changes, 3);
    QCOMPARE(fill.value(24), QStringLiteral("Rome"));
    fill.formManager.clearFocus(true);
    // The combo box just used is on the second page, while the list box clicked next is on the
    // first, which has to be in view for the click to hit it.
    fill.view.proxy()->goToPage(0);
    QCoreApplication::processEvents();

    // The click on the list box chooses the row drawn there (the second: rows
    // of 13.8 points from 2 points below the top); the list takes several
    // items, and Enter commits them as one change.
    fill.click(0, QRectF(100, 417, 200, 6));
    QListWidget* list = qobject_cast<QListWidget*>(fill.formManager.getEditor());
    QVERIFY(list);
    QCOMPARE(list->selectionMode(), QAbstractItemView::MultiSelection);
    // The click lands at y = 420. The box ends at 440, so the rows start at 438: the first reaches
    // down to 424.2 and the second to 410.4, which makes it Banana.
    QVERIFY(list->item(1)->isSelected());
    QVERIFY(!list->item(0)->isSelected());
    // The rows of the editor must be as high as the drawn ones at the current zoom, or the row
    // under the mouse would differ from the one seen on the page.
    QCOMPARE(list->visualItemRect(list->item(1)).height(), int(std::lround(13.8 * fill.view.proxy()->getPixelsPerPoint())));
    list->item(0)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(fill.changes, 4);
    // The value follows the order of the list and not the order of choosing: Banana was selected
    // first but comes second.
    QCOMPARE(fill.value(17), QStringLiteral("Apple|Banana"));
    const PDFArray* indices = fill.storage().getObject(fill.dictionary(17)->get("I")).getArray();
    QVERIFY(indices);
    // /I holds the positions of the chosen items and has to keep step with the value, so it has
    // two entries here.
    QCOMPARE(indices->getCount(), size_t(2));
    const QByteArray appearance = fill.appearance(17);
    // The highlight colour is set once for each selected row, hence twice. Cherry is not selected
    // but must still be drawn.
    QCOMPARE(appearance.count("0.6 0.75 0.88 rg"), 2);
    QVERIFY(appearance.contains("(Cherry) Tj"));
}

void FormsTest::tabOrder_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("visited");

    // The read-only ref is skipped; the calculated total is unlocked; the radio
    // group's widgets are stops of their own.
    QTest::newRow("forward through the page") << 8 << 0 << true << QList<int>{ 9, 10, 11, 12, 14, 15, 16, 17, 19 };
    // After 19 comes 23, the last widget of the first page in /Annots order, then both fields of
    // the second page, and then the first field again.
    QTest::newRow("forward onto the next page and round") << 17 << 0 << true << QList<int>{ 19, 23, 20, 24, 8 };
    // Going back from 20 crosses to the end of the first page, and between 19 and 17 the read-only
    // field 18 is passed over in this direction too.
    QTest::newRow("backward onto the previous page") << 20 << 1 << false << QList<int>{ 23, 19, 17 };
    QTest::newRow("backward from the first field wraps") << 8 << 0 << false << QList<int>{ 24, 20, 23 };
}

void FormsTest::tabOrder()
{
    QFETCH(int, start);
    QFETCH(int, startPage);
    QFETCH(bool, forward);
    QFETCH(QList<int>, visited);

    FillView fill(fillDocument());
    QVERIFY(fill.formManager.focusWidget(startPage, ref(start)));
    for (int expected : visited)
    {
        // Each stop has its own editor, so it is fetched anew before every key press. Check boxes
        // and radio buttons need one as well, since the key is sent to it.
        QWidget* editor = fill.formManager.getEditor();
        QVERIFY(editor);
        // Qt reports Shift+Tab as the key Backtab with the shift modifier, so going back is sent
        // in that form.
        QTest::keyClick(editor, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(fill.formManager.getFocusedWidget(), ref(expected));
    }
    // Passing through fields without typing must not commit anything, or walking over a form would
    // fill the undo history.
    QCOMPARE(fill.changes, 0);
}

void FormsTest::pageTabOrder_data()
{
    QTest::addColumn<QByteArray>("tabs");
    QTest::addColumn<QList<int>>("order");

    // /Annots lists a (top right), d (right, its centre within c's height),
    // c (left, tall) and b (top left).
    QTest::newRow("as listed") << QByteArray() << QList<int>{ 6, 7, 8, 9 };
    QTest::newRow("structure order keeps the list") << QByteArray("/Tabs /S") << QList<int>{ 6, 7, 8, 9 };
    // Rows go from top to bottom and each from left to right: b and a share the top row, giving 9,
    // 6. The centre of d, 620, lies within the height of c, 580 to 660, so they form one row,
    // giving 8, 7.
    QTest::newRow("rows") << QByteArray("/Tabs /R") << QList<int>{ 9, 6, 8, 7 };
    // Columns go from left to right and each from top to bottom: b and c at x = 100 give 9, 8,
    // then a and d at x = 300 give 6, 7.
    QTest::newRow("columns") << QByteArray("/Tabs /C") << QList<int>{ 9, 8, 6, 7 };
}

void FormsTest::pageTabOrder()
{
    QFETCH(QByteArray, tabs);
    QFETCH(QList<int>, order);

    QList<FixturePage> pages;
    pages << FixturePage{ "", "0 0 600 800", 0, "/Annots [6 0 R 7 0 R 8 0 R 9 0 R] " + tabs };
    QList<QByteArray> extra;
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [300 700 500 720] /P 4 0 R >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (d) /Rect [300 610 500 630] /P 4 0 R >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /Rect [100 580 250 660] /P 4 0 R >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [100 700 250 720] /P 4 0 R >>";
    FillView fill(buildDocument(pages, extra, "/AcroForm << /Fields [6 0 R 7 0 R 8 0 R 9 0 R] >>"));
    QList<int> visited;
    // Nothing has the focus yet, so the first step forward must land on the first widget of the
    // order.
    QVERIFY(fill.formManager.focusNextWidget(true));
    for (int i = 0; i < 4; ++i)
    {
        // The focused widget is noted before the step, so the fourth step leads past the last
        // widget and back to the start.
        visited << int(fill.formManager.getFocusedWidget().objectNumber);
        QVERIFY(fill.formManager.focusNextWidget(true));
    }
    QCOMPARE(visited, order);
    // Round again to the first.
    QCOMPARE(int(fill.formManager.getFocusedWidget().objectNumber), order.front());
}

void FormsTest::editable_data()
{
    // The last column concerns the whole form and not the field of the row: it is true wherever
    // the calculated field 19 has been unlocked, even when the row tests another field.
    QTest::addColumn<QByteArray>("formEntries");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("unlockedCalculated");

    QTest::newRow("read-only refused") << QByteArray() << 3 << 18 << false << true;
    // 7 is 3 with the bit 4 added, which lets read-only fields be edited. Nothing else differs
    // from the row above.
    QTest::newRow("read-only allowed by the settings") << QByteArray() << 7 << 18 << true << true;
    QTest::newRow("calculated field unlocked") << QByteArray() << 3 << 19 << true << true;
    // The form entries mark the document as signed, and then the calculated field keeps its
    // read-only flag.
    QTest::newRow("calculated field of a signed form stays locked") << QByteArray("/SigFlags 3") << 3 << 19 << false << false;
    QTest::newRow("plain field") << QByteArray() << 3 << 8 << true << true;
}

void FormsTest::editable()
{
    QFETCH(QByteArray, formEntries);
    QFETCH(int, flags);
    QFETCH(int, field);
    QFETCH(bool, editable);
    QFETCH(bool, unlockedCalculated);

    FillView fill(fillDocument(formEntries));
    fill.formManager.setAppearanceFlags(PDFFormManager::FormAppearanceFlags(flags));
    QCOMPARE(fill.formManager.hasUnlockedCalculatedFields(), unlockedCalculated);
    QCOMPARE(fill.formManager.isFieldEditable(ref(field)), editable);
    // The rule has to hold on each way into the field: the question itself, setting a text from
    // code and opening an editor. A refused text must also leave the document as it was.
    QCOMPARE(fill.formManager.setFieldText(ref(field), QStringLiteral("typed")), editable);
    QCOMPARE(fill.changes, editable ? 1 : 0);
    QCOMPARE(fill.formManager.focusWidget(0, ref(field)), editable);
}

void FormsTest::permissions_data()
{
    QTest::addColumn<QStringList>("encryption");
    QTest::addColumn<bool>("fillable");

    // "--" ends the encryption options, so that the two file names added in permissions() are
    // taken as input and output.
    QTest::newRow("form filling allowed, other changes not") << QStringList{ "--encrypt", "", "owner", "256", "--modify=form", "--" } << true;
    QTest::newRow("nothing may change") << QStringList{ "--encrypt", "", "owner", "256", "--modify=none", "--" } << false;
}

void FormsTest::permissions()
{
    QFETCH(QStringList, encryption);
    QFETCH(bool, fillable);

    const QString dir = tarntest::makeScratchDir(QStringLiteral("forms-permissions"));
    QVERIFY(tarntest::writeFile(dir + QStringLiteral("/plain.pdf"), fillDocument()));
    // The program qpdf has to be installed, as it makes the protected copy from the plain file.
    const tarntest::ProcessResult result =
        tarntest::runProcess(QStringLiteral("qpdf"), encryption + QStringList{ dir + QStringLiteral("/plain.pdf"), dir + QStringLiteral("/locked.pdf") });
    QCOMPARE(result.exitCode, 0);

    FillView fill(tarntest::readFile(dir + QStringLiteral("/locked.pdf")));
    // The protected file must have opened before the form is asked for anything.
    QVERIFY(fill.view.document);
    QCOMPARE(fill.formManager.canFillForms(), fillable);
    // qpdf numbers the objects anew.
    const PDFObjectReference name = fill.formManager.getForm()->getFieldByFullName(QStringLiteral("name"))->getSelfReference();
    const PDFObjectReference agree = fill.formManager.getForm()->getFieldByFullName(QStringLiteral("agree"))->getSelfReference();
    // Both ways of filling, a text and a button state, must follow the permission. Where it is
    // given they make one change each, so two in all.
    QCOMPARE(fill.formManager.setFieldText(name, QStringLiteral("Ada")), fillable);
    QCOMPARE(fill.formManager.setFieldButtonState(agree, "Yes"), fillable);
    QCOMPARE(fill.changes, fillable ? 2 : 0);
    if (fillable)
    {
        // The filled document keeps its protection when written.
        const QString path = dir + QStringLiteral("/filled.pdf");
        QVERIFY(PDFDocumentWriter(nullptr).write(path, fill.view.document.data(), true));
        const tarntest::ProcessResult shown = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-encryption"), path });
        // The report on the written file must still forbid other changes, which shows that filling
        // the form did not loosen the permissions.
        QVERIFY2(shown.standardOutput.contains("modify other: not allowed"), shown.standardOutput.constData());
        QCOMPARE(tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--check"), path }).exitCode, 0);
    }
}

QTEST_MAIN(FormsTest)
#include "test_forms.moc"
