// Handing back to the system the memory the process freed after a burst of work.
#pragma once

namespace quorvel::gtk {

// The C library's allocator keeps what a process frees for its next allocations, and gives
// back only a free stretch at the very top of its heap. Loading a page and building the
// window that shows it leave the heap many times larger than what stays in use, the free
// memory spread between blocks still held (the window's process: 16 MiB of heap with 8 in
// use, 15 s after a small page's load), and at rest nothing would ever reuse it.
//
// Call this when such a burst ends (a page finished loading): once the process has had a
// few seconds without another call, the allocator's free pages are returned to the system
// in one pass, which takes about a millisecond. A later allocation takes pages back as it
// needs them. Main thread only; where the C library cannot do it, nothing happens.
void returnFreedMemoryWhenSettled();

}  // namespace quorvel::gtk
