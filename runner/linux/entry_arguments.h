#pragma once

#include <string>
#include <vector>

// The arguments after the program name, as UTF-8. An argument that is not valid UTF-8 becomes ""
// in its place, so positions are kept.
std::vector<std::string> entryArguments(int argc, char **argv);
