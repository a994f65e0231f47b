// Runs the independent tasks of one large job (pieces of a long text, blocks of a
// mesh) on the cores the process may use. The split into tasks is the caller's and
// must not depend on the machine: only how many run at once does.
#pragma once

#include <functional>

namespace parallel_tasks
{
// The cores this process may run on (its affinity), at least 1.
int UsableCores();

// Calls task(0) .. task(count - 1), each once, on up to `threads` threads (the
// caller's among them; 0: UsableCores()), and returns when all have ended. Tasks
// are taken in index order. An exception a task throws is thrown again here,
// after every task started has ended.
void Run(int count, const std::function<void(int)>& task, int threads = 0);
}

namespace parallel_tasks
{
// A sequence whose items are made in any order but must be taken in index order
// (sums that keep one order of additions): make(i, slot) fills slot `slot` (of
// `window`) with item i, on helper threads up to `window` items ahead; take(i,
// slot) runs on the calling thread for i = 0, 1, ... in order, and makes an item
// itself when no helper has begun it. take returning false ends the sequence:
// items not begun are not made.
void RunInOrder(int count, int window, const std::function<void(int, int)>& make,
                const std::function<bool(int, int)>& take, int threads = 0);
}
