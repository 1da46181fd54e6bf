/*
 * Passes the arguments to runAgentConf, prints its output and error texts, and returns its exit
 * code.
 */
#include "AgentConfTool.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int code = tarnwick::runAgentConf(args, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return code;
}
