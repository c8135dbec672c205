// SPDX-License-Identifier: GPL-2.0-or-later
// The NMEA field reader: the fields of a sentence read one by one with
// scanf-like conversions, and the numbers in them converted as receivers
// write them. For the sentence handlers' file only: everything here has
// internal linkage, so that the compiler sees the reader as that file's own
// code and inlines, clones and allocates registers across it as it would
// there.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace nmeafields {
namespace {

// A sentence's fields are read left to right, each with a conversion
// written like a scanf format ("%d", "%f", "%2d%2d%f"). A field is missing
// (no more commas), empty (outputs keep their defaults), read, or
// malformed. Numbers are what receivers send: an optional sign, digits and
// one decimal point; no blanks, exponents, hex, "nan" or "inf".

enum class Field { Missing, Empty, Read, Malformed };

template <std::size_t N>
struct Format {
    char text[N] {};
    constexpr Format(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            text[i] = s[i];
        }
    }
};

struct Conversion {
    char kind = 0; // 'd' int, 'f' float
    int width = 0; // most characters taken, 0 = no limit
};

template <Format F>
constexpr std::size_t conversionCount()
{
    std::size_t n = 0;
    for (char c : F.text) {
        n += c == '%';
    }
    return n;
}

// Only "%[width]d" and "%[width]f" run together; anything else fails to compile.
template <Format F>
constexpr bool wellFormed()
{
    std::size_t i = 0;
    while (F.text[i] != '\0') {
        if (F.text[i++] != '%') {
            return false;
        }
        while (F.text[i] >= '0' && F.text[i] <= '9') {
            ++i;
        }
        if (F.text[i] != 'd' && F.text[i] != 'f') {
            return false;
        }
        ++i;
    }
    return true;
}

template <Format F>
constexpr auto conversions()
{
    std::array<Conversion, conversionCount<F>()> list {};
    std::size_t i = 0;
    for (Conversion& conv : list) {
        ++i; // '%'
        while (F.text[i] >= '0' && F.text[i] <= '9') {
            conv.width = conv.width * 10 + (F.text[i++] - '0');
        }
        conv.kind = F.text[i++];
    }
    return list;
}


// Exact powers of ten as doubles.
constexpr std::array<double, 23> POW10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Their reciprocals, each the double nearest.
constexpr std::array<double, 23> INVERSE_POW10 = [] {
    std::array<double, 23> inverse {};
    for (std::size_t i = 0; i < inverse.size(); ++i) {
        inverse[i] = 1 / POW10[i];
    }
    return inverse;
}();

// mantissa / 10^decimals as a float, exactly as the float of the double
// quotient: mantissa and the power are exact doubles (decimals at most 22).
// The product with the reciprocal lies within three units of the double
// quotient's last place, so the two round to the same float unless one of
// the float's half-way points lies that near, in which case the quotient
// is worked out; on a CPU without floating point a division is a library
// call of some 500 instructions, a product a fifth of that.
float decimalFloat(std::uint64_t mantissa, long decimals)
{
    if (mantissa == 0) {
        return 0; // as 0 / 10^decimals
    }
    const auto m = static_cast<double>(mantissa);
    const auto i = static_cast<std::size_t>(decimals);
    const double product = m * INVERSE_POW10[i];
    const auto bits = std::bit_cast<std::uint64_t>(product);
    const auto exponent = static_cast<int>(bits >> 52 & 0x7FF);
    // The 29 low bits of the significand are those a float drops; a
    // half-way point between two floats has exactly the top one of them.
    constexpr std::uint64_t DROPPED = (std::uint64_t {1} << 29) - 1;
    constexpr std::uint64_t HALF = std::uint64_t {1} << 28;
    constexpr std::uint64_t MARGIN = 4;
    const std::uint64_t dropped = bits & DROPPED;
    const bool normalFloat = exponent >= 1023 - 126 && exponent <= 1023 + 127;
    if (normalFloat && (dropped + MARGIN < HALF || dropped > HALF + MARGIN)) {
        return static_cast<float>(product);
    }
    return static_cast<float>(m / POW10[i]);
}

constexpr int INT_DIGITS = 10; // digits of the largest int

inline unsigned digitOf(char c) { return static_cast<unsigned char>(c - '0'); }

// An optional sign and at least one digit, at most Width characters (0: as
// many digits as an int can hold; more than that is malformed).
template <int Width>
[[gnu::always_inline]] inline bool convertInt(const char*& p, int& out)
{
    const char* q = p;
    bool negative = false;
    if (digitOf(*q) >= 10 && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    const char* first = q;
    std::uint64_t value = 0; // wraps harmlessly before the length check below
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*q)) {
        value = value * 10 + d;
        ++q;
        if constexpr (Width > 0) {
            if (q - p == Width) {
                break;
            }
        }
    }
    // One unsigned comparison: no digits at all, or more than an int has.
    auto digits = static_cast<unsigned long>(q - first);
    if (digits - 1 >= static_cast<unsigned long>(INT_DIGITS)
        || (digits == INT_DIGITS && value > static_cast<std::uint64_t>(INT_MAX) + (negative ? 1 : 0))) {
        return false;
    }
    auto signedValue = static_cast<long long>(value);
    out = static_cast<int>(negative ? -signedValue : signedValue);
    p = q;
    return true;
}

// Digits a mantissa takes without rounding: a double holds 2^53 exactly.
constexpr long EXACT_DIGITS = 15;

