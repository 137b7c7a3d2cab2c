// SPDX-License-Identifier: AGPL-3.0-or-later
// Filling in a form through the program: every committed field is one undo
// step, saving commits what is still being typed, and a document that allows
// only form filling can be filled and saved.
#include "controllerfixture.h"

#include "pdfformfiller.h"
#include "controller/pdfundoredomanager.h"
#include "pdfwidgetannotation.h"

#include <QtWidgets/QLineEdit>

using namespace controllerfixture;

namespace
{

// A text field (object 5) and a check box (object 6) with its two looks (7, 8).
QByteArray formDocument()
{
    // The references count from 1 in the order of this list: the page tree is the second body and
    // is named 2 0 R. Inserting a body in the middle would shift the references behind it.
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) >> >>";
    bodies << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Annots [5 0 R 6 0 R] >>";
    bodies << tarntest::streamBody(QByteArray(), QByteArray());
    // The field has no /V entry, which is why undoing everything must bring back an empty text.
    bodies << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [50 300 350 330] /P 3 0 R /DA (/Helv 12 Tf 0 g) >>";
    // The ticked state is named Yes in /N, so ticking the box gives the value "Yes". /V and /AS
    // start out alike as Off.
    bodies << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [50 250 70 270] /P 3 0 R /AP << /N << /Yes 7 0 R /Off 8 0 R >> >> >>";
    bodies << tarntest::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f");
    bodies << tarntest::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 G 0.5 0.5 19 19 re S");
    return tarntest::buildPdf(bodies);
}

QString fieldValue(const pdf::PDFDocument* document, const QString& name)
{
    // The form is parsed anew from the given document, so the result shows what that document
    // stores and not what the form manager holds. A missing field gives "(none)", which keeps it
    // apart from a field with an empty value.
    const pdf::PDFForm form = pdf::PDFForm::parse(document, document->getCatalog()->getFormObject());
    const pdf::PDFFormField* field = form.getFieldByFullName(name);
    return field ? pdf::PDFFormFiller::getText(&document->getStorage(), field->getValue()) : QStringLiteral("(none)");
}

}   // namespace

// Drives one window through typing, ticking, saving and undoing, once for a plain file and once
// for an encrypted one. The steps build on each other: the undo count grows from 1 to 3, and the
// three undos at the end take the same changes back in reverse.
class ControllerFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void fillUndoAndSave_data();
    void fillUndoAndSave();
};

void ControllerFormsTest::fillUndoAndSave_data()
{
    QTest::addColumn<QStringList>("encryption");

    QTest::newRow("plain") << QStringList();
    // These are arguments for qpdf: the closing "--" ends the encryption options, so that the
    // options and the path appended later are read as ordinary ones.
    QTest::newRow("only form filling allowed") << QStringList{ "--encrypt", "", "owner", "256", "--modify=form", "--" };
}

void ControllerFormsTest::fillUndoAndSave()
{
    QFETCH(QStringList, encryption);

    const QString dir = tarntest::makeScratchDir(QStringLiteral("controller-forms"));
    const QString path = dir + QStringLiteral("/form.pdf");
    QVERIFY(tarntest::writeFile(path, formDocument()));
    if (!encryption.isEmpty())
    {
        // The file is encrypted in place, so opening, saving and checking use the same path in
        // both rows.
        QCOMPARE(tarntest::runProcess(QStringLiteral("qpdf"), encryption + QStringList{ QStringLiteral("--replace-input"), path }).exitCode, 0);
    }

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openAndWait(controller, path);
    QVERIFY(controller->getDocument());
    pdf::PDFWidgetFormManager* forms = controller->getFormManager();
    QVERIFY(forms && forms->canFillForms());
    const pdf::PDFForm* form = forms->getForm();
    const pdf::PDFFormField* name = form->getFieldByFullName(QStringLiteral("name"));
    const pdf::PDFFormField* agree = form->getFieldByFullName(QStringLiteral("agree"));
    QVERIFY(name && agree);
    // The references are what the later steps work with; the two field pointers are not used again
    // once the document starts to change.
    const pdf::PDFObjectReference nameWidget = name->getWidgets().front();
    const pdf::PDFObjectReference agreeField = agree->getSelfReference();

    // Typed and committed with Tab: one undo step.
    QVERIFY(forms->focusWidget(0, nameWidget));
    QLineEdit* editor = qobject_cast<QLineEdit*>(forms->getEditor());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("Ada"));
    // Tab both commits the text and moves the focus. The document is then asked for again from the
    // controller, since a pointer taken before the edit need not be the current one.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(fieldValue(controller->getDocument(), QStringLiteral("name")), QStringLiteral("Ada"));
    QCOMPARE(controller->getUndoRedoManager()->getUndoStepCount(), size_t(1));
    QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());

    // Tab went on to the check box; Space ticks it: a second step.
    QVERIFY(forms->getEditor());
    QTest::keyClick(forms->getEditor(), Qt::Key_Space);
    QCOMPARE(fieldValue(controller->getDocument(), QStringLiteral("agree")), QStringLiteral("Yes"));
    QCOMPARE(controller->getUndoRedoManager()->getUndoStepCount(), size_t(2));

    // Saving commits the text still in the editor first.
    QVERIFY(forms->focusWidget(0, nameWidget));
    // The editor is fetched again after the focus came back, because the pointer from the first
    // visit belongs to an editing that has ended.
    editor = qobject_cast<QLineEdit*>(forms->getEditor());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral(" Lovelace"));
    // " Lovelace" was typed without Tab, so only the save can commit it. The count going from 2 to
    // 3, together with the saved mark, shows that the commit came before the state was marked as
    // saved.
    controller->performSave();
    QCOMPARE(controller->getUndoRedoManager()->getUndoStepCount(), size_t(3));
    QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
    QVERIFY(tarntest::qpdfCheck(path));
    // The values are checked in the file as read back from disk, independent of the open window.
    pdf::PDFDocumentPointer saved = readDocument(tarntest::readFile(path));
    QVERIFY(saved);
    QCOMPARE(fieldValue(saved.data(), QStringLiteral("name")), QStringLiteral("Ada Lovelace"));
    QCOMPARE(fieldValue(saved.data(), QStringLiteral("agree")), QStringLiteral("Yes"));
    if (!encryption.isEmpty())
    {
        // The save must keep the restriction: a file that allowed only form filling still forbids
        // other changes afterwards.
        const QByteArray shown = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-encryption"), path }).standardOutput;
        QVERIFY2(shown.contains("modify other: not allowed"), shown.constData());
    }

    // One Undo per change goes back.
    window.action(PDFActionManager::Undo)->trigger();
    QCOMPARE(fieldValue(controller->getDocument(), QStringLiteral("name")), QStringLiteral("Ada"));
    // The steps come back in the order Lovelace, tick, Ada. This second undo therefore resets the
    // check box and must leave the name as it is.
    window.action(PDFActionManager::Undo)->trigger();
    QCOMPARE(fieldValue(controller->getDocument(), QStringLiteral("agree")), QStringLiteral("Off"));
    QCOMPARE(fieldValue(controller->getDocument(), QStringLiteral("name")), QStringLiteral("Ada"));
    window.action(PDFActionManager::Undo)->trigger();
    QCOMPARE(fieldValue(controller->getDocument(), QStringLiteral("name")), QString());
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
    // The check box itself shows the state it has again.
    QCOMPARE(forms->getField(agreeField)->getValue().getString(), QByteArray("Off"));
}

QTEST_MAIN(ControllerFormsTest)
#include "test_controller_forms.moc"
