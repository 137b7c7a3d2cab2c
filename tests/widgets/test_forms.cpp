// SPDX-License-Identifier: AGPL-3.0-or-later
// The form manager shows the fields of a form over the rendered page, as its
// appearance flags say.
#include "widgetfixtures.h"

#include "pdfwidgetannotation.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// One page with a text field (object 6) and a required check box (object 7).
QByteArray formDocument(bool withAcroForm)
{
    QList<FixturePage> pages;
    pages << FixturePage{ "", "0 0 400 400", 0, "/Annots [6 0 R 7 0 R]" };
    QList<QByteArray> extra;
    extra << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [50 300 350 340] /P 4 0 R >>";
    extra << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Ff 2 /Rect [50 100 80 130] /P 4 0 R >>";
    return buildDocument(pages, extra, withAcroForm ? "/AcroForm << /Fields [6 0 R 7 0 R] >>" : "");
}

}   // namespace

class FormsTest : public QObject
{
    Q_OBJECT

private slots:
    void highlights_data();
    void highlights();
};

void FormsTest::highlights_data()
{
    QTest::addColumn<bool>("withAcroForm");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("fieldTinted");
    QTest::addColumn<bool>("requiredFramed");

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
    formManager.setAnnotationManager(&annotationManager);
    annotationManager.setFormManager(&formManager);
    view.widget->setAnnotationManager(&annotationManager);
    view.widget->setFormManager(&formManager);
    formManager.setDocument(view.modified());
    annotationManager.setDocument(view.modified());
    formManager.setAppearanceFlags(PDFFormManager::FormAppearanceFlags(flags));
    QCOMPARE(formManager.hasAcroForm(), withAcroForm);

    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    const QRgb field = image.pixel(matrix.map(QPointF(200, 320)).toPoint());
    const QRgb paper = image.pixel(matrix.map(QPointF(200, 200)).toPoint());
    QCOMPARE(field != paper, fieldTinted);
    QCOMPARE(qBlue(field) > qRed(field), fieldTinted);
    // The frame of the required check box runs along its left edge.
    const QRgb frame = image.pixel(matrix.map(QPointF(50, 115)).toPoint());
    QCOMPARE(qRed(frame) > 150 && qGreen(frame) < 100, requiredFramed);
}

QTEST_MAIN(FormsTest)
#include "test_forms.moc"
