// SPDX-License-Identifier: AGPL-3.0-or-later
// The side bar's item models on hand-written documents: the outline tree and
// its actions, the layer tree of the /Order array, and the embedded files.
#include "sidebarfixture.h"

#include "pdfitemmodels.h"

using widgetfixtures::FixturePage;

namespace
{

// Extra objects start at 6 for a one-page document.
pdf::PDFDocumentPointer onePageDocument(const QList<QByteArray>& extra, const QByteArray& catalog)
{
    // The first string in extra becomes object 6, the second object 7 and so on, which is how the
    // tests can write references by hand. The catalog text is added to the document catalog and
    // links those objects in.
    return sidebarfixture::readDocument(widgetfixtures::buildDocument({ FixturePage{ widgetfixtures::textPage(1) } }, extra, catalog));
}

// Writes a model as one line so that a whole tree can be compared at once: siblings are separated
// by commas and children follow in brackets, as in "Part(Section),No target". An empty model gives
// an empty string. Only column 0 is read.
QString treeText(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList parts;
    for (int row = 0; row < model->rowCount(parent); ++row)
    {
        const QModelIndex index = model->index(row, 0, parent);
        QString part = index.data().toString();
        if (model->rowCount(index) > 0)
        {
            part += "(" + treeText(model, index) + ")";
        }
        parts << part;
    }
    return parts.join(',');
}

}   // namespace

// Tests the models without a side bar or view. Each test writes the PDF objects by hand, hands the
// document over in a PDFModifiedDocument and compares what the model returns.
class TestSidebarItemModels : public QObject
{
    Q_OBJECT

private slots:
    void outlineTreeAndActions();
    void optionalContentOrder_data();
    void optionalContentOrder();
    void attachments();
};

void TestSidebarItemModels::outlineTreeAndActions()
{
    // 6 root, 7 "Part" with child 8 "Section" (URI action), 9 "No target".
    pdf::PDFDocumentPointer document = onePageDocument(
        { "<< /Type /Outlines /First 7 0 R /Last 9 0 R /Count 3 >>",
          "<< /Title (Part) /Parent 6 0 R /Next 9 0 R /First 8 0 R /Last 8 0 R /Count 1 /Dest [4 0 R /XYZ 0 800 2] /F 3 >>",
          "<< /Title (Section) /Parent 7 0 R /A << /S /URI /URI (https://example.org/) >> >>",
          "<< /Title (No target) /Parent 6 0 R /Prev 7 0 R >>" },
        "/Outlines 6 0 R ");
    QVERIFY(document);

    // The second argument is the editable flag, which isEditable() reports below.
    pdf::PDFOutlineTreeItemModel model(QIcon(), false, nullptr);
    QVERIFY(model.isEmpty());
    // Watches for the announcement of a reset. Loading a document must give exactly one, since
    // attached views drop their indexes each time.
    QSignalSpy reset(&model, &QAbstractItemModel::modelAboutToBeReset);
    model.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(reset.count(), 1);
    QVERIFY(!model.isEmpty());
    QVERIFY(!model.isEditable());
    QCOMPARE(treeText(&model), QString("Part(Section),No target"));
    QVERIFY(model.getRootOutlineItem());

    const QModelIndex part = model.index(0, 0);
    const QModelIndex section = model.index(0, 0, part);
    // Views walk up the tree through parent(), so the index it returns must equal the one the
    // child was reached from.
    QCOMPARE(model.parent(section), part);
    // The item has /F 3, which is 1 for italic plus 2 for bold, so both must be set.
    QCOMPARE(part.data(Qt::FontRole).value<QFont>().bold(), true);
    QCOMPARE(part.data(Qt::FontRole).value<QFont>().italic(), true);

    // This item has a /Dest and no /A entry. The model still returns a go-to action, so callers
    // can treat both ways of giving a target alike.
    const auto* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(model.getAction(part));
    QVERIFY(goTo);
    QCOMPARE(goTo->getDestination().getDestinationType(), pdf::DestinationType::XYZ);
    const auto* uri = dynamic_cast<const pdf::PDFActionURI*>(model.getAction(section));
    QVERIFY(uri);
    QCOMPARE(uri->getURIString(), QString("https://example.org/"));
    // An item without a target and an invalid index both give null, so callers have to check
    // before using the action.
    QVERIFY(!model.getAction(model.index(1, 0)));
    QVERIFY(!model.getAction(QModelIndex()));

    // A default-made PDFModifiedDocument carries no document, and setting it empties the model and
    // drops the root item.
    model.setDocument(pdf::PDFModifiedDocument());
    QVERIFY(model.isEmpty());
    QVERIFY(!model.getRootOutlineItem());
}

