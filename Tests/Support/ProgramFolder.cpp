/*
 * Looks each program up in two fixed system folders and symlinks the first executable hit into a
 * subfolder of the given TempFolder.
 */
#include "Support/ProgramFolder.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace tarnwick::test {

std::string linkPrograms(const TempFolder& folder, const std::string& relative,
                         std::initializer_list<const char*> programs) {
    const std::string dir = folder.mkdir(relative);
    for (const char* name : programs) {
        std::string found;
        // /usr/bin wins when both folders hold the program, because a filled `found` skips the
        // second check.
        for (const char* system : {"/usr/bin/", "/bin/"})
            if (found.empty() && ::access((system + std::string(name)).c_str(), X_OK) == 0)
                found = system + std::string(name);
        if (found.empty()) throw std::runtime_error(std::string("no system program ") + name);
        std::filesystem::create_symlink(found, dir + "/" + name);
    }
    return dir;
}

}  // namespace tarnwick::test
