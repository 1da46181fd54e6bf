// Hostile checkpoints are refused before they take memory: the global
// allocator here throws for any single request above the armed cap.

#include "Ansiloom/CheckpointContainer.h"
#include "Ansiloom/TerminalCheckpoint.h"
#include "LZFSE/Lzfse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocationCap{0};  // 0: no cap

void* allocate(std::size_t n) {
    const std::size_t cap = allocationCap.load(std::memory_order_relaxed);
    if (cap && n > cap) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

struct CapAllocations {
    explicit CapAllocations(std::size_t bytes) { allocationCap = bytes; }
    ~CapAllocations() { allocationCap = 0; }
};

using Bytes = std::vector<std::uint8_t>;

// A binary property list whose root array holds `uses` references to one
// string of `length` bytes, framed as a compressed checkpoint container.
Bytes stringBomb(std::uint32_t length, std::uint16_t uses) {
    Bytes list{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const std::uint64_t arrayAt = list.size();
    list.insert(list.end(), {0xaf, 0x11, std::uint8_t(uses >> 8), std::uint8_t(uses)});
    for (std::uint16_t i = 0; i < uses; ++i) list.insert(list.end(), {0x00, 0x01});
    const std::uint64_t stringAt = list.size();
    list.insert(list.end(), {0x5f, 0x12, std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                             std::uint8_t(length >> 8), std::uint8_t(length)});
    list.insert(list.end(), length, 'a');
    const std::uint64_t table = list.size();
    for (std::uint64_t at : {arrayAt, stringAt})
        for (int i = 4; i-- > 0;) list.push_back(std::uint8_t(at >> (8 * i)));
    list.insert(list.end(), 6, 0);
    list.push_back(4);  // offset size
    list.push_back(2);  // reference size
    for (std::uint64_t v : {std::uint64_t{2}, std::uint64_t{0}, table})
        for (int i = 8; i-- > 0;) list.push_back(std::uint8_t(v >> (8 * i)));
    Bytes stream = lzfse::encode(list);
    Bytes out{'T', 'W', 'C', 'P'};
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(list.size() >> shift));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

TEST(CheckpointMemory, ContainerClaimingALongListTakesOnlyWhatItsStreamHolds) {
    // A short stream declaring the longest list the readers accept.
    const Bytes list{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    Bytes container{'T', 'W', 'C', 'P'};
    const auto length = static_cast<std::uint32_t>(ansiloom::CheckpointContainer::maxPropertyListBytes);
    for (int shift = 0; shift < 32; shift += 8) container.push_back(std::uint8_t(length >> shift));
    const Bytes stream = lzfse::encode(list);
    container.insert(container.end(), stream.begin(), stream.end());
    CapAllocations cap(1 << 20);
    std::vector<std::uint8_t> storage;
    auto out = ansiloom::CheckpointContainer::unwrap(container, storage);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, static_cast<int>(ansiloom::CheckpointError::readCorrupt));
    EXPECT_NE(out.error().detail.find("shorter than its declared length"), std::string::npos) << out.error().detail;
}

TEST(CheckpointMemory, SharedStringsExpandingPastTheLimitAreRefused) {
    // 20,000 uses of a 1 MB string: about 20 GB if every use were copied.
    const Bytes bomb = stringBomb(1 << 20, 20000);
    ASSERT_LT(bomb.size(), 4096u);
    CapAllocations cap(std::size_t{64} << 20);
    auto decoded = ansiloom::TerminalCheckpoint::decode(bomb);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, static_cast<int>(ansiloom::CheckpointError::unreadable));
    EXPECT_NE(decoded.error().detail.find("too long once expanded"), std::string::npos) << decoded.error().detail;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// `--write-string-bomb FILE` writes the bomb for the tool check beside these tests.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-string-bomb") == 0) {
        const Bytes bomb = stringBomb(1 << 20, 20000);
        std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(bomb.data()), bomb.size());
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
