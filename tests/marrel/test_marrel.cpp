// SPDX-License-Identifier: AGPL-3.0-or-later
// The form maker plug-in as the program loads it: its actions and modes, placing and editing fields with the mouse, and its commands.
#include "../widgets/widgetfixtures.h"

#include "modalanswerer.h"
#include "pdfdocumentwriter.h"
#include "pdfplugin.h"
#include "pdftarnflatten.h"
#include "pdftarnformdesigntool.h"
#include "pdftarnformfields.h"
#include "pdftarnpermissions.h"
#include "pdfwidgettool.h"

#include <QtCore/QBuffer>
#include <QtCore/QPluginLoader>
#include <QtCore/QTranslator>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtTest/QtTest>

using namespace pdf;
using Fields = PDFTarnFormFields;

namespace
{

// The side of the program that the plug-in can ask for things. Here it has a main window to offer
// and gives empty answers to the rest, so no test can depend on a selection, a voice or a file
// name.
class Host : public IPluginDataExchange
{
public:
    QString getOriginalFileName() const override { return QString(); }
    PDFTextSelection getSelectedText() const override { return PDFTextSelection(); }
    QWidget* getMainWindow() const override { return window; }
    void openDocument(const QString&) override { }
    void reloadDocument(const QString&) override { }
    VoiceSettings getVoiceSettings() const override { return VoiceSettings(); }

    // Not owned. Session points it at its own window before it hands the host to the plug-in.
    QMainWindow* window = nullptr;
};

// The loader is static, so the library is loaded once and each Session gets the same plug-in
// object. Its state therefore outlasts a session, which is why Session takes the document away
// again at its end. The path is relative to the folder of the test program. Null, with the
// loader's reason in the log, when loading fails.
PDFPlugin* loadPlugin()
{
    static QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor/libMarrel.so"));
    PDFPlugin* plugin = qobject_cast<PDFPlugin*>(loader.instance());
    if (!plugin)
    {
        qWarning() << loader.errorString();
    }
    return plugin;
}

// The plug-in wired to a view as the program does it: every document it
// emits through the tool manager becomes the current one.
struct Session
{
    // Builds the parts in the order they depend on each other: view, window, tool manager,
    // plug-in, and the first document last. Empty bytes give a session without a document.
    explicit Session(const QByteArray& bytes) : view(bytes)
    {
        // QMainWindow makes its status bar on the first call. Tests read the plug-in's messages
        // from it.
        window.statusBar();
        host.window = &window;
        // Owned here, as the program's controller owns it, and gone before the view.
        toolManagerOwner = std::make_unique<PDFToolManager>(view.proxy(), PDFToolManager::Actions(), nullptr, view.widget.get());
        toolManager = toolManagerOwner.get();
        view.widget->setToolManager(toolManager);
        plugin = loadPlugin();
        // Leaves the session half wired, since install() needs the plug-in. The tests do not get
        // this far without one, because initTestCase fails first.
        if (!plugin)
        {
            return;
        }
        plugin->setDataExchangeInterface(&host);
        plugin->setWidget(view.widget.get());
        // The old document goes into the history before install() replaces it, so history.back()
        // is the state before the latest change. The counter lets tests state that an operation
        // was exactly one change. The tool manager is also the context object, so the connection
        // ends with it.
        QObject::connect(toolManager, &PDFToolManager::documentModified, toolManager, [this](PDFModifiedDocument document) {
            ++changes;
            history.push_back(current.getDocumentPointer());
            install(document);
        });
        install(view.document ? view.modified() : PDFModifiedDocument());
    }

    // Runs while the view and the tool manager still exist, as members are destroyed after this
    // body. The plug-in lives on in the static loader and must not keep a document of a session
    // that is gone.
    ~Session()
    {
        if (plugin)
        {
            plugin->setDocument(PDFModifiedDocument());
        }
    }

    // The one way a document enters the session, both at the start and after each change. Setting
    // current first means that document() and widgets() already give the new state while the view,
    // the tools and the plug-in take it over.
    void install(const PDFModifiedDocument& document)
    {
        current = document;
        view.widget->setDocument(document);
        toolManager->setDocument(document);
        plugin->setDocument(document);
    }

    // Finds an action by its object name, which does not depend on the language or wording of the
    // menu. Null for an unknown name; the tests use the result directly.
    QAction* action(const char* name) const
    {
        for (QAction* item : plugin->getActions())
        {
            // The plug-in marks separators by null entries in its list, hence the test before the
            // name is read.
            if (item && item->objectName() == QLatin1String(name))
                return item;
        }
        return nullptr;
    }

    // The plug-in does not hand out its tool, so it is picked by class from the tools registered
    // with the manager. Null would mean that the plug-in registered none.
    PDFTarnFormDesignTool* tool() const
    {
        for (PDFWidgetTool* item : toolManager->getTools())
        {
            if (auto* design = qobject_cast<PDFTarnFormDesignTool*>(item))
                return design;
        }
        return nullptr;
    }

    const PDFDocument* document() const { return current.getDocument(); }
    // Reads the field widgets of a page, counted from 0, from the current document on each call. A
    // list fetched before a change does not show that change, so tests call this again after each
    // step.
    std::vector<PDFObjectReference> widgets(int page = 0) const
    {
        return Fields::getWidgets(&document()->getStorage(), document()->getCatalog()->getPage(size_t(page))->getPageReference());
    }

    // The widget point of a page point on the first page.
    QPoint widgetPoint(const QPointF& pagePoint, int page = 0) const
    {
        // Page points have y growing upwards, widget points downwards; the matrix also covers zoom
        // and scrolling, so a result is good only until the view moves. Rounding to whole pixels
        // is why the tests compare positions with a tolerance.
        return view.proxy()->getPagePointToWidgetMatrix(page).map(pagePoint).toPoint();
    }

