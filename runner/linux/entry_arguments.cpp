/*
 * Copies the command line into owned strings; an argc of 0 or 1 gives an empty list, and a null
 * entry becomes an empty string.
 */
#include "entry_arguments.h"

#include <df_engine/utf8.h>

std::vector<std::string> entryArguments(int argc, char **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        arguments.push_back(df::engine::isValidUtf8(argument) ? std::move(argument)
                                                              : std::string());
    }
    return arguments;
}
