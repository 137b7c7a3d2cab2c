// SPDX-License-Identifier: AGPL-3.0-or-later
// How engine work is spread over threads, and the cancel interface long operations poll.
#include "pdfexecutionpolicy.h"

#include <QtCore/QThread>

#include <atomic>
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
        // Helpers started and not yet done. It lives here, not on the caller's
        // stack, because a helper still touches it after its last step, when
        // the caller may already have returned; and it is a C++ atomic, so the
        // thread sanitizer sees the caller's wait on it as the helpers' end.
        std::atomic<int> running = 0;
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
    QThreadPool* pool = getThreadPool(scope);
    for (int i = 0; i < helpers; ++i)
    {
        shared->running.fetch_add(1, std::memory_order_relaxed);
        if (!pool->tryStart([shared]() {
                shared->run();
                shared->running.fetch_sub(1, std::memory_order_release);
                shared->running.notify_all();
            }))
        {
            shared->running.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    shared->run();
    for (int running = shared->running.load(std::memory_order_acquire); running != 0; running = shared->running.load(std::memory_order_acquire))
    {
        shared->running.wait(running, std::memory_order_acquire);
    }

    if (shared->exception)
    {
        std::rethrow_exception(shared->exception);
    }
}

}   // namespace pdf
