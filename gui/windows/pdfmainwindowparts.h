// SPDX-License-Identifier: AGPL-3.0-or-later
// The pieces the editor and the viewer window share around their controller.
#pragma once

#include "pdfprogress.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

class QDockWidget;
class QDoubleSpinBox;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMainWindow;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QWidget;
class QWindow;

namespace pdf
{
class PDFModifiedDocument;
}

namespace pdfviewer
{

class PDFActionManager;
class PDFProgramController;
class PDFSidebarWidget;

// Progress on the desktop's task bar; this platform shows none, so every
// operation is inert.
class PDFWinTaskBarProgress : public QObject
{
    Q_OBJECT

public:
    explicit PDFWinTaskBarProgress(QObject* parent);
    ~PDFWinTaskBarProgress() override;

    void setWindow(QWindow* window);
    void reset();
    void show();
    void hide();
    void setValue(qint64 value);
    void setRange(qint64 minimum, qint64 maximum);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The tool bar's current-page box with its " / N" label, and the zoom box.
struct PDFPageControls
{
    QSpinBox* pageNumberSpinBox = nullptr;
    QLabel* pageNumberLabel = nullptr;
    QDoubleSpinBox* pageZoomSpinBox = nullptr;

    // Makes the three boxes as children of the window; the caller places them.
    static PDFPageControls create(QWidget* window);

    // The page box's range and the label when the page count may have
    // changed, else its value from the current pages (which also reach the
    // side bar); the zoom box always.
    void update(PDFProgramController* controller, bool pageCountChanged, PDFSidebarWidget* sidebar) const;

    // Go to the page or zoom typed into a box; the focus goes back to the document.
    void goToEnteredPage(PDFProgramController* controller) const;
    void zoomToEnteredValue(PDFProgramController* controller) const;
};

// The running task of the engine in the status bar: its text, a progress bar
// and the task-bar progress; the controller is busy while it runs.
class PDFStatusBarProgress : public QObject
{
public:
    PDFStatusBarProgress(QMainWindow* window, QStatusBar* statusBar, pdf::PDFProgress* progress, PDFProgramController* controller);

    PDFWinTaskBarProgress* getTaskBarProgress() const { return m_taskBarProgress; }

private:
    void onProgressStarted(pdf::ProgressStartupInfo info);
    void onProgressStep(int percentage);
    void onProgressFinished();

    PDFProgramController* m_controller = nullptr;
    PDFWinTaskBarProgress* m_taskBarProgress = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    QElapsedTimer m_progressStepTimer;
    bool m_isChangingProgressStep = false;
};

// Room for the status bar's messages: the bar clips a message where its
// first permanent widget begins. While a message is shown that would be cut
// off, the given groups of permanent widgets give way one after the other
// (the first group first) until it fits; they come back with the message's end.
class PDFStatusMessageRoom : public QObject
{
public:
    PDFStatusMessageRoom(QStatusBar* statusBar, QList<QList<QWidget*>> groups);

    // The width the bar leaves for a message with the permanent widgets as they are now.
    int getMessageWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeRoom(const QString& message);
    void restore();

    QStatusBar* m_statusBar = nullptr;
    QList<QList<QWidget*>> m_groups;
    QList<QWidget*> m_hidden;
    bool m_isChanging = false;
};

namespace mainwindow
{

// Puts each action of the window's form into the action table's slot of its
// object name.
void fillActionTable(PDFActionManager* actionManager, QWidget* window);

// The side bar in a hidden dock at the left ("SidebarDockWidget"), its
// commands and its edits routed to the controller.
QDockWidget* createSidebarDock(QMainWindow* window, PDFSidebarWidget* sidebar, PDFProgramController* controller);

// Hides the side bar without a document or with nothing to show; a newly
// opened document shows it as the settings say; otherwise it stays.
void updateSidebarDock(QDockWidget* dock, PDFSidebarWidget* sidebar, PDFProgramController* controller, const pdf::PDFModifiedDocument& document);

// The end of closing a window: reading aloud stops, the settings are
// written (unless factory settings are being restored), the document closes.
void closeController(PDFProgramController* controller);

// A drag of files (URLs of any number) is accepted as a link.
void acceptUrlDrag(QDragMoveEvent* event);

// One dropped file is opened by the controller; several open nothing.
void openDroppedFile(PDFProgramController* controller, QDropEvent* event);

// Hides the window's commands that are not offered yet (see
// PDFEditorMainWindow::getUnavailableCommandNames).
void withdrawUnavailableCommands(QWidget* window);

}   // namespace mainwindow

}   // namespace pdfviewer
