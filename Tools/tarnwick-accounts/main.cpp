#include "AccountsTool.h"

#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // a deletion reports back on the event loop
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int code = tarnwick::runAccountsTool(args, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return code;
}
