#include "Base/CodeManifest.h"

std::vector<std::string> SplitAll(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

bool ParseManifestEntry(const std::string& line, std::string& name, std::string& digest) {
    if (line.size() < 3) return false;
    auto fields = SplitAll(line.substr(1, line.size() - 2), ',');
    if (fields.size() < 2) return false;
    name = fields[0];
    digest = fields[1];
    return true;
}
