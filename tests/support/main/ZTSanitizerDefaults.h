#pragma once

// Sanitizer settings of every test executable, compiled in so they hold however
// the tests are started (ctest, by hand, in a debugger). Included once, by the
// file that defines main().

extern "C" {

const char *__asan_default_options()
{
    return "detect_leaks=1:detect_stack_use_after_return=1";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Allocations that system libraries keep for the life of the process.
const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libsecret-1.so\n"
           // glibc keeps the LOCPATH search list of setlocale() for good.
           "leak:__argz_add_sep\n";
}

} // extern "C"
