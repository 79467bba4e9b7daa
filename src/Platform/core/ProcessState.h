// ProcessState: every piece of process-wide state (statics, caches, lookups that outlive one
// scene) registers how to return to its start-up value. The test bed calls ResetAll before each
// test, so state cannot leak from one test into the next unnoticed: a new static registers next
// to its definition, and nothing else has to remember it.
#pragma once

#include <string>
#include <vector>

namespace Platform {

class ProcessState {
public:
    using ResetFunction = void (*)();

    // Define one at namespace scope beside the state it resets:
    //   const Platform::ProcessState::Registrar kReset{"LoadDll statics", &ResetLoadDllStatics};
    class Registrar {
    public:
        Registrar(const char* name, ResetFunction reset);
    };

    // Runs every registered reset, in registration order.
    static void ResetAll();
    // The registered names, for diagnostics and the test bed's own check.
    static std::vector<std::string> Names();
};

}  // namespace Platform
