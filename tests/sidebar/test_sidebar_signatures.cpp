// SPDX-License-Identifier: AGPL-3.0-or-later
// The signatures page: the tree built from verification results and adding
// a certificate of a chain to the trusted store.
#include "sidebarfixture.h"

#include "modalanswerer.h"
#include "signaturefixtures.h"

#include "pdfdocumentreader.h"
#include "pdfform.h"
#include "pdfsignaturehandler.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

#include <functional>

using namespace pdfviewer;
using Result = pdf::PDFSignatureVerificationResult;
using Certificate = pdf::PDFCertificateInfo;
using Fixtures = tarntest::SignatureFixtures;

// Checks the tree the side bar builds from signature verification results. The results come either
// from fixture documents that need openssl, run through verify(), or are assembled by hand and
// passed with a null document. The tests then read the tree back by row text and compare icons by
// their pixels through iconKind(). initTestCase() has to run first, because it sets
// m_haveFixtures, which decides whether the tests that need signed documents run, are skipped or
// are cut short. The context menu is driven through answerMenu(), and the last test follows a
// certificate from that menu into the store and through a second verification.
Q_DECLARE_METATYPE(tarntest::SignatureFixtures::Kind)

namespace
{

// A QIcon does not tell which resource it was made from, so the icon is rendered at 16 by 16 and
// compared pixel by pixel with the four result icons rendered in the same way. A null icon gives
// "none" and a picture that matches no candidate gives "other", so a failed comparison tells the
// two apart.
QString iconKind(const QIcon& icon)
{
    if (icon.isNull())
    {
        return QStringLiteral("none");
    }
    const QImage image = icon.pixmap(16, 16).toImage();
    for (const char* kind : { "ok", "error", "warning", "information" })
    {
        if (QIcon(QStringLiteral(":/resources/result-%1.svg").arg(kind)).pixmap(16, 16).toImage() == image)
        {
            return QString::fromLatin1(kind);
        }
    }
    return QStringLiteral("other");
}

// Takes the direct children in tree order and leaves deeper levels out, so a QCOMPARE with a list
// checks the order and the number of rows as well as their texts.
QStringList childTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
    {
        texts << item->child(i)->text(0);
    }
    return texts;
}

// The text must match in full and grandchildren are not searched. The nullptr for a missing row is
// used in two ways: to guard the steps that follow, and to show that a row is absent.
QTreeWidgetItem* childWithText(const QTreeWidgetItem* item, const QString& text)
{
    for (int i = 0; i < item->childCount(); ++i)
    {
        if (item->child(i)->text(0) == text)
        {
            return item->child(i);
        }
    }
    return nullptr;
}

// Sets the common name and leaves key, dates and usages at their defaults. certificateEntries()
// depends on that to see how the tree treats missing values.
Certificate namedCertificate(const QString& name)
{
    Certificate certificate;
    certificate.setNameEntry(Certificate::CommonName, name);
    return certificate;
}

// Opens a context menu through open(), records its actions and triggers the
// one named trigger (none when empty); an empty list when no menu appeared.
QStringList answerMenu(const std::function<void()>& open, const QString& trigger)
{
    QStringList seen;
    QTimer timer;
    timer.setInterval(10);
    // The timer runs before open() is called because a menu with its own event loop would not
    // return until it is closed. Ticks are still delivered inside such a loop, so the menu can be
    // answered from there. Capturing by reference is fine since the timer ends with this function.
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Until a menu is up, or while the popup is some other widget, the tick does nothing and
        // the next one looks again 10 ms later.
        if (!menu)
        {
            return;
        }
        // Stopped before anything is triggered: an action that opens a message box starts another
        // event loop, and a further tick there would enter this code again and record texts twice.
        timer.stop();
        QAction* target = nullptr;
        for (QAction* action : menu->actions())
        {
            seen << action->text();
            if (!trigger.isEmpty() && action->text() == trigger)
            {
                target = action;
            }
        }
        // The menu is closed before the action runs, so that it is no longer the active popup when
        // the action opens a dialog of its own.
        menu->close();
        if (target)
        {
            target->trigger();
        }
    });
    timer.start();
    open();
    // Handles what is still queued once open() has returned. If no menu came up, the timer dies
    // with this function and seen stays empty, which the callers read as "no menu here".
    QCoreApplication::processEvents();
    return seen;
}

}   // namespace

class SidebarSignaturesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifiedFixtures_data();
    void verifiedFixtures();
    void handBuiltResults();
    void warningsAsErrors();
    void signingRecord();
    void certificateEntries();
    void plainToolTips();
    void contextMenu();
    void addToTrustedCertificates();

private:
    pdf::PDFSignatureVerificationResults verify(const QByteArray& data, const pdf::PDFCertificateStore& store);
    // Looks the tree up by object name, so the name in the side bar's user interface and the one
    // here have to change together.
    QTreeWidget* tree(sidebarfixture::Sidebar& sidebar) { return sidebar.child<QTreeWidget>("signatureTreeWidget"); }

    Fixtures m_fixtures;
    // False when openssl is absent. Then verifiedFixtures() and addToTrustedCertificates() are
    // skipped, while certificateEntries() and contextMenu() still run their hand-made part.
    bool m_haveFixtures = false;
};

// The && keeps create() from being tried without openssl. The check fails just when openssl is
// there but the fixtures could not be made; a missing program passes and leaves m_haveFixtures
// false. A failure here makes Qt Test give up the remaining tests.
void SidebarSignaturesTest::initTestCase()
{
    QString error;
    m_haveFixtures = tarntest::hasProgram("openssl") && m_fixtures.create(&error);
    QVERIFY2(m_haveFixtures || !tarntest::hasProgram("openssl"), qPrintable(error));
}

// Reads the bytes into a document of its own and verifies the signatures of its form against the
// given store. The parameters hold a pointer to the storage of that local document, so it has to
// live until verifySignatures() returns; the results are handed back by value.
pdf::PDFSignatureVerificationResults SidebarSignaturesTest::verify(const QByteArray& data, const pdf::PDFCertificateStore& store)
{
    pdf::PDFDocumentReader reader(nullptr, pdf::PasswordCallback(), true, false);
    const pdf::PDFDocument document = reader.readFromBuffer(data);
    pdf::PDFSignatureHandler::Parameters parameters;
    parameters.store = store;
    parameters.storage = &document.getStorage();
    // Without this, certificates installed on the machine could take part, and a row such as "CA
    // not in the store" would depend on where the test runs.
    parameters.useSystemCertificateStore = false;
    const pdf::PDFForm form = pdf::PDFForm::parse(&document, document.getCatalog()->getFormObject());
    return pdf::PDFSignatureHandler::verifySignatures(form, document.getSourceData(), parameters);
}

void SidebarSignaturesTest::verifiedFixtures_data()
{
    QTest::addColumn<Fixtures::Kind>("kind");
    QTest::addColumn<bool>("trustCA");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("icon");
    // Rows that must be present, in any order, not the complete list: verifiedFixtures() looks
    // each one up with contains(). An empty list therefore demands nothing.
    QTest::addColumn<QStringList>("expectedChildren");

    const QStringList both = { "Certificate is valid.", "Signature is valid." };
    QTest::newRow("CA in the store") << Fixtures::Kind::Detached << true << false << "Signature - Tarn Signer" << "ok" << both;
    // The signature and the certificate are judged separately: the signature row still reads
    // valid, yet the missing CA turns the top row's icon into an error.
    QTest::newRow("CA not in the store") << Fixtures::Kind::Detached << false << false << "Signature - Tarn Signer" << "error"
                                         << QStringList{ "Signature is valid." };
    // Both rows stay valid although the file has grown. The change shows up as a warning, which
    // replaces the ok icon of the top row.
    QTest::newRow("appended") << Fixtures::Kind::Detached << true << true << "Signature - Tarn Signer" << "warning" << both;
    QTest::newRow("certification") << Fixtures::Kind::Certification << true << false << "Certification - Tarn Signer" << "ok"
                                   << QStringList{ "Certified: form filling and signing allowed" };
    QTest::newRow("time stamp") << Fixtures::Kind::Timestamp << true << false << "Timestamp - Tarn Time Stamps" << "ok" << both;
    QTest::newRow("garbage") << Fixtures::Kind::Garbage << true << false << "Signature - Unknown" << "error" << QStringList();
}

