// SPDX-License-Identifier: AGPL-3.0-or-later
// The document builder and modifier: copying objects, page trees, annotations, metadata, building.
#include "pdfdocument.h"
#include "pdfdocumentbuilder.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfencoding.h"
#include "pdfstreamfilters.h"
#include "testutils.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

PDFObject name(const char* text)
{
    return PDFObject::createName(text);
}

PDFObject ref(PDFObjectReference reference)
{
    return PDFObject::createReference(reference);
}

PDFObject rect(double l, double b, double r, double t)
{
    return PDFDocumentBuilder::createRectangle(QRectF(QPointF(l, b), QPointF(r, t)));
}

PDFObject array(std::initializer_list<PDFObject> items)
{
    return PDFObject::createArray(PDFArray(std::vector<PDFObject>(items)));
}

PDFObject dict(std::initializer_list<std::pair<const char*, PDFObject>> entries)
{
    PDFDictionary dictionary;
    for (const auto& [key, value] : entries)
    {
        dictionary.setEntry(key, value);
    }
    return PDFObject::createDictionary(std::move(dictionary));
}

const PDFDictionary* dictOf(const PDFDocumentBuilder& builder, PDFObjectReference reference)
{
    return builder.getStorage().getDictionaryFromObject(ref(reference));
}

// A storage with a page tree of three levels whose attributes are inherited:
// root (MediaBox, Resources, Rotate 90) -> middle (CropBox) -> pages 1 and 2, and page 3
// directly under the root with its own MediaBox and Rotate.
struct InheritedTree
{
    PDFObjectStorage storage;
    PDFObjectReference root;
    PDFObjectReference middle;
    std::vector<PDFObjectReference> pages;
};

InheritedTree makeInheritedTree()
{
    InheritedTree tree;
    PDFObjectStorage& s = tree.storage;
    const PDFObjectReference catalog = s.addObject(PDFObject());
    tree.root = s.addObject(PDFObject());
    tree.middle = s.addObject(PDFObject());
    const PDFObjectReference font = s.addObject(dict({ { "Type", name("Font") }, { "Subtype", name("Type1") }, { "BaseFont", name("Helvetica") } }));
    for (int i = 0; i < 3; ++i)
    {
        tree.pages.push_back(s.addObject(PDFObject()));
    }
    s.setObject(catalog, dict({ { "Type", name("Catalog") }, { "Pages", ref(tree.root) } }));
    s.setObject(tree.root, dict({ { "Type", name("Pages") },
                                  { "Kids", array({ ref(tree.middle), ref(tree.pages[2]) }) },
                                  { "Count", PDFObject::createInteger(3) },
                                  { "MediaBox", rect(0, 0, 612, 792) },
                                  { "Resources", dict({ { "Font", dict({ { "F1", ref(font) } }) } }) },
                                  { "Rotate", PDFObject::createInteger(90) } }));
    s.setObject(tree.middle, dict({ { "Type", name("Pages") },
                                    { "Parent", ref(tree.root) },
                                    { "Kids", array({ ref(tree.pages[0]), ref(tree.pages[1]) }) },
                                    { "Count", PDFObject::createInteger(2) },
                                    { "CropBox", rect(10, 10, 600, 780) } }));
    s.setObject(tree.pages[0], dict({ { "Type", name("Page") }, { "Parent", ref(tree.middle) } }));
    s.setObject(tree.pages[1], dict({ { "Type", name("Page") }, { "Parent", ref(tree.middle) }, { "Rotate", PDFObject::createInteger(0) } }));
    s.setObject(tree.pages[2], dict({ { "Type", name("Page") }, { "Parent", ref(tree.root) }, { "MediaBox", rect(0, 0, 842, 595) } }));
    s.setTrailerDictionary(dict({ { "Root", ref(catalog) } }));
    s.setSecurityHandler(PDFSecurityHandler::createNoneSecurityHandler());
    return tree;
}

struct PageGeometry
{
    QRectF mediaBox;
    QRectF cropBox;
    int rotation = 0;
    bool operator==(const PageGeometry&) const = default;
};