// The slow road for numbers with more digits than that: each digit beyond
// them only moves the decimal point.
double longDecimal(const char* digits, const char* end)
{
    std::uint64_t mantissa = 0;
    int kept = 0;
    int scale = 0;
    bool fraction = false;
    for (const char* q = digits; q < end; ++q) {
        if (*q == '.') {
            fraction = true;
            continue;
        }
        if (kept < EXACT_DIGITS) {
            mantissa = mantissa * 10 + digitOf(*q);
            kept += mantissa != 0;
            scale -= fraction ? 1 : 0;
        } else if (!fraction) {
            ++scale;
        }
    }
    auto value = static_cast<double>(mantissa);
    for (; scale < -22; scale += 22) {
        value /= POW10[22];
    }
    for (; scale > 22; scale -= 22) {
        value *= POW10[22];
    }
    return scale < 0 ? value / POW10[static_cast<std::size_t>(-scale)] : value * POW10[static_cast<std::size_t>(scale)];
}

// An optional sign, digits and at most one decimal point, at least one digit.
// No blanks, exponent, hex, nan or inf.
template <int Width>
[[gnu::always_inline]] inline bool convertFloat(const char*& p, float& out)
{
    static_assert(Width == 0, "a float takes the rest of its field");
    const char* q = p;
    bool negative = false;
    if (digitOf(*q) >= 10 && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    const char* first = q;
    std::uint64_t mantissa = 0; // wraps harmlessly on the long road
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*q)) {
        mantissa = mantissa * 10 + d;
        ++q;
    }
    long digits = q - first;
    long decimals = 0;
    if (*q == '.') {
        const char* point = ++q;
        for (unsigned d = digitOf(*q); d < 10; d = digitOf(*q)) {
            mantissa = mantissa * 10 + d;
            ++q;
        }
        decimals = q - point;
        digits += decimals;
    }
    if (digits == 0) {
        return false;
    }
    float f = 0;
    if (digits <= EXACT_DIGITS) {
        f = decimalFloat(mantissa, decimals); // below 10^15, far inside the floats
    } else {
        const double value = longDecimal(first, q);
        if (!(value <= FLT_MAX)) {
            return false;
        }
        f = static_cast<float>(value);
    }
    out = negative ? -f : f;
    p = q;
    return true;
}

template <Conversion C, class T>
[[gnu::always_inline]] inline bool convert(const char*& p, T& out)
{
    if constexpr (C.kind == 'd') {
        static_assert(std::is_same_v<T, int>, "%d reads an int");
        return convertInt<C.width>(p, out);
    } else {
        static_assert(std::is_same_v<T, float>, "%f reads a float");
        return convertFloat<C.width>(p, out);
    }
}

inline bool fieldEnd(char c) { return c == ',' || c == '\0'; }

class Fields {
public:
    // minimum: the fields a sentence of the type must have to be taken.
    Fields(const char* text, int minimum) : p_(text), minimum_(minimum) {}

    // The next field read with the conversions of F into out, in order; the
    // whole field must match. A malformed field may leave some outputs
    // written: the handler then drops the sentence with them.
    template <Format F, class... T>
    Field read(T&... out)
    {
        static_assert(wellFormed<F>(), "conversions are %[width]d and %[width]f");
        static constexpr auto convs = conversions<F>();
        static_assert(convs.size() == sizeof...(T), "one output per conversion");
        if (p_ == nullptr) {
            return Field::Missing;
        }
        if (fieldEnd(*p_)) {
            advance(p_);
            ++seen_;
            return Field::Empty;
        }
        const char* q = p_;
        bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (convert<convs[I]>(q, out) && ...);
        }(std::index_sequence_for<T...>{});
        if (!ok || !fieldEnd(*q)) {
            malformed_ = true;
            p_ = nullptr;
            return Field::Malformed;
        }
        advance(q);
        ++seen_;
        return Field::Read;
    }

    // The first character of the next field; the rest of the field is not looked at.
    Field letter(char& out)
    {
        if (p_ == nullptr) {
            return Field::Missing;
        }
        if (fieldEnd(*p_)) {
            advance(p_);
            ++seen_;
            return Field::Empty;
        }
        out = *p_;
        skipRest();
        ++seen_;
        return Field::Read;
    }

    Field skip()
    {
        if (p_ == nullptr) {
            return Field::Missing;
        }
        bool empty = fieldEnd(*p_);
        skipRest();
        ++seen_;
        return empty ? Field::Empty : Field::Read;
    }

    // Characters in the next field (0 when it is missing or empty).
    int nextLength() const
    {
        int n = 0;
        if (p_ != nullptr) {
            while (!fieldEnd(p_[n])) {
                ++n;
            }
        }
        return n;
    }

    bool malformed() const { return malformed_; }

    // Nothing malformed so far and at least the type's minimum of fields seen.
    bool complete() const { return !malformed_ && seen_ >= minimum_; }

private:
    void skipRest()
    {
        const char* q = p_;
        while (!fieldEnd(*q)) {
            ++q;
        }
        advance(q);
    }
    // q is at the end of the current field.
    void advance(const char* q) { p_ = *q == ',' ? q + 1 : nullptr; }

    const char* p_;
    int minimum_;
    int seen_ = 0;
    bool malformed_ = false;
};

constexpr bool present(Field f) { return f != Field::Missing; }

} // namespace
} // namespace nmeafields
