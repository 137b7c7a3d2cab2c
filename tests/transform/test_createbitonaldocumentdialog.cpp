// SPDX-License-Identifier: AGPL-3.0-or-later
// The black-and-white document dialog over the real engine: its controls, the
// item list and its thumbnails, the mode marks and the context menu, the
// preview, blank-page detection, the conversion's outcomes, cancelling, and
// the command that installs the result.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "transform/pdfcreatebitonaldocumentdialog.h"

#include "pdfdocumentwriter.h"
#include "pdfdrawwidget.h"

#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <memory>

using namespace pdfviewer;
using Creator = pdf::PDFBitonalDocumentCreator;
using Dialog = PDFCreateBitonalDocumentDialog;

namespace
{

// Objects: 1 catalog, 2 pages, 3 page 1 with two images, 4 its content, 5 a
// two-tone picture, 6 a picture that cannot be decoded, then pages 2 to 4
// (a black box, blank, a black box) with their contents.
QByteArray fixture()
{
    // Each pixel is three bytes, 4800 in all. The left 20 columns are dark and the rest light, so
    // a threshold can part them cleanly. The lengths are given explicitly so that the bytes are
    // taken as they are, without relying on a terminator.
    QByteArray picture;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            picture += x < 20 ? QByteArray("\x20\x20\x60", 3) : QByteArray("\xF0\xF0\xE0", 3);
    // A black square of 100 points in the middle of the 200-point page: enough ink that the page
    // does not count as blank.
    const QByteArray box = "0 0 0 rg 50 50 100 100 re f\n";
    // The position in this list is the object number, starting at 1. An entry put in between would
    // shift the ones after it and break the references written in the texts.
    return tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 7 0 R 9 0 R 11 0 R] /Count 4 /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>",
        tarntest::streamBody("", "q 200 0 0 200 0 0 cm /A Do Q q 20 0 0 20 0 0 cm /B Do Q\n"),
        tarntest::streamBody("/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8", picture),
        tarntest::streamBody("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", "garbage"),
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
        tarntest::streamBody("", box),
        "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>",
        tarntest::streamBody("", "% empty\n"),
        "<< /Type /Page /Parent 2 0 R /Contents 12 0 R >>",
        tarntest::streamBody("", box),
    });
}

