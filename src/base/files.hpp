// The data folder, the paths of its records, and the file operations every record uses.
//
// Every function works the paths out anew on each call (HOME may change between calls,
// as tests do) and reports failures as the operating system words them, e.g.
// "Permission denied (os error 13)".
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quellmark {

// The folder for temporary files: $TMPDIR when it names a folder by an absolute path, else
// /tmp, as the system's own tools fall back. An unusable TMPDIR (missing, a file, relative)
// never stops what needs a temporary folder.
std::filesystem::path temp_folder();

// $HOME/Library/Application Support/Quellmark; <temp_folder()>/Quellmark when HOME is unset or
// empty. Creates nothing.
std::filesystem::path data_dir();

// A record file inside the data folder ("sessions.jsonl" -> <data dir>/sessions.jsonl).
std::filesystem::path data_file(std::string_view name);

// <data dir>/config.json. Creates nothing.
std::filesystem::path config_path();

// Creates the data folder with any missing parents. The data folder itself is created
// owner-only (0700) when new; parents get 0777 less the process's file-creation mask.
// An existing folder keeps its mode.
Status ensure_data_dir();

// Like ensure_data_dir, for any folder (parents included, the last one `mode` when new).
Status create_dirs(const std::filesystem::path& dir, mode_t mode = 0777);

// Which file a path named when it was read (device and inode): a file replaced by a rename
// has another identity, one that only grew or was rewritten in place has the same.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The most read_file takes from a record of the data folder: far above any real use (ten
// years of sessions.jsonl is about 13 MB), far below what would exhaust memory.
inline constexpr std::uint64_t kMaxRecordBytes = 64 * 1024 * 1024;

// What read_file accepts at a path. The defaults are those of the data folder's records,
// which anything on the machine may have replaced: a symbolic link is refused rather than
// followed, and so is a file larger than `max_bytes`.
struct ReadLimits {
  bool follow_links = false;
  std::uint64_t max_bytes = kMaxRecordBytes;
};
// Files outside the data folder that the user names or an application bundle holds: links
// are followed and any size is read.
inline constexpr ReadLimits kAnyRegularFile{true, std::numeric_limits<std::uint64_t>::max()};

// Reads a whole file as bytes, whatever they hold; fills `id` when given. Only a regular
// file is read, and opening never waits (a FIFO or a device is refused, not read). Fails
// when the file cannot be opened or read (the OS's words), is a symbolic link that `limits`
// does not follow ("Too many levels of symbolic links (os error 40)"), is not a regular
// file ("Not a regular file") or holds more than `limits.max_bytes` ("File too large (os
// error 27)").
Result<std::string> read_file(const std::filesystem::path& path, FileId* id = nullptr,
                              const ReadLimits& limits = {});

// Reads a whole record of the data folder that must hold UTF-8 text, as read_file does with
// the default limits. Fails also when the text is not valid UTF-8 ("stream did not contain
// valid UTF-8").
Result<std::string> read_text_file(const std::filesystem::path& path);

// True when the failure of read_text_file was only "the file does not exist".
bool file_missing(const std::filesystem::path& path);

// Replaces `path` by `bytes` in one step: writes a new temporary file in the same folder
// (opened exclusively, so concurrent writers never share one), flushes it to disk (fsync),
// renames it over `path` and flushes the folder. On any failure the temporary file is
// removed and `path` is left as it was. The folder must exist. `mode` is the new file's
// permission bits before the file-creation mask (0600 for owner-only records).
// The temporary file stays locked (flock) from its creation to the rename; stale temporary
// files of `path` left by writers that died are removed first.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// The same replacement written in pieces (a download too large to hold): create() makes the
// locked temporary file beside `path`, write() appends to it, commit() flushes it and renames
// it over `path`. Dropped without a commit, or after a failed one, the temporary file is
// removed and `path` is left as it was.
class ReplacementFile {
 public:
  static Result<ReplacementFile> create(const std::filesystem::path& path, mode_t mode = 0666);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  Status write(std::string_view bytes);
  Status commit();

 private:
  ReplacementFile() = default;
  std::filesystem::path path_;
  std::filesystem::path tmp_;
  int fd_ = -1;
};

// Removes the temporary files "<path>.tmp-XXXXXXXX" that writers of `path` left when they
// were killed during a save: only regular files of this user that no live writer holds
// locked. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);

// Appends `line` (which should end in a newline) to `path` with one write() on a
// descriptor opened O_APPEND|O_CREAT (0666 before the umask), so concurrent appends from
// any thread or process never interleave inside a line (sessions.jsonl, allowances.jsonl).
// When the file's last byte is not a newline (a writer killed in the middle of its line),
// the write starts with one, so that the torn line cannot swallow this one. As read_file
// does, it refuses a symbolic link and anything but a regular file, and never waits to
// open. A short write (a full disk) is not retried (a second write could land after another
// appender's line): what landed of it is cut off again, so the file ends where it did. False
// when the file could not be opened or the line not written whole.
bool append_whole_line(const std::filesystem::path& path, std::string_view line);

// Keeps an unreadable record aside: renames `path` to `<path>.bad`, replacing an older one.
Status keep_aside(const std::filesystem::path& path);

// The OS's words for an errno value: "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace quellmark