void TestSidebarItemModels::optionalContentOrder_data()
{
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<QString>("tree");

    // Groups are objects 6 (A), 7 (B) and 8 (C).
    QTest::newRow("no order: every group") << QByteArray() << "A,B,C";
    // The array decides both order and content: C comes before A, and B is left out although the
    // document defines it.
    QTest::newRow("flat order") << QByteArray("/Order [8 0 R 6 0 R]") << "C,A";
    // A nested array that starts with a group belongs to the entry before it, so B and C become
    // children of A.
    QTest::newRow("children of the group before") << QByteArray("/Order [6 0 R [7 0 R 8 0 R]]") << "A(B,C)";
    // A string at the start of a nested array makes a label row, "Extras" with child B. The string
    // at the start of the outermost array makes no row, so "Site plan" does not appear.
    QTest::newRow("labelled subtree") << QByteArray("/Order [(Site plan) 6 0 R [(Extras) 7 0 R] 8 0 R]") << "A,Extras(B),C";
    // Here the string opens the inner array, so it does become a row, with A and B below it.
    QTest::newRow("label as first of the order array") << QByteArray("/Order [[(Plans) 6 0 R 7 0 R] 8 0 R]") << "Plans(A,B),C";
    // The document has no object 99; the entry is dropped and the rest of the order is still used.
    QTest::newRow("unknown references skipped") << QByteArray("/Order [99 0 R 7 0 R]") << "B";
}

void TestSidebarItemModels::optionalContentOrder()
{
    QFETCH(QByteArray, order);
    QFETCH(QString, tree);

    pdf::PDFDocumentPointer document = onePageDocument(
        { "<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>", "<< /Type /OCG /Name (C) >>" },
        "/OCProperties << /OCGs [6 0 R 7 0 R 8 0 R] /D << " + order + " /OFF [7 0 R] >> >> ");
    QVERIFY(document);
    // Built from the same document as the model, so that the group references of both agree.
    pdf::PDFOptionalContentActivity activity(document.data(), pdf::OCUsage::View);

    pdf::PDFOptionalContentTreeItemModel model(nullptr);
    model.setDocument(pdf::PDFModifiedDocument(document, &activity, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(treeText(&model), tree);

    // Without an activity there is nothing to check; with it, groups are checkable and labels are not.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable));
    // The modified document above already carried the activity, yet the rows were not checkable.
    // The model takes it only through this call.
    model.setActivity(&activity);
    // A std::function rather than auto, because the lambda calls itself to descend into the
    // children.
    std::function<void(const QModelIndex&)> check = [&](const QModelIndex& parent) {
        for (int row = 0; row < model.rowCount(parent); ++row)
        {
            const QModelIndex index = model.index(row, 0, parent);
            // A label row has no group behind it and returns an invalid reference, which is how
            // the two kinds of row are told apart.
            const bool isGroup = model.getOptionalContent(index).isValid();
            QCOMPARE(bool(model.flags(index) & Qt::ItemIsUserCheckable), isGroup);
            if (isGroup)
            {
                const bool on = activity.getState(model.getOptionalContent(index)) == pdf::OCState::On;
                QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(on ? Qt::Checked : Qt::Unchecked));
                // B is the one group listed under /OFF, so it must be the only unchecked one
                // wherever the order puts it.
                QCOMPARE(index.data().toString() == "B", !on);
            }
            else
            {
                // A label has no state to change, so the model must refuse the write and not
                // merely hide the check box.
                QVERIFY(!model.setData(index, Qt::Checked, Qt::CheckStateRole));
            }
            check(index);
        }
    };
    check(QModelIndex());
}

void TestSidebarItemModels::attachments()
{
    // 6 and 8: /Filespec dictionaries, 7 and 9 their files; the second has only /F.
    pdf::PDFDocumentPointer document = onePageDocument(
        { "<< /Type /Filespec /F (plain.txt) /UF (Unicode name.txt) /Desc (First file) /EF << /F 7 0 R >> >>",
          "<< /Type /EmbeddedFile /Length 1 >>\nstream\na\nendstream",
          "<< /Type /Filespec /F (second.bin) /EF << /F 9 0 R >> >>",
          "<< /Type /EmbeddedFile /Length 1 >>\nstream\nb\nendstream" },
        "/Names << /EmbeddedFiles << /Names [(a) 6 0 R (b) 8 0 R] >> >> ");
    QVERIFY(document);

    pdf::PDFAttachmentsTreeItemModel model(nullptr);
    model.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
    // One row for each embedded file; the first column holds its name and the second its
    // description.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    // This file has both names, and /UF wins over /F "plain.txt".
    QCOMPARE(model.index(0, 0).data().toString(), QString("Unicode name.txt"));
    QCOMPARE(model.index(0, 1).data().toString(), QString("First file"));
    // Without /UF the name comes from /F, and the missing /Desc gives an empty description.
    QCOMPARE(model.index(1, 0).data().toString(), QString("second.bin"));
    QCOMPARE(model.index(1, 1).data().toString(), QString());
    // The row yields a reference to the file's object, not its content, so the caller has to
    // resolve it in the document. An invalid index gives a null object.
    QVERIFY(model.getAttachedFileObject(model.index(1, 0)).isReference());
    QVERIFY(model.getAttachedFileObject(QModelIndex()).isNull());

    model.setDocument(pdf::PDFModifiedDocument());
    QVERIFY(model.isEmpty());
}

QTEST_MAIN(TestSidebarItemModels)
#include "test_sidebar_itemmodels.moc"
