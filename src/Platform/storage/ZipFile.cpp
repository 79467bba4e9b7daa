// Zip reading over libzip. One zip_t per ZipFile; reads are on the main thread only.
#include "Platform/storage/ZipFile.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Platform {

// Opens a zip through libzip, lists its file entries once, and inflates single entries on request.
// OpenFile and OpenMemory fill an Impl with the handle and the archive's size, and the constructor
// then collects the names. Read asks libzip for an entry's sizes, has RefuseClaim weigh them
// against the archive's size, and only then allocates and reads. Failures come back as null or an
// empty optional, with a reason from Read when the caller wants one.
struct ZipFile::Impl {
    zip_t* zip = nullptr;
    std::shared_ptr<const Bytes> memory;  // keeps an in-memory zip's bytes alive
    std::uint64_t archiveSize = 0;
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Runs before the members are destroyed, so libzip lets go of the buffer while memory still
    // holds it.
    ~Impl() {
        if (zip) zip_discard(zip);
    }
};

ZipFile::ZipFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    zip_int64_t n = zip_get_num_entries(impl_->zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(impl_->zip, static_cast<zip_uint64_t>(i), 0);
        // A trailing slash marks a folder entry. The test for an empty name comes first because
        // length - 1 would wrap around.
        if (name && *name && name[std::char_traits<char>::length(name) - 1] != '/') {
            names_.emplace_back(name);
        }
    }
}

ZipFile::~ZipFile() = default;

std::unique_ptr<ZipFile> ZipFile::OpenFile(const std::string& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->zip = z;
    std::error_code ec;
    impl->archiveSize = std::filesystem::file_size(path, ec);
    // Leaving here destroys impl, which discards the open handle.
    if (ec) return nullptr;
    return std::unique_ptr<ZipFile>(new ZipFile(std::move(impl)));
}

std::unique_ptr<ZipFile> ZipFile::OpenMemory(std::shared_ptr<const Bytes> bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer; it stays owned by the shared pointer.
    zip_source_t* src = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
    if (!src) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!z) {
        // A successful open takes over the source; after a failed one it is still ours to free.
        zip_source_free(src);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->zip = z;
    impl->archiveSize = bytes->size();
    // Moved last, since the size above is read through the same pointer.
    impl->memory = std::move(bytes);
    return std::unique_ptr<ZipFile>(new ZipFile(std::move(impl)));
}

bool ZipFile::Has(const std::string& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

namespace {
// Deflate turns one input byte into at most 1032 output bytes (258 per 2-bit code, plus
// block headers); a claim beyond that is a lie about the data.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
// Room for tiny entries: 10 compressed bytes may claim up to 10 * 1032 + 1024 = 11344 bytes.
constexpr std::uint64_t kDeflateSlack = 1024;

// Why an entry's claimed sizes are not believed, or nothing. Checked before anything is allocated.
std::optional<std::string> RefuseClaim(const zip_stat_t& st, std::uint64_t archiveSize) {
    // libzip sets a valid bit for each field it filled in; without both bits the sizes below mean
    // nothing.
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) return "its sizes are unknown";
    const std::string claim = "it claims " + std::to_string(st.size) + " bytes from " +
                              std::to_string(st.comp_size) + " compressed bytes";
    // Checked first, so the multiplication below works on a number no larger than the real
    // archive.
    if (st.comp_size > archiveSize) {
        return claim + ", more compressed bytes than the archive's " + std::to_string(archiveSize);
    }
    if (st.size > ZipFile::kMaxEntryBytes) {
        return claim + ", more than the bound of " + std::to_string(ZipFile::kMaxEntryBytes) + " bytes";
    }
    const bool method = st.valid & ZIP_STAT_COMP_METHOD;
    // Stored data is not compressed, so its two sizes must match. Methods other than store and
    // deflate face only the bounds above.
    if (method && st.comp_method == ZIP_CM_STORE && st.size != st.comp_size) return claim + " stored as is";
    if (method && st.comp_method == ZIP_CM_DEFLATE &&
        st.size > st.comp_size * kDeflateMaxRatio + kDeflateSlack) {
        return claim + ", more than deflate can yield";
    }
    return std::nullopt;
}
}  // namespace

std::optional<Bytes> ZipFile::Read(const std::string& name, std::string* why) const {
    auto fail = [why](std::string reason) -> std::optional<Bytes> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(impl_->zip, name.c_str(), 0, &st) != 0) return fail("no such entry");
    if (auto refused = RefuseClaim(st, impl_->archiveSize)) return fail("entry refused: " + *refused);
    zip_file_t* f = zip_fopen(impl_->zip, name.c_str(), 0);
    if (!f) return fail("entry cannot be opened: " + std::string(zip_strerror(impl_->zip)));
    // Sized from the claim, which is why RefuseClaim has to come before. An entry of 0 bytes skips
    // the loop and returns empty Bytes, which differs from no result.
    Bytes out(static_cast<std::size_t>(st.size));
    zip_uint64_t done = 0;
    while (done < st.size) {
        // One call may return fewer bytes than asked for, so done moves on by what came. An early
        // end or an error leaves done short of st.size.
        zip_int64_t got = zip_fread(f, out.data() + done, st.size - done);
        if (got <= 0) break;
        done += static_cast<zip_uint64_t>(got);
    }
    // Closed before the check so that the handle is released on failure too, and an error reported
    // by the close also rejects the data.
    const bool closed = zip_fclose(f) == 0;
    if (done != st.size || !closed) return fail("entry data is damaged");
    return out;
}

}  // namespace Platform
