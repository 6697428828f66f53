#include "DemoRun.h"

#include <QComboBox>
#include <QWidget>

namespace quilmo {

void put_demo_variables(WorkspaceManager& workspace, const utils::DemoVolumeOptions& options) {
    auto demo = utils::make_demo_volumes(options);
    workspace.set_variable("oct_demo", Value(demo.oct));
    workspace.set_variable("octa_demo", Value(demo.octa));
    workspace.set_variable("seg_demo", Value(demo.truth));
}

void choose_demo_variables(QWidget* tool) {
    // The volumes first: choosing a volume starts its data afresh, the segmentation then joins it.
    const char* choices[][2] = {
        {"comboBox_OCT", "oct_demo"}, {"comboBox_OCTA", "octa_demo"}, {"comboBox_Seg", "seg_demo"}};
    for (const auto& [box, name] : choices)
        if (auto* combo = tool->findChild<QComboBox*>(box)) combo->setCurrentText(name);
}

}  // namespace quilmo