// Three pages: text, a black box without text, text drawn in white.
QByteArray textFixture()
{
    // Pages 1 and 3 share the font, object 9. The text of page 3 is painted white and cannot be
    // seen, yet it is text that a conversion would lose, so the warning has to go by content and
    // not by look.
    return tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F 9 0 R >> >> >>",
        tarntest::streamBody("", "BT /F 14 Tf 20 100 Td (Searchable words) Tj ET\n"),
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
        tarntest::streamBody("", "0 0 0 rg 50 50 100 100 re f\n"),
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F 9 0 R >> >> >>",
        tarntest::streamBody("", "BT 1 g /F 14 Tf 20 100 Td (Hidden words) Tj ET\n"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

}   // namespace

// Each case gets a fresh dialog from init over one shared document. Thumbnails, previews,
// blank-page detection and conversion run in the background and report through the event loop, so
// the cases poll for an end before they look at results. Many of them read the dialog's own
// members to see states that the widgets do not show.
class TestCreateBitonalDocumentDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controlsFollowTheSourceAndMethod();
    void listsItemsWithThumbnails();
    void marksAndContextMenuSetModes();
    void contextMenuShowsItsWholeTitle();
    void previewArrivesAndFollowsTheMode();
    void previewResolutionIsCappedToThePane_data();
    void previewResolutionIsCappedToThePane();
    void pageNumbersText_data();
    void pageNumbersText();
    void detectsBlankPages();
    void warnsThatPagesWithTextLoseIt();
    void stoppedDetectionChangesNothing();
    void performGivesTheDocument_data();
    void performGivesTheDocument();
    void partialAndFailedConversionsKeepTheDialogOpen();
    void cancelClosesWithoutDocument();
    void commandInstallsTheResultAsOneUndoStep();

private:
    void openDialog();
    void waitForThumbnails();
    // Widgets are found by object name in the dialog that m_dialog holds at that moment. A pointer
    // fetched earlier is dangling once the dialog has been replaced. The assertion works in debug
    // builds only, so a renamed widget shows up as a null pointer elsewhere.
    template<typename T>
    T* child(const char* name) const
    {
        T* widget = m_dialog->findChild<T*>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    QListWidget* list() const { return child<QListWidget>("imageListWidget"); }
    QPoint markCenter(int row, int mark) const;
    // Runs the list's context menu and triggers its action with the text.
    QStringList runContextMenu(const QString& actionText);

    // The dialog gets a plain pointer to this document, so the document has to outlive it. The
    // order of these members ensures that: the last one declared is destroyed first.
    pdf::PDFDocumentPointer m_document;
    std::unique_ptr<QWidget> m_parent;
    std::unique_ptr<Dialog> m_dialog;
};

void TestCreateBitonalDocumentDialog::initTestCase()
{
    controllerfixture::prepareApplication();
    qRegisterMetaType<QImage>();
    m_document = controllerfixture::readDocument(fixture());
    // When this fails, QtTest runs none of the cases, so they can rely on the document being
    // there.
    QVERIFY(m_document);
}

void TestCreateBitonalDocumentDialog::init()
{
    m_parent = std::make_unique<QWidget>();
    // The dialog takes over its parent's size, which controlsFollowTheSourceAndMethod checks, so
    // this also sets the room for the list and the previews.
    m_parent->resize(1100, 800);
    openDialog();
}

void TestCreateBitonalDocumentDialog::cleanup()
{
    // The dialog goes first. Deleting the parent would delete its child dialog as well, and the
    // unique_ptr would then delete it a second time.
    m_dialog.reset();
    m_parent.reset();
}

// A failed QVERIFY in here leaves this helper only. The calling case goes on, though it is marked
// as failed.
void TestCreateBitonalDocumentDialog::openDialog()
{
    m_dialog = std::make_unique<Dialog>(m_document.data(), nullptr, nullptr, nullptr, m_parent.get());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestCreateBitonalDocumentDialog::warnsThatPagesWithTextLoseIt()
{
    // The fixture of the other cases has no text: whole pages lose nothing and nothing is said.
    waitForThumbnails();
    // Nothing announces that no warning is coming, so the case allows a short time for a wrong one
    // to appear.
    QTest::qWait(50);
    QVERIFY(!child<QLabel>("textWarningLabel")->isVisible());

    const pdf::PDFDocumentPointer document = controllerfixture::readDocument(textFixture());
    QVERIFY(document);
    // This replaces the dialog made by init. The new one is built before the old one is destroyed,
    // and both have the same parent.
    m_dialog = std::make_unique<Dialog>(document.data(), nullptr, nullptr, nullptr, m_parent.get());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QLabel* warning = child<QLabel>("textWarningLabel");
    QTRY_VERIFY_WITH_TIMEOUT(warning->isVisible(), 20000);
    waitForThumbnails();
    // Polled once more: a visible label does not yet mean that its text names both pages.
    QTRY_VERIFY(warning->text().startsWith(QStringLiteral("Pages 1, 3 have text")));
    QVERIFY(warning->text().contains(QStringLiteral("can no longer be searched, selected or copied")));

    // Filling a page loses its text too; leaving it unchanged keeps it.
    list()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    runContextMenu(QStringLiteral("Fill with white"));
    QVERIFY(warning->isVisible());
    QVERIFY(warning->text().startsWith(QStringLiteral("Pages 1, 3 have text")));
    runContextMenu(QStringLiteral("Leave unchanged"));
    // Page 1 keeps its text now, so it drops out of the list and the sentence changes to the
    // singular.
    QVERIFY(warning->text().startsWith(QStringLiteral("Page 3 has text")));
    list()->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    runContextMenu(QStringLiteral("Leave unchanged"));
    QVERIFY(!warning->isVisible());
    list()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // The warning is worked out again from the current modes, so a page set back to conversion
    // returns to it.
    runContextMenu(QStringLiteral("Convert using the selected method"));
    QVERIFY(warning->text().startsWith(QStringLiteral("Page 1 has text")));

    // Converting the images leaves the text alone.
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    // Index 0 is the image source. The modes of the pages no longer matter there, and the warning
    // goes away at once.
    QVERIFY(!warning->isVisible());
    // The document is local to this case, while the dialog would live until cleanup. It has to go
    // here, before the document that it points to.
    m_dialog.reset();
}

void TestCreateBitonalDocumentDialog::contextMenuShowsItsWholeTitle()
{
    waitForThumbnails();
    list()->selectAll();
    QImage shot;
    QString title;
    QRect titleRect;
    QRect menuRect;
    QSize textSize;
    // The timer is set before the menu opens, because the request further down blocks until the
    // menu is closed. Its callback runs in the menu's own event loop and has to close it, or the
    // case would hang.
    QTimer::singleShot(100, [&]() {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        title = menu->actions().value(0)->text();
        // The title is a label inside the menu, so its real geometry can be compared with the room
        // that its text needs.
        if (const QLabel* label = menu->findChild<QLabel*>())
        {
            titleRect = label->geometry();
            textSize = QSize(label->fontMetrics().horizontalAdvance(label->text()), label->fontMetrics().height());
        }
        menuRect = menu->rect();
        shot = menu->grab().toImage();
        menu->close();
    });
    // Called directly, so the case does not depend on how the platform delivers a right click. By
    // the time it returns the callback has filled the variables. If no menu came up, the title is
    // still empty and the next check fails.
    m_dialog->onItemListContextMenuRequested(QPoint(5, 5));
    QCOMPARE(title, QStringLiteral("Selected items (%1)").arg(list()->count()));
    // The picture is kept only when the variable names a folder. The checks do not depend on it.
    if (const QByteArray folder = qgetenv("TARN_TEST_TMP"); !folder.isEmpty())
        shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/bitonal-context-menu.png"));
    // The title has a line of its own inside the frame, with room around its text.
    QVERIFY(!titleRect.isEmpty());
    QVERIFY(menuRect.contains(titleRect));
    // At least 8 pixels beyond the text's width and 4 beyond its height, so a title squeezed to
    // its bare text would fail.
    QVERIFY2(titleRect.width() >= textSize.width() + 8 && titleRect.height() >= textSize.height() + 4,
             qPrintable(QStringLiteral("%1 x %2 for %3 x %4").arg(titleRect.width()).arg(titleRect.height()).arg(textSize.width()).arg(textSize.height())));
}

void TestCreateBitonalDocumentDialog::waitForThumbnails()
{
    // The flag is polled while events are handled. Without that the job's results and its end
    // would not be delivered at all.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_thumbnailJob.running, 20000);
}

QPoint TestCreateBitonalDocumentDialog::markCenter(int row, int mark) const
{
    // The delegate works out the marks from the item's rectangle, so the option is filled with the
    // one that the list uses. It is in viewport coordinates, which is why the clicks are sent to
    // the viewport and not to the list.
    QStyleOptionViewItem option;
    option.rect = list()->visualItemRect(list()->item(row));
    option.widget = list();
    auto* delegate = static_cast<ImagePreviewDelegate*>(list()->itemDelegate());
    return delegate->getMarkRect(option, unsigned(mark)).center();
}

// Returns the texts of all the menu's actions with the title first, so a caller can check the menu
// and use it in one step. If no action has the wanted text, the menu is closed and nothing is
// triggered.
QStringList TestCreateBitonalDocumentDialog::runContextMenu(const QString& actionText)
{
    QStringList texts;
    // The callback may refer to the local list because the request below returns only after the
    // menu has closed.
    QTimer::singleShot(50, [&texts, actionText]() {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            texts << action->text();
        for (QAction* action : menu->actions())
        {
            if (action->text() == actionText)
            {
                // Closing first ends the menu as a user's choice would. The menu's actions are
                // still alive here, since the blocked call cannot return before this callback has
                // ended.
                menu->close();
                action->trigger();
                return;
            }
        }
        menu->close();
    });
    m_dialog->onItemListContextMenuRequested(QPoint(5, 5));
    return texts;
}

void TestCreateBitonalDocumentDialog::controlsFollowTheSourceAndMethod()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Create Bitonal Document"));
    QCOMPARE(m_dialog->size(), m_parent->size());
    QCOMPARE(child<QComboBox>("conversionSourceComboBox")->currentText(), QStringLiteral("Whole pages"));
    // The data is the number of the source: 1 for whole pages and 0 for images. The other cases
    // rely on the index being the same.
    QCOMPARE(child<QComboBox>("conversionSourceComboBox")->currentData().toInt(), 1);
    QCOMPARE(child<QComboBox>("conversionMethodComboBox")->count(), 4);
    QCOMPARE(child<QComboBox>("compressionComboBox")->itemText(3), QStringLiteral("CCITT Group 4"));
    QCOMPARE(child<QComboBox>("compressionComboBox")->itemData(4).toInt(), 4);
    // The pictures are drawn at 14.4 and 36 dpi; pages get a legible resolution.
    QCOMPARE(child<QSpinBox>("resolutionEditBox")->value(), 150);
    QCOMPARE(child<QSpinBox>("resolutionEditBox")->minimum(), 24);
    QCOMPARE(child<QSpinBox>("resolutionEditBox")->maximum(), 600);
    // Without keyboard tracking, typing 150 gives one change of value and not one each for 1, 15
    // and 150, so no previews are made for the steps in between.
    QVERIFY(!child<QSpinBox>("resolutionEditBox")->keyboardTracking());
    QCOMPARE(m_dialog->m_createButton->text(), QStringLiteral("Perform"));
    QVERIFY(m_dialog->m_createButton->isDefault());

    waitForThumbnails();
    QVERIFY(m_dialog->m_createButton->isEnabled());
    QVERIFY(child<QPushButton>("detectBlankPagesButton")->isEnabled());
    QVERIFY(child<QSpinBox>("resolutionEditBox")->isEnabled());
    QVERIFY(!child<QSpinBox>("thresholdEditBox")->isEnabled());

    // Methods 1 and 3 use the threshold, the other two do not. The table ends with 0 on purpose of
    // order: the settings read at the end of the case expect that method.
    const struct
    {
        int method;
        bool threshold;
    } methods[] = { { 1, true }, { 2, false }, { 3, true }, { 0, false } };
    for (const auto& entry : methods)
    {
        child<QComboBox>("conversionMethodComboBox")->setCurrentIndex(entry.method);
        QCOMPARE(child<QSpinBox>("thresholdEditBox")->isEnabled(), entry.threshold);
        QCOMPARE(child<QLabel>("thresholdLabel")->isEnabled(), entry.threshold);
    }

    // Images are converted at their own size and detection works on pages, so neither control
    // applies to this source.
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    QVERIFY(!child<QSpinBox>("resolutionEditBox")->isEnabled());
    QVERIFY(!child<QLabel>("resolutionLabel")->isEnabled());
    QVERIFY(!child<QPushButton>("detectBlankPagesButton")->isEnabled());
    // The new source starts a new thumbnail job. Its end enables Perform again, but must not
    // enable detection along with it.
    waitForThumbnails();
    QVERIFY(m_dialog->m_createButton->isEnabled());
    QVERIFY(!child<QPushButton>("detectBlankPagesButton")->isEnabled());
    // A click on the disabled button's slot does nothing either.
    m_dialog->onDetectBlankPagesButtonClicked();
    QVERIFY(!m_dialog->m_blankPageJob.running);

    const Creator::Settings settings = m_dialog->getConversionSettings();
    QCOMPARE(settings.source, 0);
    QCOMPARE(settings.method, 0);
    QCOMPARE(settings.items.size(), size_t(2));
    // Object 5 is the picture that can be decoded. The second item is the broken one, which the
    // dialog has set to Unchanged by itself.
    QCOMPARE(settings.items[0].imageReference, pdf::PDFObjectReference(5, 0));
    QCOMPARE(settings.items[1].mode, Creator::Unchanged);
}

void TestCreateBitonalDocumentDialog::listsItemsWithThumbnails()
{
    // The entries and their tool tips are there as soon as the dialog is open. Captions and icons
    // are checked after the thumbnails have been made.
    QCOMPARE(list()->count(), 4);
    QCOMPARE(list()->item(2)->toolTip(), QStringLiteral("Page 3"));
    QCOMPARE(list()->iconSize(), QSize(256, 256));
    QCOMPARE(list()->currentRow(), 0);
    waitForThumbnails();
    for (int row = 0; row < 4; ++row)
    {
        QCOMPARE(list()->item(row)->text(), QStringLiteral("Page %1").arg(row + 1));
        QCOMPARE(m_dialog->m_items[size_t(row)].thumbnailState, Dialog::Ready);
        QVERIFY(!list()->item(row)->icon().isNull());
    }

    // The images: the one that cannot be decoded is not available and left unchanged.
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    QCOMPARE(list()->count(), 2);
    QCOMPARE(list()->item(1)->toolTip(), QStringLiteral("Image 2"));
    waitForThumbnails();
    QCOMPARE(list()->item(0)->text(), QStringLiteral("Image 1"));
    QCOMPARE(list()->item(1)->text(), QStringLiteral("Not available"));
    // The caption, the state and the mode change together, so an item that cannot be decoded is
    // left out of the conversion from the start.
    QCOMPARE(m_dialog->m_items[1].thumbnailState, Dialog::NotAvailable);
    QCOMPARE(m_dialog->m_items[1].mode, Creator::Unchanged);
    QCOMPARE(m_dialog->getItemCaption(0), QStringLiteral("Image 1"));
    // An index beyond the list gives an empty caption and is not an error.
    QCOMPARE(m_dialog->getItemCaption(5), QString());

    // A thumbnail of an older list is ignored.
    const int old = m_dialog->m_thumbnailJob.generation;
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(1);
    // The old generation number marks this call as coming from the job before the switch. If it
    // were accepted, its null image would settle the state of item 0 of the new list.
    m_dialog->onThumbnailReady(old, 0, QImage());
    // No events are handled between the switch and this line, so a real thumbnail cannot have
    // arrived and Pending has to hold.
    QCOMPARE(m_dialog->m_items[0].thumbnailState, Dialog::Pending);
    waitForThumbnails();
    QCOMPARE(m_dialog->m_items[0].thumbnailState, Dialog::Ready);
}

void TestCreateBitonalDocumentDialog::marksAndContextMenuSetModes()
{
    waitForThumbnails();
    // The spy counts changes made through the marks, which tells a click that changes nothing from
    // one that sets the same mode again.
    QSignalSpy changed(static_cast<ImagePreviewDelegate*>(list()->itemDelegate()), &ImagePreviewDelegate::conversionModeChanged);

    // The fourth mark of the second page: black fill; the entry becomes current.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, markCenter(1, 3));
    QCOMPARE(m_dialog->m_items[1].mode, Creator::FilledBlack);
    // One click gives one signal. The second click below must not add to it.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list()->currentRow(), 1);
    // Its own mark again: nothing changes.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, markCenter(1, 3));
    QCOMPARE(changed.count(), 1);

    // Nothing selected: the menu works on all items.
    list()->clearSelection();
    QStringList texts = runContextMenu(QStringLiteral("Fill with white"));
    // With a selection the title would give the number of items instead, as it does further down.
    QCOMPARE(texts.value(0), QStringLiteral("All items"));
    QCOMPARE(texts.mid(1), QStringList({ QStringLiteral("Convert using the selected method"), QStringLiteral("Convert using the selected method, inverted"),
                                         QStringLiteral("Leave unchanged"), QStringLiteral("Fill with black"), QStringLiteral("Fill with white") }));
    // Even page 2, filled black by its mark just before, is overwritten.
    for (const Dialog::ConversionItemInfo& item : m_dialog->m_items)
        QCOMPARE(item.mode, Creator::FilledWhite);

    // Two selected: only they change.
    list()->item(0)->setSelected(true);
    list()->item(2)->setSelected(true);
    texts = runContextMenu(QStringLiteral("Convert using the selected method, inverted"));
    QCOMPARE(texts.value(0), QStringLiteral("Selected items (2)"));
    QCOMPARE(m_dialog->m_items[0].mode, Creator::BitonalInverted);
    // Page 2 is not selected and keeps the white fill from the step before.
    QCOMPARE(m_dialog->m_items[1].mode, Creator::FilledWhite);
    QCOMPARE(m_dialog->m_items[2].mode, Creator::BitonalInverted);

    // An image that is not available keeps its mode whatever is asked.
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    waitForThumbnails();
    // The first mark asks for a normal conversion. The click still makes the item current,
    // although its mode is refused.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, markCenter(1, 0));
    QCOMPARE(list()->currentRow(), 1);
    QCOMPARE(m_dialog->m_items[1].mode, Creator::Unchanged);
    list()->clearSelection();
    runContextMenu(QStringLiteral("Fill with black"));
    // The menu was used on all items, so the good image changes while the broken one beside it is
    // skipped.
    QCOMPARE(m_dialog->m_items[0].mode, Creator::FilledBlack);
    QCOMPARE(m_dialog->m_items[1].mode, Creator::Unchanged);

    auto* delegate = static_cast<ImagePreviewDelegate*>(list()->itemDelegate());
    QCOMPARE(delegate->getModeToolTip(Creator::FilledWhite), QStringLiteral("Replace this item with a white area."));
    QStyleOptionViewItem option;
    // A made-up rectangle away from the origin, so a mark that forgets the offset is noticed.
    option.rect = QRect(10, 20, 300, 300);
    QCOMPARE(delegate->getMarkRect(option, 0), QRect(10, 20, 24, 24));
    // Marks are 24 pixels wide and 27 apart, a gap of 3. The fifth therefore starts at 10 + 108 =
    // 118, and the strip of all five is 108 + 24 = 132 wide.
    QCOMPARE(delegate->getMarkRect(option, 4), QRect(10 + 4 * 27, 20, 24, 24));
    QCOMPARE(delegate->getMarksRect(option), QRect(10, 20, 4 * 27 + 24, 24));
}

void TestCreateBitonalDocumentDialog::previewArrivesAndFollowsTheMode()
{
    auto* right = m_dialog->m_bitonalPreviewWidget;
    auto* left = m_dialog->m_sourcePreviewWidget;
    QCOMPARE(left->getCaption(), QStringLiteral("ORIGINAL"));
    // The first preview is made without any input, for the item that is current when the dialog
    // opens.
    QTRY_VERIFY_WITH_TIMEOUT(!right->getImage().isNull(), 20000);
    QVERIFY(!left->getImage().isNull());
    QVERIFY(!right->isGenerating());
    QCOMPARE(right->getImage().format(), QImage::Format_Mono);
    QVERIFY(right->getCaption().startsWith(QStringLiteral("BITONAL")));
    // The dialog remembers which page it has rendered. The image taken below stands for that
    // rendering in the comparison after the change of mode.
    const pdf::PDFInteger cachedPage = m_dialog->m_cachedPageIndex;
    QCOMPARE(cachedPage, pdf::PDFInteger(0));
    const QImage cached = m_dialog->m_cachedPageImage;

    // Another mode: the page is not rendered again.
    list()->setCurrentRow(0);
    // This works on the selected items, here the first page alone.
    m_dialog->setConversionModeToItems(Creator::FilledBlack);
    // The old picture is cleared at once, so it is not shown under the new mode while the next one
    // is being made.
    QVERIFY(right->getImage().isNull());
    QVERIFY(right->isGenerating());
    QTRY_VERIFY_WITH_TIMEOUT(!right->getImage().isNull(), 20000);
    QVERIFY(right->getCaption().startsWith(QStringLiteral("FILLED BLACK")));
    // Equal addresses mean that the very same pixels were used again. The copy held in cached
    // keeps that buffer alive, so a new rendering could not get the same address by chance.
    QVERIFY(m_dialog->m_cachedPageImage.constBits() == cached.constBits());
    QCOMPARE(right->getImage().pixelIndex(right->getImage().width() / 2, right->getImage().height() / 2), 0);

    // The image source never shows a resolution.
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(!right->getImage().isNull(), 20000);
    QCOMPARE(right->getCaption(), QStringLiteral("BITONAL"));
    // The picture is shown at its own 40 x 40 pixels, whatever resolution is set for pages.
    QCOMPARE(left->getImage().size(), QSize(40, 40));

    // A stale result is dropped.
    const QImage shown = right->getImage();
    // This call carries an older generation number and null images. If it were accepted, the pane
    // would lose its picture.
    m_dialog->onPreviewReady(m_dialog->m_previewJob.generation - 1, QImage(), QImage());
    QCOMPARE(right->getImage(), shown);

    // No current item: nothing is shown and nothing is generated.
    list()->setCurrentRow(-1);
    QVERIFY(right->getImage().isNull());
    // With no current item there is no job to wait for, so the pane must not stay in its waiting
    // state.
    QVERIFY(!right->isGenerating());
    QCOMPARE(right->getCaption(), QStringLiteral("BITONAL"));

    // The pane draws its band and the image on white.
    PDFCreateBitonalDocumentPreviewWidget pane(nullptr);
    // The pane is 200 pixels square. The samples below hit the caption band at the top, the empty
    // edge at the bottom left, and the image near the middle.
    pane.resize(200, 200);
    pane.setCaption(QStringLiteral("X"));
    QImage black(10, 10, QImage::Format_RGB32);
    black.fill(Qt::black);
    pane.setImage(black);
    const QImage grabbed = pane.grab().toImage();
    QCOMPARE(QColor(grabbed.pixel(2, 2)), QColor(0, 0, 128));
    QCOMPARE(QColor(grabbed.pixel(5, 195)), QColor(Qt::white));
    // A 10-pixel image centred at its own size would cover about 95 to 105 across, so black at 90
    // means that it has been enlarged.
    QCOMPARE(QColor(grabbed.pixel(90, 110)), QColor(Qt::black));
}

void TestCreateBitonalDocumentDialog::previewResolutionIsCappedToThePane_data()
{
    QTest::addColumn<QSize>("pane");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");

    // The page is 200 points square: 833 pixels at 300 dpi.
    QTest::newRow("fits") << QSize(500, 500) << 300 << 300;
    // Twice the pane is 200 pixels. The page is 200 / 72 inches wide, so 200 * 72 / 200 = 72 dpi.
    QTest::newRow("capped to twice the pane") << QSize(100, 100) << 300 << 72;
    // The pane alone would allow 20 * 72 / 200 = 7.2 dpi. The lower limit of 24, the same as that
    // of the edit box, takes over.
    QTest::newRow("not below 24") << QSize(10, 10) << 300 << 24;
    // The width allows 100 * 72 / 200 = 36 dpi and the height 288. The smaller one counts, so that
    // the page fits both ways.
    QTest::newRow("narrow pane decides") << QSize(50, 400) << 300 << 36;
}

void TestCreateBitonalDocumentDialog::previewResolutionIsCappedToThePane()
{
    QFETCH(QSize, pane);
    QFETCH(int, requested);
    QFETCH(int, expected);
    // A fixed size keeps the layout of the dialog from giving the pane another one.
    m_dialog->m_bitonalPreviewWidget->setFixedSize(pane);
    QCOMPARE(m_dialog->getPreviewDpiResolution(0, requested), expected);
    // There is no item 99 and so no page size to work from. The requested value comes back
    // unchanged.
    QCOMPARE(m_dialog->getPreviewDpiResolution(99, requested), requested);
}

void TestCreateBitonalDocumentDialog::pageNumbersText_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QString>("text");

    // The pages are given out of order and have to be sorted first: 1, 2 and 3 then form a run, 7
    // stands alone, and even two neighbours such as 9 and 10 are joined.
    QTest::newRow("runs") << QList<int>{ 3, 1, 2, 7, 9, 10 } << QStringLiteral("1-3, 7, 9-10");
    QTest::newRow("one") << QList<int>{ 4 } << QStringLiteral("4");
    QTest::newRow("none") << QList<int>{} << QString();
    // The odd numbers 1 to 89 have no neighbours, so they cannot be joined and give 45 parts. The
    // expected text keeps the first 40, up to 79, and ends with dots.
    QList<int> spread;
    for (int i = 0; i < 45; ++i)
        spread << 1 + 2 * i;
    QStringList first;
    for (int i = 0; i < 40; ++i)
        first << QString::number(1 + 2 * i);
    QTest::newRow("cut after 40 parts") << spread << first.join(QStringLiteral(", ")) + QStringLiteral(", ...");
    // The limit itself: with 40 parts nothing is left out, so there are no dots.
    QTest::newRow("exactly 40 parts") << spread.mid(0, 40) << first.join(QStringLiteral(", "));
}

