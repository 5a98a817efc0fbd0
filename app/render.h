// Rendering a bounded output to a file or a pipe on several threads. One control pass,
// on the calling thread, runs the channels block by block in order and records
// each block's starting state and displays; worker threads generate the blocks
// from those states; the calling thread writes them, and shows each block's
// displays just before it, in order. Output and standard error are the same,
// byte for byte, as the serial loop's, also when a write fails.
#pragma once

#include "app/loop.h"

namespace pelorin {

// Worker threads a render may use: PELORIN_THREADS when it holds a whole
// number from 1 up (at most RENDER_WORKERS_MAX), else the processors this
// process may run on. 1 means serial generation.
int renderWorkers();

constexpr int RENDER_WORKERS_MAX = 64;

// Whether this run renders in parallel: it has a byte budget, its output is a
// regular file, /dev/null, a pipe or a FIFO, more than one worker is allowed,
// and either the render is long enough that threads pay off or
// PELORIN_THREADS asks for workers. A player at the end of a pipe keeps its
// pace: the writer waits for it, and the workers wait for the writer once the
// ring is full. The sound device, terminals, endless output and, by default,
// short renders stay serial.
bool rendersInParallel(int workers);

// Generates and writes every block of the budget from the clock and channels
// as the loop's preparation left them, then ends the run with status 0 like
// the last outChunk; a failed write ends it with "Output error" with every
// block before it written in order. Starts no more workers than the render
// has tasks (runs of blocks). Returns, having done nothing, only when the
// render is a single task, when no worker thread can be started or when the
// memory for the blocks in flight cannot be had: the serial loop then renders.
void renderParallel(LoopClock& clock, int workers);

}  // namespace pelorin
