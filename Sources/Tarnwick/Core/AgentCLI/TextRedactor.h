#pragma once
// Text handed to agents from panes: secrets replaced and the home folder
// written as "~". Only the home folder rule exists so far.

#include <string>
#include <string_view>

namespace tarnwick {

class TextRedactor {
public:
    // `home` empty: nothing is replaced.
    explicit TextRedactor(std::string home);
    // $HOME of this process.
    static TextRedactor forCurrentUser();

    std::string redact(std::string_view text) const;

private:
    std::string home_;
};

}  // namespace tarnwick
