// Zip writing over libzip. Entry bytes are owned here until zip_close has read them.
#include "Platform/storage/ZipWriter.h"

#include <zip.h>

#include <list>

namespace Platform {

// Builds a zip in which libzip takes in the data only at the end. The constructor opens the
// archive, Add parks each entry's bytes in buffers and registers a source pointing at them, and
// Close makes libzip write the file. The bytes must therefore stay put from Add until Close.
// Destroying the writer without Close discards the entries added.
struct ZipWriter::Impl {
    std::string path;
    zip_t* zip = nullptr;
    std::list<Bytes> buffers;  // stable addresses for libzip's buffer sources
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        // Discarded before buffers is destroyed, as the pending sources point into it.
        if (zip) zip_discard(zip);
    }
};

ZipWriter::ZipWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    int error = 0;
    impl_->zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!impl_->zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw ZipWriteError("cannot create zip " + path + ": " + why);
    }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::Add(const std::string& entry, Bytes bytes) {
    if (!impl_->zip) throw ZipWriteError("zip " + impl_->path + " is closed");
    if (entry.empty() || entry.front() == '/' || entry.back() == '/') {
        throw ZipWriteError("invalid zip entry name \"" + entry + "\"");
    }
    auto& buffer = impl_->buffers.emplace_back(std::move(bytes));
    // The last 0 leaves the buffer's ownership with the list.
    zip_source_t* src = zip_source_buffer(impl_->zip, buffer.data(), buffer.size(), 0);
    if (!src) throw ZipWriteError(std::string("zip source: ") + zip_strerror(impl_->zip));
    // No overwrite flag is passed, so a name added twice fails here and throws.
    zip_int64_t index = zip_file_add(impl_->zip, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds.
        zip_source_free(src);
        throw ZipWriteError("cannot add \"" + entry + "\" to " + impl_->path + ": " +
                            zip_strerror(impl_->zip));
    }
    // A fixed time keeps the bytes, and so the published digests, the same for the same content.
    constexpr time_t kFixedTime = 946684800;  // 2000-01-01
    zip_file_set_mtime(impl_->zip, static_cast<zip_uint64_t>(index), kFixedTime, 0);
}

void ZipWriter::Close() {
    if (!impl_->zip) return;
    if (zip_close(impl_->zip) != 0) {
        std::string why = zip_strerror(impl_->zip);
        // A failed zip_close leaves the archive open. The message is copied first because it
        // belongs to the handle, and the null makes a later Add throw and a later Close return at
        // once.
        zip_discard(impl_->zip);
        impl_->zip = nullptr;
        throw ZipWriteError("cannot write " + impl_->path + ": " + why);
    }
    impl_->zip = nullptr;
    // Freed only now that zip_close has read them.
    impl_->buffers.clear();
}

}  // namespace Platform
