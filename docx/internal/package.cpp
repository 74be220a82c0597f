/*
 * Reads a ZIP archive held in memory into a list of named parts, and writes such a list back as a
 * new archive. open_package goes through the entries in order, and read_entry picks the path for
 * each: libzip decompresses most methods itself, while Zstandard entries are fetched raw, decoded
 * here and checked here for checksum and size. A Budget made for each entry carries the limits
 * down these paths. Library calls go through libzip(), so load_libzip must have succeeded before
 * any of them, including those made by the closers.
 */
#include "docx/internal/package.h"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/unicode.h"
#include "docx/internal/zip_library.h"

namespace quorvel::docx {
namespace {

// Zstandard's method number in the ZIP application note; libzip of this
// distribution predates it, so such entries are read raw and decoded here.
constexpr std::uint16_t kMethodZstd = 93;
// Size of the stack buffers, and so the most that can be unpacked between two checks against the
// limits.
constexpr std::size_t kReadChunk = 64 * 1024;

// The loaded library; open_package and write_package load it before
// anything here runs.
const internal::ZipLibrary& libzip() { return **internal::zip_library(); }

// Fails with "failed to load libzip.so.4: {why}" as an Io error.
core::Status<DocxError> load_libzip() {
  auto library = internal::zip_library();
  if (!library) return core::fail(DocxError{DocxErrorKind::Io, std::move(library).error()});
  return core::Ok{};
}

// Discards instead of closing, so an early return drops the archive without writing anything.
// write_package closes its archive itself when it succeeds.
struct ZipCloser {
  void operator()(zip_t* archive) const { libzip().discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { libzip().fclose(file); }
};
struct ZstdCloser {
  void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};
// Gives up one reference; libzip destroys the source when the last one is gone.
struct SourceFree {
  void operator()(zip_source_t* source) const { libzip().source_free(source); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

DocxError zip_failure(std::string detail) { return {DocxErrorKind::NotZip, std::move(detail)}; }
DocxError io_failure(std::string detail) { return {DocxErrorKind::Io, std::move(detail)}; }

// Returns a copy, because libzip's own text belongs to the archive, which callers discard as they
// return.
std::string archive_error_text(zip_t* archive) { return libzip().error_strerror(libzip().get_error(archive)); }

// What one entry may still take: its own cap, or what is left of the package's
// when that is less.
struct Budget {
  std::uint64_t entry = 0;
  // Points at the name held by libzip, so it is valid only while the archive is open.
  std::string_view name;
  std::uint64_t package_limit = 0;  // non-zero when the package's limit binds
};

// A non-zero package_limit selects the message. It holds the whole limit for the package and not
// the remainder, so the reader of the message sees the configured number.
DocxError over_limit(const Budget& budget) {
  if (budget.package_limit != 0) {
    return io_failure(fmt::format("the archive unpacks to more than the {} bytes this reader accepts",
                                  budget.package_limit));
  }
  return io_failure(fmt::format("{} is larger than the {} bytes this reader accepts", budget.name, budget.entry));
}

core::Result<std::string, DocxError> read_plain_entry(zip_t* archive, zip_uint64_t index,
                                                      std::uint64_t declared, const Budget& budget) {
  ZipFile file(libzip().fopen_index(archive, index, 0));
  if (!file) return core::fail(zip_failure(fmt::format("{}: {}", budget.name, archive_error_text(archive))));
  std::string bytes;
  // The declared size is only a hint for the allocation; the loop below counts the bytes that
  // really arrive.
  bytes.reserve(static_cast<std::size_t>(std::min(declared, budget.entry)));
  char buffer[kReadChunk];
  for (;;) {
    const zip_int64_t got = libzip().fread(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      return core::fail(io_failure(
          fmt::format("{}: {}", budget.name, libzip().error_strerror(libzip().file_get_error(file.get())))));
    }
    // The loop runs until libzip reports the end instead of stopping at the declared size, because
    // libzip compares the checksum when it reaches the end of the data.
    if (got == 0) return bytes;
    // Tested before the append, so the string never holds more than the budget; exactly the budget
    // is still accepted.
    if (bytes.size() + static_cast<std::uint64_t>(got) > budget.entry) {
      return core::fail(over_limit(budget));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

core::Result<std::string, DocxError> read_raw_entry(zip_t* archive, zip_uint64_t index,
                                                    std::uint64_t compressed_size, std::string_view name) {
  // With ZIP_FL_COMPRESSED libzip hands out the stored bytes as they are and does not verify the
  // checksum of the content, which is why read_entry does so after decoding.
  ZipFile file(libzip().fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!file) return core::fail(zip_failure(fmt::format("{}: {}", name, archive_error_text(archive))));
  std::string bytes;
  // The compressed bytes lie inside the archive already in memory, so the
  // declared size is bounded by the input.
  bytes.resize(static_cast<std::size_t>(compressed_size));
  std::size_t filled = 0;
  // One read may return fewer bytes than asked for, so reading goes on from where the last one
  // stopped.
  while (filled < bytes.size()) {
    const zip_int64_t got = libzip().fread(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      return core::fail(
          io_failure(fmt::format("{}: {}", name, libzip().error_strerror(libzip().file_get_error(file.get())))));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // If the data ended early, this cuts off the unfilled zero bytes so that the decoder does not
  // take them for input.
  bytes.resize(filled);
  return bytes;
}

core::Result<std::string, DocxError> decode_zstd(std::string_view compressed, std::uint64_t declared,
                                                 const Budget& budget) {
  std::unique_ptr<ZSTD_DStream, ZstdCloser> stream(ZSTD_createDStream());
  if (!stream) return core::fail(io_failure("cannot allocate a zstd decoder"));
  ZSTD_initDStream(stream.get());
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(declared, budget.entry)));
  ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
  char buffer[kReadChunk];
  // Starting at 1 makes empty input, which never enters the loop, fail as truncated.
  std::size_t pending = 1;  // non-zero while a frame is unfinished
  while (input.pos < input.size) {
    ZSTD_outBuffer output{buffer, sizeof buffer, 0};
    pending = ZSTD_decompressStream(stream.get(), &output, &input);
    if (ZSTD_isError(pending)) {
      return core::fail(io_failure(fmt::format("{}: {}", budget.name, ZSTD_getErrorName(pending))));
    }
    // The decoded size is unknown until the bytes come out, so each chunk is tested before it is
    // kept.
    if (out.size() + output.pos > budget.entry) return core::fail(over_limit(budget));
    out.append(buffer, output.pos);
    // A full output buffer may hold back more output for the same input.
    while (output.pos == output.size) {
      output.pos = 0;
      pending = ZSTD_decompressStream(stream.get(), &output, &input);
      if (ZSTD_isError(pending)) {
        return core::fail(io_failure(fmt::format("{}: {}", budget.name, ZSTD_getErrorName(pending))));
      }
      if (out.size() + output.pos > budget.entry) return core::fail(over_limit(budget));
      out.append(buffer, output.pos);
    }
  }
  if (pending != 0) return core::fail(io_failure(fmt::format("{}: truncated zstd stream", budget.name)));
  return out;
}

core::Result<std::string, DocxError> read_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                                                const Budget& budget) {
  // The bits in valid tell which fields libzip filled in, so the encryption method is read only
  // when its bit is set.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    return core::fail(zip_failure(fmt::format("{}: encrypted entries are not supported", budget.name)));
  }
  // A declared size past the cap fails before anything is reserved or inflated.
  if (stat.size > budget.entry) return core::fail(over_limit(budget));
  // Any other method is left to libzip. One that it does not support fails when the entry is
  // opened and is reported as NotZip.
  if (stat.comp_method != kMethodZstd) return read_plain_entry(archive, index, stat.size, budget);
  auto compressed = read_raw_entry(archive, index, stat.comp_size, budget.name);
  if (!compressed) return core::fail(std::move(compressed).error());
  auto bytes = decode_zstd(*compressed, stat.size, budget);
  if (!bytes) return bytes;
  // The inner call with Z_NULL returns zlib's starting value, and the outer one runs over the
  // decoded bytes.
  const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes->data()), bytes->size());
  if (crc != stat.crc) return core::fail(io_failure(fmt::format("{}: CRC error", budget.name)));
  // Reports a declared size that differs from the decoded one, even when the checksum agrees.
  if (bytes->size() != stat.size) return core::fail(io_failure(fmt::format("{}: wrong uncompressed size", budget.name)));
  return bytes;
}

// A trailing backslash marks a directory just as a slash does; an empty name is treated as a file.
bool is_directory_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// DOS date and time fields of the current UTC time; what the DOS form cannot
// hold becomes 1980-01-01 00:00:00.
std::pair<zip_uint16_t, zip_uint16_t> dos_now() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss clock(now - day);
  const int year = static_cast<int>(date.year());
  // Seven bits hold the years since 1980, hence the upper bound of 2107. The fallback date has
  // year offset 0, month 1 and day 1, because a month or day of 0 would not be a date.
  if (year < 1980 || year > 2107) return {0, (1 << 5) | 1};
  // Hours sit above 6 bits of minutes and 5 bits of two-second steps: 13:45:30 is 26624 + 1440 +
  // 15 = 28079. An odd second is rounded down.
  const auto time = static_cast<zip_uint16_t>((clock.hours().count() << 11) | (clock.minutes().count() << 5) |
                                              (clock.seconds().count() / 2));
  // Year offset above 4 bits of month and 5 bits of day: 2024-03-15 is 22528 + 96 + 15 = 22639.
  const auto dos_date = static_cast<zip_uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(date.month()) << 5) |
                                                  static_cast<unsigned>(date.day()));
  return {time, dos_date};
}

}  // namespace

