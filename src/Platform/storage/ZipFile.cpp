// Zip reading over libzip. One zip_t per ZipFile; reads are on the main thread only.
#include "Platform/storage/ZipFile.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Platform {

struct ZipFile::Impl {
    zip_t* zip = nullptr;
    std::shared_ptr<const Bytes> memory;  // keeps an in-memory zip's bytes alive
    std::uint64_t archiveSize = 0;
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
    std::error_code ec;
    impl->archiveSize = std::filesystem::file_size(path, ec);
    if (ec) return nullptr;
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
    impl->archiveSize = bytes->size();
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
constexpr std::uint64_t kDeflateSlack = 1024;

// Why an entry's claimed sizes are not believed, or nothing. Checked before anything is allocated.
std::optional<std::string> RefuseClaim(const zip_stat_t& st, std::uint64_t archiveSize) {
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) return "its sizes are unknown";
    const std::string claim = "it claims " + std::to_string(st.size) + " bytes from " +
                              std::to_string(st.comp_size) + " compressed bytes";
    if (st.comp_size > archiveSize) {
        return claim + ", more compressed bytes than the archive's " + std::to_string(archiveSize);
    }
    if (st.size > ZipFile::kMaxEntryBytes) {
        return claim + ", more than the bound of " + std::to_string(ZipFile::kMaxEntryBytes) + " bytes";
    }
    const bool method = st.valid & ZIP_STAT_COMP_METHOD;
    if (method && st.comp_method == ZIP_CM_STORE && st.size != st.comp_size) return claim + " stored as is";
    if (method && st.comp_method == ZIP_CM_DEFLATE &&
        st.size > st.comp_size * kDeflateMaxRatio + kDeflateSlack) {
        return claim + ", more than deflate can yield";
    }
    return std::nullopt;
}
}  // namespace

namespace {
// Pieces are inflated into this much memory at a time.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Stored and deflated entries are read raw, inflated here and checked against their CRC with
// libdeflate's, which runs three times as fast as the one libzip calls; the rest go through libzip.
bool InflatesHere(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_CRC) && (st.valid & ZIP_STAT_COMP_METHOD) &&
           (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_NONE &&
           (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
}

// Hands the inflated pieces of a raw entry to the sink; false when the data is damaged.
class RawEntryReader {
public:
    RawEntryReader(const zip_stat_t& st, const ZipFile::Sink& sink) : st_(st), sink_(sink) {}

    bool Run(zip_file_t* raw) {
        const bool deflated = st_.comp_method == ZIP_CM_DEFLATE;
        z_stream stream{};
        if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
        const std::unique_ptr<z_stream, InflateEnd> ender(deflated ? &stream : nullptr);
        std::vector<std::uint8_t> in(
            static_cast<std::size_t>(std::min<std::uint64_t>(st_.comp_size, kReadPiece)));
        if (deflated) out_.resize(kReadPiece);
        bool ended = !deflated;
        for (zip_uint64_t read = 0; read < st_.comp_size;) {
            const zip_int64_t got =
                zip_fread(raw, in.data(), std::min<zip_uint64_t>(in.size(), st_.comp_size - read));
            if (got <= 0) return false;
            read += static_cast<zip_uint64_t>(got);
            const bool fine = deflated ? Inflate(stream, in.data(), static_cast<std::size_t>(got), ended)
                                       : Deliver(in.data(), static_cast<std::size_t>(got));
            if (!fine) return false;
        }
        return ended && produced_ == st_.size && crc_ == st_.crc;
    }

private:
    bool Deliver(const std::uint8_t* bytes, std::size_t length) {
        if (length > st_.size - produced_) return false;
        crc_ = libdeflate_crc32(crc_, bytes, length);
        produced_ += length;
        if (length > 0) sink_(std::span<const std::uint8_t>(bytes, length));
        return true;
    }

    bool Inflate(z_stream& stream, std::uint8_t* bytes, std::size_t length, bool& ended) {
        stream.next_in = bytes;
        stream.avail_in = static_cast<uInt>(length);
        while (!ended && (stream.avail_in > 0 || stream.avail_out == 0)) {
            stream.next_out = out_.data();
            stream.avail_out = static_cast<uInt>(out_.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
            if (result != Z_OK && result != Z_STREAM_END) return false;
            ended = result == Z_STREAM_END;
            if (!Deliver(out_.data(), out_.size() - stream.avail_out)) return false;
        }
        return true;
    }

    const zip_stat_t& st_;
    const ZipFile::Sink& sink_;
    std::vector<std::uint8_t> out_;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
};

bool ReadThroughLibzip(zip_file_t* file, const zip_stat_t& st, const ZipFile::Sink& sink) {
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, kReadPiece)));
    zip_uint64_t done = 0;
    while (done < st.size) {
        const zip_int64_t got =
            zip_fread(file, piece.data(), std::min<zip_uint64_t>(piece.size(), st.size - done));
        if (got <= 0) break;
        sink(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(got)));
        done += static_cast<zip_uint64_t>(got);
    }
    return done == st.size;
}
}  // namespace

bool ZipFile::ReadInto(const std::string& name, const std::function<Sink(std::uint64_t size)>& open,
                       std::string* why) const {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(impl_->zip, name.c_str(), 0, &st) != 0) return fail("no such entry");
    if (auto refused = RefuseClaim(st, impl_->archiveSize)) return fail("entry refused: " + *refused);
    const bool here = InflatesHere(st);
    std::unique_ptr<zip_file_t, EntryCloser> file(
        zip_fopen(impl_->zip, name.c_str(), here ? ZIP_FL_COMPRESSED : 0));
    if (!file) return fail("entry cannot be opened: " + std::string(zip_strerror(impl_->zip)));
    const Sink sink = open(st.size);
    const bool whole =
        here ? RawEntryReader(st, sink).Run(file.get()) : ReadThroughLibzip(file.get(), st, sink);
    // Closing checks the entry's CRC once libzip read everything.
    const bool closed = zip_fclose(file.release()) == 0;
    if (!whole || !closed) return fail("entry data is damaged");
    return true;
}

ZipFile::Sink ZipFile::AppendingTo(Bytes& out, std::uint64_t size) {
    out.reserve(static_cast<std::size_t>(size));
    return [&out](std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
}

std::optional<Bytes> ZipFile::Read(const std::string& name, std::string* why) const {
    Bytes out;
    if (!ReadInto(
            name, [&out](std::uint64_t size) { return AppendingTo(out, size); }, why))
        return std::nullopt;
    return out;
}

}  // namespace Platform
