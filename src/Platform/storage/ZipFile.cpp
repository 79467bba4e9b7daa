// Zip reading over libzip. One zip_t per ZipFile; reads are on the main thread only.
#include "Platform/storage/ZipFile.h"

#include <zip.h>

#include <algorithm>

namespace Platform {

struct ZipFile::Impl {
    zip_t* zip = nullptr;
    std::shared_ptr<const Bytes> memory;  // keeps an in-memory zip's bytes alive
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (zip) zip_discard(zip);
    }
};

ZipFile::ZipFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    zip_int64_t n = zip_get_num_entries(impl_->zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(impl_->zip, static_cast<zip_uint64_t>(i), 0);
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
    return std::unique_ptr<ZipFile>(new ZipFile(std::move(impl)));
}

std::unique_ptr<ZipFile> ZipFile::OpenMemory(std::shared_ptr<const Bytes> bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
    if (!src) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!z) {
        zip_source_free(src);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->zip = z;
    impl->memory = std::move(bytes);
    return std::unique_ptr<ZipFile>(new ZipFile(std::move(impl)));
}

bool ZipFile::Has(const std::string& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<Bytes> ZipFile::Read(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(impl_->zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        return std::nullopt;
    }
    zip_file_t* f = zip_fopen(impl_->zip, name.c_str(), 0);
    if (!f) return std::nullopt;
    Bytes out(static_cast<std::size_t>(st.size));
    zip_uint64_t done = 0;
    while (done < st.size) {
        zip_int64_t got = zip_fread(f, out.data() + done, st.size - done);
        if (got <= 0) break;
        done += static_cast<zip_uint64_t>(got);
    }
    const bool closed = zip_fclose(f) == 0;
    if (done != st.size || !closed) return std::nullopt;
    return out;
}

}  // namespace Platform
