// IosHelper: an empty class the game code refers to; it holds nothing and does nothing here.
#pragma once

class IosHelper {
public:
    IosHelper() = default;
};
