// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a document in the editor: the time from the program controller's
// openDocument to the first page painted in the PDF widget of a freshly
// shown editor window, styled as the program's. Peer in the same run:
// mutool drawing page 1 at the resolution the widget shows it (one process:
// start, open, draw).
//
//   bench-open [--rounds N] [--dpi N] [--size WIDTHxHEIGHT] [FILE...]
//
// --dpi sets mutool's resolution instead of the widget's; --size the window's.
// Without FILE a 1,500-page document is made with make-big-pdf.sh into /tmp.
// Every round opens each file in a new window whose settings live in a new
// scratch folder, so nothing read, rendered or remembered (the last page of
// a document, the recent files) carries over; the best of the interleaved
// rounds is reported. Runs offscreen (QT_QPA_PLATFORM=offscreen unless set
// otherwise).
#include "benchcommon.h"

#include "controller/pdfprogramcontroller.h"
#include "windows/pdfeditormainwindow.h"
#include "windows/pdftarntheme.h"

#include "pdfdocumentreader.h"
#include "pdfdrawwidget.h"
#include "pdfprogress.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace pdf;
using pdfviewer::PDFEditorMainWindow;
using pdfviewer::PDFProgramController;

namespace
{

constexpr int OpenTimeoutMs = 120000;
constexpr int InkTimeoutMs = 10000;

QString makeDefaultDocument(int pages)
{
    return bench::makeBigDocument(QStringLiteral("bench-open"), pages);
}

// What one opening took, in milliseconds from the call of openDocument; -1
// for a step that was never seen.
struct OpenTimes
{
    double returned = -1.0;        // openDocument came back (the reading runs on)
    double objectsStarted = -1.0;  // the reading task opened the file and began with the objects
    double objectsRead = -1.0;     // the reading task read every object (the document is built after)
    double installing = -1.0;      // the controller began to install the read document on this thread
    double documentInWidget = -1.0; // the PDF widget's proxy laid out the new document
    double readingHandled = -1.0;   // the controller handled the read document (all views got it)
    double pageRendered = -1.0;     // the image of page 1 arrived in the proxy
    double painted = -1.0;          // the draw widget painted page 1 with that image
    bool paintedPreview = false;    // ... before the document was installed
    double inked = -1.0;            // a grab of the page area shows more than the paper
    double shownDpi = 0.0;          // device pixels per inch of page 1 as shown
    int pages = 0;
    int dismissedDialogs = 0;
};

// Catches the draw widget's paint event that first paints page 1 with its
// rendered image, lets it paint right away and takes the time after it.
class PaintProbe : public QObject
{
public:
    PaintProbe(PDFDrawWidgetProxy* proxy, const QElapsedTimer* timer, QEventLoop* loop, OpenTimes* times) :
        m_proxy(proxy), m_timer(timer), m_loop(loop), m_times(times)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The first page shown while the document is still being read counts as well.
        if (event->type() != QEvent::Paint || m_times->painted >= 0.0 || (!m_proxy->getDocument() && !m_proxy->hasPreview()))
        {
            return false;
        }
        const QRect pageRect = m_proxy->getPageRect(0);
        if (pageRect.isEmpty() || !pageRect.intersects(static_cast<QPaintEvent*>(event)->rect()))
        {
            return false;
        }
        // Paint now, in the painting context the widget was given, so that the
        // time taken below includes the painting itself. The image can come
        // in during the paint (one that finished before it is drawn at once).
        watched->event(event);
        if (m_proxy->hasCurrentImage(0))
        {
            m_times->painted = m_timer->nsecsElapsed() / 1e6;
            m_times->paintedPreview = !m_proxy->getDocument();
            m_loop->quit();
        }
        return true;
    }

private:
    PDFDrawWidgetProxy* m_proxy;
    const QElapsedTimer* m_timer;
    QEventLoop* m_loop;
    OpenTimes* m_times;
};

