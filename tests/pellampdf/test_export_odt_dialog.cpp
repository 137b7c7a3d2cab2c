// SPDX-License-Identifier: AGPL-3.0-or-later
// The export dialog: page choices, linked range boxes, file names and the checks on accept.
#include "exportodtdialog.h"
#include "modalanswerer.h"
#include "widgetlookup.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

using pdfplugin::ExportOdtDialog;
using tarntest::child;

namespace
{

// Finds a button by the start of its label, so a test can ask for "Pages from" without the rest of
// the text, while "All pages (12)" also checks the page count shown. The result is null when no
// label matches, and initialState uses that as its check for "Current page (5)".
QRadioButton* radio(const QDialog& dialog, const QString& prefix)
{
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>())
    {
        if (button->text().startsWith(prefix))
        {
            return button;
        }
    }
    return nullptr;
}

}   // namespace

class TestExportOdtDialog : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void selectedPages();
    void linkedRange();
    void fileNames_data();
    void fileNames();
    void acceptChecks();
};

void TestExportOdtDialog::initialState()
{
    // The current page is given counted from zero and shown counted from one: index 4 of 12 pages
    // appears as "Current page (5)".
    ExportOdtDialog dialog(QStringLiteral("/tmp/a.b.odt"), 12, 4, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("exportOdtDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export to Word Processor (ODT)"));
    QCOMPARE(child<QLineEdit>(dialog, "exportOdtFileEdit")->text(), QStringLiteral("/tmp/a.b.odt"));
    QVERIFY(radio(dialog, "All pages (12)")->isChecked());
    QVERIFY(radio(dialog, "Current page (5)"));
    auto* from = child<QSpinBox>(dialog, "exportOdtFromSpinBox");
    auto* to = child<QSpinBox>(dialog, "exportOdtToSpinBox");
    QCOMPARE(from->value(), 1);
    QCOMPARE(to->value(), 12);
    QCOMPARE(to->maximum(), 12);
    // The range boxes follow their radio button: disabled while "All pages" is chosen, enabled
    // once "Pages from" is. isEnabled() does not depend on visibility, so the dialog need not be
    // shown.
    QVERIFY(!from->isEnabled() && !to->isEnabled());
    radio(dialog, "Pages from")->setChecked(true);
    QVERIFY(from->isEnabled() && to->isEnabled());
    QVERIFY(child<QCheckBox>(dialog, "exportOdtHeadersCheckBox")->isChecked());
    QVERIFY(dialog.isMovingHeadersAndFooters());

    // One page: both boxes allow only 1.
    ExportOdtDialog single(QString(), 1, 0, nullptr);
    QCOMPARE(child<QSpinBox>(single, "exportOdtFromSpinBox")->maximum(), 1);
    QCOMPARE(child<QSpinBox>(single, "exportOdtToSpinBox")->value(), 1);
}

void TestExportOdtDialog::selectedPages()
{
    ExportOdtDialog dialog(QStringLiteral("x.odt"), 5, 2, nullptr);
    // Page numbers in the result count from zero, so five pages give 0 to 4. The extra parentheses
    // keep the preprocessor from taking the commas of the list for separators of macro arguments;
    // the list of one page below needs none.
    QCOMPARE(dialog.getSelectedPages(), (std::vector<pdf::PDFInteger>{ 0, 1, 2, 3, 4 }));
    radio(dialog, "Current page")->setChecked(true);
    QCOMPARE(dialog.getSelectedPages(), std::vector<pdf::PDFInteger>{ 2 });
    radio(dialog, "Pages from")->setChecked(true);
    // The boxes start at 1 and 5, so setting 2 and then 4 never makes the range cross and the link
    // between them changes nothing. Pages 2 to 4 as shown become the indices 1, 2 and 3.
    child<QSpinBox>(dialog, "exportOdtFromSpinBox")->setValue(2);
    child<QSpinBox>(dialog, "exportOdtToSpinBox")->setValue(4);
    QCOMPARE(dialog.getSelectedPages(), (std::vector<pdf::PDFInteger>{ 1, 2, 3 }));
    child<QCheckBox>(dialog, "exportOdtHeadersCheckBox")->setChecked(false);
    QVERIFY(!dialog.isMovingHeadersAndFooters());
}

