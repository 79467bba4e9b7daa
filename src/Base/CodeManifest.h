// The code manifest's text form, shared by the code manifest update and the web variant: lines
// separated by "\n" alone, one entry "{name,digest}" per line. The first and last characters of a
// line go whatever they are, the rest splits at ","; a line shorter than 3 characters, or without
// ",", is no entry. A name listed twice keeps its first position and takes its last digest.
#pragma once

#include <string>
#include <vector>

#include "Base/OrderedMap.h"

// Every piece, empty ones included.
std::vector<std::string> SplitAll(const std::string& text, char separator);

bool ParseManifestEntry(const std::string& line, std::string& name, std::string& digest);

// Name to digest, in the order of each name's first line.
using CodeManifest = OrderedMap<std::string>;
