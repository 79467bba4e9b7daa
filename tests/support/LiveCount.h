// LiveCount: counts the instances alive, to prove that destroyed routine frames free their locals.
#pragma once

namespace TestSupport {

struct LiveCount {
    static inline int live = 0;
    LiveCount() { ++live; }
    ~LiveCount() { --live; }
    LiveCount(const LiveCount&) = delete;
    LiveCount& operator=(const LiveCount&) = delete;
};

}  // namespace TestSupport
