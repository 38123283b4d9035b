#pragma once
// Descriptors 0, 1 and 2 of a program started with one of them closed.

// Opens /dev/null on each of standard input, output and error that is closed, so that no port,
// output or input file the program opens later becomes one of them (a table written to
// "standard output" would otherwise go down the serial line). Called first thing in main.
#ifdef _WIN32
inline void EnsureStandardDescriptors() {}
#else
void EnsureStandardDescriptors();
#endif
