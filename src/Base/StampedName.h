// The digest-stamped name of a listed file, shared by the launcher and the content tool so that
// what is published and what is fetched always agree: "_" + digest goes in before the last "." of
// the whole relative name, or at the end when there is none
// ("xhotfix/base.assetpak" -> "xhotfix/base_<md5>.assetpak"). The digest is inserted unchanged.
#pragma once

#include <string>

std::string DigestStampedName(const std::string& filename, const std::string& md5);