void TestCreateBitonalDocumentDialog::pageNumbersText()
{
    QFETCH(QList<int>, pages);
    QFETCH(QString, text);
    // Items of a large document: item i is page i + 1.
    m_dialog->cancelJob(m_dialog->m_thumbnailJob);
    // The job had to be cancelled first. A thumbnail arriving later would be meant for the items
    // that are removed here.
    m_dialog->m_items.clear();
    // The list has to reach beyond page 89, the highest number in the rows, or pages would be
    // skipped as unknown.
    for (int i = 0; i < 100; ++i)
        m_dialog->m_items.push_back(Dialog::ConversionItemInfo{ {}, i, Creator::Bitonal, Dialog::Ready });
    std::vector<int> indices;
    // The rows hold page numbers, while the function takes indices into the item list that start
    // at 0.
    for (int page : pages)
        indices.push_back(page - 1);
    indices.push_back(500);   // outside the list: skipped
    QCOMPARE(m_dialog->getPageNumbersText(indices), text);
}

void TestCreateBitonalDocumentDialog::detectsBlankPages()
{
    waitForThumbnails();
    tarntest::ModalAnswerer answerer;
    // The answer is prepared before the click, because the question is modal and blocks until it
    // is closed.
    answerer.messageBox(QMessageBox::Yes);
    child<QPushButton>("detectBlankPagesButton")->click();
    // Checked straight after the click: the job has been started, but its end has not been handled
    // yet.
    QVERIFY(m_dialog->m_blankPageJob.running);
    QVERIFY(child<QPushButton>("detectBlankPagesButton")->text().startsWith(QStringLiteral("Stop Detection (")));
    // Converting is blocked during detection, since the answer to its question can still change
    // the modes.
    QVERIFY(!m_dialog->m_createButton->isEnabled());
    // Waiting for the answer handles the job's events too. The question comes up in here when the
    // last page has been examined.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered(), 20000);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Detect Blank Pages"));
    QCOMPARE(answerer.lastText(), QStringLiteral("1 of 4 pages seem to be blank. Do you want to replace them by a white fill?"));
    // The content of page 3 is nothing but a comment, so it draws nothing.
    QCOMPARE(answerer.seen().back().informativeText, QStringLiteral("Blank pages: 3"));
    QCOMPARE(m_dialog->m_items[2].mode, Creator::FilledWhite);
    // A page with ink keeps its mode even after a Yes.
    QCOMPARE(m_dialog->m_items[1].mode, Creator::Bitonal);
    QCOMPARE(child<QPushButton>("detectBlankPagesButton")->text(), QStringLiteral("Detect Blank Pages"));
    QVERIFY(m_dialog->m_createButton->isEnabled());
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void TestCreateBitonalDocumentDialog::stoppedDetectionChangesNothing()
{
    waitForThumbnails();
    tarntest::ModalAnswerer answerer;
    child<QPushButton>("detectBlankPagesButton")->click();
    QVERIFY(m_dialog->m_blankPageJob.running);
    // While detection runs the same button stops it.
    child<QPushButton>("detectBlankPagesButton")->click();
    QVERIFY(!m_dialog->m_blankPageJob.running);
    QCOMPARE(child<QPushButton>("detectBlankPagesButton")->text(), QStringLiteral("Detect Blank Pages"));
    // Results that were already on their way get time to arrive. They must neither open the
    // question nor change a mode.
    QTest::qWait(300);
    QCOMPARE(answerer.seen().size(), 0);
    for (const Dialog::ConversionItemInfo& item : m_dialog->m_items)
        QCOMPARE(item.mode, Creator::Bitonal);

    // A detection that ends without every page examined says so and changes nothing.
    answerer.messageBox(QMessageBox::Ok);
    // The end of an incomplete detection is set up by hand: 3 of 4 pages examined, with one blank
    // page already found. That page must not be offered, as the search was not finished.
    m_dialog->m_blankPageJob.running = true;
    m_dialog->m_blankPagesTotal = 4;
    m_dialog->m_blankPagesExamined = 3;
    m_dialog->m_blankPages = { 2 };
    // The current generation number is passed, so the call is taken as the end of this job and not
    // dropped as an outdated one.
    m_dialog->onJobFinished(m_dialog->m_blankPageJob, m_dialog->m_blankPageJob.generation);
    QCOMPARE(answerer.lastText(), QStringLiteral("Blank page detection could not examine all pages. No page modes have been changed."));
    QVERIFY(m_dialog->m_blankPages.empty());
    QCOMPARE(m_dialog->m_items[2].mode, Creator::Bitonal);
}

void TestCreateBitonalDocumentDialog::performGivesTheDocument_data()
{
    QTest::addColumn<int>("compressionIndex");
    QTest::addColumn<QByteArray>("encoding");
    // The first column is the index in the compression list, the second the name that pdfimages
    // prints for the encoding.
    QTest::newRow("CCITT Group 4") << 3 << QByteArray("ccitt");
    QTest::newRow("JBIG2") << 4 << QByteArray("jbig2");
}

void TestCreateBitonalDocumentDialog::performGivesTheDocument()
{
    QFETCH(int, compressionIndex);
    QFETCH(QByteArray, encoding);
    waitForThumbnails();
    // At 72 dpi a page of 200 points becomes an image of 200 x 200 pixels.
    child<QSpinBox>("resolutionEditBox")->setValue(72);
    child<QComboBox>("compressionComboBox")->setCurrentIndex(compressionIndex);
    // Making the row current also selects it, so the mode set next applies to page 3 alone.
    list()->setCurrentRow(2);
    m_dialog->setConversionModeToItems(Creator::Unchanged);
    // The spy has to exist before the click, or the end of a quick conversion could be missed.
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    m_dialog->m_createButton->click();
    // Looked at before any event is handled, so the conversion still counts as running and the
    // controls have to be locked.
    QVERIFY(m_dialog->m_conversionInProgress);
    QVERIFY(!child<QComboBox>("conversionSourceComboBox")->isEnabled());
    QVERIFY(!m_dialog->m_createButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));

    const pdf::PDFDocument& document = m_dialog->getBitonalDocument();
    // Page 3 is left unchanged but not left out, so the new document has all four pages.
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(4));
    const QString dir = tarntest::makeScratchDir(QStringLiteral("bitonal-dialog"));
    pdf::PDFDocumentWriter writer(nullptr);
    QVERIFY(writer.write(dir + "/out.pdf", &document, false));
    QVERIFY(tarntest::qpdfCheck(dir + "/out.pdf"));
    const tarntest::ProcessResult images = tarntest::runProcess(QStringLiteral("pdfimages"), { QStringLiteral("-list"), dir + "/out.pdf" });
    // Pages 1, 2 and 4 are one 1-bit image each; page 3 was left as it was.
    QCOMPARE(images.standardOutput.count(" " + encoding + " "), 3);
    // This count includes the column of bits per component before the encoding, so it also proves
    // one-bit images. Page 3 draws nothing and adds no line to the list.
    QCOMPARE(images.standardOutput.count("   1  " + encoding), 3);
}

