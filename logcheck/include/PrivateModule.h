#pragma once

// The file check's parts that need large libraries (Qt Gui for the picture,
// libarchive for archives) are modules of their own, loaded when first
// needed, so that a command that needs neither loads neither.

// The address of entry in module, loaded from the folders the loader searches
// for the program's own libraries (LD_LIBRARY_PATH, the program's RUNPATH:
// the private library folder when installed, the build folders when built).
// The module stays loaded. Throws std::runtime_error when it cannot be loaded.
void *privateModuleEntry(const char *module, const char *entry);