void SidebarSignaturesTest::verifiedFixtures()
{
    if (!m_haveFixtures)
    {
        QSKIP("openssl is not installed");
    }
    QFETCH(Fixtures::Kind, kind);
    QFETCH(bool, trustCA);
    QFETCH(bool, append);
    QFETCH(QString, caption);
    QFETCH(QString, icon);
    QFETCH(QStringList, expectedChildren);

    QByteArray data = m_fixtures.document(kind);
    QVERIFY(!data.isEmpty());
    if (append)
    {
        // The leading line break ends whatever line the file stopped at, and % starts a PDF
        // comment. The file thus gets bytes the signature does not cover, while no object of the
        // document is altered.
        data.append("\n% changed after signing\n");
    }
    pdf::PDFCertificateStore store;
    if (trustCA)
    {
        store.add(pdf::PDFCertificateEntry::EntryType::User, m_fixtures.caCertificate());
    }

    sidebarfixture::Sidebar sidebar;
    // The same bytes are read twice, once for the side bar and once inside verify(), so the
    // results describe exactly the document shown.
    sidebar.setDocument(sidebarfixture::readDocument(data), pdf::PDFModifiedDocument::Reset, verify(data, store));
    QTreeWidget* signatures = tree(sidebar);
    QCOMPARE(signatures->topLevelItemCount(), 1);
    QTreeWidgetItem* root = signatures->topLevelItem(0);
    QCOMPARE(root->text(0), caption);
    QCOMPARE(iconKind(root->icon(0)), icon);
    const QStringList children = childTexts(root);
    for (const QString& expected : expectedChildren)
    {
        QVERIFY2(children.contains(expected), qPrintable(children.join(" | ")));
    }
    if (!trustCA)
    {
        // The expected list can prove only that rows are present, so the absence of the valid
        // certificate row needs its own check.
        QVERIFY(!children.contains("Certificate is valid."));
    }
    if (kind == Fixtures::Kind::Timestamp)
    {
        QVERIFY2(std::any_of(children.cbegin(), children.cend(), [](const QString& text) { return text.startsWith("Timestamp: "); }),
                 qPrintable(children.join(" | ")));
    }
    if (kind == Fixtures::Kind::Garbage)
    {
        QCOMPARE(iconKind(root->child(0)->icon(0)), QStringLiteral("error"));
    }
    if (append)
    {
        // The warning child carries the warning icon too.
        QTreeWidgetItem* warning = childWithText(root, "The signature does not cover the whole file: the document was changed after signing.");
        QVERIFY(warning);
        QCOMPARE(iconKind(warning->icon(0)), QStringLiteral("warning"));
    }

    // Top level and its children are open, the certificates inside the chain are not.
    QVERIFY(root->isExpanded());
    // The chain row is optional, as a result without certificates has none (see
    // handBuiltResults()), so its checks run just when it is found.
    if (QTreeWidgetItem* chain = childWithText(root, "Certificate validation chain"))
    {
        QVERIFY(chain->isExpanded());
        QVERIFY(chain->childCount() > 0);
        QVERIFY(!chain->child(0)->isExpanded());
        // Besides its text, a certificate row must carry data under the user role.
        QVERIFY(chain->child(0)->data(0, Qt::UserRole).isValid());
    }
}

