#include "Platform/input/Input.h"

#include <algorithm>
#include <stdexcept>

namespace Platform {
namespace {
thread_local Input* t_input = nullptr;
}

Input*& Input::CurrentSlot() {
    return t_input;
}

Input& Input::Current() {
    if (!t_input) throw std::logic_error("no input on this thread");
    return *t_input;
}

Input* Input::CurrentOrNull() {
    return t_input;
}

void Input::EndFrame() {
    keysDown_.clear();
    clicks_.clear();
}

void Input::PressKey(KeyCode key) {
    if (!GetKeyDown(key)) keysDown_.push_back(key);
}

bool Input::GetKeyDown(KeyCode key) const {
    return std::find(keysDown_.begin(), keysDown_.end(), key) != keysDown_.end();
}

}  // namespace Platform
