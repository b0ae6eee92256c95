#pragma once

// Makes sure that descriptors 0, 1 and 2 are open before the program opens
// anything else: one that is closed is opened on /dev/null, for reading where
// a program writes (1, 2) and for writing where it reads (0), so that the
// program's own use of it fails as it would on the closed descriptor, while
// no file or pipe the program opens later can take its number. False when
// /dev/null cannot be opened. Call it first thing in main().
bool openStandardDescriptors() noexcept;
