#pragma once
// Credentials made while the tests run, so no key-shaped text sits in the
// repository. A fixed seed keeps every run the same.

#include <random>
#include <string>
#include <string_view>

namespace tarnwick::test {

inline std::string randomFrom(std::string_view alphabet, std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[pick(generator)]);
    return out;
}

inline constexpr std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view upperDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A key of no known shape: 40 random base64 characters.
inline std::string randomKey(unsigned seed = 7) { return randomFrom(base64, 40, seed); }

struct Keys {
    std::string openAI = "sk-" + randomFrom(alnum, 24, 1);
    std::string githubClassic = "ghp_" + randomFrom(alnum, 36, 2);
    std::string githubFineGrained = "github_pat_" + randomFrom(alnum, 30, 3);
    std::string aws = "AKIA" + randomFrom(upperDigits, 16, 4);
    std::string slack = "xoxb-" + randomFrom(alnum, 12, 5) + "-" + randomFrom(alnum, 8, 6);
    std::string jwt =
        "eyJ" + randomFrom(alnum, 14, 8) + "." + randomFrom(alnum, 20, 9) + "." + randomFrom(alnum, 12, 10);
    std::string bearer23 = randomFrom(alnum, 23, 11);
    std::string bearer24 = randomFrom(alnum, 24, 12);
    std::string commit = randomFrom("0123456789abcdef", 40, 13);
    std::string random = randomKey();
};

}  // namespace tarnwick::test
