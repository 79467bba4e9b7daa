// How values cross into the native library "xlua": the declared types of the entries on one side,
// the C types of the library on the other.
//
//   handles, integers, floats, function pointers   unchanged, by value
//   bool                                            a 32-bit integer: 0 or 1; a result is true when not 0
//   Text                                            a NUL-terminated UTF-8 copy made before the call and
//                                                   freed after it returns; none is a null pointer
//   Bytes                                           a pointer to the first byte, no copy; none is null
//   T& (an out argument, a value by reference)      a pointer to the caller's variable
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "Platform/code/NativeLibrary.h"

namespace XLuaBase {

// A text argument; std::nullopt is none.
using Text = std::optional<std::string_view>;
// A byte array argument; a default (empty, null) span is none.
using Bytes = std::span<const std::uint8_t>;

namespace Native {

// The copy of one text argument; it lives until the end of the full expression holding the call.
// Short texts are copied into the object itself, so most calls allocate nothing.
class TextCopy {
public:
    // The inline buffer is written only as far as a copy needs.
    explicit TextCopy(const Text& text) {  // NOLINT(cppcoreguidelines-pro-type-member-init)
        if (!text) return;
        char* copy = text->size() < sizeof inline_
                         ? inline_
                         : (heap_ = std::make_unique<char[]>(text->size() + 1)).get();
        std::memcpy(copy, text->data(), text->size());
        copy[text->size()] = '\0';
        data_ = copy;
    }
    ~TextCopy() = default;
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;
    TextCopy(TextCopy&&) = delete;
    TextCopy& operator=(TextCopy&&) = delete;
    operator const char*() const { return data_; }

private:
    char inline_[128];
    std::unique_ptr<char[]> heap_;
    const char* data_ = nullptr;
};

template <class T>
struct Pass {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>, "no crossing rule for this type");
    using Type = T;
    static T To(T value) { return value; }
};
template <>
struct Pass<bool> {
    using Type = std::int32_t;
    static Type To(bool value) { return value ? 1 : 0; }
};
template <>
struct Pass<Text> {
    using Type = const char*;
    static TextCopy To(const Text& text) { return TextCopy(text); }
};
template <>
struct Pass<Bytes> {
    using Type = const std::uint8_t*;
    static Type To(Bytes bytes) { return bytes.data(); }
};
template <class T>
struct Pass<T&> {
    using Type = T*;
    static T* To(T& variable) { return &variable; }
};

template <class R>
struct Back {
    using Type = R;
    static R From(R value) { return value; }
};
template <>
struct Back<void> {
    using Type = void;
};
template <>
struct Back<bool> {
    using Type = std::int32_t;
    static bool From(Type value) { return value != 0; }
};

template <class Declared>
struct Call;

// Calls entry as a function of the declared type F: binds it when needed, then converts the
// arguments, calls, and converts the result back.
template <class R, class... A>
struct Call<R (*)(A...)> {
    using Function = typename Back<R>::Type (*)(typename Pass<A>::Type...);

    Platform::NativeEntry& entry;

    R operator()(A... args) const {
        void* address = entry.BoundAddress();
        if (address == nullptr) [[unlikely]]
            return BindAndCall(entry, args...);
        return Invoke(address, args...);
    }

private:
    // Apart from the bound path, so that path saves no registers around a call it never makes.
    [[gnu::noinline]] static R BindAndCall(Platform::NativeEntry& entry, A... args) {
        return Invoke(entry.Address(), args...);
    }

    static R Invoke(void* address, A... args) {
        auto function = reinterpret_cast<Function>(address);
        if constexpr (std::is_void_v<R>) {
            function(Pass<A>::To(args)...);
        } else {
            return Back<R>::From(function(Pass<A>::To(args)...));
        }
    }
};

}  // namespace Native
}  // namespace XLuaBase
