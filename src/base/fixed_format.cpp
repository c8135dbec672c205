// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/fixed_format.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Expands printf-style formats with integer arithmetic, and hands the call to the C library when a
// format or value falls outside what it covers. Expander walks the format once, fetching arguments
// as it goes, and fills a bounded buffer while counting the full length. Doubles pass through
// scaledMagnitude, which yields a rounded integer, and fixedDigits, which writes its digits
// backwards from the end of a small buffer. NOT_SIMPLE or a null text is the signal to fall back;
// arguments may be partly consumed by then, so formatTextV copies the va_list before the first
// pass.
constexpr int NOT_SIMPLE = -2;
constexpr int MAX_SIMPLE_WIDTH = 9999;
constexpr int DEFAULT_DECIMALS = 6;

// The largest value times 10^decimals formatted here: its digits fit in 64
// bits with room for the rounding step.
constexpr std::uint64_t MAX_SCALED = 1'000'000'000'000'000'000ull;

// Powers of five are enough for scaling, because 10^d is 5^d * 2^d and the power of two only moves
// the exponent. The largest, 5^9, fits in 32 bits as multiply requires.
constexpr std::uint32_t POW5[FIXED_MAX_DECIMALS + 1] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125};
constexpr std::uint32_t POW10[FIXED_MAX_DECIMALS + 1]
    = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// An unsigned 128-bit number in two words; 32-bit ARM has no __int128.
struct Wide {
    std::uint64_t hi;
    std::uint64_t lo;
};

// m * p, exact: m below 2^53 and p below 2^32 give at most 85 bits.
Wide multiply(std::uint64_t m, std::uint32_t p)
{
    const std::uint64_t low = (m & 0xffffffffu) * p;
    const std::uint64_t high = (m >> 32) * p;
    const std::uint64_t sum = low + (high << 32);
    // The 64-bit sum may wrap; it is then smaller than low, and that carry belongs in the high
    // word.
    return {(high >> 32) + (sum < low ? 1u : 0u), sum};
}

// Expects s >= 0. Zero needs its own branch because the next one would shift hi left by 64, which
// C++ leaves undefined; from 128 on nothing remains.
Wide shiftRight(Wide x, int s)
{
    if (s == 0) {
        return x;
    }
    if (s < 64) {
        return {x.hi >> s, (x.lo >> s) | (x.hi << (64 - s))};
    }
    if (s < 128) {
        return {0, x.hi >> (s - 64)};
    }
    return {0, 0};
}

bool bitAt(Wide x, int k)
{
    if (k < 64) {
        return ((x.lo >> k) & 1u) != 0;
    }
    if (k < 128) {
        return ((x.hi >> (k - 64)) & 1u) != 0;
    }
    return false;
}

// Whether any of the bits below bit k is set.
bool anyBelow(Wide x, int k)
{
    if (k <= 0) {
        return false;
    }
    if (k < 64) {
        return (x.lo & ((std::uint64_t {1} << k) - 1)) != 0;
    }
    if (k == 64) {
        return x.lo != 0;
    }
    if (k < 128) {
        return x.lo != 0 || (x.hi & ((std::uint64_t {1} << (k - 64)) - 1)) != 0;
    }
    return x.lo != 0 || x.hi != 0;
}

// |value| * 10^decimals rounded to an integer as printf rounds it, from the
// exact binary value: nearest, and an exact half to even. False when the
// value is not finite or the result would not fit.
bool scaledMagnitude(double value, int decimals, std::uint64_t& scaled)
{
    // Splits the IEEE 754 double into sign, 11 exponent bits and 52 fraction bits. The sign is
    // ignored here; fixedText adds it back.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t {1} << 52) - 1);
    if (biased == 0x7ff) {
        return false;
    }
    std::uint64_t mantissa = fraction;
    // A zero exponent field means zero or a subnormal, which has no implicit leading bit. Other
    // values get that bit, and 1075 is the bias 1023 plus the 52 fraction bits: 1.0 has field
    // 1023, so it becomes 2^52 * 2^-52.
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t {1} << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) {
        scaled = 0;
        return true;
    }
    // value * 10^d = mantissa * 5^d * 2^(exponent + d)
    const Wide product = multiply(mantissa, POW5[decimals]);
    const int shift = exponent + decimals;
    if (shift >= 0) {
        // No bits are dropped on this path, so no rounding is needed. The test of shift against 63
        // must come before MAX_SCALED >> shift, as a shift by 64 or more is undefined; comparing
        // with the shifted limit avoids overflowing the product.
        if (product.hi != 0 || shift > 63 || product.lo > (MAX_SCALED >> shift)) {
            return false;
        }
        scaled = product.lo << shift;
        return true;
    }
    const int s = -shift;
    const Wide quotient = shiftRight(product, s);
    // Equality is refused too, so that the increment below can at most reach MAX_SCALED.
    if (quotient.hi != 0 || quotient.lo >= MAX_SCALED) {
        return false;
    }
    scaled = quotient.lo;
    const bool half = bitAt(product, s - 1);
    // Rounds up when the dropped part is above a half, or exactly a half with an odd result. For
    // 0.125 with 2 decimals the product is 25 * 2^52 and s is 53: the quotient is 12, the half bit
    // is set with nothing below it, and 12 is even, so the text is 0.12.
    if (half && (anyBelow(product, s - 1) || (scaled & 1u) != 0)) {
        ++scaled;
    }
    return true;
}

