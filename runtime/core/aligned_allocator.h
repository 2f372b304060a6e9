// Allocator for guest memories: storage aligned to 32 bytes.
#pragma once
#include <cstddef>
#include <new>
#include <vector>

namespace maltavane_generated {

// Gives standard containers storage on an Align-byte boundary through C++17 aligned new, and frees
// it through the matching aligned delete.
template <class T, std::size_t Align = 32>
struct AlignedAllocator {
  using value_type = T;
  // Spelled out because allocator_traits can't derive a rebind for a template with a non-type
  // parameter such as Align.
  template <class U>
  struct rebind {
    using other = AlignedAllocator<U, Align>;
  };
  AlignedAllocator() noexcept = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U, Align>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(Align))); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(Align)); }
  // The allocator holds no state, so containers may hand buffers to one another when moved.
  template <class U>
  bool operator==(const AlignedAllocator<U, Align>&) const noexcept {
    return true;
  }
};

template <class T>
using aligned_vector = std::vector<T, AlignedAllocator<T, 32>>;

}  // namespace maltavane_generated