void TestCreateBitonalDocumentDialog::partialAndFailedConversionsKeepTheDialogOpen()
{
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    waitForThumbnails();
    tarntest::ModalAnswerer answerer;

    // The broken image is asked for by force: it fails, the other converts.
    m_dialog->m_items[1].mode = Creator::Bitonal;
    // No means that the partial result is thrown away and the dialog stays open for another try.
    answerer.messageBox(QMessageBox::No);
    m_dialog->m_createButton->click();
    // Both conditions are needed: the question is answered while the dialog is still dealing with
    // the end of the conversion.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered() && !m_dialog->m_conversionInProgress, 20000);
    QCOMPARE(answerer.lastText(),
             QStringLiteral("1 of 2 items could not be converted and they are left unchanged. Do you want to use the partially converted document?"));
    QVERIFY(m_dialog->isVisible());
    // No pages here means that the refused document was not kept for the caller.
    QCOMPARE(m_dialog->getBitonalDocument().getCatalog()->getPageCount(), size_t(0));
    // The controls have to be unlocked again, since the next step repeats the conversion in the
    // same dialog.
    QVERIFY(m_dialog->m_createButton->isEnabled());

    // Perform again and take it.
    answerer.messageBox(QMessageBox::Yes);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    m_dialog->m_createButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    // The document has four pages although the source was images: pages without pictures are
    // carried over too.
    QCOMPARE(m_dialog->getBitonalDocument().getCatalog()->getPageCount(), size_t(4));

    // Nothing to convert: a warning, and the dialog stays.
    openDialog();
    child<QComboBox>("conversionSourceComboBox")->setCurrentIndex(0);
    waitForThumbnails();
    // With nothing selected the mode is set for all items, so both images are excluded from the
    // conversion.
    list()->clearSelection();
    m_dialog->setConversionModeToItems(Creator::Unchanged);
    answerer.messageBox(QMessageBox::Ok);
    m_dialog->m_createButton->click();
    // The message is a plain notice. After it the dialog has to be usable again, just as after a
    // refused partial result.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered() && !m_dialog->m_conversionInProgress, 20000);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Create Bitonal Document"));
    QCOMPARE(answerer.lastText(), QStringLiteral("The bitonal document has not been created. No item of the document could be converted."));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void TestCreateBitonalDocumentDialog::cancelClosesWithoutDocument()
{
    // At once, while the thumbnails are still being made: no event is handled
    // between the dialog's start and the click, so the end of its thumbnail
    // job cannot have been taken in yet, however fast the job is.
    m_dialog.reset();
    m_dialog = std::make_unique<Dialog>(m_document.data(), nullptr, nullptr, nullptr, m_parent.get());
    m_dialog->show();
    // This makes sure that the click really meets a running job. Otherwise the check after it
    // would prove nothing.
    QVERIFY(m_dialog->m_thumbnailJob.running);
    child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    // Cancelling clears the flag at once. The tasks themselves may still be ending, and destroying
    // the dialog below waits for them.
    QVERIFY(!m_dialog->m_thumbnailJob.running);
    QCOMPARE(m_dialog->getBitonalDocument().getCatalog()->getPageCount(), size_t(0));
    m_dialog.reset();   // waits for the cancelled tasks

    // While converting, closing is refused.
    openDialog();
    waitForThumbnails();
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    m_dialog->m_createButton->click();
    // Three ways to close are tried in turn: the call made by Cancel, closing the window, and the
    // Escape key.
    m_dialog->reject();
    m_dialog->close();
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(m_dialog->isVisible());
    // The conversion ends as usual afterwards. A count of exactly one shows that none of the
    // refused attempts ended the dialog.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
}

void TestCreateBitonalDocumentDialog::commandInstallsTheResultAsOneUndoStep()
{
    // The command opens a dialog of its own, so the one from init is not needed.
    m_dialog.reset();
    // The first pass rejects the dialog and the second one performs the conversion. Each has a
    // window of its own, so the undo state starts empty both times.
    for (bool perform : { false, true })
    {
        controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
        PDFProgramControllerTestAccess::installAsRead(window.controller(), m_document);
        // The document was put in directly, so the actions are updated by hand before the command
        // can be expected to be enabled.
        window.controller()->updateActionsAvailability();
        QAction* action = window.action(PDFActionManager::CreateBitonalDocument);
        QVERIFY(action->isEnabled());

        tarntest::ModalAnswerer answerer;
        // The command blocks while its dialog is open, so this callback is prepared beforehand and
        // runs inside the dialog's event loop.
        answerer.dialog([perform](QDialog* dialog) {
            auto* bitonal = qobject_cast<Dialog*>(dialog);
            // Within the callback a failed check leaves the callback only. It does not end the
            // case.
            QVERIFY(bitonal);
            if (!perform)
            {
                dialog->reject();
                return;
            }
            // Perform once the thumbnails are made.
            auto* timer = new QTimer(dialog);
            // The timer belongs to the dialog and goes with it. The dialog is also the context of
            // the connection, so the callback cannot run after the dialog is gone.
            QObject::connect(timer, &QTimer::timeout, dialog, [dialog, timer]() {
                QPushButton* button = nullptr;
                for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
                    if (candidate->text() == QStringLiteral("Perform"))
                        button = candidate;
                // The button is enabled only after the thumbnail job has ended, so it is checked
                // again at every tick.
                if (button && button->isEnabled())
                {
                    // Stopped before the click, so that a later tick cannot press the button a
                    // second time.
                    timer->stop();
                    button->click();
                }
            });
            timer->start(20);
        });
        // This returns after the dialog has been closed, so the result can be checked right away.
        action->trigger();
        QVERIFY(answerer.allAnswered());

        if (!perform)
        {
            // Still the same object, not just an equal one: a rejected dialog must not install
            // anything or leave an undo step.
            QCOMPARE(window.controller()->getDocument(), m_document.data());
            QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
            continue;
        }
        const pdf::PDFDocument* converted = window.controller()->getDocument();
        QVERIFY(converted != m_document.data());
        QCOMPARE(converted->getCatalog()->getPageCount(), size_t(4));
        QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());
        window.action(PDFActionManager::Undo)->trigger();
        // The contents are compared here, not the addresses. A single undo has to bring back the
        // whole original, so the conversion counts as one step.
        QVERIFY(*window.controller()->getDocument() == *m_document);
    }
}

QTEST_MAIN(TestCreateBitonalDocumentDialog)
#include "test_createbitonaldocumentdialog.moc"