std::vector<PageGeometry> geometry(const PDFDocument& document)
{
    std::vector<PageGeometry> result;
    for (const PDFPage& page : document.getCatalog()->getPages())
    {
        result.push_back({ page.getMediaBox(), page.getCropBox(), page.getRotationDegrees() });
    }
    return result;
}

}   // namespace

class TestBuilder : public QObject
{
    Q_OBJECT

private slots:
    void emptyDocument();
    void appendPages_data();
    void appendPages();
    void copyFrom_data();
    void copyFrom();
    void copyFromKeepsCyclesAndSkipsParents();
    void copyFromOwnStorage();
    void flattenInheritedTree();
    void flattenSurvivesCycles();
    void setPagesReorders();
    void removeAnnotation_data();
    void removeAnnotation();
    void metadataAndIdentifier();
    void documentInformation();
    void securityHandlerAndVersion();
    void invalidReferencesAreRefused();
    void compressedStream();
    void modifierFinalize();
    void writtenDocumentPassesChecks();
};

void TestBuilder::emptyDocument()
{
    const PDFDocument document = PDFDocumentBuilder().build();
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(0));
    QCOMPARE(document.getPdfVersion(), PDFVersion(1, 7));
    QVERIFY(document.getSourceDataHash().isEmpty());
    QVERIFY(document.getStorage().getSecurityHandler());
    QCOMPARE(document.getStorage().getSecurityHandler()->getMode(), EncryptionMode::None);

    // A builder on no document starts empty as well.
    QCOMPARE(PDFDocumentBuilder(nullptr).build().getCatalog()->getPageCount(), size_t(0));
}

void TestBuilder::appendPages_data()
{
    QTest::addColumn<QList<QRectF>>("boxes");
    QTest::newRow("one letter") << QList<QRectF>{ QRectF(0, 0, 612, 792) };
    QTest::newRow("three mixed") << QList<QRectF>{ QRectF(0, 0, 595.28, 841.89), QRectF(0, 0, 842, 595), QRectF(10, 20, 100, 50) };
}

void TestBuilder::appendPages()
{
    QFETCH(QList<QRectF>, boxes);
    PDFDocumentBuilder builder;
    std::vector<PDFObjectReference> references;
    for (const QRectF& box : boxes)
    {
        const PDFObjectReference page = builder.appendPage(box);
        QVERIFY(page.isValid());
        references.push_back(page);
    }
    QCOMPARE(builder.getPages(), references);

    const PDFDocument document = builder.build();
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(boxes.size()));
    for (int i = 0; i < boxes.size(); ++i)
    {
        const PDFPage* page = document.getCatalog()->getPage(i);
        QCOMPARE(page->getMediaBox(), boxes[i]);
        QCOMPARE(page->getPageReference(), references[i]);
    }
}

void TestBuilder::copyFrom_data()
{
    QTest::addColumn<bool>("inputIsReference");
    QTest::addColumn<bool>("createReferences");
    QTest::addColumn<bool>("resultIsReference");

    QTest::newRow("reference") << true << false << true;
    QTest::newRow("reference, create references") << true << true << true;
    QTest::newRow("direct") << false << false << false;
    QTest::newRow("direct, create references") << false << true << true;
}

void TestBuilder::copyFrom()
{
    QFETCH(bool, inputIsReference);
    QFETCH(bool, createReferences);
    QFETCH(bool, resultIsReference);

    PDFObjectStorage source;
    const PDFObjectReference data = source.addObject(PDFObject::createStream(PDFStream(PDFDictionary(), "q Q")));
    const PDFObject form = dict({ { "Type", name("XObject") }, { "Content", ref(data) }, { "Missing", ref(PDFObjectReference(77, 0)) } });
    const PDFObjectReference formReference = source.addObject(form);

    PDFDocumentBuilder builder;
    const PDFInteger countBefore = builder.getStorage().getObjectCount();
    const std::vector<PDFObject> copies = builder.copyFrom({ inputIsReference ? ref(formReference) : form }, source, createReferences);
    QCOMPARE(copies.size(), size_t(1));
    QCOMPARE(copies[0].isReference(), resultIsReference);

    const PDFDictionary* copy = builder.getStorage().getDictionaryFromObject(copies[0]);
    QVERIFY(copy);
    QCOMPARE(copy->get("Type"), name("XObject"));
    // The stream came along under a new number with its data.
    const PDFObject& content = copy->get("Content");
    QVERIFY(content.isReference());
    QVERIFY(content.getReference().objectNumber >= countBefore);
    const PDFStream* stream = builder.getObject(content).getStream();
    QVERIFY(stream);
    QCOMPARE(*stream->getContent(), QByteArray("q Q"));
    // A reference to a missing object is null.
    QVERIFY(copy->get("Missing").isNull());
}

