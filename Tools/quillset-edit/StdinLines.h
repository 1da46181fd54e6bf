#pragma once
// The command lines on stdin, for both of quillset-edit's modes: each
// non-empty line goes to `push`, and the end of input pushes "quit".

#include <unistd.h>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

namespace quillset::edit {

inline std::unique_ptr<QSocketNotifier> readStdinLines(std::function<void(const std::string&)> push) {
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    auto pending = std::make_shared<std::string>();
    QSocketNotifier* notifier = input.get();
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, pending, push] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            notifier->setEnabled(false);
            push("\"quit\"");
            return;
        }
        pending->append(buf, size_t(n));
        for (size_t nl; (nl = pending->find('\n')) != std::string::npos;) {
            const std::string line = pending->substr(0, nl);
            pending->erase(0, nl + 1);
            if (!line.empty()) push(line);
        }
    });
    return input;
}

}  // namespace quillset::edit
