// SPDX-License-Identifier: AGPL-3.0-or-later
// How engine work is spread over threads, and the cancel interface long operations poll.
#include "pdfexecutionpolicy.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include <memory>

namespace pdf
{

namespace
{

std::atomic<int> s_strategy = int(PDFExecutionPolicy::Strategy::AlwaysMultithreaded);

QThreadPool* createPool(int threads)
{
    QThreadPool* pool = new QThreadPool();
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(30000);
    return pool;
}

// Intentionally never destroyed: worker threads may still hold tasks while the
// process exits, and joining them from a static destructor can hang.
QThreadPool* pagePool()
{
    static QThreadPool* pool = createPool(qMax(1, QThread::idealThreadCount()));
    return pool;
}

QThreadPool* contentPool()
{
    static QThreadPool* pool = createPool(qMax(1, QThread::idealThreadCount()));
    return pool;
}

}   // namespace

void PDFExecutionPolicy::setStrategy(Strategy strategy)
{
    s_strategy = int(strategy);
}

PDFExecutionPolicy::Strategy PDFExecutionPolicy::getStrategy()
{
    return Strategy(s_strategy.load());
}

bool PDFExecutionPolicy::isParallelizing(Scope scope)
{
    switch (getStrategy())
    {
        case Strategy::SingleThreaded:
            return false;
        case Strategy::PageMultithreaded:
            return scope == Scope::Page || scope == Scope::Unknown;
        case Strategy::AlwaysMultithreaded:
            return true;
    }
    return false;
}

int PDFExecutionPolicy::getIdealThreadCount(Scope scope)
{
    return isParallelizing(scope) ? qMax(1, QThread::idealThreadCount()) : 1;
}

QThreadPool* PDFExecutionPolicy::getThreadPool(Scope scope)
{
    return scope == Scope::Content ? contentPool() : pagePool();
}

void PDFExecutionPolicy::executeRange(Scope scope, int64_t begin, int64_t end, const std::function<void(int64_t)>& function)
{
    struct Shared
    {
        std::atomic<int64_t> next;
        int64_t end = 0;
        std::mutex mutex;
        std::exception_ptr exception;
        const std::function<void(int64_t)>* function = nullptr;

        void run()
        {
            for (int64_t index = next++; index < end; index = next++)
            {
                try
                {
                    (*function)(index);
                }
                catch (...)
                {
                    std::lock_guard lock(mutex);
                    if (!exception)
                    {
                        exception = std::current_exception();
                    }
                }
            }
        }
    };

    auto shared = std::make_shared<Shared>();
    shared->next = begin;
    shared->end = end;
    shared->function = &function;

    const int64_t count = end - begin;
    int helpers = 0;
    if (count > 1 && isParallelizing(scope))
    {
        helpers = int(qMin<int64_t>(count - 1, getIdealThreadCount(scope) - 1));
    }

    // Helpers that never got a thread are simply skipped: the caller works
    // through the whole range itself if the pool is busy.
    QSemaphore finished;
    QThreadPool* pool = getThreadPool(scope);
    int launched = 0;
    for (int i = 0; i < helpers; ++i)
    {
        if (pool->tryStart([shared, &finished]() {
                shared->run();
                finished.release();
            }))
        {
            ++launched;
        }
    }
    shared->run();
    finished.acquire(launched);

    if (shared->exception)
    {
        std::rethrow_exception(shared->exception);
    }
}

}   // namespace pdf