// Four results go in and three rows come out. The one with the default type leaves no gap, so the
// time stamp is row 1 and the certification row 2. No document is needed, because the tree is
// built from the results alone.
void SidebarSignaturesTest::handBuiltResults()
{
    Result verified;
    verified.setType(Result::Type::Signature);
    verified.setFlags(Result::OK | Result::Certificate_OK | Result::Signature_OK);
    verified.setCertificateInfos({ namedCertificate("Alice") });
    verified.addHashAlgorithm("sha256");

    Result timestamp;
    timestamp.setType(Result::Type::Timestamp);
    timestamp.setFlags(Result::OK | Result::Certificate_OK | Result::Signature_OK);

    Result certification;
    certification.setType(Result::Type::Signature);
    // The type is still Signature; it is the permission that turns the caption into
    // "Certification", and the value 2 reads as form filling and signing allowed. No flags are set
    // on this result, hence the error icon expected below.
    certification.setCertificationPermission(2);
    certification.setCertificateInfos({ namedCertificate("Bob") });

    Result invalid;  // type 0: not shown

    sidebarfixture::Sidebar sidebar;
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, { verified, invalid, timestamp, certification });
    QTreeWidget* signatures = tree(sidebar);
    QCOMPARE(signatures->topLevelItemCount(), 3);

    QTreeWidgetItem* first = signatures->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("Signature - Alice"));
    QCOMPARE(iconKind(first->icon(0)), QStringLiteral("ok"));
    // Only the first three rows are pinned, since others such as the certificate chain follow
    // them. The algorithm was given as "sha256" and is shown in capitals.
    QCOMPARE(childTexts(first).mid(0, 3), (QStringList{ "Certificate is valid.", "Signature is valid.", "Hash algorithm: SHA256" }));
    QCOMPARE(iconKind(first->child(0)->icon(0)), QStringLiteral("ok"));
    QCOMPARE(iconKind(first->child(2)->icon(0)), QStringLiteral("information"));

    QTreeWidgetItem* second = signatures->topLevelItem(1);
    QCOMPARE(second->text(0), QStringLiteral("Timestamp - Unknown"));
    QVERIFY(!childWithText(second, "Certificate validation chain"));

    QTreeWidgetItem* third = signatures->topLevelItem(2);
    QCOMPARE(third->text(0), QStringLiteral("Certification - Bob"));
    QCOMPARE(iconKind(third->icon(0)), QStringLiteral("error"));
    QTreeWidgetItem* certified = childWithText(third, "Certified: form filling and signing allowed");
    QVERIFY(certified);
    QVERIFY(certified->toolTip(0).contains("form filling and signing allowed"));
    // The tool tip explains the permission without repeating the prefix of the row, so the whole
    // row text must not simply be copied into it.
    QVERIFY(!certified->toolTip(0).contains("Certified"));

    // An empty list gives an empty tree and page.
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, {});
    QCOMPARE(signatures->topLevelItemCount(), 0);
    QVERIFY(sidebar.sidebar->isEmpty(PDFSidebarWidget::Signatures));
}

// One and the same result is shown under both settings. Its flags say everything is fine, so the
// warning alone decides the icon: warning with the setting off, error with it on, for the top row
// and the warning's own row alike.
void SidebarSignaturesTest::warningsAsErrors()
{
    Result result;
    result.setType(Result::Type::Signature);
    result.setFlags(Result::OK | Result::Certificate_OK | Result::Signature_OK);
    result.addWarning(Result::Warning_Signature_NotCoveredBytes, "Changed after signing.");
    result.setCertificateInfos({ namedCertificate("Alice") });

    for (bool asErrors : { false, true })
    {
        sidebarfixture::Sidebar sidebar;
        PDFViewerSettings::Settings settings = sidebar.settings->getSettings();
        settings.signatureTreatWarningsAsErrors = asErrors;
        // The settings are in place before setDocument() builds the tree. Whether a tree already
        // shown follows a later change is not tested here.
        sidebar.settings->setSettings(settings);
        sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, { result });
        QTreeWidgetItem* root = tree(sidebar)->topLevelItem(0);
        const QString expected = asErrors ? "error" : "warning";
        QCOMPARE(iconKind(root->icon(0)), expected);
        QTreeWidgetItem* warning = childWithText(root, "Changed after signing.");
        QVERIFY(warning);
        QCOMPARE(iconKind(warning->icon(0)), expected);
    }
}

// The first line of a record is its heading and blank lines are dropped. So "Signed bytes", an
// empty line and two byte ranges give two child rows, and a record of one line gives a row without
// children.
void SidebarSignaturesTest::signingRecord()
{
    Result threeLines;
    threeLines.setType(Result::Type::Signature);
    threeLines.setSigningRecord("Signed bytes\n\nBytes 0 to 9\nBytes 20 to 29\n");
    Result oneLine;
    oneLine.setType(Result::Type::Signature);
    oneLine.setSigningRecord("Signed bytes");

    sidebarfixture::Sidebar sidebar;
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, { threeLines, oneLine });
    QTreeWidgetItem* record = childWithText(tree(sidebar)->topLevelItem(0), "Signing record (covered by the signature)");
    QVERIFY(record);
    QCOMPARE(childTexts(record), (QStringList{ "Bytes 0 to 9", "Bytes 20 to 29" }));
    QVERIFY(record->toolTip(0).contains("Bytes 20 to 29"));
    QVERIFY(record->child(1)->toolTip(0).contains("Bytes 20 to 29"));
    QVERIFY(record->child(0)->icon(0).isNull());

    QTreeWidgetItem* single = childWithText(tree(sidebar)->topLevelItem(1), "Signing record (covered by the signature)");
    QVERIFY(single);
    QCOMPARE(single->childCount(), 0);
}

