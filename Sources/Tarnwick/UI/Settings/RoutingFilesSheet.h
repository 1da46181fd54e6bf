#pragma once
// What a model routing preset writes, file by file: the path with the home
// folder as "~", a note when only the marked block of the file is
// replaced, and the full text. A modal 620 x 520 dialog over the settings
// window; computed when it opens, nothing is read back. Main thread.

#include <QDialog>

#include "Tarnwick/Core/AgentConfig/ModelRouting.h"

namespace tarnwick {

class RoutingFilesSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{620, 520};
    RoutingFilesSheet(std::vector<ModelRouting::PlannedFile> files, const std::string& home, QWidget* parent = nullptr);

    // `path` with a leading `home` written as "~".
    static QString abbreviated(const std::string& path, const std::string& home);
    const std::vector<ModelRouting::PlannedFile>& files() const { return files_; }

private:
    std::vector<ModelRouting::PlannedFile> files_;
};

}  // namespace tarnwick
