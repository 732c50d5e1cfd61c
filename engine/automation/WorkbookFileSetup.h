// Connects the automation server's SaveAs and Save to the real file writers, with colour
// indexes resolved through the default palette.
#pragma once

#include <cstdint>
#include <vector>

// The 56 colours of colour indexes 1 to 56 as 0xRRGGBB; 0xFFFFFFFF where the default
// palette defines no colour.
std::vector<uint32_t> DefaultPaletteRgb();

// Installs the file writer behind the server (process-wide; calling it again is harmless).
void InstallWorkbookFileWriter();

// Installs the package reader behind Workbooks.Open (process-wide).
void InstallWorkbookFileReader();

// Installs the file writer and the package reader behind the server, each only where none
// is installed yet (a caller's own stays in place).
void EnsureWorkbookFileHandlers();
