// Built with a backend's include path by shell_backend_include_seam: the
// seam's headers are there.
#include "shell_backend/assembly.hpp"
#include "shell_backend/backend.hpp"
