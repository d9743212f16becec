#pragma once

// The module's shared pool of four workers for the CPU map builders.

#include <functional>

class ThreadPool;

namespace steadix {

ThreadPool& steadixPool();

// Cuts `rows` into the four bands of mapRowBands, runs body(first, last) for
// each on the pool and waits for all four in order; an exception of a band
// is rethrown here (after every band has finished).
void runRowBands(int rows, const std::function<void(int, int)>& body);

}  // namespace steadix
