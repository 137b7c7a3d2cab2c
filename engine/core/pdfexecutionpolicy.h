// SPDX-License-Identifier: AGPL-3.0-or-later
// How engine work is spread over threads, and the cancel interface long
// operations poll.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

namespace pdf
{

// Polled by long operations (decoding, rendering, conversion); true stops them.
class VANTORCORE_EXPORT PDFOperationControl
{
public:
    virtual ~PDFOperationControl() = default;
    virtual bool isOperationCancelled() const = 0;
};

// Process-wide threading policy of the engine.
class VANTORCORE_EXPORT PDFExecutionPolicy
{
public:
    enum class Scope
    {
        Page = 0,     // one step per page (rendering, text layout, fonts of a page)
        Content = 1,  // steps inside one page (images, shadings)
        Unknown = 2
    };

    enum class Strategy
    {
        SingleThreaded = 0,
        PageMultithreaded = 1,   // load balanced: pages in parallel, page content sequential
        AlwaysMultithreaded = 2  // maximum threads
    };

    static void setStrategy(Strategy strategy);
    static Strategy getStrategy();

    // True when steps of this scope run in parallel under the current strategy.
    static bool isParallelizing(Scope scope);
    // Number of threads a step batch of this scope may use (at least 1).
    static int getIdealThreadCount(Scope scope);
    // The pool of the scope. Page and content work have pools of their own, so
    // calling execute() from inside a task of Qt's global pool cannot deadlock.
    static QThreadPool* getThreadPool(Scope scope);

    // Calls function(i) for every i in [begin, end), possibly in parallel, and
    // returns when all ran. The calling thread takes part, so nesting cannot
    // starve. The first exception a step throws is rethrown after all steps.
    template<typename Integer, typename Function>
    static void execute(Scope scope, Integer begin, Integer end, Function&& function)
    {
        if (end <= begin)
        {
            return;
        }
        executeRange(scope, int64_t(begin), int64_t(end), [&function](int64_t index) { function(Integer(index)); });
    }

private:
    static void executeRange(Scope scope, int64_t begin, int64_t end, const std::function<void(int64_t)>& function);
};

}   // namespace pdf