    // Members are destroyed from the last to the first, so the order here matters: the tool
    // manager stands after the view in order to go before it.
    widgetfixtures::View view;
    std::unique_ptr<PDFToolManager> toolManagerOwner;
    QMainWindow window;
    Host host;
    PDFToolManager* toolManager = nullptr;
    PDFPlugin* plugin = nullptr;
    PDFModifiedDocument current;
    // The documents that were replaced, oldest first. Holding the pointers also keeps those
    // documents alive, so references into an older one stay valid during a test.
    std::vector<PDFDocumentPointer> history;
    int changes = 0;
};

// A form with a text field Name and a check box Agree, both on the last page. In widgets() of that
// page Name has index 0 and Agree index 1, and tests count on it. With a pageCount of 3 the first
// two pages have no fields, which tests whether fields further back are found.
QByteArray formDocument(int pageCount)
{
    const QByteArray bytes = widgetfixtures::textDocument(pageCount);
    PDFDocumentPointer document = widgetfixtures::readDocument(bytes);
    PDFDocumentBuilder builder(document.data());
    Fields::Settings name = Fields::getDefaultSettings(Fields::TextField);
    name.name = QStringLiteral("Name");
    Fields::createField(&builder, builder.getPages().back(), QRectF(100, 600, 200, 22), name);
    Fields::Settings agree = Fields::getDefaultSettings(Fields::CheckBox);
    agree.name = QStringLiteral("Agree");
    Fields::createField(&builder, builder.getPages().back(), QRectF(100, 560, 14, 14), agree);
    const PDFDocument built = builder.build();
    // Written out to bytes because Session starts from a file's content; the fields thus pass
    // through the writer and the reader before a test sees them.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PDFDocumentWriter().write(&buffer, &built);
    return buffer.data();
}

}   // namespace

// Each test makes its own Session, so documents and change counts start fresh, while the loaded
// plug-in is shared by all of them.
class TestMarrel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void actionsAndMenu();
    void permissionsRuleTheActions();
    void modes();
    void placingAndEditingWithTheMouse();
    void placingOnATurnedPage_data();
    void placingOnATurnedPage();
    void keysOfTheTool();
    void quickEditsFromTheContextMenu();
    void propertiesDialogWritesOneChange();
    void propertiesRenameARadioButton_data();
    void propertiesRenameARadioButton();
    void detectFieldsMakesFieldsOfBlanks();
    void detectFieldsCountsInPluralForms_data();
    void detectFieldsCountsInPluralForms();
    void flattenDialog();
    void tabOrderAndFillForm();
};

void TestMarrel::initTestCase()
{
    // When this fails, QtTest runs none of the other tests, so they need not deal with a missing
    // plug-in.
    QVERIFY(loadPlugin());
}

void TestMarrel::actionsAndMenu()
{
    Session session(QByteArray{});
    QVERIFY(session.plugin);
    QCOMPARE(session.plugin->getPluginMenuName(), QStringLiteral("For&ms"));
    const std::vector<QAction*> actions = session.plugin->getActions();
    // 17 actions and 4 separators. The size is checked before the loop below, which uses the same
    // index for the list of names.
    QCOMPARE(actions.size(), size_t(21));
    QCOMPARE(std::count(actions.begin(), actions.end(), nullptr), 4);
    const QStringList names = { "marrel_FillForm", "marrel_EditFields", "", "marrel_AddText", "marrel_AddTextBox", "marrel_AddDate",
                                "marrel_AddCheckBox", "marrel_AddRadio", "marrel_AddDropdown", "marrel_AddList", "marrel_AddSignature", "",
                                "marrel_Properties", "marrel_Duplicate", "marrel_CopyToAllPages", "marrel_Delete", "", "marrel_DetectFields",
                                "marrel_TabOrder", "", "marrel_Flatten" };
    for (size_t i = 0; i < actions.size(); ++i)
    {
        // A separator is compared as an empty string, so a separator in the wrong place fails like
        // a wrong name does.
        QCOMPARE(actions[i] ? actions[i]->objectName() : QString(), names[int(i)]);
        if (actions[i])
        {
            // Nothing works without a document; the icons come from the library's resources.
            QVERIFY2(!actions[i]->isEnabled(), qPrintable(names[int(i)]));
            QVERIFY(!actions[i]->icon().isNull());
            // The status tip carries the reason of a restriction, as the permissions test shows.
            // Without a document there is no such reason to give.
            QVERIFY(actions[i]->statusTip().isEmpty());
        }
    }
    QCOMPARE(session.action("marrel_Flatten")->iconText(), QStringLiteral("Flatten"));
    QVERIFY(session.action("marrel_AddText")->toolTip().endsWith(QStringLiteral(". Click on the page to place it, or drag to give it a size.")));
    QVERIFY(session.tool());
}

