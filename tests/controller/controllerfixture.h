// SPDX-License-Identifier: AGPL-3.0-or-later
// A main window hosting the program controller, and small fixture documents
// for the controller tests. Documents are written byte by byte (or by qpdf),
// never by our own writer.
#pragma once

#include "testutils.h"

#include "controller/imainwindow.h"
#include "controller/pdfactionmanager.h"
#include "controller/pdfprogramcontroller.h"

#include "pdfdocumentreader.h"
#include "pdfdrawwidget.h"
#include "pdfprogress.h"
#include "pdfsettings.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>
#include <QtCore/QPluginLoader>
#include <QtCore/QThread>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

#include <functional>

namespace pdfviewer
{

// Reaches the controller's state for the cases no public call can set up yet
// (a file name, a running reading task, a document installed as read).
class PDFProgramControllerTestAccess
{
public:
    // As a document read from a file arrives: current first, then installed saved.
    static void installAsRead(PDFProgramController* controller, pdf::PDFDocumentPointer document)
    {
        controller->m_pdfDocument = document;
        controller->setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset), {}, true);
    }

    // As closing the document does: an empty document goes through the path, then none is current.
    static void installEmpty(PDFProgramController* controller)
    {
        controller->setDocument(pdf::PDFModifiedDocument(), {}, true);
        controller->m_pdfDocument.reset();
        controller->updateTitle();
        controller->updateActionsAvailability();
    }

    static void setFileName(PDFProgramController* controller, const QString& fileName)
    {
        controller->m_fileInfo.fileName = fileName;
    }

    static void setAbsoluteFilePath(PDFProgramController* controller, const QString& path)
    {
        controller->m_fileInfo.absoluteFilePath = path;
    }

    static void setSaving(PDFProgramController* controller, bool saving) { controller->m_isSaving = saving; }

    // Plug-ins known by their records only, none loaded.
    static void setPlugins(PDFProgramController* controller, std::vector<pdf::PDFPluginInfo> plugins, QStringList enabled)
    {
        controller->m_plugins = std::move(plugins);
        controller->m_enabledPlugins = std::move(enabled);
    }
    static const QStringList& enabledPlugins(PDFProgramController* controller) { return controller->m_enabledPlugins; }

    // Starts a task that runs until release is set, watched as the reading task.
    static void startReading(PDFProgramController* controller, std::atomic_bool* release)
    {
        auto* watcher = new QFutureWatcher<PDFProgramController::AsyncReadingResult>();
        controller->m_future = QtConcurrent::run([release]() {
            while (!release->load())
            {
                QThread::msleep(5);
            }
            return PDFProgramController::AsyncReadingResult();
        });
        watcher->setFuture(controller->m_future);
        controller->m_futureWatcher = watcher;
    }

    static quint64 readingSerial(PDFProgramController* controller) { return controller->m_readingSerial; }

    // As the first page of the reading with this serial arrives from its worker.
    static void showPreview(PDFProgramController* controller, quint64 serial, const pdf::PDFPreparedPage& page)
    {
        controller->showFirstPagePreview(serial, page);
    }

    // Ends a task of startReading as if the reading had given this result.
    static void finishReadingWith(PDFProgramController* controller, std::atomic_bool* release, PDFProgramController::AsyncReadingResult result)
    {
        release->store(true);
        controller->m_future.waitForFinished();
        controller->m_future = QtConcurrent::run([result]() { return result; });
        controller->m_future.waitForFinished();
        controller->onDocumentReadingFinished();
    }

    static void finishReading(PDFProgramController* controller, std::atomic_bool* release)
    {
        release->store(true);
        controller->m_future.waitForFinished();
        delete controller->m_futureWatcher;
        controller->m_futureWatcher = nullptr;
    }
};

}   // namespace pdfviewer