void TestBuilder::copyFromKeepsCyclesAndSkipsParents()
{
    PDFObjectStorage source;
    const PDFObjectReference a = source.addObject(PDFObject());
    const PDFObjectReference b = source.addObject(PDFObject());
    const PDFObjectReference pages = source.addObject(dict({ { "Type", name("Pages") }, { "Kids", array({}) }, { "Count", PDFObject::createInteger(0) } }));
    const PDFObjectReference page = source.addObject(PDFObject());
    source.setObject(a, dict({ { "Next", ref(b) }, { "Self", ref(a) } }));
    source.setObject(b, dict({ { "Next", ref(a) }, { "Page", ref(page) } }));
    // The annotation on the page points back to it; the page's parent must not come along.
    const PDFObjectReference annotation = source.addObject(dict({ { "Type", name("Annot") }, { "P", ref(page) } }));
    source.setObject(page, dict({ { "Type", name("Page") }, { "Parent", ref(pages) }, { "Annots", array({ ref(annotation) }) } }));

    PDFDocumentBuilder builder;
    const PDFInteger countBefore = builder.getStorage().getObjectCount();
    const std::vector<PDFObject> copies = builder.copyFrom({ ref(a) }, source, true);
    QCOMPARE(copies.size(), size_t(1));

    const PDFObjectReference a2 = copies[0].getReference();
    const PDFDictionary* aCopy = dictOf(builder, a2);
    QVERIFY(aCopy);
    QCOMPARE(aCopy->get("Self"), ref(a2));
    const PDFObjectReference b2 = aCopy->get("Next").getReference();
    QVERIFY(b2 != a2);
    const PDFDictionary* bCopy = dictOf(builder, b2);
    QCOMPARE(bCopy->get("Next"), ref(a2));
    const PDFObjectReference page2 = bCopy->get("Page").getReference();
    const PDFDictionary* pageCopy = dictOf(builder, page2);
    QVERIFY(pageCopy);
    QVERIFY(!pageCopy->hasKey("Parent"));
    const PDFObjectReference annotation2 = pageCopy->get("Annots").getArray()->getItem(0).getReference();
    QCOMPARE(dictOf(builder, annotation2)->get("P"), ref(page2));
    // a, b, the page and its annotation: four objects, not the page tree node.
    QCOMPARE(builder.getStorage().getObjectCount() - countBefore, PDFInteger(4));
}

void TestBuilder::copyFromOwnStorage()
{
    // Duplicating a page of the builder's own document (a copy to another place).
    PDFDocumentBuilder builder;
    const PDFObjectReference page = builder.appendPage(QRectF(0, 0, 200, 300));
    const PDFObjectReference content = builder.addObject(PDFObject::createStream(PDFStream(PDFDictionary(), "0 0 m")));
    PDFDictionary pageDictionary = *dictOf(builder, page);
    pageDictionary.setEntry("Contents", ref(content));
    builder.setObject(page, PDFObject::createDictionary(pageDictionary));

    const PDFObjectStorage snapshot = builder.getStorage();
    const std::vector<PDFObject> copies = builder.copyFrom({ ref(page) }, builder.getStorage(), true);
    const PDFObjectReference copy = copies.at(0).getReference();
    QVERIFY(copy != page);
    // The original is untouched, the copy has its own content stream.
    QCOMPARE(builder.getObject(page), snapshot.getObject(page));
    const PDFObject& copiedContent = dictOf(builder, copy)->get("Contents");
    QVERIFY(copiedContent.getReference() != content);
    QCOMPARE(*builder.getObject(copiedContent).getStream()->getContent(), QByteArray("0 0 m"));

    std::vector<PDFObjectReference> pages = builder.getPages();
    pages.push_back(copy);
    builder.setPages(pages);
    const PDFDocument document = builder.build();
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
    QCOMPARE(document.getCatalog()->getPage(1)->getMediaBox(), QRectF(0, 0, 200, 300));
}

