#pragma once
// A private temporary folder removed with its contents, and a scoped
// environment variable.

#include <optional>
#include <string>

namespace tarnwick::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text, int mode = 0644) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace tarnwick::test