void TestMarrel::permissionsRuleTheActions()
{
    const QString folder = tarntest::makeScratchDir(QStringLiteral("marrel-restricted"));
    QVERIFY(tarntest::writeFile(folder + QStringLiteral("/plain.pdf"), widgetfixtures::textDocument(1)));
    // qpdf makes a really encrypted file: user password "u", owner password "o", a 256-bit key and
    // no right to modify.
    const tarntest::ProcessResult result =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("256"),
                                                       QStringLiteral("--modify=none"), QStringLiteral("--"), folder + QStringLiteral("/plain.pdf"),
                                                       folder + QStringLiteral("/restricted.pdf") });
    QCOMPARE(result.exitCode, 0);
    Session session(widgetfixtures::textDocument(1));
    // Opened with the user password on purpose: the owner password would give full rights, and
    // nothing would be restricted.
    PDFDocumentPointer restricted(new PDFDocument(tarntest::readDocumentFile(folder + QStringLiteral("/restricted.pdf"), QStringLiteral("u"))));
    QVERIFY(restricted->getCatalog()->getPageCount() == 1);

    // A plain one-page document: design allowed, nothing selected, one page.
    QVERIFY(session.action("marrel_EditFields")->isEnabled());
    QVERIFY(session.action("marrel_AddText")->isEnabled());
    QVERIFY(session.action("marrel_Flatten")->isEnabled());
    QVERIFY(!session.action("marrel_Properties")->isEnabled());
    // Off for two reasons here: nothing is selected, and there is no other page to copy to.
    QVERIFY(!session.action("marrel_CopyToAllPages")->isEnabled());

    // The restricted document replaces the plain one in the same session, so the actions that were
    // just enabled must react to the change of document.
    session.install(PDFModifiedDocument(restricted, session.view.activity.get(), PDFModifiedDocument::Reset));
    const QString reason = PDFTarnPermissions::getRestrictionReason(restricted.data());
    QVERIFY(!reason.isEmpty());
    for (const char* name : { "marrel_AddText", "marrel_AddSignature" })
    {
        QVERIFY(!session.action(name)->isEnabled());
        // A disabled action has to say why, in the same words the permission check gives.
        QCOMPARE(session.action(name)->statusTip(), reason);
    }
    QVERIFY(!session.action("marrel_EditFields")->isEnabled());
    QVERIFY(!session.action("marrel_DetectFields")->isEnabled());
    QVERIFY(!session.action("marrel_TabOrder")->isEnabled());
    // Filling in is a right of its own in a PDF, apart from modifying. The expected state is
    // therefore asked from the permission check and not written down as false.
    QCOMPARE(session.action("marrel_FillForm")->isEnabled(), PDFTarnPermissions::canFillForms(restricted.data()));
    QVERIFY(!session.action("marrel_Flatten")->isEnabled());
    QCOMPARE(session.action("marrel_Flatten")->statusTip(), reason);
}

void TestMarrel::modes()
{
    Session session(widgetfixtures::textDocument(2));
    PDFTarnFormDesignTool* tool = session.tool();
    QAction* edit = session.action("marrel_EditFields");
    QAction* addText = session.action("marrel_AddText");
    QAction* addDate = session.action("marrel_AddDate");

    // An add action while editing is off switches editing on.
    addText->trigger();
    QVERIFY(tool->isActive());
    QVERIFY(edit->isChecked());
    // The placed type is optional: empty means that editing is on but a click places nothing.
    QCOMPARE(tool->getPlacedType(), std::optional<Fields::Type>(Fields::TextField));
    addDate->trigger();
    // The add actions exclude each other: choosing the date unchecks the text field, and the tool
    // goes on with the new type.
    QVERIFY(!addText->isChecked());
    QCOMPARE(tool->getPlacedType(), std::optional<Fields::Type>(Fields::Date));
    // The checked add action again: back to editing with no placed type.
    addDate->trigger();
    QVERIFY(!addDate->isChecked());
    QVERIFY(edit->isChecked());
    QVERIFY(tool->isActive());
    QVERIFY(!tool->getPlacedType());
    // Another tool takes over: every check mark goes.
    addText->trigger();
    // The magnifier serves as an example of another tool. The plug-in did not start this switch,
    // so its check marks have to follow the tool's state and not just its own actions.
    session.toolManager->setActiveTool(session.toolManager->getMagnifierTool());
    QVERIFY(!tool->isActive());
    QVERIFY(!edit->isChecked());
    QVERIFY(!addText->isChecked());
    // Edit fields on and off.
    edit->trigger();
    QVERIFY(tool->isActive());
    edit->trigger();
    QVERIFY(!tool->isActive());
}