void TestBuilder::flattenInheritedTree()
{
    InheritedTree tree = makeInheritedTree();
    const PDFDocument original(tree.storage, PDFVersion(1, 6));
    const std::vector<PageGeometry> before = geometry(original);
    QCOMPARE(before.size(), size_t(3));
    // The tree really inherits: page 1 takes everything from its ancestors.
    QCOMPARE(before[0].mediaBox, QRectF(0, 0, 612, 792));
    QCOMPARE(before[0].cropBox, QRectF(10, 10, 590, 770));
    QCOMPARE(before[0].rotation, 90);

    PDFDocumentBuilder builder(&original);
    QCOMPARE(builder.getPages(), tree.pages);
    builder.flattenPageTree();
    QCOMPARE(builder.getPages(), tree.pages);

    const PDFDictionary* root = dictOf(builder, tree.root);
    QCOMPARE(root->get("Count"), PDFObject::createInteger(3));
    QCOMPARE(root->get("Kids"), array({ ref(tree.pages[0]), ref(tree.pages[1]), ref(tree.pages[2]) }));
    QVERIFY(!root->hasKey("MediaBox"));
    QVERIFY(!root->hasKey("Rotate"));
    for (const PDFObjectReference& page : tree.pages)
    {
        const PDFDictionary* pageDictionary = dictOf(builder, page);
        QCOMPARE(pageDictionary->get("Parent"), ref(tree.root));
        QVERIFY(pageDictionary->hasKey("MediaBox"));
        QVERIFY(pageDictionary->hasKey("Resources"));
    }
    QVERIFY(builder.getObject(tree.middle).isNull());

    const PDFDocument flattened = builder.build();
    QCOMPARE(geometry(flattened), before);
    QCOMPARE(flattened.getPdfVersion(), PDFVersion(1, 6));
    // Resources still reach the font.
    const PDFDictionary* resources = flattened.getDictionaryFromObject(flattened.getCatalog()->getPage(0)->getResources());
    QVERIFY(resources);
    QVERIFY(flattened.getDictionaryFromObject(resources->get("Font")));
}

void TestBuilder::flattenSurvivesCycles()
{
    InheritedTree tree = makeInheritedTree();
    // The middle node lists the root as a kid, and the root lists page 3 twice.
    PDFDictionary middle = *tree.storage.getObject(tree.middle).getDictionary();
    middle.setEntry("Kids", array({ ref(tree.pages[0]), ref(tree.root), ref(tree.pages[1]) }));
    tree.storage.setObject(tree.middle, PDFObject::createDictionary(middle));
    PDFDictionary root = *tree.storage.getObject(tree.root).getDictionary();
    root.setEntry("Kids", array({ ref(tree.middle), ref(tree.pages[2]), ref(tree.pages[2]) }));
    tree.storage.setObject(tree.root, PDFObject::createDictionary(root));

    PDFDocumentBuilder builder(tree.storage, PDFVersion(1, 7));
    builder.flattenPageTree();
    QCOMPARE(builder.getPages(), tree.pages);
    QCOMPARE(builder.build().getCatalog()->getPageCount(), size_t(3));
}

void TestBuilder::setPagesReorders()
{
    InheritedTree tree = makeInheritedTree();
    const PDFDocument original(tree.storage, PDFVersion(1, 7));
    const std::vector<PageGeometry> before = geometry(original);

    PDFDocumentBuilder builder(&original);
    builder.setPages({ tree.pages[2], tree.pages[0] });
    const PDFDocument document = builder.build();
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
    QCOMPARE(document.getCatalog()->getPage(0)->getPageReference(), tree.pages[2]);
    // The inherited attributes of page 1 survive the removal of its parent node.
    QCOMPARE(geometry(document), (std::vector<PageGeometry>{ before[2], before[0] }));

    QVERIFY_THROWS_EXCEPTION(PDFException, builder.setPages({ tree.pages[0], tree.pages[0] }));
    QVERIFY_THROWS_EXCEPTION(PDFException, builder.setPages({ PDFObjectReference(999, 0) }));
}