// Takes the time the controller first gets a new child after the file was
// read: the optional content state it makes for each document it installs,
// the first thing of installing one.
class ControllerProbe : public QObject
{
public:
    ControllerProbe(const QElapsedTimer* timer, const std::atomic<qint64>* objectsReadNs, OpenTimes* times) :
        m_timer(timer), m_objectsReadNs(objectsReadNs), m_times(times)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && m_times->installing < 0.0 && m_objectsReadNs->load() >= 0)
        {
            m_times->installing = m_timer->nsecsElapsed() / 1e6;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer* m_timer;
    const std::atomic<qint64>* m_objectsReadNs;
    OpenTimes* m_times;
};

// Pixels of the page area (its border left out) that are not the white paper.
int inkedPixels(PDFDrawWidget* drawWidget, const QRect& pageRect)
{
    const QRect inside = pageRect.adjusted(2, 2, -2, -2).intersected(drawWidget->rect());
    if (inside.isEmpty())
    {
        return 0;
    }
    const QImage image = drawWidget->grab(inside).toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            if (qRed(line[x]) < 245 || qGreen(line[x]) < 245 || qBlue(line[x]) < 245)
            {
                ++count;
            }
        }
    }
    return count;
}

void waitForExposure(QWidget* window)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 && !(window->windowHandle() && window->windowHandle()->isExposed()))
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Let the window settle: layouts, the first paint, timers started by showing.
    while (timer.elapsed() < 300)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Opens the file in a new editor window and times it up to the first paint of page 1.
