// Linked into every test program of a sanitizer build: the desktop libraries keep their font,
// theme and type caches until the process ends, and they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libgio-2.0\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\n"
           "leak:libxkbcommon\nleak:libatk\nleak:libdbus\n";
}
