// Input: what the player did this frame, collected in the frame's first step by whoever feeds the
// program (the window adapter, or a test) and read by components in their per-frame step. Keys
// count as "went down this frame" only in the frame they were pressed; positions are screen pixels
// with y up from the bottom-left corner, as the UI model's. The accelerometer reads (0, 0, 0) on a
// desktop; tests set it.
#pragma once

#include <vector>

namespace Platform {

enum class KeyCode { None, BackQuote, Escape, Return, Space, Backspace, Tab, Up, Down, Left, Right };

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    float x = 0;
    float y = 0;
    // Position change since the touch's previous update.
    float deltaX = 0;
    float deltaY = 0;
    TouchPhase phase = TouchPhase::Began;
};

struct Acceleration {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct Click {
    float x = 0;
    float y = 0;
};

// Where the mouse (or the first finger) is and whether it is held; it stays until set again.
struct Pointer {
    float x = 0;
    float y = 0;
    bool down = false;
};

class Input {
public:
    // The input of this thread's running program (the engine installs its own).
    static Input& Current();
    static Input* CurrentOrNull();
    static Input*& CurrentSlot();

    // Called by the engine after the frame's last step: forgets what belonged to this frame (keys
    // that went down, clicks). Touches and the accelerometer reading stay until they are set
    // again. Input given before a frame (by a test) or in its first step counts for that frame.
    void EndFrame();

    void PressKey(KeyCode key);
    bool GetKeyDown(KeyCode key) const;

    // A completed click (press and release) at a screen point.
    void AddClick(Click click) { clicks_.push_back(click); }
    const std::vector<Click>& Clicks() const { return clicks_; }

    void SetPointer(Pointer pointer) { pointer_ = pointer; }
    const Pointer& GetPointer() const { return pointer_; }

    void SetTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }
    const std::vector<Touch>& Touches() const { return touches_; }

    Acceleration GetAcceleration() const { return acceleration_; }
    void SetAcceleration(Acceleration a) { acceleration_ = a; }

private:
    std::vector<KeyCode> keysDown_;
    std::vector<Click> clicks_;
    std::vector<Touch> touches_;
    Pointer pointer_;
    Acceleration acceleration_;
};

}  // namespace Platform
