// AddressSanitizer keeps 256 MB of freed memory aside by default; over millions
// of inputs that reads as a leak and slows every run. A small quarantine still
// catches a use after free within one input.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