void TestMarrel::placingAndEditingWithTheMouse()
{
    Session session(widgetfixtures::textDocument(2));
    // The mouse positions are worked out from the layout of the page in the view, so that has to
    // be settled before the first click.
    QVERIFY(session.view.waitForRendering());
    PDFDrawWidget* drawWidget = session.view.drawWidget();
    session.action("marrel_AddText")->trigger();

    // A click places a field of the default size with its top left corner there.
    QTest::mouseClick(drawWidget, Qt::LeftButton, Qt::NoModifier, session.widgetPoint(QPointF(350, 660)));
    QCOMPARE(session.changes, 1);
    QCOMPARE(session.widgets().size(), size_t(1));
    const QRectF placed = Fields::getWidgetRect(&session.document()->getStorage(), session.widgets()[0]);
    // In page coordinates y grows upwards, so bottom(), the larger y of the QRectF, is the upper
    // edge on screen. That edge must be at the clicked 660. The position may be off by a rounded
    // pixel; the width is the default 150 and does not come from the mouse, hence the tight 0.01.
    QVERIFY2(std::abs(placed.left() - 350) < 2 && std::abs(placed.bottom() - 660) < 2 && std::abs(placed.width() - 150) < 0.01, qPrintable(QString::number(placed.left())));
    // A new field is selected at once, which enables the actions that work on a selection. Copying
    // is possible too, as this document has a second page.
    QVERIFY(session.tool()->isSelectionValid());
    QVERIFY(session.action("marrel_Properties")->isEnabled());
    QVERIFY(session.action("marrel_CopyToAllPages")->isEnabled());

    // A drag gives a check box its size.
    session.action("marrel_AddCheckBox")->trigger();
    // The drag goes from (450, 620) to (480, 590), right and down on the page, which makes a box
    // of 30 by 30 points.
    QTest::mousePress(drawWidget, Qt::LeftButton, Qt::NoModifier, session.widgetPoint(QPointF(450, 620)));
    QTest::mouseMove(drawWidget, session.widgetPoint(QPointF(480, 590)));
    QTest::mouseRelease(drawWidget, Qt::LeftButton, Qt::NoModifier, session.widgetPoint(QPointF(480, 590)));
    QCOMPARE(session.widgets().size(), size_t(2));
    const std::optional<Fields::Settings> box = Fields::readField(&session.document()->getStorage(), session.widgets()[1]);
    QCOMPARE(int(box->type), int(Fields::CheckBox));
    QVERIFY(std::abs(Fields::getWidgetRect(&session.document()->getStorage(), session.widgets()[1]).width() - 30) < 2);
    // Without a name given, a field is named after its type.
    QCOMPARE(Fields::getFieldNames(&session.document()->getStorage()), (QStringList{ "Text", "CheckBox" }));

    // In editing mode a drag moves the selected field.
    session.action("marrel_AddCheckBox")->trigger();
    // The add action was still checked after the placing, so triggering it again ended the
    // placing. Otherwise the drag below would draw one more check box.
    QVERIFY(!session.tool()->getPlacedType());
    const QPointF inside = placed.center();
    QTest::mousePress(drawWidget, Qt::LeftButton, Qt::NoModifier, session.widgetPoint(inside));
    // The y offset of -60 moves down the page. The press also selects the text field in place of
    // the check box, and the copying further down depends on that.
    QTest::mouseMove(drawWidget, session.widgetPoint(inside + QPointF(20, -60)));
    QTest::mouseRelease(drawWidget, Qt::LeftButton, Qt::NoModifier, session.widgetPoint(inside + QPointF(20, -60)));
    const QRectF moved = Fields::getWidgetRect(&session.document()->getStorage(), session.widgets()[0]);
    QVERIFY2(std::abs(moved.left() - placed.left() - 20) < 2 && std::abs(moved.top() - placed.top() + 60) < 2, qPrintable(QString::number(moved.top())));
    // Compared exactly: a move shifts the rectangle and must not resize it through rounding.
    QCOMPARE(moved.size(), placed.size());

    // Copy to all pages puts the field on page 2 with a name of its own; every step is one change.
    const int before = session.changes;
    session.action("marrel_CopyToAllPages")->trigger();
    QCOMPARE(session.changes, before + 1);
    // The copies go to the other pages; the page of the original gets no second one, as the count
    // after the deletion below confirms.
    QCOMPARE(session.widgets(1).size(), size_t(1));
    QCOMPARE(Fields::getWidgetRect(&session.document()->getStorage(), session.widgets(1)[0]), moved);
    // Two separate fields cannot share the name "Text", so the copy gets the next free number.
    QVERIFY(Fields::getFieldNames(&session.document()->getStorage()).contains(QStringLiteral("Text2")));

    // What a person sees: the frames and names of the fields over the page.
    const QImage image = session.view.widget->grab().toImage();
    // Saved for a person to look at; the test itself judges the pixels of the grab.
    image.save(tarntest::makeScratchDir(QStringLiteral("marrel-shots")) + QStringLiteral("/editing.png"));
    const QRect frame = QRectF(session.view.proxy()->getPagePointToWidgetMatrix(0).mapRect(moved)).toRect();
    // Counts bluish pixels along the upper edge of the moved field, in three rows because rounding
    // may put the line one pixel higher or lower. More than a third of the width is enough: a
    // frame 150 pixels wide needs 51 hits, so gaps and soft edges do not fail the test.
    int framePixels = 0;
    for (int x = frame.left(); x <= frame.right(); ++x)
    {
        for (int y = frame.top() - 1; y <= frame.top() + 1; ++y)
        {
            const QColor color = image.pixelColor(x, y);
            framePixels += (color.blue() > 150 && color.red() < 100 && color.green() > 60) ? 1 : 0;
        }
    }
    QVERIFY2(framePixels > frame.width() / 3, qPrintable(QString::number(framePixels)));

    // Deleting the selected field.
    session.action("marrel_Delete")->trigger();
    // One of the two fields on the page is left. The selection went with the deleted field, so
    // there is nothing more to delete.
    QCOMPARE(session.widgets().size(), size_t(1));
    QVERIFY(!session.action("marrel_Delete")->isEnabled());
}

// The four rotations a PDF page can have, in degrees. Each is expected to look the same to the
// user, although the rectangles stored in the page differ.
void TestMarrel::placingOnATurnedPage_data()
{
    QTest::addColumn<int>("rotate");
    QTest::newRow("upright page") << 0;
    QTest::newRow("page turned a quarter") << 90;
    QTest::newRow("page upside down") << 180;
    QTest::newRow("page turned three quarters") << 270;
}

