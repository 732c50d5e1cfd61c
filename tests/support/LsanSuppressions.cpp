// Linked into every test program of a sanitizer build: the same list the application hands the
// leak checker, for the desktop libraries' process-long caches.
#define VX_DEFINE_LEAK_CHECK_SUPPRESSIONS
#include "shell/wx/LeakCheckSuppressions.h"
