// SPDX-License-Identifier: AGPL-3.0-or-later
// The welcome page: which recent documents it lists, its switch, its clear button and its size.
#include "testutils.h"

#include "controller/pdfrecentfilemanager.h"
#include "windows/pdftarntheme.h"
#include "windows/pdftarnwelcomewidget.h"

#include "pdfwidgetutils.h"

#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>

using pdfviewer::PDFRecentFileManager;
using pdfviewer::PDFTarnWelcomeWidget;

namespace
{

// A document area with the welcome page over it, fed by a real recent-file
// manager as the editor window feeds it.
struct WelcomeArea
{
    // The area is the Qt parent of the manager, the actions and the page, so deleting it deletes
    // them and the raw pointers below need no cleanup.
    std::unique_ptr<QWidget> area = std::make_unique<QWidget>();
    PDFRecentFileManager* manager = nullptr;
    QAction* openAction = nullptr;
    QAction* clearAction = nullptr;
    PDFTarnWelcomeWidget* welcome = nullptr;
    // Results of the connections made in the constructor: how often the open action fired, and the
    // requested paths in order. Those lambdas capture this, so the struct must stay where it was
    // built.
    int opened = 0;
    QStringList requested;

    // The manager gets its files and its clear action before the page is made, so the page starts
    // from the finished list. The page itself receives only actions and never the manager, so
    // whatever it does to the list has to go through them.
    explicit WelcomeArea(const QStringList& recentFiles, bool withClearAction = true)
    {
        manager = new PDFRecentFileManager(area.get());
        // The limit lies above the three files used here, so none is dropped from the list.
        manager->setRecentFilesLimit(9);
        manager->setRecentFiles(recentFiles);
        QObject::connect(manager, &PDFRecentFileManager::fileOpenRequest, area.get(), [this](QString fileName) { requested << fileName; });
        openAction = new QAction(QStringLiteral("Open"), area.get());
        QObject::connect(openAction, &QAction::triggered, area.get(), [this]() { ++opened; });
        if (withClearAction)
        {
            clearAction = new QAction(QStringLiteral("Clear"), area.get());
            // The link from clear action to manager is made here, not by the page. Without the
            // action clearAction stays null, and the page is built with that null.
            QObject::connect(clearAction, &QAction::triggered, manager, &PDFRecentFileManager::clearRecentFiles);
            manager->setClearRecentFileHistoryAction(clearAction);
        }
        // One local holds the result, so that both iterators below come from the same container.
        const auto actions = manager->getActions();
        area->resize(800, 600);
        welcome = new PDFTarnWelcomeWidget(openAction, std::vector<QAction*>(actions.cbegin(), actions.cend()), clearAction, area.get());
        // Showing comes last but cannot be left out: isVisible() is true only when the ancestors
        // are shown as well.
        area->show();
    }

    // Entries made while the page shows appear once the event loop has run.
    QList<QPushButton*> entries() const
    {
        QCoreApplication::processEvents();
        QList<QPushButton*> buttons;
        for (QPushButton* button : welcome->findChildren<QPushButton*>(QStringLiteral("welcomeRecentButton")))
        {
            // Replaced entries that wait for their deferred deletion can still be children of the
            // page, so findChildren may return them. Only those not hidden within the page count
            // as its entries.
            if (button->isVisibleTo(welcome))
            {
                buttons << button;
            }
        }
        return buttons;
    }

    // Returns null when no header is shown; visibilityRules() uses that as its sign that the
    // header is absent.
    QLabel* header() const
    {
        QCoreApplication::processEvents();
        for (QLabel* label : welcome->findChildren<QLabel*>(QStringLiteral("welcomeRecentHeader")))
        {
            if (label->isVisibleTo(welcome))
            {
                return label;
            }
        }
        return nullptr;
    }

    // The lookups below go by object name, so these names are shared with the page and must change
    // together with it. Hidden widgets are found too, which lets the tests ask whether they are
    // visible.
    QWidget* list() const { return welcome->findChild<QWidget*>(QStringLiteral("welcomeRecentFiles")); }
    QPushButton* clearButton() const { return welcome->findChild<QPushButton*>(QStringLiteral("welcomeClearRecentButton")); }
    QCheckBox* showRecent() const { return welcome->findChild<QCheckBox*>(QStringLiteral("welcomeShowRecentCheckBox")); }

