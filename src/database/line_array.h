// Arrays that the searches keep beside the files, aligned to the processor's cache lines, so
// that the nodes a search asks for ahead of it lie on one line. Allocated without being
// written: only the parts a search or an open fills are ever touched.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace furlox {

inline constexpr std::size_t kCacheLine = 64;

template <class T>
struct LineArrayDelete {
    void operator()(T* p) const { ::operator delete[](p, std::align_val_t{kCacheLine}); }
};
template <class T>
using LineArray = std::unique_ptr<T[], LineArrayDelete<T>>;

template <class T>
LineArray<T> MakeLineArray(std::size_t n) {
    static_assert(std::is_trivial_v<T>, "the elements are used without being constructed");
    return LineArray<T>(
        static_cast<T*>(::operator new[](n * sizeof(T), std::align_val_t{kCacheLine})));
}

}  // namespace furlox
