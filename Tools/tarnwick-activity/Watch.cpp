// tarnwick-activity watch: one agent tree model over a stand-in source pane,
// printing every published property as one JSON line whenever they change.

#include "Watch.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "WatchSession.h"

namespace tarnwick::watch {

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 2, argv + argc);
    auto options = parseWatchOptions(args);
    if (!options) {
        std::fprintf(stderr, "usage: tarnwick-activity watch %s\n", watchOptionsUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    WatchSession session(*options);
    AgentTreeModel& model = session.model();

    std::string printed;
    bool printPending = false;
    // Signals come before the change: print once the event loop is back.
    auto schedulePrint = [&] {
        if (printPending) return;
        printPending = true;
        QTimer::singleShot(0, &app, [&] {
            printPending = false;
            std::string line = agentTreeJson(model).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            if (line == printed) return;
            printed = line;
            std::cout << line << std::endl;
        });
    };
    for (auto signal : {&AgentTreeModel::sourceTitleChanged, &AgentTreeModel::agentLabelChanged,
                        &AgentTreeModel::sessionNameChanged, &AgentTreeModel::modelSummaryChanged,
                        &AgentTreeModel::activityChanged, &AgentTreeModel::subagentsChanged,
                        &AgentTreeModel::procsChanged, &AgentTreeModel::todosChanged, &AgentTreeModel::endedChanged,
                        &AgentTreeModel::logTargetChanged, &AgentTreeModel::logRowsChanged,
                        &AgentTreeModel::returnPulsesChanged, &AgentTreeModel::peerSessionsChanged,
                        &AgentTreeModel::externalCallsChanged}) {
        QObject::connect(&model, signal, &app, schedulePrint);
    }
    schedulePrint();

    std::string error;
    if (!session.start(error)) {
        std::fprintf(stderr, "tarnwick-activity: %s\n", error.c_str());
        return 1;
    }
    if (options->seconds >= 0)
        QTimer::singleShot(static_cast<int>(options->seconds * 1000), &app, &QCoreApplication::quit);
    return app.exec();
}

}  // namespace tarnwick::watch