void SidebarSignaturesTest::certificateEntries()
{
    Certificate certificate = namedCertificate("Carol");
    certificate.setNameEntry(Certificate::CountryName, "CZ");
    certificate.setNameEntry(Certificate::LocalityName, "Brno");
    Result result;
    result.setType(Result::Type::Signature);
    result.setCertificateInfos({ certificate });

    sidebarfixture::Sidebar sidebar;
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, { result });
    QTreeWidgetItem* chain = childWithText(tree(sidebar)->topLevelItem(0), "Certificate validation chain");
    QVERIFY(chain);
    QCOMPARE(chain->childCount(), 1);
    QTreeWidgetItem* item = chain->child(0);
    QCOMPARE(item->text(0), QStringLiteral("Carol"));
    // No organisation, state or e-mail; no dates and no usages; the name is not repeated.
    QCOMPARE(childTexts(item), (QStringList{ "Country: CZ", "Locality: Brno", "Unknown protection method, 0-bit key" }));

    if (!m_haveFixtures)
    {
        // A plain return instead of a skip: the hand-made half has been checked by now, and the
        // test should count as passed.
        return;
    }
    // A real signer: key, validity and usages.
    pdf::PDFCertificateStore store;
    store.add(pdf::PDFCertificateEntry::EntryType::User, m_fixtures.caCertificate());
    const QByteArray data = m_fixtures.document(Fixtures::Kind::Detached);
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, verify(data, store));
    // The second setDocument() rebuilt the tree, so the old chain pointer must not be used any
    // more and the row is looked up again.
    chain = childWithText(tree(sidebar)->topLevelItem(0), "Certificate validation chain");
    QVERIFY(chain);
    // The signer comes first and its issuer after it. addToTrustedCertificates() relies on this
    // order when it takes the last row as the CA.
    QCOMPARE(childTexts(chain), (QStringList{ "Tarn Signer", "Tarn Test CA" }));
    const QStringList signer = childTexts(chain->child(0));
    QVERIFY2(signer.contains("Protected by RSA method, 2048-bit key"), qPrintable(signer.join(" | ")));
    QVERIFY(signer.contains("Email: signer@example.org"));
    QVERIFY(std::any_of(signer.cbegin(), signer.cend(), [](const QString& text) { return text.startsWith("Valid from: "); }));
    QVERIFY(std::any_of(signer.cbegin(), signer.cend(), [](const QString& text) { return text.startsWith("Valid to: "); }));
    QTreeWidgetItem* usages = childWithText(chain->child(0), "Key usages");
    QVERIFY(usages);
    QCOMPARE(childTexts(usages), (QStringList{ "Digital signatures", "Non-repudiation" }));
    QCOMPARE(childTexts(childWithText(chain->child(1), "Key usages")),
             (QStringList{ "Verify signatures on certificates", "Verify signatures on revocation information" }));
}

// Qt shows a tool tip that looks like HTML as rich text. The row therefore keeps the tags as
// typed, while the tool tip must hold them escaped, with <b> written as &lt;b&gt;, or the reason
// text of a document could format the tip.
void SidebarSignaturesTest::plainToolTips()
{
    Result result;
    result.setType(Result::Type::Signature);
    result.setReason("<b>bold</b>");
    sidebarfixture::Sidebar sidebar;
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, { result });
    QTreeWidgetItem* reason = childWithText(tree(sidebar)->topLevelItem(0), "Reason: <b>bold</b>");
    QVERIFY(reason);
    QVERIFY(reason->toolTip(0).contains("&lt;b&gt;bold&lt;/b&gt;"));
}