OpenTimes openInFreshWindow(const QString& file, const QString& settingsFolder, QSize windowSize, bool screenshot)
{
    OpenTimes times;
    QDir().mkpath(settingsFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);

    auto window = std::make_unique<PDFEditorMainWindow>();
    window->resize(windowSize);
    window->show();
    waitForExposure(window.get());

    PDFProgramController* controller = window->getProgramController();
    PDFWidget* pdfWidget = controller->getPdfWidget();
    PDFDrawWidgetProxy* proxy = pdfWidget->getDrawWidgetProxy();
    PDFDrawWidget* drawWidget = pdfWidget->getDrawWidget();

    QElapsedTimer timer;
    QEventLoop loop;
    PaintProbe probe(proxy, &timer, &loop, &times);
    drawWidget->installEventFilter(&probe);

    QObject context;
    auto now = [&timer]() { return timer.nsecsElapsed() / 1e6; };
    // The reading task reports its progress from its own thread; take the
    // times there, not when the queued signals reach this thread.
    std::atomic<qint64> objectsStartedNs = -1;
    std::atomic<qint64> objectsReadNs = -1;
    if (PDFProgress* progress = window->findChild<PDFProgress*>())
    {
        QObject::connect(progress, &PDFProgress::progressStarted, &context, [&](ProgressStartupInfo) {
            qint64 unset = -1;
            objectsStartedNs.compare_exchange_strong(unset, timer.nsecsElapsed());
        }, Qt::DirectConnection);
        QObject::connect(progress, &PDFProgress::progressFinished, &context, [&]() {
            qint64 unset = -1;
            objectsReadNs.compare_exchange_strong(unset, timer.nsecsElapsed());
        }, Qt::DirectConnection);
    }
    QObject::connect(proxy, &PDFDrawWidgetProxy::pageLayoutChanged, &context, [&]() {
        if (times.documentInWidget < 0.0 && proxy->getDocument())
        {
            times.documentInWidget = now();
        }
    });
    QObject::connect(controller, &PDFProgramController::documentTabsChanged, &context, [&]() {
        if (times.returned < 0.0 || controller->isReadingDocument())
        {
            return;
        }
        if (!controller->getDocument())
        {
            // The reading failed or was cancelled: nothing will be painted.
            loop.quit();
        }
        else if (times.readingHandled < 0.0)
        {
            times.readingHandled = now();
        }
    });
    QObject::connect(proxy, &PDFDrawWidgetProxy::pageRendered, &context, [&](PDFInteger pageIndex) {
        if (times.pageRendered < 0.0 && pageIndex == 0)
        {
            times.pageRendered = now();
        }
    });
    // A message box (a read error, unmet requirements) would wait for a click
    // that never comes offscreen: say what it was and close it.
    QTimer dialogWatch;
    QObject::connect(&dialogWatch, &QTimer::timeout, &context, [&]() {
        if (QWidget* modal = QApplication::activeModalWidget())
        {
            const QMessageBox* box = qobject_cast<const QMessageBox*>(modal);
            std::fprintf(stderr, "  %s: closed a dialog: %s\n", qPrintable(QFileInfo(file).fileName()),
                         qPrintable(box ? box->text() : modal->windowTitle()));
            ++times.dismissedDialogs;
            modal->close();
        }
    });
    dialogWatch.start(200);
    ControllerProbe controllerProbe(&timer, &objectsReadNs, &times);
    controller->installEventFilter(&controllerProbe);
    QTimer::singleShot(OpenTimeoutMs, &loop, &QEventLoop::quit);

    timer.start();
    controller->openDocument(file);
    times.returned = now();
    if (times.painted < 0.0)
    {
        loop.exec();
    }
    drawWidget->removeEventFilter(&probe);
    controller->removeEventFilter(&controllerProbe);
    times.objectsStarted = objectsStartedNs >= 0 ? objectsStartedNs / 1e6 : -1.0;
    times.objectsRead = objectsReadNs >= 0 ? objectsReadNs / 1e6 : -1.0;

    if (times.painted >= 0.0)
    {
        times.pages = int(proxy->getPageCount());
        times.shownDpi = proxy->getPixelsPerPoint() * 72.0 * std::max<qreal>(1.0, drawWidget->devicePixelRatioF());
        // What was painted must be the page, not the empty paper: look at it.
        QElapsedTimer inkTimer;
        inkTimer.start();
        while (inkTimer.elapsed() < InkTimeoutMs)
        {
            if (inkedPixels(drawWidget, proxy->getPageRect(0)) > 0)
            {
                times.inked = now();
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (screenshot)
        {
            const QString path = QString("/tmp/bench-open-%1.png").arg(QFileInfo(file).completeBaseName());
            window->grab().save(path);
        }
    }

    dialogWatch.stop();
    window->close();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return times;
}

// Wall time of mutool drawing page 1 (start, open, draw, write to nowhere).
double mutoolMs(const QString& file, int dpi)
{
    QProcess process;
    // An explicit raster format: /dev/null has no extension to choose one by.
    return bench::timePeer(process, "mutool", { "draw", "-q", "-F", "pam", "-o", "/dev/null", "-r", QString::number(dpi), file, "1" });
}

// Our reader alone on this thread, for the break-down: whole, or until it
// returns the document read on demand.
double readerMs(const QString& file, bool onDemand)
{
    QElapsedTimer timer;
    timer.start();
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    reader.setReadingOnDemand(onDemand, false);
    const PDFDocument document = reader.readFromFile(file);
    const double ms = timer.nsecsElapsed() / 1e6;
    return reader.isSuccessfull() ? ms : -1.0;
}

// SHA-256 of the whole file, which the reader takes as the document's
// content hash and makes beside reading the objects (the file is read into
// memory first, not counted).
double sha256Ms(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
    {
        return -1.0;
    }
    const QByteArray bytes = input.readAll();
    QElapsedTimer timer;
    timer.start();
    const QByteArray digest = PDFDocumentReader::hash(bytes);
    const double ms = timer.nsecsElapsed() / 1e6;
    return digest.isEmpty() ? -1.0 : ms;
}

QString ms(double value)
{
    return value < 0.0 ? QStringLiteral("-") : QString::number(value, 'f', 0);
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    QApplication application(argc, argv);
    // The editor's settings store is named by these two; its folder is a scratch one.
    QApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
    QApplication::setApplicationName(QStringLiteral("PDF Tarn"));
    QStandardPaths::setTestModeEnabled(true);
    // The window is styled as the program's is.
    pdfviewer::PDFTarnTheme::apply();
    QTemporaryDir scratch(QDir::tempPath() + "/bench-open-settings-XXXXXX");
    if (!scratch.isValid())
    {
        std::fprintf(stderr, "cannot make a scratch folder for the settings\n");
        return 1;
    }

    int rounds = 3;
    int fixedDpi = 0;
    QSize windowSize(1280, 900);
    QStringList files;
    const QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--rounds" && i + 1 < arguments.size())
        {
            rounds = qBound(1, arguments[++i].toInt(), 100);
        }
        else if (arguments[i] == "--dpi" && i + 1 < arguments.size())
        {
            fixedDpi = qBound(1, arguments[++i].toInt(), 2400);
        }
        else if (arguments[i] == "--size" && i + 1 < arguments.size())
        {
            const QStringList parts = arguments[++i].split('x');
            if (parts.size() == 2)
            {
                windowSize = QSize(qBound(200, parts[0].toInt(), 8000), qBound(200, parts[1].toInt(), 8000));
            }
        }
        else if (arguments[i].startsWith("--"))
        {
            std::fprintf(stderr, "usage: bench-open [--rounds N] [--dpi N] [--size WIDTHxHEIGHT] [FILE...]\n");
            return 2;
        }
        else
        {
            files << QFileInfo(arguments[i]).absoluteFilePath();
        }
    }
    if (files.isEmpty())
    {
        const QString file = makeDefaultDocument(1500);
        if (file.isEmpty())
        {
            return 1;
        }
        files << file;
    }

    struct FileResult
    {
        OpenTimes best;            // the round with the earliest paint
        double bestMutool = -1.0;
        double bestReader = -1.0;
        double bestOnDemand = -1.0;
        double bestSha256 = -1.0;
        int dpi = 0;
        int failures = 0;
        int blank = 0;
    };
    std::vector<FileResult> results(files.size());

    for (int round = 0; round < rounds; ++round)
    {
        for (int f = 0; f < files.size(); ++f)
        {
            FileResult& result = results[f];
            const QString folder = QString("%1/round-%2-file-%3").arg(scratch.path()).arg(round).arg(f);
            const OpenTimes times = openInFreshWindow(files[f], folder, windowSize, round == 0);
            if (times.painted < 0.0)
            {
                ++result.failures;
                std::fprintf(stderr, "  %s: round %d: page 1 was not painted (the reading failed or took over %d s)\n", qPrintable(files[f]), round + 1,
                             OpenTimeoutMs / 1000);
            }
            else
            {
                if (times.inked < 0.0)
                {
                    ++result.blank;
                }
                if (result.best.painted < 0.0 || times.painted < result.best.painted)
                {
                    result.best = times;
                }
            }
            if (result.dpi == 0)
            {
                result.dpi = fixedDpi > 0 ? fixedDpi : (times.shownDpi > 0.0 ? int(std::lround(times.shownDpi)) : 72);
            }
            const double peer = mutoolMs(files[f], result.dpi);
            if (peer >= 0.0 && (result.bestMutool < 0.0 || peer < result.bestMutool))
            {
                result.bestMutool = peer;
            }
            const double reader = readerMs(files[f], false);
            if (reader >= 0.0 && (result.bestReader < 0.0 || reader < result.bestReader))
            {
                result.bestReader = reader;
            }
            const double onDemand = readerMs(files[f], true);
            if (onDemand >= 0.0 && (result.bestOnDemand < 0.0 || onDemand < result.bestOnDemand))
            {
                result.bestOnDemand = onDemand;
            }
            const double sha256 = sha256Ms(files[f]);
            if (sha256 >= 0.0 && (result.bestSha256 < 0.0 || sha256 < result.bestSha256))
            {
                result.bestSha256 = sha256;
            }
            std::printf("round %d %-36s ours %8s ms   mutool %8s ms\n", round + 1, qPrintable(QFileInfo(files[f]).fileName()), qPrintable(ms(times.painted)),
                        qPrintable(ms(peer)));
            std::fflush(stdout);
        }
    }

    std::printf("\nopen -> first page painted, best of %d interleaved rounds; window %dx%d offscreen;\n"
                "ours = PDFProgramController::openDocument until the draw widget painted page 1 in a new editor window;\n"
                "mutool = wall time of 'mutool draw -F pam -o /dev/null -r DPI FILE 1' (DPI = the resolution the widget showed page 1 at)\n",
                rounds, windowSize.width(), windowSize.height());
    std::printf("%-36s %6s %8s %5s %9s %9s %7s %s\n", "file", "pages", "size MB", "dpi", "ours ms", "mutool ms", "ratio", "painted");
    bool ok = true;
    for (int f = 0; f < files.size(); ++f)
    {
        const FileResult& result = results[f];
        const double sizeMB = QFileInfo(files[f]).size() / 1048576.0;
        const double ratio = result.best.painted >= 0.0 && result.bestMutool > 0.0 ? result.best.painted / result.bestMutool : -1.0;
        std::printf("%-36s %6d %8.2f %5d %9s %9s %7s %s\n", qPrintable(QFileInfo(files[f]).fileName()), result.best.pages, sizeMB, result.dpi,
                    qPrintable(ms(result.best.painted)), qPrintable(ms(result.bestMutool)),
                    qPrintable(ratio < 0.0 ? QStringLiteral("-") : QString::number(ratio, 'f', 2) + "x"),
                    result.best.painted < 0.0 ? "-" : (result.best.paintedPreview ? "while reading" : "document"));
        ok = ok && result.failures == 0 && result.blank == 0;
    }

    std::printf("\nwhere the time goes in the best round (ms from the call of openDocument):\n");
    std::printf("%-28s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "file", "returned", "objects", "obj read", "install", "doc set", "handled",
                "rendered", "painted", "grab ink", "reader", "demand", "sha256");
    for (int f = 0; f < files.size(); ++f)
    {
        const FileResult& result = results[f];
        const OpenTimes& t = result.best;
        std::printf("%-28s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", qPrintable(QFileInfo(files[f]).fileName().left(28)),
                    qPrintable(ms(t.returned)), qPrintable(ms(t.objectsStarted)), qPrintable(ms(t.objectsRead)), qPrintable(ms(t.installing)),
                    qPrintable(ms(t.documentInWidget)), qPrintable(ms(t.readingHandled)),
                    qPrintable(ms(t.pageRendered)), qPrintable(ms(t.painted)), qPrintable(ms(t.inked)), qPrintable(ms(result.bestReader)),
                    qPrintable(ms(result.bestOnDemand)), qPrintable(ms(result.bestSha256)));
        if (result.failures || result.blank || t.dismissedDialogs)
        {
            std::printf("  %d round(s) without a paint, %d painted only paper, %d dialog(s) closed in the best round\n", result.failures, result.blank,
                        t.dismissedDialogs);
        }
    }
    std::printf("(returned = openDocument came back; objects = the reading task opened the file and began reading the\n"
                " objects; obj read = it read the last object (the content hash and the document follow); install = the\n"
                " controller began to install the read document on the GUI thread; doc set = the widget laid out the document;\n"
                " handled = the controller finished with it; rendered = page 1's image arrived; painted = the draw widget\n"
                " painted it; grab ink = a grab of the page area showed more than paper. Apart, best of the rounds:\n"
                " reader = PDFDocumentReader::readFromFile alone on the main thread, demand = the same reading on demand until it returned; sha256 = the content hash of the file alone, made beside the reading)\n");
    return ok ? 0 : 1;
}
