#pragma once
// The scheduling priority of the calling thread, for work that must give way to the page:
// a transfer copying bytes as fast as the network gives them would otherwise take the
// cores the page needs to draw its frames. One file per system
// (thread_priority_linux.cpp, thread_priority_windows.cpp).

namespace kvx {

// Puts the calling thread below the normal priority for the rest of its life (on Linux a
// thread cannot raise itself back without privilege; threads it starts later inherit the
// lower priority there). Once per thread; later calls do nothing. False when the system
// refused, which costs the thread nothing else.
bool lowerThreadPriority() noexcept;

// The calling thread runs below the program's normal priority.
bool threadPriorityLowered() noexcept;

}  // namespace kvx
