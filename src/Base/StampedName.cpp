#include "Base/StampedName.h"

std::string DigestStampedName(const std::string& filename, const std::string& md5) {
    const auto dot = filename.rfind('.');
    if (dot == std::string::npos) return filename + "_" + md5;
    return filename.substr(0, dot) + "_" + md5 + filename.substr(dot);
}