core::Result<DocxPackage, DocxError> open_package(std::string_view bytes, const PackageLimits& limits) {
  // libzip takes an empty buffer for an empty archive; an empty file is no document.
  if (bytes.empty()) return core::fail(zip_failure("the file is empty"));
  if (auto loaded = load_libzip(); !loaded) return core::fail(std::move(loaded).error());
  zip_error_t error;
  libzip().error_init(&error);
  // The 0 tells libzip not to free the buffer, which it reads in place. The caller's bytes must
  // therefore stay alive while the archive is open, which is no longer than this call.
  zip_source_t* source = libzip().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    // The message is copied before error_fini releases the memory it may live in.
    std::string text = libzip().error_strerror(&error);
    libzip().error_fini(&error);
    return core::fail(zip_failure(std::move(text)));
  }
  ZipArchive archive(libzip().open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // Opening takes over the source only when it succeeds; after a failure it is still ours to
    // free.
    libzip().source_free(source);
    std::string text = libzip().error_strerror(&error);
    libzip().error_fini(&error);
    return core::fail(zip_failure(std::move(text)));
  }
  libzip().error_fini(&error);
  const zip_int64_t count = libzip().get_num_entries(archive.get(), 0);
  if (count < 0) return core::fail(zip_failure(archive_error_text(archive.get())));
  // Refused before any entry is read, since the byte limits alone would not stop a flood of empty
  // entries.
  if (static_cast<std::uint64_t>(count) > limits.max_entries) {
    return core::fail(io_failure(fmt::format("the archive holds {} entries, more than the {} this reader accepts",
                                             count, limits.max_entries)));
  }
  DocxPackage package;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    libzip().stat_init(&stat);
    // ZIP_FL_ENC_RAW returns the name as stored, without conversion, so later lookups compare the
    // original bytes.
    if (libzip().stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return core::fail(zip_failure(archive_error_text(archive.get())));
    }
    const std::string_view name = stat.name;
    if (is_directory_name(name)) continue;
    // Cannot wrap below zero: each entry is held to what was left, so total never exceeds the
    // limit.
    const std::uint64_t left = limits.max_total_bytes - total;
    // With the default limits, after 400 MiB have been read 112 MiB are left. That is less than
    // the 256 MiB for one entry, so the cap becomes 112 MiB and an overrun is reported against the
    // 512 MiB of the package. Once nothing is left, only empty entries pass.
    const Budget budget{.entry = std::min(limits.max_entry_bytes, left),
                        .name = name,
                        .package_limit = left < limits.max_entry_bytes ? limits.max_total_bytes : 0};
    auto content = read_entry(archive.get(), i, stat, budget);
    if (!content) return core::fail(std::move(content).error());
    total += content->size();
    package.parts.push_back({std::string(name), std::move(*content)});
  }
  return package;
}

