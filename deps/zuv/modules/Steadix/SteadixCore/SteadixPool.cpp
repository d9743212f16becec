/*
 * Holds the module's shared four-worker pool and a helper that spreads rows over it in four bands,
 * blocking until all are finished.
 */
#include "Steadix/SteadixCore/private/SteadixPool.h"

#include <exception>
#include <future>
#include <vector>

#include "Steadix/SteadixCore/SteadixRender.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

namespace steadix {

ThreadPool& steadixPool()
{
    // Created on the first call; C++ makes that initialisation thread-safe.
    static ThreadPool pool(4);
    return pool;
}

void runRowBands(int rows, const std::function<void(int, int)>& body)
{
    std::vector<std::future<void>> done;
    for (const auto& band : mapRowBands(rows)) {
        const int first = band.first, last = band.second;
        done.push_back(steadixPool().enqueue([&body, first, last] {
            // Small row counts leave empty bands: 5 rows give 2, 2, 1 and 0.
            if (first < last)
                body(first, last);
        }));
    }
    // Every band reads the caller's stack: wait for all before rethrowing.
    std::exception_ptr failure;
    for (auto& f : done) {
        try {
            f.get();
        } catch (...) {
            // The first failure in band order is kept, later ones are dropped.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace steadix