void TestMarrel::placingOnATurnedPage()
{
    QFETCH(int, rotate);
    Session session(widgetfixtures::buildDocument({ widgetfixtures::FixturePage(widgetfixtures::textPage(1), "0 0 595 842", rotate) }));
    QVERIFY(session.view.waitForRendering());
    session.action("marrel_AddDropdown")->trigger();
    const QPointF click(300, 400);
    QTest::mouseClick(session.view.drawWidget(), Qt::LeftButton, Qt::NoModifier, session.widgetPoint(click));
    QCOMPARE(session.widgets().size(), size_t(1));
    const PDFObjectReference widget = session.widgets()[0];

    // On screen the drop-down is 120 wide and 20 high with its top left corner at the click.
    const QRectF shown = session.view.proxy()->getPagePointToWidgetMatrix(0).mapRect(Fields::getWidgetRect(&session.document()->getStorage(), widget));
    // Sizes are compared in pixels as shown, not in page points. On a page turned by a quarter the
    // stored rectangle has to be 20 wide and 120 high to look 120 wide and 20 high.
    const double zoom = session.view.proxy()->getPixelsPerPoint();
    QVERIFY2(std::abs(shown.width() - 120 * zoom) < 2 && std::abs(shown.height() - 20 * zoom) < 2,
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    // The sum of the horizontal and the vertical distance in pixels, so the corner may be off by a
    // rounding in each direction.
    QVERIFY((shown.topLeft() - QPointF(session.widgetPoint(click))).manhattanLength() < 3);

    // /MK /R turns the appearance back, so that other readers draw its text upright.
    const PDFObjectStorage& storage = session.document()->getStorage();
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(PDFObject::createReference(widget));
    const PDFDictionary* characteristics = storage.getDictionaryFromObject(dictionary->get("MK"));
    // A missing /MK or /R counts as 0, so an upright page may leave the entry out.
    QCOMPARE(characteristics && characteristics->hasKey("R") ? int(characteristics->get("R").getInteger()) : 0, rotate);
    // Copied by value, because the change below replaces the current document. The value is put
    // among the items as well, so that the drop-down has it as a choice.
    Fields::Settings settings = *Fields::readField(&storage, widget);
    settings.value = QStringLiteral("Upright");
    settings.items = QStringList{ QStringLiteral("Upright"), QStringLiteral("Other") };
    // Going through the tool announces the change like an edit by the user, so session.document()
    // below is already the new document.
    QVERIFY(session.tool()->modify([widget, settings](PDFDocumentBuilder* builder) { Fields::updateField(builder, widget, settings); }));
    // Drawn into the page, the word reads across the page as shown.
    PDFDocument flat;
    // Flattening turns the field's appearance into page content. The word can then be read by an
    // outside program that need not know about forms.
    QVERIFY(PDFTarnFlatten::flatten(session.document(), {}, PDFTarnFlatten::FormFields, nullptr, &flat, nullptr));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(PDFDocumentWriter().write(&buffer, &flat));
    const QString path = tarntest::makeScratchDir(QStringLiteral("marrel-turned")) + QStringLiteral("/turned-%1.pdf").arg(rotate);
    QVERIFY(tarntest::writeFile(path, buffer.data()));
    QVERIFY(tarntest::qpdfCheck(path));
    // With -bbox pdftotext lists each word with its box on the page. The expression below takes
    // xMin, yMin, xMax and yMax, in this order, as captures 1 to 4.
    const tarntest::ProcessResult words = tarntest::runProcess(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), path, QStringLiteral("-") });
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">Upright<"))
            .match(QString::fromUtf8(words.standardOutput));
    QVERIFY2(word.hasMatch(), words.standardOutput.constData());
    // A word of seven letters written across is much wider than high; turned by a quarter it would
    // be higher than wide.
    QVERIFY2(word.captured(3).toDouble() - word.captured(1).toDouble() > 2 * (word.captured(4).toDouble() - word.captured(2).toDouble()),
             "the word is wider than high on the page as shown");
}

void TestMarrel::keysOfTheTool()
{
    Session session(formDocument(1));
    QVERIFY(session.view.waitForRendering());
    PDFDrawWidget* drawWidget = session.view.drawWidget();
    session.action("marrel_EditFields")->trigger();
    const QRectF name = Fields::getWidgetRect(&session.document()->getStorage(), session.widgets()[0]);
    QTest::mouseClick(drawWidget, Qt::LeftButton, Qt::NoModifier, session.widgetPoint(name.center()));
    // On a failure the message gives the clicked point and whether the tool was active, to tell a
    // missed field from a tool that was off.
    QVERIFY2(session.tool()->isSelectionValid(), qPrintable(QStringLiteral("%1 %2 active %3").arg(session.widgetPoint(name.center()).x()).arg(session.widgetPoint(name.center()).y()).arg(session.tool()->isActive())));
    // The form starts with two fields, so the copy makes three. The name Name2 shows that the
    // clicked field was copied and not the check box.
    QTest::keyClick(drawWidget, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(session.widgets().size(), size_t(3));
    QVERIFY(Fields::getFieldNames(&session.document()->getStorage()).contains(QStringLiteral("Name2")));
    // Takes one field away again, back to two. The key goes to the drawing widget, as the mouse
    // events do, and the tool has to pick it up there.
    QTest::keyClick(drawWidget, Qt::Key_Delete);
    QCOMPARE(session.widgets().size(), size_t(2));
    QTest::keyClick(drawWidget, Qt::Key_Escape);
    QVERIFY(!session.tool()->isSelectionValid());
}

void TestMarrel::quickEditsFromTheContextMenu()
{
    Session session(formDocument(1));
    QVERIFY(session.view.waitForRendering());
    session.action("marrel_EditFields")->trigger();
    const PDFObjectReference checkBox = session.widgets()[1];
    // Selected directly, without the mouse, so this test does not depend on hitting the small
    // check box.
    session.tool()->setSelectedField(0, checkBox);

    // The menu of a check box: its check colour, no font entries; "Thin (1 pt)" is checked.
    QStringList entries;
    bool thinChecked = false;
    // Starts with the value that fails the test, like thinChecked, so a menu that did not open
    // cannot pass for a correct one.
    bool hasFontMenu = true;
    // Queued before the menu is opened: the call further down does not return while the menu is
    // up, and this function runs in the menu's own event loop. It may capture local variables by
    // reference, since they are still alive then.
    QTimer::singleShot(0, [&]() {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("formFieldContextMenu"));
        for (QAction* action : menu->actions())
        {
            entries << action->text();
        }
        hasFontMenu = menu->findChild<QMenu*>(QStringLiteral("formFieldFontMenu")) != nullptr;
        QMenu* border = menu->findChild<QMenu*>(QStringLiteral("formFieldBorderMenu"));
        QVERIFY(border);
        QAction* none = nullptr;
        // The entries are gathered first and None is triggered after the loop, so the check mark
        // of the thin border is read before the change is made.
        for (QAction* action : border->actions())
        {
            if (action->text() == QStringLiteral("Thin (1 pt)"))
                thinChecked = action->isChecked();
            if (action->text() == QStringLiteral("None"))
                none = action;
        }
        QVERIFY(none);
        // Choosing an entry closes the menu and runs its change.
        none->trigger();
        // Ends the menu's event loop, which lets onContextMenu return and the test go on.
        menu->close();
    });
    // The slot is not part of the PDFPlugin interface, so it is called by name. If the name or the
    // argument no longer matches, nothing is called and the list of entries stays empty, which the
    // next line reports.
    QMetaObject::invokeMethod(session.plugin, "onContextMenu", Qt::DirectConnection, Q_ARG(QPoint, QPoint(100, 100)));
    QVERIFY(entries.contains(QStringLiteral("Check Color...")));
    QVERIFY(!entries.contains(QStringLiteral("Text Color...")));
    QVERIFY(!hasFontMenu);
    QVERIFY(thinChecked);
    const std::optional<Fields::Settings> changed = Fields::readField(&session.document()->getStorage(), checkBox);
    // No border is stored as an invalid colour. The width stays at 1, the value of the thin border
    // from before.
    QVERIFY(!changed->borderColor.isValid());
    QCOMPARE(changed->borderWidth, 1.0);
    // One quick edit is one change.
    QCOMPARE(session.changes, 1);
}

