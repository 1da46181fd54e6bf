#include <cstdio>

#include "AgentPs.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto outcome = agentps::run(args);
    std::FILE* out = outcome.status == 0 ? stdout : stderr;
    std::fputs(outcome.output.c_str(), out);
    if (!outcome.output.empty()) std::fputc('\n', out);
    return outcome.status;
}
