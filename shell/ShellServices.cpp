/*
 * Holds the process-wide file dialog service in an atomic pointer; setting it returns the previous
 * one.
 */
#include "shell/ShellServices.h"

#include <atomic>

namespace {
std::atomic<IFileDialogs*> g_pFileDialogs{nullptr};
}

IFileDialogs* VxFileDialogs() { return g_pFileDialogs.load(); }

IFileDialogs* VxSetFileDialogs(IFileDialogs* dialogs) { return g_pFileDialogs.exchange(dialogs); }