void TestBuilder::removeAnnotation_data()
{
    QTest::addColumn<bool>("annotsIndirect");
    QTest::addColumn<bool>("formIndirect");
    QTest::newRow("direct arrays") << false << false;
    QTest::newRow("indirect arrays") << true << true;
}

void TestBuilder::removeAnnotation()
{
    QFETCH(bool, annotsIndirect);
    QFETCH(bool, formIndirect);

    PDFDocumentBuilder builder;
    const PDFObjectReference page = builder.appendPage(QRectF(0, 0, 100, 100));
    const PDFObjectReference popup = builder.addObject(dict({ { "Type", name("Annot") }, { "Subtype", name("Popup") } }));
    const PDFObjectReference note = builder.addObject(dict({ { "Type", name("Annot") }, { "Subtype", name("Text") }, { "Popup", ref(popup) } }));
    const PDFObjectReference link = builder.addObject(dict({ { "Type", name("Annot") }, { "Subtype", name("Link") } }));
    const PDFObjectReference widget = builder.addObject(
        dict({ { "Type", name("Annot") }, { "Subtype", name("Widget") }, { "FT", name("Tx") }, { "T", PDFObject::createString("name") } }));
    const PDFObjectReference otherField = builder.addObject(dict({ { "FT", name("Tx") }, { "T", PDFObject::createString("other") } }));

    PDFObject annots = array({ ref(note), ref(popup), ref(link), ref(widget) });
    if (annotsIndirect)
    {
        annots = ref(builder.addObject(annots));
    }
    PDFDictionary pageDictionary = *dictOf(builder, page);
    pageDictionary.setEntry("Annots", annots);
    builder.setObject(page, PDFObject::createDictionary(pageDictionary));

    PDFObject form = dict({ { "Fields", array({ ref(widget), ref(otherField) }) } });
    if (formIndirect)
    {
        form = ref(builder.addObject(form));
    }
    builder.setCatalogEntry("AcroForm", form);

    builder.removeAnnotation(page, note);
    QCOMPARE(builder.build().getCatalog()->getPage(0)->getAnnotations(), (std::vector<PDFObjectReference>{ link, widget }));
    QVERIFY(builder.getObject(note).isNull());
    QVERIFY(builder.getObject(popup).isNull());

    builder.removeAnnotation(page, widget);
    const PDFDocument document = builder.build();
    QCOMPARE(document.getCatalog()->getPage(0)->getAnnotations(), (std::vector<PDFObjectReference>{ link }));
    const PDFDictionary* formDictionary = document.getDictionaryFromObject(document.getCatalog()->getFormObject());
    QVERIFY(formDictionary);
    QCOMPARE(document.getObject(formDictionary->get("Fields")), array({ ref(otherField) }));

    // Removing something that is not there changes nothing.
    const PDFObjectStorage before = builder.getStorage();
    builder.removeAnnotation(page, PDFObjectReference(4242, 0));
    QVERIFY(builder.getStorage() == before);
}

void TestBuilder::metadataAndIdentifier()
{
    PDFDocumentBuilder builder;
    const QByteArray xmp = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
    builder.setCatalogMetadata(xmp);
    const QByteArray id = PDFDocumentBuilder::createDocumentId();
    QCOMPARE(id.size(), 16);
    QVERIFY(id != PDFDocumentBuilder::createDocumentId());
    builder.setDocumentId(id);

    const PDFDocument document = builder.build();
    const PDFStream* metadata = document.getObject(document.getCatalog()->getMetadata()).getStream();
    QVERIFY(metadata);
    QCOMPARE(*metadata->getContent(), xmp);
    QCOMPARE(metadata->getDictionary()->get("Type"), name("Metadata"));
    QCOMPARE(metadata->getDictionary()->get("Subtype"), name("XML"));
    QVERIFY(!metadata->getDictionary()->hasKey("Filter"));
    QCOMPARE(document.getIdPart(0), id);
    QCOMPARE(document.getIdPart(1), id);

    // A second packet replaces the stream in place.
    PDFDocumentBuilder second(&document);
    const PDFInteger count = second.getStorage().getObjectCount();
    second.setCatalogMetadata("<new/>");
    QCOMPARE(second.getStorage().getObjectCount(), count);
    QCOMPARE(*second.build().getObject(document.getCatalog()->getMetadata()).getStream()->getContent(), QByteArray("<new/>"));
}

