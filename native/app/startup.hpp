#pragma once

namespace app {

// Assembles the window shell, builds the compiled-in context on its own
// thread and hands the main thread to the run loop. Never returns: the
// process ends inside the loop, or aborts on a start-up failure.
[[noreturn]] void start();

}  // namespace app
