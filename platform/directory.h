// Walking one folder and telling the kinds of its entries.
#pragma once
#include <string>
#include <vector>

namespace platform {

enum class EntryKind { regular, directory, link, other };

struct DirectoryEntry {
  std::string name;  // UTF-8, without the folder
  EntryKind kind;
};

enum class ListResult {
  ok,
  cannot_open,  // the folder could not be opened: no entries
  walk_error,   // stepping to an entry or reading its kind failed; error says why
};

// The entries of a folder, not recursive, without "." and "..". Links and
// junctions are reported as links and never followed.
ListResult list_directory_entries(const std::string& path, std::vector<DirectoryEntry>& out,
                                  std::string* error = nullptr);

// True when the path itself is a symbolic link (or, on Windows, a junction
// or any other reparse point).
bool is_link(const std::string& path);

}  // namespace platform