    // Counts the manager's own actions, not the page's buttons. An action without a file is
    // expected to be hidden, so with the switch on the count equals the number of recent files.
    int visibleRecentActions() const
    {
        int count = 0;
        for (QAction* action : manager->getActions())
        {
            count += action->isVisible() ? 1 : 0;
        }
        return count;
    }
};

// The tests pick these by index, so their order matters. The files are not created here; the paths
// serve only as text that is listed and requested.
QStringList threeFiles()
{
    return { QStringLiteral("/home/ann/reports/annual report.pdf"), QStringLiteral("/home/ann/letters/offer.pdf"), QStringLiteral("/srv/scans/invoice 7.pdf") };
}

}   // namespace

// Each test builds its own WelcomeArea, so the stored settings are what could carry over from one
// test to the next; init() clears them.
class WelcomeWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void visibilityRules_data();
    void visibilityRules();
    void entriesNameFileAndFolder();
    void entryOpensItsFile();
    void switchingRecentDocumentsOffAndOn();
    void clearingTheListRebuildsThePage();
    void clearButtonWithoutAnAction();
    void refreshDuringAClickOfAnEntry();
    void openButtonAndMark();
    void coversItsParent();
    void screenshots();
};

// Runs once before all tests. The user's INI settings are moved to a scratch folder before any
// page is made, so a test run does not touch real settings.
void WelcomeWidgetTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
    QCoreApplication::setApplicationName(QStringLiteral("PDF Tarn"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir(QStringLiteral("welcome-settings")));
}

// Runs before each test and each data row. The recent-documents switch outlives a page, and
// switchingRecentDocumentsOffAndOn() ends with it off, so the next test needs a cleared store. The
// two names must match those set in initTestCase().
void WelcomeWidgetTest::init()
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PDF Tarn"), QStringLiteral("PDF Tarn")).clear();
}

// The expected values follow three rules: the list shows when the switch is on and there is a
// file, the clear button shows whenever there is a file, and the visible actions equal the file
// count or, with the switch off, 0.
void WelcomeWidgetTest::visibilityRules_data()
{
    QTest::addColumn<bool>("showRecent");
    QTest::addColumn<int>("recentCount");
    QTest::addColumn<bool>("listShown");
    QTest::addColumn<bool>("clearShown");
    QTest::addColumn<int>("visibleActions");

    QTest::newRow("on, three files") << true << 3 << true << true << 3;
    // This row tells the list and the clear button apart: three files are hidden from view but
    // still stored, so they can still be cleared.
    QTest::newRow("off, three files") << false << 3 << false << true << 0;
    QTest::newRow("on, no file") << true << 0 << false << false << 0;
    QTest::newRow("off, no file") << false << 0 << false << false << 0;
    QTest::newRow("on, one file") << true << 1 << true << true << 1;
}

void WelcomeWidgetTest::visibilityRules()
{
    QFETCH(bool, showRecent);
    QFETCH(int, recentCount);
    QFETCH(bool, listShown);
    QFETCH(bool, clearShown);
    QFETCH(int, visibleActions);

    // The switch is static and has to be set before the page is built, since the page is checked
    // without a refresh.
    PDFTarnWelcomeWidget::setShowingRecentDocuments(showRecent);
    QCOMPARE(PDFTarnWelcomeWidget::isShowingRecentDocuments(), showRecent);
    // Takes the first recentCount paths; with 0 the list is empty.
    WelcomeArea welcome(threeFiles().mid(0, recentCount));

    QCOMPARE(welcome.list()->isVisible(), listShown);
    QCOMPARE(welcome.header() != nullptr, listShown);
    QCOMPARE(int(welcome.entries().size()), listShown ? recentCount : 0);
    QCOMPARE(welcome.clearButton()->isVisible(), clearShown);
    QVERIFY(welcome.showRecent()->isVisible());
    QCOMPARE(welcome.showRecent()->isChecked(), showRecent);
    QCOMPARE(welcome.visibleRecentActions(), visibleActions);
}

void WelcomeWidgetTest::entriesNameFileAndFolder()
{
    WelcomeArea welcome(threeFiles());
    const QList<QPushButton*> entries = welcome.entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(welcome.header()->text(), QStringLiteral("Recent documents"));
    // An entry shows the file name, a line break and then the folder. The full path is in the tool
    // tip, which is why the order check below compares tool tips.
    QCOMPARE(entries.at(0)->text(), QStringLiteral("annual report.pdf\n/home/ann/reports"));
    QCOMPARE(entries.at(0)->toolTip(), QStringLiteral("/home/ann/reports/annual report.pdf"));
    QCOMPARE(entries.at(2)->text(), QStringLiteral("invoice 7.pdf\n/srv/scans"));
    for (QPushButton* entry : entries)
    {
        QCOMPARE(entry->focusPolicy(), Qt::NoFocus);
        QCOMPARE(entry->cursor().shape(), Qt::PointingHandCursor);
    }

    // The newest file leads after it is added again.
    welcome.manager->addRecentFile(threeFiles().at(2));
    welcome.welcome->refresh();
    // The entries are fetched again because refresh() replaces the buttons. The count below stays
    // 3, as a path already in the list moves to the front and is not added twice.
    QCOMPARE(welcome.entries().at(0)->toolTip(), threeFiles().at(2));
    QCOMPARE(welcome.entries().size(), 3);
}

