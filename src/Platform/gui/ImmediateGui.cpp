/*
 * Keeps one non-owning GUI pointer per thread; CurrentSlot exposes it for installing, and a thread
 * without one has null.
 */
#include "Platform/gui/ImmediateGui.h"

#include <stdexcept>

namespace Platform {
namespace {
thread_local ImmediateGui* t_gui = nullptr;
}

ImmediateGui*& ImmediateGui::CurrentSlot() {
    return t_gui;
}

ImmediateGui& ImmediateGui::Current() {
    if (!t_gui) throw std::logic_error("no immediate-mode GUI on this thread");
    return *t_gui;
}

ImmediateGui* ImmediateGui::CurrentOrNull() {
    return t_gui;
}

}  // namespace Platform