core::Result<std::optional<std::string>, DocxError> part_text(const DocxPackage& package, std::string_view name) {
  const auto part = std::find_if(package.parts.begin(), package.parts.end(),
                                 [&](const DocxPart& p) { return p.name == name; });
  if (part == package.parts.end()) return std::optional<std::string>();
  if (!core::is_valid_utf8(part->bytes)) {
    return core::fail(DocxError{DocxErrorKind::MalformedDocument, fmt::format("{} is not valid UTF-8", name)});
  }
  // Hands out a copy, so the caller can edit the text and pass it to set_part without touching the
  // package in between.
  return std::optional<std::string>(part->bytes);
}

core::Result<std::string, DocxError> document_part_text(const DocxPackage& package) {
  auto xml = part_text(package, "word/document.xml");
  if (!xml) return core::fail(std::move(xml).error());
  if (!*xml) return core::fail(DocxError{DocxErrorKind::MissingPart, "word/document.xml"});
  return std::move(**xml);
}

void set_part(DocxPackage& package, std::string_view name, std::string bytes) {
  const auto part = std::find_if(package.parts.begin(), package.parts.end(),
                                 [&](const DocxPart& p) { return p.name == name; });
  if (part != package.parts.end()) {
    // The part keeps its place in the list, and so its place in the archive that write_package
    // produces.
    part->bytes = std::move(bytes);
  } else {
    package.parts.push_back({std::string(name), std::move(bytes)});
  }
}

