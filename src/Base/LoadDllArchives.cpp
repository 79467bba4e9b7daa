// The archive table as the game start and the game code read it.
#include <stdexcept>

#include "Base/AES.h"
#include "Base/ArchiveKey.h"
#include "Base/LoadDll.h"

namespace {
class MissingArchiveError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};
}  // namespace

LoadDll::Bytes& LoadDll::ChangeBytes(Bytes& src, std::uint8_t mask) {
    return ::ChangeBytes(src, mask);
}

std::shared_ptr<LoadDll::Bytes> LoadDll::GetAssetData(const std::string& dllName) {
    auto it = s_assetDatas.find(dllName);
    if (it == s_assetDatas.end())
        throw MissingArchiveError("no archive " + dllName + " in the archive table");
    return it->second;
}

std::shared_ptr<LoadDll::Bytes> LoadDll::GetEncryptAssetData(const std::string& dllName) {
    return std::make_shared<Bytes>(AESManager::Decrypt(*GetAssetData(dllName)));
}

std::shared_ptr<LoadDll::Bytes> LoadDll::TakeDecipheredArchive(const std::string& dllName) {
    auto bytes = GetAssetData(dllName);
    if (bytes.use_count() > 2) return GetEncryptAssetData(dllName);  // the table, us, and someone else
    s_assetDatas.erase(dllName);
    AESManager::DecryptInPlace(*bytes);
    return bytes;
}
