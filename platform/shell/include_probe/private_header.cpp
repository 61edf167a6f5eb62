// Built with a backend's include path by shell_backend_include_check, which
// expects this include to fail: the core's own headers are not a backend's.
#include "shell_core/core_app.hpp"