void TestExportOdtDialog::linkedRange()
{
    ExportOdtDialog dialog(QStringLiteral("x.odt"), 10, 0, nullptr);
    auto* from = child<QSpinBox>(dialog, "exportOdtFromSpinBox");
    auto* to = child<QSpinBox>(dialog, "exportOdtToSpinBox");
    to->setValue(5);
    // A start behind the end pushes the end along: with the end at 5, a start of 7 gives 7 to 7
    // rather than an empty range.
    from->setValue(7);
    QCOMPARE(to->value(), 7);
    from->setValue(4);
    // The same in the other direction: the end 2 lies before the start 4, so the start is pulled
    // down to 2.
    to->setValue(2);
    QCOMPARE(from->value(), 2);
}

void TestExportOdtDialog::fileNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("blanks around") << "  report  " << "report.odt";
    // The suffix is recognised in either case and keeps the spelling that was typed.
    QTest::newRow("upper-case suffix") << "report.ODT" << "report.ODT";
    // A foreign suffix is kept and the new one added after it, so the name never loses a part the
    // user typed.
    QTest::newRow("other suffix") << "report.pdf" << "report.pdf.odt";
    QTest::newRow("ending in a dot") << "report." << "report..odt";
    // Blanks must not turn into a file called ".odt"; the empty name is what lets accept() refuse
    // the input in acceptChecks.
    QTest::newRow("only blanks") << "   " << "";
}

void TestExportOdtDialog::fileNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);
    ExportOdtDialog dialog(typed, 3, 0, nullptr);
    QCOMPARE(dialog.getFileName(), fileName);
}

void TestExportOdtDialog::acceptChecks()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    tarntest::ModalAnswerer answerer;

    ExportOdtDialog empty(QStringLiteral(" "), 3, 0, nullptr);
    // The answer is registered before accept(), because a modal box runs inside that call and
    // holds it until the box is closed.
    answerer.messageBox(QMessageBox::Ok);
    empty.accept();
    QCOMPARE(answerer.lastText(), QStringLiteral("Choose the file to save the document to."));
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Export to Word Processor (ODT)"));
    // Rejected is also the value a QDialog starts with, so this tells that accept() came back
    // without closing the dialog as accepted.
    QCOMPARE(empty.result(), int(QDialog::Rejected));

    // The subfolder is never created, and the message is expected to name that folder, not the
    // file in it.
    const QString missing = folder.filePath(QStringLiteral("missing/out.odt"));
    ExportOdtDialog noFolder(missing, 3, 0, nullptr);
    answerer.messageBox(QMessageBox::Ok);
    noFolder.accept();
    QCOMPARE(answerer.lastText(), QStringLiteral("The folder \"%1\" does not exist.").arg(folder.filePath(QStringLiteral("missing"))));
    QCOMPARE(noFolder.result(), int(QDialog::Rejected));

    const QString existing = folder.filePath(QStringLiteral("old.odt"));
    QFile file(existing);
    // Opening for writing creates the empty file on disk, which is what brings up the question
    // about replacing it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ExportOdtDialog replace(existing, 3, 0, nullptr);
    answerer.messageBox(QMessageBox::No);
    replace.accept();
    QCOMPARE(answerer.lastText(), QStringLiteral("The file \"old.odt\" already exists. Do you want to replace it?"));
    QCOMPARE(replace.result(), int(QDialog::Rejected));
    // After the answer No the same dialog can be accepted again, so the user may change the name
    // or decide otherwise.
    answerer.messageBox(QMessageBox::Yes);
    replace.accept();
    QCOMPARE(replace.result(), int(QDialog::Accepted));

    ExportOdtDialog fresh(folder.filePath(QStringLiteral("new")), 3, 0, nullptr);
    // No answer is registered here, as a new file in an existing folder must raise no question;
    // the count of unexpected boxes at the end covers this.
    fresh.accept();
    QCOMPARE(fresh.result(), int(QDialog::Accepted));
    QCOMPARE(fresh.getFileName(), folder.filePath(QStringLiteral("new.odt")));
    QCOMPARE(answerer.unexpectedCount(), 0);
}

QTEST_MAIN(TestExportOdtDialog)
#include "test_export_odt_dialog.moc"