void WelcomeWidgetTest::entryOpensItsFile()
{
    WelcomeArea welcome(threeFiles());
    // The click travels from the button through the recent-file action to the manager, whose
    // fileOpenRequest fills requested. Comparing with a list of one path also proves that the
    // request came only once.
    QTest::mouseClick(welcome.entries().at(1), Qt::LeftButton);
    QCOMPARE(welcome.requested, QStringList{ threeFiles().at(1) });
}

void WelcomeWidgetTest::switchingRecentDocumentsOffAndOn()
{
    WelcomeArea welcome(threeFiles());
    QCOMPARE(welcome.visibleRecentActions(), 3);

    QTest::mouseClick(welcome.showRecent(), Qt::LeftButton);
    QVERIFY(!PDFTarnWelcomeWidget::isShowingRecentDocuments());
    QVERIFY(!welcome.list()->isVisible());
    QVERIFY(welcome.entries().isEmpty());
    // The manager still holds the three files, so the button to clear them stays.
    QVERIFY(welcome.clearButton()->isVisible());
    // The actions are hidden for the File menu too.
    QCOMPARE(welcome.visibleRecentActions(), 0);

    QTest::mouseClick(welcome.showRecent(), Qt::LeftButton);
    QVERIFY(PDFTarnWelcomeWidget::isShowingRecentDocuments());
    // The entries come back although the manager was not given its files again: the switch hides
    // them and does not remove them.
    QCOMPARE(welcome.entries().size(), 3);
    QCOMPARE(welcome.visibleRecentActions(), 3);

    // The stored switch holds for a page made later.
    PDFTarnWelcomeWidget::setShowingRecentDocuments(false);
    WelcomeArea later(threeFiles());
    QVERIFY(!later.showRecent()->isChecked());
    QVERIFY(later.entries().isEmpty());
}

void WelcomeWidgetTest::clearingTheListRebuildsThePage()
{
    WelcomeArea welcome(threeFiles());
    QVERIFY(welcome.clearButton()->isVisible());
    // The click has to trigger the clear action, which empties the manager, and then update the
    // page; the test makes no refresh() call of its own.
    QTest::mouseClick(welcome.clearButton(), Qt::LeftButton);
    QVERIFY(welcome.manager->getRecentFiles().isEmpty());
    QVERIFY(!welcome.list()->isVisible());
    QVERIFY(!welcome.clearButton()->isVisible());
    QVERIFY(welcome.entries().isEmpty());
    QVERIFY(welcome.showRecent()->isVisible());
    QCOMPARE(welcome.opened, 0);
}

void WelcomeWidgetTest::clearButtonWithoutAnAction()
{
    // Without a clear action the button only rebuilds the page.
    WelcomeArea welcome(threeFiles(), false);
    // No action links the button to the manager here, so the three files must survive the click.
    QTest::mouseClick(welcome.clearButton(), Qt::LeftButton);
    QCOMPARE(welcome.manager->getRecentFiles().size(), 3);
    QCOMPARE(welcome.entries().size(), 3);
}

void WelcomeWidgetTest::refreshDuringAClickOfAnEntry()
{
    // A document that fails to open shows the page again while the entry's
    // click is still being handled; the entry must outlive that.
    WelcomeArea welcome(threeFiles());
    // This connection is made after the one in WelcomeArea, and slots run in the order they were
    // connected: the path is recorded first, then the page is rebuilt while the click is still on
    // the stack.
    QObject::connect(welcome.manager, &PDFRecentFileManager::fileOpenRequest, welcome.welcome, [&welcome](QString) { welcome.welcome->refresh(); });
    // A QPointer turns null when its button is destroyed, which the last check relies on; a raw
    // pointer could not tell.
    QPointer<QPushButton> entry = welcome.entries().at(0);
    QTest::mouseClick(entry, Qt::LeftButton);
    QCOMPARE(welcome.requested.size(), 1);
    QCOMPARE(welcome.entries().size(), 3);
    QVERIFY(!welcome.entries().contains(entry.data()));
    // Carries out the pending deleteLater() calls at once, for all objects since the receiver is
    // null. The check after it proves that the replaced entry is destroyed and not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!entry);
}