void SidebarSignaturesTest::contextMenu()
{
    Certificate trusted = namedCertificate("Trusted");
    Certificate other = namedCertificate("Other");
    sidebarfixture::Sidebar sidebar;
    if (m_haveFixtures)
    {
        // With fixtures, the second certificate is a real one that is already in the store.
        // Without them it is just a name and in no store, which is why the last check of this test
        // depends on m_haveFixtures too.
        trusted = Certificate::fromDER(m_fixtures.caCertificate());
        sidebar.certificateStore.add(pdf::PDFCertificateEntry::EntryType::User, trusted);
    }
    Result result;
    result.setType(Result::Type::Signature);
    result.setCertificateInfos({ other, trusted });
    sidebar.setDocument(nullptr, pdf::PDFModifiedDocument::Reset, { result });
    sidebar.sidebar->show();
    QTreeWidget* signatures = tree(sidebar);
    QTreeWidgetItem* root = signatures->topLevelItem(0);
    QTreeWidgetItem* chain = childWithText(root, "Certificate validation chain");
    QVERIFY(chain);

    // Scrolling comes first, because visualItemRect() gives viewport coordinates that change with
    // the scroll position. The empty trigger lets answerMenu() record the actions without running
    // one.
    auto menuAt = [&](QTreeWidgetItem* item) {
        signatures->scrollToItem(item);
        const QPoint pos = signatures->visualItemRect(item).center();
        return answerMenu([&]() { emit signatures->customContextMenuRequested(pos); }, QString());
    };
    QCOMPARE(menuAt(chain->child(0)), QStringList{ "Add to trusted certificates" });
    QCOMPARE(menuAt(root), QStringList());
    QCOMPARE(menuAt(chain), QStringList());
    if (m_haveFixtures)
    {
        // A certificate the store already holds offers nothing to add, so no menu may appear.
        QCOMPARE(menuAt(chain->child(1)), QStringList());
    }
}

void SidebarSignaturesTest::addToTrustedCertificates()
{
    if (!m_haveFixtures)
    {
        QSKIP("openssl is not installed");
    }
    const QByteArray data = m_fixtures.document(Fixtures::Kind::Detached);
    sidebarfixture::Sidebar sidebar;
    // The store is still empty here, so the certificate is not trusted when the tree is built.
    sidebar.setDocument(sidebarfixture::readDocument(data), pdf::PDFModifiedDocument::Reset, verify(data, sidebar.certificateStore));
    sidebar.sidebar->show();
    QTreeWidget* signatures = tree(sidebar);
    QTreeWidgetItem* chain = childWithText(signatures->topLevelItem(0), "Certificate validation chain");
    QVERIFY(chain);
    QTreeWidgetItem* ca = chain->child(chain->childCount() - 1);
    QCOMPARE(ca->text(0), QStringLiteral("Tarn Test CA"));
    const QPoint pos = signatures->visualItemRect(ca).center();

    // No has to come before Yes: declining must leave the store at 0 entries, and accepting then
    // brings it to 1. In the other order the certificate would already be stored when No is given.
    for (QMessageBox::StandardButton answer : { QMessageBox::No, QMessageBox::Yes })
    {
        // A new answerer in each round starts with an empty record, so one message box per round
        // can be expected. It is given its answer before the menu opens, because the box appears
        // while the action is running.
        tarntest::ModalAnswerer answerer;
        answerer.messageBox(answer);
        answerMenu([&]() { emit signatures->customContextMenuRequested(pos); }, "Add to trusted certificates");
        QTRY_COMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().front().title, QStringLiteral("Add to Trusted Certificate Store"));
        QCOMPARE(answerer.seen().front().text, QStringLiteral("Are you sure want to add 'Tarn Test CA' to the trusted certificate store?"));
        QCOMPARE(sidebar.certificateStore.getCertificates().size(), answer == QMessageBox::Yes ? 1 : 0);
    }
    QCOMPARE(sidebar.certificateStore.getCertificates().front().type, pdf::PDFCertificateEntry::EntryType::User);
    // Comparing the stored bytes with the fixture shows that the whole certificate went into the
    // store, not just its name.
    QCOMPARE(sidebar.certificateStore.getCertificates().front().info.getCertificateData(), m_fixtures.caCertificate());

    // Verified again with the grown store (as on reopening), the certificate is valid.
    const pdf::PDFSignatureVerificationResults again = verify(data, sidebar.certificateStore);
    QCOMPARE(again.size(), size_t(1));
    QVERIFY(again.front().hasFlag(Result::OK | Result::Certificate_OK));
}

QTEST_MAIN(SidebarSignaturesTest)
#include "test_sidebar_signatures.moc"
