// SPDX-License-Identifier: AGPL-3.0-or-later
// Holds the global thread pool's only thread, so that a background run a
// dialog starts waits and its running state can be looked at.
#pragma once

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

namespace tarntest
{

class PoolBlocker
{
public:
    PoolBlocker()
    {
        m_maximum = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this]() { m_release.acquire(); });
    }
    ~PoolBlocker() { release(); }
    void release()
    {
        if (m_released)
        {
            return;
        }
        m_released = true;
        m_release.release();
        QThreadPool::globalInstance()->setMaxThreadCount(m_maximum);
    }

private:
    QSemaphore m_release;
    int m_maximum = 0;
    bool m_released = false;
};

}   // namespace tarntest
