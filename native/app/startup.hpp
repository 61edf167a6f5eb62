#pragma once

#include <string>
#include <vector>

namespace app {

// Assembles the window shell, builds the compiled-in context on its own
// thread and hands the main thread to the run loop. Never returns: the
// process ends inside the loop, or aborts on a start-up failure. `links` are
// this launch's links (links/deep_link.hpp), opened by this process or
// handed to the running one.
[[noreturn]] void start(std::vector<std::string> links);

}  // namespace app
