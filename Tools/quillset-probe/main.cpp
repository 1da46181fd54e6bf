/*
 * Offers the command line to each compiled-in command group in turn and then to run; a negative
 * code passes the command on, and the first other code becomes the exit code.
 */
#include <iostream>

#include "QuillsetProbe.h"
#ifdef QUILLSET_PROBE_CLIPBOARD
#include "ClipboardCommands.h"
#endif
#ifdef QUILLSET_PROBE_STYLE
#include "StyleCommand.h"
#endif

int main(int argc, char** argv) {
    // Has to come before any stream output, since changing it later has no defined effect.
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef QUILLSET_PROBE_CLIPBOARD
    if (const int code = quillset::probe::clipboardCommand(argc, argv, args); code >= 0) return code;
#endif
#ifdef QUILLSET_PROBE_STYLE
    if (const int code = quillset::probe::styleCommand(argc, argv, args); code >= 0) return code;
#endif
    return quillset::probe::run(args, std::cin, std::cout, std::cerr);
}