// Writes from the last digit towards the front, without a terminating zero; the caller provides
// the room before end. The decimals are counted out even when n has run to zero, and the do loop
// gives at least one whole digit, so 5 with 2 decimals becomes 0.05.
template <typename Unsigned> char* digitsBackward(char* end, Unsigned n, int decimals)
{
    char* p = end;
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    if (decimals > 0) {
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return p;
}

// The digits of scaled / 10^decimals, without sign, ending at end; returns
// where they start. Values of 32 bits are split in 32-bit arithmetic, far
// cheaper on the device than 64-bit division.
char* fixedDigits(char* end, std::uint64_t scaled, int decimals)
{
    if (scaled <= 0xffffffffu) {
        return digitsBackward(end, static_cast<std::uint32_t>(scaled), decimals);
    }
    // Split off the decimals first, then go on in 32 bits where possible.
    const std::uint64_t whole = scaled / POW10[decimals];
    // The remainder is below 10^decimals, at most 10^9, so it fits in 32 bits. With no decimals
    // the divisor is 1 and the remainder 0.
    auto part = static_cast<std::uint32_t>(scaled - whole * POW10[decimals]);
    char* p = end;
    if (decimals > 0) {
        for (int i = 0; i < decimals; ++i) {
            *--p = static_cast<char>('0' + part % 10);
            part /= 10;
        }
        *--p = '.';
    }
    if (whole <= 0xffffffffu) {
        return digitsBackward(p, static_cast<std::uint32_t>(whole), 0);
    }
    return digitsBackward(p, whole, 0);
}

// Longest text of fixedText: sign, 19 digits, point, decimals.
constexpr std::size_t FIXED_TEXT = 32;

// The text of %.*f without padding, or nullptr when it is not formatted here.
const char* fixedText(char (&buffer)[FIXED_TEXT], double value, int decimals, std::size_t& length)
{
    std::uint64_t scaled = 0;
    // The range test must come first, since scaledMagnitude uses decimals as an index into POW5.
    if (decimals < 0 || decimals > FIXED_MAX_DECIMALS || !scaledMagnitude(value, decimals, scaled)) {
        return nullptr;
    }
    char* end = buffer + FIXED_TEXT;
    char* p = fixedDigits(end, scaled, decimals);
    // signbit rather than value < 0 keeps the minus of -0.0 and of small negatives that round to
    // zero, as printf does.
    if (std::signbit(value)) {
        *--p = '-';
    }
    // The result points into the caller's buffer and has no terminating zero, so it is usable only
    // together with length.
    length = static_cast<std::size_t>(end - p);
    return p;
}

// Expands a format into out like vsnprintf: the whole length is returned and
// what fits in size - 1 bytes is stored. NOT_SIMPLE for what it leaves to
// the C library.
class Expander {
public:
    // Serves one expansion only: length_ starts at zero and is not reset. With size 0 nothing is
    // written through out.
    Expander(char* out, std::size_t size) : out_(out), size_(size) { }

    // On NOT_SIMPLE, out may already hold part of the text, without a terminator, and args may be
    // partly read. The caller has to start over from a copy of the arguments.
    int expand(const char* format, va_list args)
    {
        for (const char* f = format; *f != '\0'; ++f) {
            if (*f != '%') {
                const char* run = f;
                // Stops on the last plain character, not after it, because the outer loop's ++f
                // takes the next step.
                while (f[1] != '%' && f[1] != '\0') {
                    ++f;
                }
                putRun(run, static_cast<std::size_t>(f + 1 - run));
                continue;
            }
            // A lone % at the end of the format leaves f on the terminating zero; this matches no
            // flag, width or conversion, so the default case returns before f can move past the
            // end.
            ++f;
            if (*f == '%') {
                put('%');
                continue;
            }
            bool left = false;
            bool zero = false;
            for (;; ++f) {
                if (*f == '-') {
                    left = true;
                } else if (*f == '0') {
                    zero = true;
                } else {
                    break;
                }
            }
            int width = 0;
            if (*f == '*') {
                ++f;
                const int w = va_arg(args, int);
                // Checked before the sign is changed, so INT_MIN is never negated.
                if (w < -MAX_SIMPLE_WIDTH || w > MAX_SIMPLE_WIDTH) {
                    return NOT_SIMPLE;
                }
                if (w < 0) {
                    left = true; // a negative width from the arguments is the - flag
                }
                width = w < 0 ? -w : w;
            } else {
                for (; *f >= '0' && *f <= '9'; ++f) {
                    width = width * 10 + (*f - '0');
                    // Testing after each digit stops a long number before width can overflow.
                    if (width > MAX_SIMPLE_WIDTH) {
                        return NOT_SIMPLE;
                    }
                }
            }
            // -1 stands for no precision, while a bare point means 0. A precision from the
            // arguments is not limited here; fixedText refuses it when it is above
            // FIXED_MAX_DECIMALS.
            int precision = -1;
            if (*f == '.') {
                ++f;
                precision = 0;
                if (*f == '*') {
                    ++f;
                    precision = va_arg(args, int); // negative: as if none was given
                } else {
                    for (; *f >= '0' && *f <= '9'; ++f) {
                        precision = precision * 10 + (*f - '0');
                        if (precision > FIXED_MAX_DECIMALS) {
                            return NOT_SIMPLE;
                        }
                    }
                }
            }
            bool isLong = false;
            if (*f == 'l') {
                ++f;
                isLong = true; // %ld; %lf is %f
                if (*f != 'd' && *f != 'f') {
                    return NOT_SIMPLE;
                }
            }
            if (precision >= 0 && *f != 'f') {
                return NOT_SIMPLE; // precision of an integer or a string
            }
            switch (*f) {
            case 'd':
                // Each argument must be fetched with the type it was passed as; an int is widened
                // to long only afterwards.
                putInt(isLong ? va_arg(args, long) : va_arg(args, int), width, left, zero);
                break;
            case 'c':
                if (zero) {
                    return NOT_SIMPLE;
                }
                putChar(static_cast<char>(static_cast<unsigned char>(va_arg(args, int))), width, left);
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (zero || text == nullptr) {
                    return NOT_SIMPLE;
                }
                putString(text, width, left);
                break;
            }
            case 'f': {
                char buffer[FIXED_TEXT];
                std::size_t n = 0;
                const char* text
                    = fixedText(buffer, va_arg(args, double), precision < 0 ? DEFAULT_DECIMALS : precision, n);
                if (text == nullptr) {
                    return NOT_SIMPLE;
                }
                putNumber(text, n, width, left, zero);
                break;
            }
            default:
                return NOT_SIMPLE; // length modifiers, other flags and conversions
            }
        }
        finish();
        return static_cast<int>(length_);
    }

    // The text of one number, with the padding of the flags.
    int number(const char* text, std::size_t n, int width, bool left, bool zero)
    {
        putNumber(text, n, width, left, zero);
        finish();
        return static_cast<int>(length_);
    }

private:
    void finish()
    {
        if (size_ > 0) {
            // The terminator goes after the text or, when it was cut, into the last byte: 12345
            // with size 4 leaves 123 and a zero, and the returned length is still 5.
            out_[length_ < size_ ? length_ : size_ - 1] = '\0';
        }
    }

    void put(char c)
    {
        // Characters that do not fit are still counted, which is how the full length comes out.
        // Adding 1 on the left, instead of subtracting from size_, keeps size 0 from wrapping.
        if (length_ + 1 < size_) {
            out_[length_] = c;
        }
        ++length_;
    }

    void putRun(const char* text, std::size_t n)
    {
        if (length_ + 1 < size_) {
            const std::size_t room = size_ - 1 - length_;
            std::memcpy(out_ + length_, text, n < room ? n : room);
        }
        length_ += n;
    }

    // A zero or negative count writes nothing, so putInt and putChar can pass the width minus the
    // length unchecked.
    void pad(char c, int count)
    {
        for (; count > 0; --count) {
            put(c);
        }
    }

    void putInt(long v, int width, bool left, bool zero)
    {
        char digits[20];
        // Negating in unsigned arithmetic also works for LONG_MIN, whose magnitude does not fit in
        // a long.
        unsigned long magnitude = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // The sign takes one place of the width: -42 in width 6 gets a fill of 3, giving three
        // spaces and -42, or -00042 with the zero flag. The left flag overrides the zero flag.
        const int fill = width - n - (v < 0 ? 1 : 0);
        if (!left && !zero) {
            pad(' ', fill);
        }
        if (v < 0) {
            put('-');
        }
        if (!left && zero) {
            pad('0', fill); // zeros go between the sign and the digits
        }
        while (n > 0) {
            put(digits[--n]);
        }
        if (left) {
            pad(' ', fill);
        }
    }

    // A number's text with its sign (if any) first.
    void putNumber(const char* text, std::size_t n, int width, bool left, bool zero)
    {
        // n already includes the sign. Comparing before subtracting means the cast to int is made
        // only for lengths below width.
        const int fill = n < static_cast<std::size_t>(width) ? width - static_cast<int>(n) : 0;
        if (!left && !zero) {
            pad(' ', fill);
        }
        std::size_t i = 0;
        if (n > 0 && text[0] == '-') {
            put('-');
            i = 1;
        }
        if (!left && zero) {
            pad('0', fill); // zeros go between the sign and the digits
        }
        putRun(text + i, n - i);
        if (left) {
            pad(' ', fill);
        }
    }

    void putChar(char c, int width, bool left)
    {
        if (!left) {
            pad(' ', width - 1);
        }
        put(c);
        if (left) {
            pad(' ', width - 1);
        }
    }

    void putString(const char* text, int width, bool left)
    {
        const std::size_t n = std::strlen(text);
        const int fill = n < static_cast<std::size_t>(width) ? width - static_cast<int>(n) : 0;
        if (!left) {
            pad(' ', fill);
        }
        putRun(text, n);
        if (left) {
            pad(' ', fill);
        }
    }

    char* out_;
    std::size_t size_;
    std::size_t length_ = 0;
};

