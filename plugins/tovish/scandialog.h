// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan dialog: scanner, source and page settings, scanning in the
// background, and the review of the scanned pages before they are used.
#pragma once

#include "scannerbackend.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QSpinBox;

namespace pdfplugin
{

class ScanDialog : public QDialog
{
    Q_OBJECT

public:
    // Scans with the platform's scanner back-end.
    explicit ScanDialog(QWidget* parent);
    // Scans with the given back-end; null means there is none.
    ScanDialog(QWidget* parent, std::unique_ptr<ScannerBackend> backend);
    ~ScanDialog() override;

    // Shows the choice to make the pages searchable only when text recognition can run.
    void setOcrAvailable(bool available);
    // Remembers the user's choice; true only when text recognition is available and chosen.
    bool isOcrRequested() const;
    // The kept pages in their final order; the dialog holds none afterwards.
    std::vector<ScannedPage> takePages();

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadDevices();
    void updateSources();
    // Offers the colour modes among the device's modes (all when it names none).
    void updateColorModes(const QStringList& deviceModes);
    // Says so when the chosen page size is larger than the device's scan area.
    void updatePageSizeWarning();
    void scan();
    ScanSettings getSettings() const;
    bool isFeederSource() const;
    void updateScanButtons();
    // Runs the task on a worker thread while a busy indicator is shown and
    // the dialog's own widgets are disabled; returns when the task has ended.
    void runInBackground(const QString& labelText, bool cancellable, const std::function<void()>& task);
    void showScanProgress(int pageCount);
    // Moves the dialog up as far as it reaches below the screen.
    void keepOnScreen();

    int currentPageIndex() const;
    void showNeighbourPage(int offset);
    void updatePagePreview();
    void rebuildPageList(int currentIndex);
    void rotateCurrentPage(int degrees);
    void moveCurrentPage(int offset);
    void deleteCurrentPage();

    QPushButton* okButton() const;

    std::unique_ptr<ScannerBackend> m_backend;
    std::vector<ScannerDevice> m_devices;
    std::vector<ScannedPage> m_pages;
    std::vector<QPixmap> m_thumbnails;
    QComboBox* m_deviceCombo = nullptr;
    QComboBox* m_sourceCombo = nullptr;
    QComboBox* m_colorModeCombo = nullptr;
    QComboBox* m_pageSizeCombo = nullptr;
    QLabel* m_pageSizeWarningLabel = nullptr;
    // The current device's scan area; empty when it does not say.
    QSizeF m_scanAreaMm;
    QSpinBox* m_resolutionSpinBox = nullptr;
    QLabel* m_statusLabel = nullptr;
    QCheckBox* m_ocrCheckBox = nullptr;
    bool m_ocrAvailable = false;
    QLabel* m_previewLabel = nullptr;
    QListWidget* m_pageList = nullptr;
    QWidget* m_pageTools = nullptr;
    QLabel* m_pageNumberLabel = nullptr;
    QPushButton* m_previousPageButton = nullptr;
    QPushButton* m_nextPageButton = nullptr;
    QPushButton* m_moveEarlierButton = nullptr;
    QPushButton* m_moveLaterButton = nullptr;
    QProgressDialog* m_progressDialog = nullptr;
    bool m_busy = false;
    QPushButton* m_reloadDevicesButton = nullptr;
    QPushButton* m_scanButton = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

}   // namespace pdfplugin
