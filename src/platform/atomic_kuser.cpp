// SPDX-License-Identifier: GPL-2.0-or-later
// The __sync helpers that clang calls for atomics on ARMv5, which has no
// atomic instructions of its own (no ldrex/strex before ARMv6). GCC's libgcc
// brings them; the musl release build has no libgcc, so they are here, built
// on the helpers that every ARM Linux kernel since 2.6.12 maps at the top of
// each process: a compare-and-swap and a memory barrier. Compiled only into
// that build (PELMARINDOVE_KUSER_ATOMICS).
#if defined(PELMARINDOVE_KUSER_ATOMICS) && defined(__arm__)

#include <cstdint>

namespace {

// Returns 0 when *ptr held oldValue and now holds newValue.
using KuserCmpxchg = int (*)(int oldValue, int newValue, volatile int* ptr);
using KuserBarrier = void (*)();

inline int kuserCmpxchg(int oldValue, int newValue, volatile int* ptr)
{
    return reinterpret_cast<KuserCmpxchg>(0xffff0fc0)(oldValue, newValue, ptr);
}

inline void kuserBarrier() { reinterpret_cast<KuserBarrier>(0xffff0fa0)(); }

// Applies op to the value of type T at ptr, atomically, through the
// compare-and-swap of the aligned word that holds it (little-endian).
// Returns the old value.
template <typename T, typename Op> T update(volatile T* ptr, Op op)
{
    const auto address = reinterpret_cast<std::uintptr_t>(ptr);
    volatile int* word = reinterpret_cast<volatile int*>(address & ~std::uintptr_t {3});
    const unsigned shift = static_cast<unsigned>(address & 3u) * 8u;
    const unsigned mask = sizeof(T) == 4 ? ~0u : ((1u << (8u * sizeof(T))) - 1u) << shift;
    for (;;) {
        const int before = *word;
        const auto oldValue = static_cast<T>((static_cast<unsigned>(before) & mask) >> shift);
        const auto newValue = static_cast<T>(op(oldValue));
        const unsigned merged = (static_cast<unsigned>(before) & ~mask) |
                                ((static_cast<unsigned>(newValue) << shift) & mask);
        if (kuserCmpxchg(before, static_cast<int>(merged), word) == 0) {
            return oldValue;
        }
    }
}

template <typename T> T compareAndSwap(volatile T* ptr, T expected, T desired)
{
    T seen = expected;
    update(ptr, [&](T value) {
        seen = value;
        return value == expected ? desired : value;
    });
    return seen;
}

} // namespace

// Each helper is defined under a name of ours and bound to the library name
// by an asm label: the compiler knows the library names as builtins and
// refuses definitions of them.
#define PELMARINDOVE_SYNC(ret, name, N, ...)                                                                     \
    extern "C" ret pelmarindove_sync_##name##_##N(__VA_ARGS__) __asm__("__sync_" #name "_" #N);                  \
    extern "C" ret pelmarindove_sync_##name##_##N(__VA_ARGS__)

#define PELMARINDOVE_SYNC_FETCH(name, N, T, expr)                                                                \
    PELMARINDOVE_SYNC(T, fetch_and_##name, N, volatile T* ptr, T v)                                              \
    {                                                                                                            \
        return update(ptr, [v](T x) { return static_cast<T>(expr); });                                           \
    }                                                                                                            \
    PELMARINDOVE_SYNC(T, name##_and_fetch, N, volatile T* ptr, T v)                                              \
    {                                                                                                            \
        const T x = pelmarindove_sync_fetch_and_##name##_##N(ptr, v);                                            \
        return static_cast<T>(expr);                                                                             \
    }

#define PELMARINDOVE_SYNC_SIZE(T, N)                                                                             \
    PELMARINDOVE_SYNC(T, val_compare_and_swap, N, volatile T* ptr, T expected, T desired)                        \
    {                                                                                                            \
        return compareAndSwap(ptr, expected, desired);                                                           \
    }                                                                                                            \
    PELMARINDOVE_SYNC(bool, bool_compare_and_swap, N, volatile T* ptr, T expected, T desired)                    \
    {                                                                                                            \
        return compareAndSwap(ptr, expected, desired) == expected;                                               \
    }                                                                                                            \
    PELMARINDOVE_SYNC(T, lock_test_and_set, N, volatile T* ptr, T value)                                         \
    {                                                                                                            \
        return update(ptr, [value](T) { return value; });                                                        \
    }                                                                                                            \
    PELMARINDOVE_SYNC(void, lock_release, N, volatile T* ptr)                                                    \
    {                                                                                                            \
        kuserBarrier();                                                                                          \
        *ptr = 0;                                                                                                \
    }                                                                                                            \
    PELMARINDOVE_SYNC_FETCH(add, N, T, x + v)                                                                    \
    PELMARINDOVE_SYNC_FETCH(sub, N, T, x - v)                                                                    \
    PELMARINDOVE_SYNC_FETCH(or, N, T, x | v)                                                                     \
    PELMARINDOVE_SYNC_FETCH(and, N, T, x & v)                                                                    \
    PELMARINDOVE_SYNC_FETCH(xor, N, T, x ^ v)                                                                    \
    PELMARINDOVE_SYNC_FETCH(nand, N, T, ~(x & v))

PELMARINDOVE_SYNC_SIZE(std::uint8_t, 1)
PELMARINDOVE_SYNC_SIZE(std::uint16_t, 2)
PELMARINDOVE_SYNC_SIZE(std::uint32_t, 4)

extern "C" void pelmarindove_sync_synchronize() __asm__("__sync_synchronize");
extern "C" void pelmarindove_sync_synchronize() { kuserBarrier(); }

#endif