void TestMarrel::propertiesDialogWritesOneChange()
{
    Session session(formDocument(1));
    session.action("marrel_EditFields")->trigger();
    session.tool()->setSelectedField(0, session.widgets()[0]);
    tarntest::ModalAnswerer answerer;
    // Queued before the action is triggered, because the properties dialog is modal and trigger()
    // returns only after it has closed. The name field is found by the text it shows.
    answerer.dialog([](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Text Field Properties"));
        QVERIFY(dialog->findChild<QTabWidget*>(QStringLiteral("fieldPropertiesTabs")));
        QLineEdit* name = nullptr;
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        {
            if (edit->text() == QStringLiteral("Name"))
                name = edit;
        }
        QVERIFY(name);
        name->setText(QStringLiteral("Full name"));
        dialog->accept();
    });
    session.action("marrel_Properties")->trigger();
    // Counts boxes that came up without an answer waiting for them, such as a warning about the
    // new name.
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(session.changes, 1);
    QCOMPARE(Fields::readField(&session.document()->getStorage(), session.widgets()[0])->name, QStringLiteral("Full name"));

    // Cancel changes nothing.
    answerer.dialog([](QDialog* dialog) { dialog->reject(); });
    session.action("marrel_Properties")->trigger();
    // Still the one change from the first round.
    QCOMPARE(session.changes, 1);
}

void TestMarrel::propertiesRenameARadioButton_data()
{
    // The typed name, whether the dialog must refuse it, and the field names expected afterwards
    // in their order.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("names");

    // The form has a text field Name, a check box Agree and the radio groups Size (two buttons) and Color.
    QTest::newRow("into another group") << "Color" << false << QStringList{ "Name", "Agree", "Size", "Color" };
    // Size stays in the list because its second button still carries it; the new group is added at
    // the end.
    QTest::newRow("a group of its own") << "Shape" << false << QStringList{ "Name", "Agree", "Size", "Color", "Shape" };
    // Radio buttons may share a name with each other but not with a field of another type, and
    // case is ignored: "name" clashes with "Name".
    QTest::newRow("the name of a text field") << "name" << true << QStringList{ "Name", "Agree", "Size", "Color" };
    QTest::newRow("the name of a check box") << "Agree" << true << QStringList{ "Name", "Agree", "Size", "Color" };
}

void TestMarrel::propertiesRenameARadioButton()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QFETCH(QStringList, names);

    // Adds three radio buttons to the usual form. The widgets of the page are then Name 0, Agree
    // 1, Small 2, Large 3 and Red 4, and the indexes below rely on this order.
    PDFDocumentPointer base = widgetfixtures::readDocument(formDocument(1));
    PDFDocumentBuilder builder(base.data());
    Fields::Settings radio = Fields::getDefaultSettings(Fields::RadioButton);
    radio.name = QStringLiteral("Size");
    radio.exportValue = QStringLiteral("Small");
    Fields::createField(&builder, builder.getPages().front(), QRectF(100, 500, 14, 14), radio);
    // The same name with another export value: the second button joins the group Size and does not
    // become a field of its own.
    radio.exportValue = QStringLiteral("Large");
    Fields::createField(&builder, builder.getPages().front(), QRectF(130, 500, 14, 14), radio);
    radio.name = QStringLiteral("Color");
    radio.exportValue = QStringLiteral("Red");
    Fields::createField(&builder, builder.getPages().front(), QRectF(100, 450, 14, 14), radio);
    const PDFDocument built = builder.build();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PDFDocumentWriter().write(&buffer, &built);

    Session session(buffer.data());
    session.action("marrel_EditFields")->trigger();
    session.tool()->setSelectedField(0, session.widgets()[2]);
    // Makes sure that index 2 really is the button Small before it is renamed.
    QCOMPARE(Fields::readField(&session.document()->getStorage(), session.widgets()[2])->exportValue, QStringLiteral("Small"));
    tarntest::ModalAnswerer answerer;
    // The name is captured by value, and the edit is recognised by the group name it shows.
    auto rename = [name](QDialog* dialog) {
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        {
            if (edit->text() == QStringLiteral("Size"))
                edit->setText(name);
        }
        dialog->accept();
    };
    // Answers are used in the order they are queued. A refused name takes three: the dialog, the
    // warning, and the dialog once more.
    answerer.dialog(rename);
    if (refused)
    {
        // Refused with the dialog's own words, then the dialog again with the name typed; cancelled.
        answerer.messageBox(QMessageBox::Ok);
        answerer.dialog([name](QDialog* dialog) {
            QVERIFY(!dialog->findChildren<QLineEdit*>().isEmpty());
            bool shown = false;
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                shown = shown || edit->text() == name;
            QVERIFY2(shown, "the dialog shows the name typed before");
            dialog->reject();
        });
    }
    session.action("marrel_Properties")->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    // Catches the opposite of an unexpected box: had a clashing name been accepted, the queued
    // warning and second dialog would be left over.
    QVERIFY(answerer.allAnswered());
    if (refused)
    {
        // Index 0 is the properties dialog, so the warning is at 1.
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Another field is already named '%1'. Choose another name.").arg(name));
    }
    // A refused and then cancelled rename must leave the document untouched, without even an empty
    // change.
    QCOMPARE(session.changes, refused ? 0 : 1);
    QCOMPARE(Fields::getFieldNames(&session.document()->getStorage()), names);
    // The other button of the group keeps its name.
    QCOMPARE(Fields::readField(&session.document()->getStorage(), session.widgets()[3])->name, QStringLiteral("Size"));
}

