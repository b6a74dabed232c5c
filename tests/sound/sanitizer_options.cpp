// The media framework's libraries have no frame pointers: leaks inside them
// are matched against the suppressions only with the full unwinder.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=8"; }
