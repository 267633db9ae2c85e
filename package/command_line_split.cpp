// Splitting of a raw command line into the program name and the package path.
#include "package/command_line_split.h"

#include <cstring>

namespace {

// The quoted form: the name runs to the closing quote, which becomes a NUL.
char* SplitQuoted(char* line, char** rest) {
    char* name = line + 1;
    char* closing = std::strchr(name, '"');
    if (closing != nullptr) {
        *closing = '\0';
        *rest = closing + 1;
    }
    return name;
}

// The strtok form: leading spaces skipped, the name ends at the next space, which becomes
// a NUL; what follows it is the rest, taken whole.
char* SplitUnquoted(char* line, char** rest) {
    char* name = line + std::strspn(line, " ");
    char* space = std::strchr(name, ' ');
    if (space != nullptr) {
        *space = '\0';
        *rest = space + 1;
    }
    return name;
}

}  // namespace

char* PackagePathFromCommandLine(char* line) {
    char* rest = nullptr;
    char* name = line[0] == '"' ? SplitQuoted(line, &rest) : SplitUnquoted(line, &rest);
    if (rest != nullptr) {
        rest += std::strspn(rest, " ");
        if (*rest != '\0') {
            return rest;
        }
    }
    return name;
}
