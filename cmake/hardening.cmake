# The hardening Debian gives its own packages (dpkg-buildflags with
# hardening=+all): fortified libc calls, stack protector, stack-clash
# protection, position-independent executables and full RELRO with
# immediate binding. For every target of an ordinary build, tests and
# benchmarks included, so they measure what ships. The sanitizer and fuzzing
# builds keep their own instrumentation instead (fortified calls hide
# accesses from AddressSanitizer).
option(QX_HARDEN "Build with the distribution's hardening flags" ON)
if(NOT QX_HARDEN OR QX_SANITIZE OR QX_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Fortification works only where the compiler optimises.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)