core::Result<std::string, DocxError> write_package(const DocxPackage& package) {
  if (auto loaded = load_libzip(); !loaded) return core::fail(std::move(loaded).error());
  zip_error_t error;
  libzip().error_init(&error);
  // An empty memory source that libzip fills when the archive is closed.
  zip_source_t* buffer = libzip().source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    std::string text = libzip().error_strerror(&error);
    libzip().error_fini(&error);
    return core::fail(zip_failure(std::move(text)));
  }
  // The archive frees its source on close; keep it to read the bytes back.
  libzip().source_keep(buffer);
  // Declared before the archive so that it is destroyed after it: an early return first discards
  // the archive and then drops this last reference.
  std::unique_ptr<zip_source_t, SourceFree> owned(buffer);
  ZipArchive archive(libzip().open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) {
    libzip().source_free(buffer);  // the reference the archive would have taken
    std::string text = libzip().error_strerror(&error);
    libzip().error_fini(&error);
    return core::fail(zip_failure(std::move(text)));
  }
  libzip().error_fini(&error);
  // Taken once, so that all parts of one archive carry the same time.
  const auto [dos_time, dos_date] = dos_now();
  for (const DocxPart& part : package.parts) {
    // libzip keeps a pointer to the part's bytes and reads them only at close, so the package must
    // not change before then.
    zip_source_t* content = libzip().source_buffer(archive.get(), part.bytes.data(), part.bytes.size(), 0);
    if (content == nullptr) return core::fail(io_failure(archive_error_text(archive.get())));
    const zip_int64_t index = libzip().file_add(archive.get(), part.name.c_str(), content, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // A successful file_add passes the content source to the archive; after a failure it must be
      // freed here.
      libzip().source_free(content);
      return core::fail(zip_failure(fmt::format("{}: {}", part.name, archive_error_text(archive.get()))));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Attributes of zero under the DOS system mean that no Unix permission bits are stored for the
    // entry.
    if (libzip().set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
        libzip().file_set_dostime(archive.get(), at, dos_time, dos_date, 0) != 0 ||
        libzip().file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_DOS, 0) != 0) {
      return core::fail(zip_failure(fmt::format("{}: {}", part.name, archive_error_text(archive.get()))));
    }
  }
  // The compression and writing happen here, so a problem with a part's data may show up only now.
  // After a failed close the archive still exists, and the smart pointer discards it.
  if (libzip().close(archive.get()) != 0) return core::fail(zip_failure(archive_error_text(archive.get())));
  // A successful close has already freed the archive; without the release the closer would discard
  // it a second time.
  archive.release();
  zip_stat_t stat;
  libzip().stat_init(&stat);
  // The reference kept above is what leaves the buffer readable after the close. Its size is asked
  // for first, to allocate the result in one step.
  if (libzip().source_stat(buffer, &stat) != 0 || libzip().source_open(buffer) != 0) {
    return core::fail(io_failure(libzip().error_strerror(libzip().source_error(buffer))));
  }
  std::string out(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t got = libzip().source_read(buffer, out.data(), out.size());
  libzip().source_close(buffer);
  // A short read is an error as well, because the string was sized in advance and would end in
  // zero bytes.
  if (got < 0 || static_cast<std::uint64_t>(got) != stat.size) {
    return core::fail(io_failure(libzip().error_strerror(libzip().source_error(buffer))));
  }
  return out;
}

}  // namespace quorvel::docx