void WelcomeWidgetTest::openButtonAndMark()
{
    WelcomeArea welcome({});
    QPushButton* open = welcome.welcome->findChild<QPushButton*>(QStringLiteral("welcomeOpenButton"));
    QVERIFY(open);
    QCOMPARE(open->text(), QStringLiteral("Open a PDF..."));
    QCOMPARE(open->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(welcome.opened, 1);

    QCOMPARE(welcome.welcome->objectName(), QStringLiteral("welcomeWidget"));
    QVERIFY(welcome.welcome->testAttribute(Qt::WA_StyledBackground));
    QCOMPARE(welcome.welcome->findChild<QLabel*>(QStringLiteral("welcomeTitle"))->text(), QStringLiteral("PDF Tarn"));
    QCOMPARE(welcome.welcome->findChild<QLabel*>(QStringLiteral("welcomeSubtitle"))->text(), QStringLiteral("Open a document to start, or drop a PDF file here."));
    QCOMPARE(welcome.clearButton()->text(), QStringLiteral("Clear the list"));
    QCOMPARE(welcome.showRecent()->text(), QStringLiteral("Show recent documents"));
    // The list is hidden here, as there are no files, and still must have its width: 520 scaled to
    // the screen's DPI.
    QCOMPARE(welcome.list()->width(), pdf::PDFWidgetUtils::scaleDPI_x(welcome.welcome, 520));

    // The mark comes from the resources and shows 112 pixels wide.
    QVERIFY(!QPixmap(QStringLiteral(":/pdftarn/mark.png")).isNull());
    QPixmap mark;
    // The mark is found as the label that carries a pixmap, not by name; with several such labels
    // the last would be taken.
    for (QLabel* label : welcome.welcome->findChildren<QLabel*>())
    {
        if (!label->pixmap().isNull())
        {
            mark = label->pixmap();
        }
    }
    QVERIFY(!mark.isNull());
    // A pixmap's width counts device pixels. With a ratio of 2 and an unscaled 112, the pixmap has
    // to be 224 wide.
    QCOMPARE(qRound(mark.width() / mark.devicePixelRatio()), pdf::PDFWidgetUtils::scaleDPI_x(welcome.welcome, 112));
    QVERIFY(mark.hasAlphaChannel());
}

void WelcomeWidgetTest::coversItsParent()
{
    WelcomeArea welcome(threeFiles());
    QCOMPARE(welcome.welcome->geometry(), welcome.area->rect());
    // Only the parent is resized and no layout is set on it here, so the page has to follow by
    // itself. The check comes without running the event loop in between.
    welcome.area->resize(1024, 500);
    QCOMPARE(welcome.welcome->geometry(), QRect(0, 0, 1024, 500));
    welcome.area->resize(300, 900);
    QCOMPARE(welcome.welcome->geometry(), QRect(0, 0, 300, 900));

    // Without a parent it keeps its own size.
    PDFTarnWelcomeWidget alone(nullptr, {}, nullptr, nullptr);
    alone.resize(200, 100);
    QCOMPARE(alone.size(), QSize(200, 100));
}

void WelcomeWidgetTest::screenshots()
{
    for (bool dark : { false, true })
    {
        // Exactly one of the two flags is true in each round. The theme is applied before the page
        // is made, so the page is built under it.
        pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
        pdfviewer::PDFTarnTheme::apply();
        WelcomeArea welcome(threeFiles());
        QVERIFY(QTest::qWaitForWindowExposed(welcome.area.get()));
        const QImage image = welcome.area->grab().toImage();
        const QString path = QDir::tempPath() + QStringLiteral("/tarn-welcome-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(path));
        qInfo("screenshot: %s", qPrintable(path));

        // Points are in widget coordinates but the image is in device pixels: with a ratio of 2,
        // point (3, 3) is read at pixel (6, 6).
        const qreal ratio = image.devicePixelRatio();
        QCOMPARE(QColor(image.pixel(QPoint(3, 3) * ratio)), dark ? QColor(0x36, 0x38, 0x3d) : QColor(0xd6, 0xd9, 0xdf));
        QPushButton* open = welcome.welcome->findChild<QPushButton*>(QStringLiteral("welcomeOpenButton"));
        // The point lies 8 in from the button's left edge at half its height, and is mapped to the
        // area because the image shows the area. The expected button colour is the same in both
        // themes.
        const QPoint openPoint = open->mapTo(welcome.area.get(), QPoint(8, open->height() / 2));
        QCOMPARE(QColor(image.pixel(openPoint * ratio)), QColor(0xf2, 0x56, 0x1d));
    }
    // The style sheet belongs to the application and would outlast this test, so it is reset.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(WelcomeWidgetTest)
#include "test_welcomewidget.moc"
