// SPDX-License-Identifier: AGPL-3.0-or-later
// The list of recently opened or saved files and its nine menu actions.
#include "pdfrecentfilemanager.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QFontMetrics>

#include <algorithm>

namespace pdfviewer
{

PDFRecentFileManager::PDFRecentFileManager(QObject* parent) :
    QObject(parent),
    m_recentFilesLimit(DefaultRecentFilesLimit),
    m_actions(),
    m_clearRecentFileHistoryAction(nullptr)
{
    for (int i = 0; i < MaximalRecentFileCount; ++i)
    {
        QAction* action = new QAction(this);
        action->setObjectName(QStringLiteral("actionRecentFile%1").arg(i + 1));
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &PDFRecentFileManager::onRecentFileActionTriggered);
        m_actions[i] = action;
    }
}

void PDFRecentFileManager::addRecentFile(QString fileName)
{
    // A relative path (as given on the command line) names another file, or
    // none, once the working folder is another one.
    // Absolute paths stay exactly as given.
    const QFileInfo fileInfo(fileName);
    if (!fileName.isEmpty() && fileInfo.isRelative())
    {
        fileName = fileInfo.absoluteFilePath();
    }
    m_recentFiles.removeAll(fileName);
    m_recentFiles.push_front(std::move(fileName));
    update();
}

void PDFRecentFileManager::setRecentFiles(QList<QString> recentFiles)
{
    // The list usually comes from the settings store, which may have been
    // edited by hand: keep each path once (its most recent place) and drop
    // empty entries, which would name no file.
    QStringList cleaned;
    cleaned.reserve(recentFiles.size());
    for (QString& fileName : recentFiles)
    {
        if (!fileName.isEmpty() && !cleaned.contains(fileName))
        {
            cleaned.push_back(std::move(fileName));
        }
    }
    recentFiles = std::move(cleaned);

    if (m_recentFiles != recentFiles)
    {
        m_recentFiles = std::move(recentFiles);
        update();
    }
}

void PDFRecentFileManager::clearRecentFiles()
{
    m_recentFiles.clear();
    update();
}

void PDFRecentFileManager::setRecentFilesLimit(int recentFilesLimit)
{
    recentFilesLimit = std::clamp(recentFilesLimit, 1, MaximalRecentFileCount);
    if (m_recentFilesLimit != recentFilesLimit)
    {
        m_recentFilesLimit = recentFilesLimit;
        update();
    }
}

void PDFRecentFileManager::setClearRecentFileHistoryAction(QAction* action)
{
    m_clearRecentFileHistoryAction = action;
    updateClearRecentFileAction();
}

void PDFRecentFileManager::updateClearRecentFileAction()
{
    if (m_clearRecentFileHistoryAction)
    {
        m_clearRecentFileHistoryAction->setEnabled(!m_recentFiles.isEmpty());
    }
}

void PDFRecentFileManager::update()
{
    while (m_recentFiles.size() > m_recentFilesLimit)
    {
        m_recentFiles.removeLast();
    }

    for (int i = 0; i < MaximalRecentFileCount; ++i)
    {
        QAction* action = m_actions[i];
        const int number = i + 1;
        if (i < m_recentFiles.size())
        {
            const QString& path = m_recentFiles[i];
            // Long paths are shortened in the middle, so that the start of the
            // path and the file name both stay readable.
            QFontMetrics fontMetrics(action->font());
            const int width = fontMetrics.horizontalAdvance(QString(32, QLatin1Char('x')));
            const QString shortenedPath = fontMetrics.elidedText(path, Qt::ElideMiddle, width);

            action->setData(path);
            action->setText(tr("(&%1) %2").arg(QString::number(number), shortenedPath));
            action->setVisible(true);
        }
        else
        {
            action->setData(QVariant());
            action->setText(tr("Recent file dummy &%1").arg(number));
            action->setVisible(false);
        }
    }

    updateClearRecentFileAction();

    emit recentFilesChanged();
}

void PDFRecentFileManager::onRecentFileActionTriggered()
{
    QAction* action = qobject_cast<QAction*>(sender());
    if (!action)
    {
        return;
    }

    const QVariant data = action->data();
    if (data.typeId() == QMetaType::QString)
    {
        emit fileOpenRequest(data.toString());
    }
}

}   // namespace pdfviewer
