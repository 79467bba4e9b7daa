// The stand-in "xlua" library built for the tests (tests/fixtures/xlua): where it lies, and its
// recorder: the last call that one of its recording entries got, and what they return next.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace TestSupport {

class StandInXlua {
public:
    static constexpr const char* kFolder = TK_TEST_XLUA_DIR;

    // Opens the same loaded object the entries bind to (one object per path).
    StandInXlua() : handle_(dlopen((std::string(kFolder) + "/libxlua.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        lastCall_ = reinterpret_cast<const char* (*)()>(Symbol("xlua_standin_last_call"));
        setResult_ = reinterpret_cast<void (*)(long long)>(Symbol("xlua_standin_set_result"));
        setResult_(0);
    }
    ~StandInXlua() { dlclose(handle_); }
    StandInXlua(const StandInXlua&) = delete;
    StandInXlua& operator=(const StandInXlua&) = delete;

    std::string LastCall() const { return lastCall_(); }
    // What the recording entries return next; their k-th out argument gets result + k.
    void SetResult(long long result) const { setResult_(result); }
    void* Symbol(const char* name) const {
        void* address = dlsym(handle_, name);
        if (address == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
        return address;
    }

private:
    void* handle_;
    const char* (*lastCall_)() = nullptr;
    void (*setResult_)(long long) = nullptr;
};

}  // namespace TestSupport
