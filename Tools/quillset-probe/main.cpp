#include <iostream>

#include "QuillsetProbe.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return quillset::probe::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
