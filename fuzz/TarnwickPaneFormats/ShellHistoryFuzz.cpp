// Other shells' history files are read as they are: any bytes give a list of
// well-formed UTF-8 commands, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/PaneFormats/ShellHistoryImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char pattern[] = "/tmp/tw-history-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        return std::string(pattern);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const auto& reader : {&tarnwick::readBashHistory, &tarnwick::readFishHistory}) {
        for (const auto& line : reader(path, 4096))
            if (!ansiloom::isValidUtf8(line) || line.empty()) std::abort();
    }
    for (const auto& line : tarnwick::readZshHistory(path, 4096))
        if (!ansiloom::isValidUtf8(line) || line.find('\n') != std::string::npos) std::abort();
    return 0;
}
