// SANE's test backend reads in a thread of its own and can lose that thread's 64 KiB buffer when
// the device is closed right after the last line (a race inside the backend). Only that module is
// excused; a leak of ours or of libsane's front end is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
