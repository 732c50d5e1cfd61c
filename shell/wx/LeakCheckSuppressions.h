// The desktop libraries keep caches for the life of the process (GTK, GLib types, fonts, the X
// connection); a program built with the leak checker hands it this list so that allocations
// made inside those libraries are not reported. Our own code is checked in full.
#pragma once

inline const char* VxLeakCheckSuppressions() {
    return "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n"
           "leak:libxkbcommon\n"
           "leak:libatk\n"
           "leak:libdbus\n"
           "leak:libgdk_pixbuf\n";
}

// Defines the leak checker's hook in the one file of a program that includes this with
// VX_DEFINE_LEAK_CHECK_SUPPRESSIONS set.
#ifdef VX_DEFINE_LEAK_CHECK_SUPPRESSIONS
extern "C" const char* __lsan_default_suppressions() { return VxLeakCheckSuppressions(); }
#endif