void TestBuilder::documentInformation()
{
    PDFDocumentBuilder builder;
    const QDateTime created(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC);
    builder.setDocumentTitle(QString::fromUtf8("Zprávy – ∑"));
    builder.setDocumentAuthor("Ann Author");
    builder.setDocumentSubject("Subject");
    builder.setDocumentKeywords("a, b");
    builder.setDocumentCreator("Creator");
    builder.setDocumentProducer("Producer");
    builder.setDocumentCreationDate(created);
    const PDFDocument document = builder.build();
    const PDFDocumentInfo* info = document.getInfo();
    QCOMPARE(info->title, QString::fromUtf8("Zprávy – ∑"));
    QCOMPARE(info->author, QString("Ann Author"));
    QCOMPARE(info->subject, QString("Subject"));
    QCOMPARE(info->keywords, QString("a, b"));
    QCOMPARE(info->creator, QString("Creator"));
    QCOMPARE(info->producer, QString("Producer"));
    QCOMPARE(info->creationDate.toUTC(), created);

    // An empty text removes the entry.
    PDFDocumentBuilder second(&document);
    second.setDocumentAuthor(QString());
    QVERIFY(second.build().getInfo()->author.isEmpty());
}

void TestBuilder::securityHandlerAndVersion()
{
    InheritedTree tree = makeInheritedTree();
    // A document read from a file keeps the hash of its source; a built one does not.
    const PDFDocument original(tree.storage, PDFVersion(2, 0), QByteArray("source-hash"));
    QCOMPARE(original.getSourceDataHash(), QByteArray("source-hash"));

    PDFDocumentBuilder builder(&original);
    const PDFDocument built = builder.build();
    QVERIFY(built.getSourceDataHash().isEmpty());
    QCOMPARE(built.getPdfVersion(), PDFVersion(2, 0));

    // A null handler means no encryption.
    builder.setSecurityHandler(PDFSecurityHandlerPointer());
    QVERIFY(builder.getStorage().getSecurityHandler());
    QCOMPARE(builder.getStorage().getSecurityHandler()->getMode(), EncryptionMode::None);
}

void TestBuilder::invalidReferencesAreRefused()
{
    PDFDocumentBuilder builder;
    QVERIFY_THROWS_EXCEPTION(PDFException, builder.setObject(PDFObjectReference(0, 0), PDFObject()));
    QVERIFY_THROWS_EXCEPTION(PDFException, builder.setObject(PDFObjectReference(-3, 0), PDFObject()));
    // Far beyond the table: refused instead of growing the table without bound.
    QVERIFY_THROWS_EXCEPTION(PDFException, builder.setObject(PDFObjectReference(PDFInteger(1) << 40, 0), PDFObject()));
    const PDFObjectReference added = builder.addObject(PDFObject::createInteger(5));
    QVERIFY(added.objectNumber > 0);
    builder.removeObject(added);
    QVERIFY(builder.getObject(added).isNull());
    // Removing what does not exist is harmless.
    builder.removeObject(PDFObjectReference(1000, 0));
}

void TestBuilder::compressedStream()
{
    const QByteArray data = QByteArray("BT /F1 12 Tf (Hello) Tj ET\n").repeated(50);
    const PDFObject compressed = PDFDocumentBuilder::createStream(PDFDictionary(), data, true);
    const PDFStream* stream = compressed.getStream();
    QCOMPARE(stream->getDictionary()->get("Filter"), name("FlateDecode"));
    QCOMPARE(stream->getDictionary()->get("Length"), PDFObject::createInteger(stream->getContent()->size()));
    QVERIFY(stream->getContent()->size() < data.size());
    PDFObjectStorage storage;
    QCOMPARE(storage.getDecodedStream(stream), data);

    const PDFObject plain = PDFDocumentBuilder::createStream(PDFDictionary(), data, false);
    QVERIFY(!plain.getStream()->getDictionary()->hasKey("Filter"));
    QCOMPARE(*plain.getStream()->getContent(), data);
}

