// Who listens on a loopback port: the kernel table's lines that count (a
// listener reachable at 127.0.0.1) and those that do not, and a real
// listener of this process.
#include "Tarnwick/Core/Companion/LoopbackListener.h"

#include <unistd.h>

#include <QTcpServer>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Port 43219 is A8D3.
constexpr std::string_view tcp4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:A8D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
    "   1: 00000000:A8D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 2 1 0\n"
    "   2: 0100007F:A8D3 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1002        0 3 1 0\n"
    "   3: 0200A8C0:A8D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 4 1 0\n"
    "   4: 0100007F:A8D4 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1004        0 5 1 0\n"
    "   5: garbage\n"
    "   6: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1005        0 6 1 0\n";
constexpr std::string_view tcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:A8D3 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  2000        0 7 1 0\n"
    "   1: 00000000000000000000000001000000:A8D3 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  2001        0 8 1 0\n";

TEST(LoopbackListenerTest, CountsOnlyListenersReachableAtTheLoopbackAddress) {
    // 127.0.0.1 and any address listen; an established connection, another
    // address, another port and malformed lines do not.
    EXPECT_EQ(loopback::listenerOwners(tcp4, 43219, false), (std::set<uid_t>{1000, 1001}));
    // "::" takes IPv4 connections too; "::1" does not.
    EXPECT_EQ(loopback::listenerOwners(tcp6, 43219, true), (std::set<uid_t>{2000}));
    EXPECT_TRUE(loopback::listenerOwners(tcp4, 1, false).empty());
}

TEST(LoopbackListenerTest, ARealListenerBelongsToThisUser) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(loopback::listenerOwnedBy(server.serverPort(), ::getuid()));
    EXPECT_FALSE(loopback::listenerOwnedBy(server.serverPort(), ::getuid() + 1));
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_FALSE(loopback::listenerOwnedBy(port, ::getuid()));  // nobody listens
}

}  // namespace
}  // namespace tarnwick
