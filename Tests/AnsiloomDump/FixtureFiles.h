#pragma once
// File helpers shared by the dump tool's fixture tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whitespace-separated words, as the fixtures' .args files hold them.
inline std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}