void TestMarrel::detectFieldsMakesFieldsOfBlanks()
{
    // Two lines with the same label, 50 points apart. Both fields would be called Name, so the
    // second one has to become Name2.
    const QByteArray page = "BT /F1 12 Tf 72 700 Td (Name: ______________) Tj ET\n"
                            "BT /F1 12 Tf 72 650 Td (Name: ______________) Tj ET\n";
    // The second page has text but no blanks. The question counts pages with blanks, so it says 1
    // page although the document has two.
    Session session(widgetfixtures::buildDocument({ widgetfixtures::FixturePage(page), widgetfixtures::FixturePage(widgetfixtures::textPage(2)) }));
    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Yes);
    session.action("marrel_DetectFields")->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY2(answerer.lastText().startsWith(QStringLiteral("2 blanks were found on 1 page. Make them fillable fields?\n\nCheck the result")),
             qPrintable(answerer.lastText()));
    // Both fields are made in one change, so one undo would take them back together.
    QCOMPARE(session.changes, 1);
    QCOMPARE(Fields::getFieldNames(&session.document()->getStorage()), (QStringList{ "Name", "Name2" }));
    // Editing went on; detected text fields have no border.
    QVERIFY(session.action("marrel_EditFields")->isChecked());
    QVERIFY(!Fields::readField(&session.document()->getStorage(), session.widgets()[0])->borderColor.isValid());

    // A second run finds nothing new: the blanks are taken.
    answerer.messageBox(QMessageBox::Ok);
    // The fields made in the first run now cover the blanks. The underscores are still on the
    // page, so the detection has to leave out places that already have a field.
    session.action("marrel_DetectFields")->trigger();
    QVERIFY(answerer.lastText().startsWith(QStringLiteral("No blanks were found in the document")));
    QCOMPARE(session.changes, 1);
}

namespace
{

// An English translation of the plural forms: the singular for one.
class NumerusTranslator : public QTranslator
{
public:
    // Qt asks an installed translator for each text it translates and passes the count in n. The
    // result may still hold %n, which Qt fills in afterwards: for 1 it gives "1 blank was found".
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(context);
        Q_UNUSED(disambiguation);
        const QString source = QString::fromUtf8(sourceText);
        if (n == 1 && source.startsWith(QLatin1String("%n blanks were found")))
        {
            return QStringLiteral("%n blank was found on 1 page. Make it a fillable field?");
        }
        // A null string means "no translation here", and Qt goes on with the source text. The
        // plural rows and all other texts of the program therefore stay as they are.
        return QString();
    }
};

}   // namespace

void TestMarrel::detectFieldsCountsInPluralForms_data()
{
    QTest::addColumn<QByteArray>("firstPage");
    QTest::addColumn<QByteArray>("thirdPage");
    QTest::addColumn<QString>("question");

    // One blank per line of text, so "two" has two blanks on one page. The third row puts "two" on
    // the first page and "one" on the third: 3 blanks on 2 pages.
    const QByteArray one = "BT /F1 12 Tf 72 700 Td (Name: ______________) Tj ET\n";
    const QByteArray two = one + "BT /F1 12 Tf 72 650 Td (City: ______________) Tj ET\n";
    QTest::newRow("one blank") << one << QByteArray() << "1 blank was found on 1 page. Make it a fillable field?";
    QTest::newRow("two blanks on one page") << two << QByteArray() << "2 blanks were found on 1 page. Make them fillable fields?";
    QTest::newRow("three blanks on two pages") << two << one << "3 blanks were found on 2 pages. Make them fillable fields?";
}