void TestBuilder::modifierFinalize()
{
    InheritedTree tree = makeInheritedTree();
    const PDFDocument original(tree.storage, PDFVersion(1, 7));

    {
        // Nothing changed: no new document.
        PDFDocumentModifier modifier(&original);
        modifier.markReset();
        QVERIFY(!modifier.finalize());
        QVERIFY(!modifier.getDocument());
    }
    {
        // Setting an object to what it already is changes nothing either.
        PDFDocumentModifier modifier(&original);
        modifier.getBuilder()->setObject(tree.pages[0], original.getObjectByReference(tree.pages[0]));
        QVERIFY(!modifier.finalize());
    }
    {
        PDFDocumentModifier modifier(&original);
        modifier.getBuilder()->setDocumentTitle("Changed");
        modifier.markAnnotationsChanged();
        modifier.setFlags(modifier.getFlags() | PDFModifiedDocument::Reset);
        QVERIFY(modifier.finalize());
        QVERIFY(modifier.getDocument());
        QCOMPARE(modifier.getDocument()->getInfo()->title, QString("Changed"));
        QCOMPARE(modifier.getFlags(), PDFModifiedDocument::ModificationFlags(PDFModifiedDocument::Annotation | PDFModifiedDocument::Reset));
        // The original is a value and stays as it was.
        QVERIFY(original.getInfo()->title.isEmpty());
    }
    {
        // Writing back the metadata packet the document already has is no change.
        PDFDocumentBuilder withMetadata(&original);
        withMetadata.setCatalogMetadata("<x:xmpmeta/>");
        const PDFDocument document = withMetadata.build();
        PDFDocumentModifier same(&document);
        same.getBuilder()->setCatalogMetadata("<x:xmpmeta/>");
        QVERIFY(!same.finalize());
        PDFDocumentModifier other(&document);
        other.getBuilder()->setCatalogMetadata("<x:xmpmeta>edited</x:xmpmeta>");
        QVERIFY(other.finalize());
    }
    {
        // Another handler of the same mode is a change (other permissions).
        PDFDocumentModifier modifier(&original);
        modifier.getBuilder()->setSecurityHandler(PDFSecurityHandler::createNoneSecurityHandler());
        QVERIFY(modifier.finalize());
    }
}

void TestBuilder::writtenDocumentPassesChecks()
{
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is needed");
    }
    QTemporaryDir dir;
    InheritedTree tree = makeInheritedTree();
    const PDFDocument original(tree.storage, PDFVersion(1, 7));
    PDFDocumentBuilder builder(&original);
    builder.flattenPageTree();
    const PDFObjectReference added = builder.appendPage(QRectF(0, 0, 300, 400));
    PDFDictionary page = *dictOf(builder, added);
    page.setEntry("Contents", ref(builder.addStream(PDFDictionary(), "0 0 m 100 100 l S\n", true)));
    builder.setObject(added, PDFObject::createDictionary(page));
    builder.setDocumentTitle("Built");
    builder.setDocumentId(PDFDocumentBuilder::createDocumentId());
    const PDFDocument document = builder.build();

    const QString path = dir.filePath("built.pdf");
    PDFDocumentWriter writer;
    const PDFOperationResult result = writer.write(path, &document, true);
    QVERIFY2(result.isSuccess(), qPrintable(result.getErrorMessage()));
    QString output;
    QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));
    const tarntest::ProcessResult pages = tarntest::runProcess("qpdf", { "--show-npages", path });
    QCOMPARE(pages.standardOutput.trimmed(), QByteArray("4"));

    // Reading it back gives the same page geometry.
    PDFDocumentReader reader(nullptr, PasswordCallback(), true, false);
    const PDFDocument reread = reader.readFromFile(path);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    QCOMPARE(geometry(reread), geometry(document));
    QCOMPARE(reread.getInfo()->title, QString("Built"));
}

QTEST_GUILESS_MAIN(TestBuilder)
#include "test_builder.moc"
