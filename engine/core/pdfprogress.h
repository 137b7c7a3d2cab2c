// SPDX-License-Identifier: AGPL-3.0-or-later
// Progress of long engine work. Safe to call from worker threads: receivers on
// the GUI thread get queued signals.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QObject>

#include <atomic>

namespace pdf
{

struct ProgressStartupInfo
{
    bool showDialog = false;
    QString text;
};

class VANTORCORE_EXPORT PDFProgress : public QObject
{
    Q_OBJECT

public:
    explicit PDFProgress(QObject* parent = nullptr);

    void start(size_t stepCount, ProgressStartupInfo startupInfo);
    void step();
    void finish();

signals:
    void progressStarted(pdf::ProgressStartupInfo info);
    void progressStep(int percentage);
    void progressFinished();

private:
    std::atomic<size_t> m_currentStep = 0;
    std::atomic<size_t> m_stepCount = 0;
    std::atomic<int> m_percentage = 0;
};

}   // namespace pdf

Q_DECLARE_METATYPE(pdf::ProgressStartupInfo)
