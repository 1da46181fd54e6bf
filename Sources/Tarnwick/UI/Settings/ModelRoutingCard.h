#pragma once
// The model routing card of the agents page: the three presets as radio
// rows, for an active preset what each role runs on and how many files it
// writes, the files sheet, Undo, and notes about files edited by hand and
// Gemini CLI. A click writes (or removes) the files at once through
// `ModelRouting`. Main thread.

#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/AgentConfig/ModelRouting.h"
#include "Tarnwick/UI/Settings/RoutingFilesSheet.h"

class QVBoxLayout;

namespace tarnwick {

class AgentConfigSettings;

class ModelRoutingCard : public QWidget {
    Q_OBJECT
public:
    // `home` is written as "~" in the files sheet.
    ModelRoutingCard(ModelRouting& routing, AgentConfigSettings& settings, std::string home, QWidget* parent = nullptr);

    RoutingPreset preset() const { return preset_; }
    const std::vector<std::string>& handEdited() const { return handEdited_; }
    // A preset row's click: selects, writes, reads the hand edits again.
    void choose(RoutingPreset preset);
    void undo();
    // Opens the files sheet of the selected preset.
    RoutingFilesSheet* showFiles();
    RoutingFilesSheet* filesSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* presetRow(RoutingPreset preset);
    QWidget* effectSection();

    ModelRouting& routing_;
    std::string home_;
    RoutingPreset preset_;
    std::vector<std::string> handEdited_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<RoutingFilesSheet> sheet_;
};

}  // namespace tarnwick
