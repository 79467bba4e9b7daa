// The progress display: the value climbs 0.1 a frame up to the current step's ceiling; the text
// shows it truncated, and the bar closes half its distance to it each frame.
#include <string>

#include "Base/LoadDll.h"
#include "Platform/ui/UiSlider.h"
#include "Platform/ui/UiText.h"

float LoadDll::Ceiling() const {
    switch (Step) {
        case LoadDllStep::VerCheck:
            return P_VerCheck;
        case LoadDllStep::ListDown:
            return P_ListDown;
        case LoadDllStep::FilesDown:
            return P_FilesDown;
        case LoadDllStep::LoadAsb:
            return P_LoadAsb;
    }
    return P_VerCheck;
}

void LoadDll::UpdateProgress() {
    progressValue += 0.1f;
    const float ceiling = Ceiling();
    if (progressValue > ceiling) progressValue = ceiling;
}

void LoadDll::UpdateProcess(int /*curFinish*/, int /*totalNum*/) {}

void LoadDll::OnFrame() {
    if (isClose) return;
    UpdateProgress();
    if (UpdateTip) UpdateTip->SetText(std::to_string(static_cast<int>(progressValue)) + "%");
    if (ProgressBar) {
        const float v = ProgressBar->Value();
        ProgressBar->SetValue(v + (progressValue / 100 - v) * 0.5f);
    }
}
