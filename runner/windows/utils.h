#pragma once
// Console and command line of the program.

#include <string>
#include <vector>

// Opens a console for a program that has none, and points the standard streams at it.
void attachDebugConsole();

// The command-line arguments after the program name, in order, as UTF-8. An argument that cannot
// be converted stays in its place as "".
std::vector<std::string> entryArguments();

// The UTF-8 form of a NUL-terminated UTF-16 text; "" for null, empty or invalid UTF-16.
std::string toUtf8(const wchar_t *utf16);
