// SPDX-License-Identifier: AGPL-3.0-or-later
// The list of recently opened or saved files, shown as a fixed set of menu actions.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <array>

class QAction;

namespace pdfviewer
{

class PDFRecentFileManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaximalRecentFileCount = 9;
    static constexpr int DefaultRecentFilesLimit = 5;

    explicit PDFRecentFileManager(QObject* parent);

    std::array<QAction*, MaximalRecentFileCount> getActions() const { return m_actions; }

    // Moves the file, by its absolute path, to the front (it is never listed twice).
    void addRecentFile(QString fileName);
    void setRecentFiles(QList<QString> recentFiles);
    void clearRecentFiles();
    const QStringList& getRecentFiles() const { return m_recentFiles; }

    // Clamped to 1..9.
    void setRecentFilesLimit(int recentFilesLimit);
    int getRecentFilesLimit() const { return m_recentFilesLimit; }

    // The window's action that clears the history; not owned. Enabled while the
    // list is not empty.
    void setClearRecentFileHistoryAction(QAction* action);
    QAction* getClearRecentFileHistoryAction() const { return m_clearRecentFileHistoryAction; }
    void updateClearRecentFileAction();

signals:
    void fileOpenRequest(QString fileName);
    // The list or its limit changed.
    void recentFilesChanged();

private:
    void update();
    void onRecentFileActionTriggered();

    int m_recentFilesLimit;
    std::array<QAction*, MaximalRecentFileCount> m_actions;
    QAction* m_clearRecentFileHistoryAction;
    QStringList m_recentFiles;
};

}   // namespace pdfviewer