// Left is tested first because the - flag overrides 0 in printf. Negative decimals have already
// been replaced by the caller.
int fixedFallback(char* out, std::size_t size, double value, int width, int decimals, bool left, bool zero)
{
    if (left) {
        return std::snprintf(out, size, "%-*.*f", width, decimals, value);
    }
    if (zero) {
        return std::snprintf(out, size, "%0*.*f", width, decimals, value);
    }
    return std::snprintf(out, size, "%*.*f", width, decimals, value);
}

// Texts up to this long are expanded on the stack before they are written.
constexpr std::size_t FILE_TEXT = 512;

} // namespace

int formatFixed(char* out, std::size_t size, double value, int width, int decimals, bool left, bool zero)
{
    if (width < 0) {
        left = true;
        // -INT_MIN would overflow an int, so that one width is dropped to 0.
        width = width == INT_MIN ? 0 : -width;
    }
    if (decimals < 0) {
        decimals = DEFAULT_DECIMALS;
    }
    char buffer[FIXED_TEXT];
    std::size_t n = 0;
    const char* text = fixedText(buffer, value, decimals, n);
    if (text == nullptr || width > MAX_SIMPLE_WIDTH) {
        return fixedFallback(out, size, value, width, decimals, left, zero);
    }
    return Expander(out, size).number(text, n, width, left, zero);
}

