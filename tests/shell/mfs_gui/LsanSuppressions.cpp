#define VX_DEFINE_LEAK_CHECK_SUPPRESSIONS
#include "shell/wx/LeakCheckSuppressions.h"
