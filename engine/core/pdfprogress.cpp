// SPDX-License-Identifier: AGPL-3.0-or-later
// Progress of long engine work.
#include "pdfprogress.h"

namespace pdf
{

PDFProgress::PDFProgress(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<pdf::ProgressStartupInfo>();
}

void PDFProgress::start(size_t stepCount, ProgressStartupInfo startupInfo)
{
    m_stepCount = stepCount;
    m_currentStep = 0;
    m_percentage = 0;
    emit progressStarted(std::move(startupInfo));
}

void PDFProgress::step()
{
    const size_t count = m_stepCount.load();
    const size_t current = ++m_currentStep;
    if (count == 0)
    {
        return;
    }
    const int percentage = int(qMin<size_t>(100, current * 100 / count));
    // Only whole-percent changes are signalled, so a million steps cost a hundred signals.
    int previous = m_percentage.load();
    while (percentage > previous)
    {
        if (m_percentage.compare_exchange_weak(previous, percentage))
        {
            emit progressStep(percentage);
            break;
        }
    }
}

void PDFProgress::finish()
{
    emit progressFinished();
}

}   // namespace pdf
