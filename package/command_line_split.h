// Splitting of a raw command line into the program name and the package path.
#pragma once

// Splits line (a writable copy of the command line, changed in place) and returns the
// package path: the rest of the line after the program name with leading spaces (0x20
// only) skipped, or the program name when no rest remains. The result points into line.
// A quoted program name ends at the next double quote; one never closed runs to the end of
// the line and leaves no argument. An unquoted one ends at the first space after a
// non-space character, as strtok with the delimiter " " finds it.
char* PackagePathFromCommandLine(char* line);
