// A call through a bound entry of Lua against a direct call of the same function of the stand-in
// "xlua" (its address from dlsym, called through a pointer), on a real Lua 5.3 state. Each pair
// does the same work; "allocs" is the number of allocations per call on the bound side. Run it
// through bench/native/run, which prints the ratio of each pair.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ExternFunc/LuaDLL.h"
#include "Platform/code/NativeLibrary.h"

using XLuaBase::Handle;
using XLuaBase::Lua;

namespace {
std::atomic<std::size_t> g_allocations{0};

void* Allocate(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void Release(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
    Release(p);
}

namespace {

// The stand-in loaded once, a Lua state with a few values, and the direct addresses.
struct Bed {
    Bed() {
        Platform::NativeLibrary::SetSearchFolders({TK_XLUA_DIR});
        handle = dlopen(TK_XLUA_DIR "/libxlua.so", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(dlerror());
        L = Lua::luaL_newstate();
        Lua::lua_pushboolean(L, true);
        Lua::lua_pushnumber(L, 2.5);
        Lua::luaL_newmetatable(L, "BenchMeta");
        Lua::lua_settop(L, 2);
    }
    template <class F>
    F Direct(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle = nullptr;
    Handle L = 0;
};

Bed& TheBed() {
    static Bed bed;
    return bed;
}

void CountAllocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void Direct_lua_gettop(benchmark::State& state) {
    auto& bed = TheBed();
    auto f = bed.Direct<int (*)(Handle)>("lua_gettop");
    for (auto _ : state) benchmark::DoNotOptimize(f(bed.L));
}
void Bound_lua_gettop(benchmark::State& state) {
    auto& bed = TheBed();
    const auto before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(Lua::lua_gettop(bed.L));
    CountAllocations(state, before);
}

void Direct_lua_toboolean(benchmark::State& state) {
    auto& bed = TheBed();
    auto f = bed.Direct<int (*)(Handle, int)>("lua_toboolean");
    for (auto _ : state) benchmark::DoNotOptimize(f(bed.L, 1) != 0);
}
void Bound_lua_toboolean(benchmark::State& state) {
    auto& bed = TheBed();
    const auto before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(Lua::lua_toboolean(bed.L, 1));
    CountAllocations(state, before);
}

void Direct_lua_tonumber(benchmark::State& state) {
    auto& bed = TheBed();
    auto f = bed.Direct<double (*)(Handle, int)>("lua_tonumber");
    for (auto _ : state) benchmark::DoNotOptimize(f(bed.L, 2));
}
void Bound_lua_tonumber(benchmark::State& state) {
    auto& bed = TheBed();
    const auto before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(Lua::lua_tonumber(bed.L, 2));
    CountAllocations(state, before);
}

// An out argument: the length of the value's text.
void Direct_lua_tolstring(benchmark::State& state) {
    auto& bed = TheBed();
    auto f = bed.Direct<const char* (*)(Handle, int, std::size_t*)>("lua_tolstring");
    std::size_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(bed.L, 2, &length));
        benchmark::DoNotOptimize(length);
    }
}
void Bound_lua_tolstring(benchmark::State& state) {
    auto& bed = TheBed();
    const auto before = g_allocations.load();
    Handle length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Lua::lua_tolstring(bed.L, 2, length));
        benchmark::DoNotOptimize(length);
    }
    CountAllocations(state, before);
}

// A bool argument; the pushed value is popped again on both sides the same way.
void Direct_lua_pushboolean(benchmark::State& state) {
    auto& bed = TheBed();
    auto push = bed.Direct<void (*)(Handle, int)>("lua_pushboolean");
    auto settop = bed.Direct<void (*)(Handle, int)>("lua_settop");
    for (auto _ : state) {
        push(bed.L, 1);
        settop(bed.L, 2);
    }
}
void Bound_lua_pushboolean(benchmark::State& state) {
    auto& bed = TheBed();
    auto settop = bed.Direct<void (*)(Handle, int)>("lua_settop");
    const auto before = g_allocations.load();
    for (auto _ : state) {
        Lua::lua_pushboolean(bed.L, true);
        settop(bed.L, 2);
    }
    CountAllocations(state, before);
}

// A text argument: the bound side makes the copy the declaration asks for.
void Direct_luaL_newmetatable(benchmark::State& state) {
    auto& bed = TheBed();
    auto f = bed.Direct<int (*)(Handle, const char*)>("luaL_newmetatable");
    auto settop = bed.Direct<void (*)(Handle, int)>("lua_settop");
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(bed.L, "BenchMeta"));
        settop(bed.L, 2);
    }
}
// The direct call with the same copy made by hand: what the binding adds beyond the copy.
void DirectCopy_luaL_newmetatable(benchmark::State& state) {
    auto& bed = TheBed();
    auto f = bed.Direct<int (*)(Handle, const char*)>("luaL_newmetatable");
    auto settop = bed.Direct<void (*)(Handle, int)>("lua_settop");
    const std::string_view name = "BenchMeta";
    for (auto _ : state) {
        char copy[128];
        benchmark::DoNotOptimize(name);
        std::memcpy(copy, name.data(), name.size());
        copy[name.size()] = '\0';
        benchmark::DoNotOptimize(f(bed.L, copy));
        settop(bed.L, 2);
    }
}
void Bound_luaL_newmetatable(benchmark::State& state) {
    auto& bed = TheBed();
    auto settop = bed.Direct<void (*)(Handle, int)>("lua_settop");
    const auto before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Lua::luaL_newmetatable(bed.L, "BenchMeta"));
        settop(bed.L, 2);
    }
    CountAllocations(state, before);
}

BENCHMARK(Direct_lua_gettop);
BENCHMARK(Bound_lua_gettop);
BENCHMARK(Direct_lua_toboolean);
BENCHMARK(Bound_lua_toboolean);
BENCHMARK(Direct_lua_tonumber);
BENCHMARK(Bound_lua_tonumber);
BENCHMARK(Direct_lua_tolstring);
BENCHMARK(Bound_lua_tolstring);
BENCHMARK(Direct_lua_pushboolean);
BENCHMARK(Bound_lua_pushboolean);
BENCHMARK(Direct_luaL_newmetatable);
BENCHMARK(DirectCopy_luaL_newmetatable);
BENCHMARK(Bound_luaL_newmetatable);

}  // namespace

BENCHMARK_MAIN();
