#pragma once

#include <compare>
#include <cstdint>
#include <functional>

// Order key of a typed subscription: smaller keys are called first, `major`
// before `minor`. Brace-initialised so that the <sys/sysmacros.h> macros of
// the same names never expand here.
struct SMsgObjPriority {
    int32_t major = 2;
    int32_t minor = 2;

    friend constexpr auto operator<=>(const SMsgObjPriority&, const SMsgObjPriority&) = default;
};

// One subscription to a topic of payload type T. `owner` identifies the
// subscriber for unSubscribe (null for a free function).
template <class T>
struct SMsgObj {
    SMsgObjPriority priority;
    void* owner = nullptr;
    std::function<void(T&)> callback;
};
