// Files and directories by UTF-8 path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// fopen with a UTF-8 path; null on failure.
std::FILE* open_file(const std::string& path, const char* mode);
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards. On
// failure *error (when given) receives the system's text for the error.
bool make_directories(const std::string& path, std::string* error = nullptr);
bool remove_file(const std::string& path);
// Creates an empty file only when nothing exists at path yet.
enum class CreateNew { created, exists, failed };
CreateNew create_new_file(const std::string& path);
// Renames, replacing an existing target.
bool rename_replace(const std::string& from, const std::string& to);
// Reads at most max_bytes; false when the file cannot be opened or read.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out,
               std::size_t max_bytes = static_cast<std::size_t>(-1));
// Writes a temporary file of its own beside the target, then renames it over
// the target, so the target is never truncated in place and two writers never
// share a temporary file. A symbolic link is followed: its final target is
// replaced, the link stays.
bool write_file_atomic(const std::string& path, const void* data, std::size_t size, std::string* error = nullptr);
// Creates a new empty file beside path whose name no other writer uses
// ("<path>.<random>.tmp") and names it in tmp; false when none can be made.
// An existing file is never opened or removed.
bool create_temp_beside(const std::string& path, std::string& tmp);
// The path a chain of symbolic links ends at (path itself when it is no link).
std::string link_target(const std::string& path);
// What a path names, a symbolic link itself not followed.
enum class PathKind { missing, regular, directory, symlink, other };
PathKind path_kind(const std::string& path);
// The same with symbolic links followed.
PathKind target_kind(const std::string& path);
// The system's text when a path cannot be looked at at all (too long, a part
// of it not a folder, no access); empty when it can, whether or not anything
// is there.
std::string path_error(const std::string& path);
// Size of the file a path names (links followed), or -1.
std::int64_t file_size(const std::string& path);
// True when both paths name the same existing file (links followed).
bool same_file(const std::string& a, const std::string& b);
// A file about to be read whole: it must be a regular file (links followed; a
// folder, FIFO or device is unavailable) of at most max_bytes. Its size goes
// to *size when given.
enum class InputCheck { ok, unavailable, too_large };
InputCheck check_input_file(const std::string& path, std::uint64_t max_bytes, std::uint64_t* size = nullptr);
// The files of a folder (names only, not sorted).
std::vector<std::string> list_directory(const std::string& path);
std::string current_directory();
// The folder part of a path (before its last separator), or empty when the
// path names no folder.
std::string parent_directory(const std::string& path);
// The path made absolute against the working folder; false when that fails.
bool absolute_path(const std::string& path, std::string& out);
// Size of an open file in bytes (its end position), or -1.
std::int64_t file_length(std::FILE* f);
// Positions an open file at a 64-bit offset from its start.
bool file_seek(std::FILE* f, std::uint64_t offset);
// The program's arguments as UTF-8 (paths arrive there), the program name first.
std::vector<std::string> command_line_arguments(int argc, char** argv);
// The host's folder separator: "/" or "\\".
const char* path_separator();

}  // namespace platform