namespace controllerfixture
{

using pdfviewer::PDFActionManager;
using pdfviewer::PDFProgramController;

using tarntest::buildPdf;

// Pages saying "Page N"; with a title, an information dictionary carries it.
// catalogExtra goes into the catalog (page layout, outlines...).
inline QByteArray textDocument(int pageCount, const QByteArray& title = QByteArray(), const QByteArray& catalogExtra = QByteArray())
{
    QList<QByteArray> bodies;
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
    {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    bodies << "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pageCount; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    QByteArray trailerExtra;
    if (!title.isEmpty())
    {
        bodies << "<< /Title (" + title + ") >>";
        trailerExtra = "/Info " + QByteArray::number(bodies.size()) + " 0 R ";
    }
    return buildPdf(bodies, trailerExtra);
}

inline pdf::PDFDocumentPointer readDocument(const QByteArray& bytes, const QString& password = QString())
{
    pdf::PDFDocumentReader reader(nullptr, [password](bool* ok) { *ok = !password.isEmpty(); return password; }, true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
    {
        qWarning() << "reading failed:" << reader.getErrorMessage();
        return nullptr;
    }
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// The document with printing allowed but changing, extracting and assembling
// refused, encrypted with user password "u" and owner password "o" and read
// with the user password.
inline pdf::PDFDocumentPointer restrictedDocument(const QByteArray& plain)
{
    const QString dir = tarntest::makeScratchDir("controller-restricted");
    const QString in = dir + "/plain.pdf";
    const QString out = dir + "/restricted.pdf";
    if (!tarntest::writeFile(in, plain))
    {
        return nullptr;
    }
    const tarntest::ProcessResult result = tarntest::runProcess(
        "qpdf", { "--encrypt", "u", "o", "256", "--modify=none", "--extract=n", "--assemble=n", "--", in, out });
    if (result.exitCode != 0)
    {
        qWarning() << "qpdf failed:" << result.standardError;
        return nullptr;
    }
    return readDocument(tarntest::readFile(out), "u");
}

// A main window as the editor and viewer windows are to the controller: it
// fills the action table, hands itself over and records what it is asked.
class TestWindow : public QMainWindow, public pdfviewer::IMainWindow
{
public:
    // Every slot of the table is filled unless listed in missing.
    explicit TestWindow(PDFProgramController::Features features, const QList<PDFActionManager::Action>& missing = {})
    {
        // A tool bar of its own, as the windows have, for the plug-ins' row below it.
        addToolBar(QStringLiteral("Main"))->setObjectName(QStringLiteral("mainToolBar"));
        m_actionManager = new PDFActionManager(this);
        m_controller = new PDFProgramController(this);

        const QMetaEnum actionEnum = QMetaEnum::fromType<PDFActionManager::Action>();
        for (int value = 0; value < PDFActionManager::ActionCount; ++value)
        {
            const auto type = PDFActionManager::Action(value);
            if (missing.contains(type))
            {
                continue;
            }
            QAction* action = new QAction(QString::fromLatin1(actionEnum.valueToKey(value)), this);
            action->setObjectName(QStringLiteral("action") + QString::fromLatin1(actionEnum.valueToKey(value)));
            if ((value >= PDFActionManager::RenderOptionAntialiasing && value <= PDFActionManager::FullscreenMode) ||
                value == PDFActionManager::AutomaticDocumentRefresh || value == PDFActionManager::BookmarkAutoGenerate)
            {
                action->setCheckable(true);
            }
            m_actionManager->setAction(type, action);
        }
        m_actionManager->initActions(QSize(24, 24), true);

        m_controller->initialize(features, this, this, m_actionManager, &m_progress);
        setCentralWidget(m_controller->getPdfWidget());
        m_controller->finishInitialization();
        resize(900, 700);
    }

    ~TestWindow() override
    {
        // The controller goes first, as it does when its window closes.
        delete m_controller;
    }

    PDFProgramController* controller() const { return m_controller; }
    PDFActionManager* actions() const { return m_actionManager; }
    QAction* action(PDFActionManager::Action type) const { return m_actionManager->getAction(type); }
    pdf::PDFDrawWidgetProxy* proxy() const { return m_controller->getPdfWidget()->getDrawWidgetProxy(); }

    // IMainWindow
    void updateUI(bool pageCountChanged) override
    {
        m_calls << (pageCountChanged ? QStringLiteral("updateUI(true)") : QStringLiteral("updateUI(false)"));
        if (onUpdateUI)
        {
            onUpdateUI(pageCountChanged);
        }
    }

    QMenu* addToolMenu(QString title, pdf::PDFPlugin::PluginMenuLocation location) override
    {
        m_calls << QStringLiteral("addToolMenu");
        Q_UNUSED(location);
        return new QMenu(title, this);
    }

    void setStatusBarMessage(QString message, int timeoutMs) override
    {
        m_calls << QStringLiteral("status:%1:%2").arg(message).arg(timeoutMs);
    }

    void setDocument(const pdf::PDFModifiedDocument& document) override
    {
        m_calls << QStringLiteral("setDocument");
        if (onSetDocument)
        {
            onSetDocument(document);
        }
    }

    void adjustToolbar(QToolBar* toolbar) override
    {
        Q_UNUSED(toolbar);
        m_calls << QStringLiteral("adjustToolbar");
    }

    pdf::PDFTextSelection getSelectedText() const override { return pdf::PDFTextSelection(); }

    pdf::PDFProgress* progress() { return &m_progress; }

    QStringList m_calls;
    std::function<void(bool)> onUpdateUI;
    std::function<void(const pdf::PDFModifiedDocument&)> onSetDocument;

private:
    pdf::PDFProgress m_progress;
    PDFActionManager* m_actionManager = nullptr;
    PDFProgramController* m_controller = nullptr;
};

// The first page the view shows, -1 for none.
inline pdf::PDFInteger firstShownPage(pdf::PDFWidget* widget)
{
    const std::vector<pdf::PDFInteger> pages = widget->getDrawWidget()->getCurrentPages();
    return pages.empty() ? -1 : pages.front();
}

inline pdf::PDFInteger firstShownPage(const TestWindow& window)
{
    return firstShownPage(window.controller()->getPdfWidget());
}

// Waits until a background reading has ended and its result is installed.
inline void waitForReading(PDFProgramController* controller)
{
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isReadingDocument(), 30000);
    QCoreApplication::processEvents();
}

inline void openAndWait(PDFProgramController* controller, const QString& path)
{
    controller->openDocument(path);
    waitForReading(controller);
}

// Settings go to a scratch folder, never to the user's store.
inline void prepareApplication()
{
    QCoreApplication::setOrganizationName("PDF Tarn");
    QCoreApplication::setApplicationName("PDF Tarn");
    QGuiApplication::setApplicationDisplayName("Tarn Test");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir("controller-settings"));
    // The engine keeps trusted certificates in the application's data folder.
    // Test mode puts it below the home folder, which is made one of this
    // process's own: tests that run at the same time never share the file.
    qputenv("HOME", tarntest::makeScratchDir("controller-home").toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
}

// Names of the plug-ins built into lib/vantor beside the test programs,
// which every window of a test loads unless the settings switch them off.
inline QStringList builtPluginNames()
{
    QStringList names;
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor"));
    for (const QString& entry : folder.entryList(QStringList{ QStringLiteral("*.so") }, QDir::Files))
    {
        const QJsonObject metaData = QPluginLoader(folder.absoluteFilePath(entry)).metaData();
        const QString name = metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Name")).toString();
        if (!name.isEmpty())
        {
            names << name;
        }
    }
    return names;
}

// Windows made after this load none of those plug-ins: each is known and switched off.
inline void switchOffBuiltPlugins()
{
    QSettings settings = pdf::PDFSettings::openStore();
    settings.setValue(QStringLiteral("Plugins/KnownPlugins"), builtPluginNames());
    settings.setValue(QStringLiteral("Plugins/EnabledPlugins"), QStringList());
}

}   // namespace controllerfixture