int formatTextV(char* out, std::size_t size, const char* format, va_list args)
{
    if (format == nullptr) {
        return -1;
    }
    va_list fallback;
    // The copy must be taken before expand reads from args, so that vsnprintf can begin at the
    // first argument again.
    va_copy(fallback, args);
    int length = Expander(out, size).expand(format, args);
    if (length == NOT_SIMPLE) {
        length = std::vsnprintf(out, size, format, fallback);
    }
    va_end(fallback);
    return length;
}

int formatText(char* out, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = formatTextV(out, size, format, args);
    va_end(args);
    return length;
}

// Tries a stack buffer first, which holds up to 255 characters. A longer text is formatted again
// from the copied arguments into a string of exactly the reported length.
std::string formatStringV(const char* format, va_list args)
{
    char text[256];
    va_list again;
    va_copy(again, args);
    const int length = formatTextV(text, sizeof text, format, args);
    std::string result;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
        result.assign(text, static_cast<std::size_t>(length));
    } else if (length > 0) {
        // One extra byte is for the terminator that formatTextV stores, and is cut off afterwards:
        // 256 characters need a size of 257.
        result.resize(static_cast<std::size_t>(length) + 1);
        formatTextV(result.data(), result.size(), format, again);
        result.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return result;
}

std::string formatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = formatStringV(format, args);
    va_end(args);
    return result;
}

int fileVprintf(std::FILE* file, const char* format, va_list args)
{
    if (file == nullptr || format == nullptr) {
        return -1;
    }
    char text[FILE_TEXT];
    va_list again;
    va_copy(again, args);
    int length = formatTextV(text, sizeof text, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
        // A short write is reported as -1, like a failed fprintf. Texts of 512 characters or more
        // do not fit with their terminator and take the branch below, which formats them afresh
        // from the copy.
        if (std::fwrite(text, 1, static_cast<std::size_t>(length), file) != static_cast<std::size_t>(length)) {
            length = -1;
        }
    } else if (length >= 0) {
        length = std::vfprintf(file, format, again); // longer than the stack text
    }
    va_end(again);
    return length;
}

int filePrintf(std::FILE* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = fileVprintf(file, format, args);
    va_end(args);
    return length;
}
