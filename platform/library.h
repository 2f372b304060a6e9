// Loading shared libraries at run time and looking up their exports.
#pragma once
#include <string>

namespace platform {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;

  // Loads the library at a UTF-8 path; false with error() set on failure.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return handle_ != nullptr; }
  // Address of an export, or null.
  void* symbol(const char* name) const;
  const std::string& error() const { return error_; }

  // The file suffix of shared libraries on this host (".dll" or ".so").
  static const char* suffix();

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