void TestMarrel::detectFieldsCountsInPluralForms()
{
    QFETCH(QByteArray, firstPage);
    QFETCH(QByteArray, thirdPage);
    QFETCH(QString, question);

    NumerusTranslator translator;
    // In place before the plug-in asks, as the text is translated at the moment the question is
    // made.
    QCoreApplication::installTranslator(&translator);
    // The middle page has no blanks in any row. With blanks on the first and third page the count
    // must be 2 and not 3, so pages in between are not counted.
    Session session(widgetfixtures::buildDocument({ widgetfixtures::FixturePage(firstPage), widgetfixtures::FixturePage(widgetfixtures::textPage(2)),
                                                    widgetfixtures::FixturePage(thirdPage) }));
    tarntest::ModalAnswerer answerer;
    // The wording is all that matters here. Declining keeps the document as it is, which the
    // change count at the end confirms.
    answerer.messageBox(QMessageBox::No);
    session.action("marrel_DetectFields")->trigger();
    // Taken out before the checks, since a failing check leaves the function at once.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The first line is the counted question; the general advice after it is not part of this
    // test.
    QCOMPARE(answerer.lastText().section(QLatin1Char('\n'), 0, 0), question);
    QCOMPARE(session.changes, 0);
}

void TestMarrel::flattenDialog()
{
    Session session(formDocument(3));
    // Pages count from 0, so this is the third page, where formDocument puts the fields. The
    // dialog offers the current page and must name it as page 3.
    session.view.proxy()->goToPage(2);
    // Lets the view work off the pending events of the page change before the dialog asks for the
    // current page.
    QCoreApplication::processEvents();
    QStringList labels;
    // Starts as true, so the test fails if the dialog does not open and the value is not read.
    bool acceptEnabledOnEmptyPage = true;
    tarntest::ModalAnswerer answerer;
    // The labels are collected in a fixed order: the page button, the count at the start, and the
    // count after switching to comments. They are compared after the dialog has closed.
    answerer.dialog([&](QDialog* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("flattenDialog"));
        QLabel* count = dialog->findChild<QLabel*>(QStringLiteral("flattenCountLabel"));
        QPushButton* accept = dialog->findChild<QPushButton*>(QStringLiteral("flattenAcceptButton"));
        QRadioButton* currentPage = dialog->findChild<QRadioButton*>(QStringLiteral("flattenCurrentPageButton"));
        labels << currentPage->text() << count->text();
        // The form has no comments, so with this choice the count text changes and the accept
        // button must be off. Choosing both brings the two fields back, and the button can be
        // clicked.
        dialog->findChild<QRadioButton*>(QStringLiteral("flattenCommentsButton"))->setChecked(true);
        labels << count->text();
        acceptEnabledOnEmptyPage = accept->isEnabled();
        dialog->findChild<QRadioButton*>(QStringLiteral("flattenBothButton"))->setChecked(true);
        accept->click();
    });
    session.action("marrel_Flatten")->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(labels.value(0), QStringLiteral("Current page (page 3)"));
    QCOMPARE(labels.value(1), QStringLiteral("To be flattened: 2 form field(s) and 0 comment(s)."));
    QCOMPARE(labels.value(2), QStringLiteral("There is nothing to flatten here."));
    QVERIFY(!acceptEnabledOnEmptyPage);
    QCOMPARE(session.changes, 1);
    // Flattening changes the document deeply, so it is announced as a reset, but one that keeps
    // the undo steps and the place in the view. Without these flags the user would lose the way
    // back.
    QVERIFY(session.current.hasPreserveUndoRedo() && session.current.hasPreserveView() && session.current.hasReset());
    // The fields must be gone in both places: as widgets on the page and as names in the form.
    QVERIFY(session.widgets(2).empty());
    QVERIFY(Fields::getFieldNames(&session.document()->getStorage()).isEmpty());
    QVERIFY(session.window.statusBar()->currentMessage().startsWith(QStringLiteral("Flattened 2 form field(s) and 0 comment(s).")));
    // The document before is still there to go back to.
    QCOMPARE(Fields::getFieldNames(&session.history.back()->getStorage()), (QStringList{ "Name", "Agree" }));
}

void TestMarrel::tabOrderAndFillForm()
{
    Session empty(widgetfixtures::textDocument(1));
    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    // Without fields there is no order to set: a message says so, and editing is not switched on.
    empty.action("marrel_TabOrder")->trigger();
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Tab Order"));
    QVERIFY(!empty.tool()->isActive());
    answerer.messageBox(QMessageBox::Ok);
    empty.action("marrel_EditFields")->trigger();
    // Filling in and editing exclude each other. Editing is switched off even though there turns
    // out to be nothing to fill in.
    empty.action("marrel_FillForm")->trigger();
    QVERIFY(answerer.lastText().startsWith(QStringLiteral("This document has no form fields to fill in.")));
    QVERIFY(!empty.tool()->isActive());
    QVERIFY(!empty.action("marrel_EditFields")->isChecked());

    // Fields on the last page only: found, and the hint is shown.
    Session filled(formDocument(3));
    // Both sessions use the one plug-in object, which now belongs to the second. The first must
    // not be driven any more from here on, though it still exists until the end of the test.
    filled.action("marrel_FillForm")->trigger();
    QVERIFY(filled.window.statusBar()->currentMessage().startsWith(QStringLiteral("Fill in the form:")));
    // Without a signing plug-in the hint promises no signing.
    QVERIFY(!filled.window.statusBar()->currentMessage().contains(QStringLiteral("signature")));
    // Imitates a signing plug-in by a menu entry with the expected object name; no signing code is
    // needed for the hint.
    QMenu* signMenu = filled.window.menuBar()->addMenu(QStringLiteral("Sign"));
    signMenu->addAction(QStringLiteral("Sign with Certificate"))->setObjectName(QStringLiteral("sign_SignWithCertificate"));
    // The hint is put together anew each time, so the action added in the meantime is noticed.
    filled.action("marrel_FillForm")->trigger();
    QVERIFY(filled.window.statusBar()->currentMessage().contains(QStringLiteral("Click a signature line to sign it with your certificate.")));
    QCOMPARE(answerer.unexpectedCount(), 0);
}

QTEST_MAIN(TestMarrel)
#include "test_marrel.moc"
