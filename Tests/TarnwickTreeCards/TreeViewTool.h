/*
 * Starts the built command-line tool as a child process, waits for it, checks its exit code and
 * returns its non-blank output lines as parsed JSON.
 */
#pragma once
// Runs the tree view tool offscreen in English and reads its JSON lines.
#include <vector>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick::test {

inline const QString treeViewTool = QStringLiteral(TARNWICK_BINARY_DIR "/Tools/tarnwick-tree-view/tarnwick-tree-view");

inline QProcessEnvironment treeViewEnvironment() {
    // Starts from the caller's environment so that settings such as PATH carry over, then
    // overrides two variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    return env;
}

inline std::vector<nlohmann::json> runTreeView(const QStringList& args, int expectExit = 0) {
    QProcess p;
    p.setProcessEnvironment(treeViewEnvironment());
    p.start(treeViewTool, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), expectExit) << p.readAllStandardError().toStdString();
    std::vector<nlohmann::json> lines;
    // Exceptions are off, so a line that is not JSON becomes a discarded value and still counts in
    // the result's size.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(nlohmann::json::parse(line.toStdString(), nullptr, false));
    return lines;
}

}  // namespace tarnwick::test
