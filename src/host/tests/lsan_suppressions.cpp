// Under LeakSanitizer: SDL's X11 video starts libdbus, which keeps a
// connection buffer to the end of the process. Only frames of that library
// are excused; a leak of our own still fails the test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
