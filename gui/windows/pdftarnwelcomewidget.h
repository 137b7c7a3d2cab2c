// SPDX-License-Identifier: AGPL-3.0-or-later
// The page over the empty document area: open button and recent documents.
#pragma once

#include <QtWidgets/QWidget>

#include <vector>

class QAction;
class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace pdfviewer
{

class PDFTarnWelcomeWidget : public QWidget
{
    Q_OBJECT

public:
    // The recent-file actions carry their file path as data (empty for an
    // unused slot); the clear action may be null. With a parent the page
    // covers it and follows its size.
    PDFTarnWelcomeWidget(QAction* openAction, std::vector<QAction*> recentFileActions, QAction* clearRecentFilesAction, QWidget* parent);

    // Rebuilds the recent list from the actions and the setting.
    void refresh();

    // Whether recent documents are offered, here and in the File menu.
    static bool isShowingRecentDocuments();
    static void setShowingRecentDocuments(bool showRecentDocuments);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QAction*> m_recentFileActions;
    QWidget* m_recentFilesWidget = nullptr;
    QVBoxLayout* m_recentFilesLayout = nullptr;
    QAction* m_clearRecentFilesAction = nullptr;
    QCheckBox* m_showRecentCheckBox = nullptr;
    QPushButton* m_clearButton = nullptr;
};

}   // namespace pdfviewer
