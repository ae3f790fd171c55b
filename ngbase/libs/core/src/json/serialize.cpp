/*
 * Turns a tree of JsonValue into JSON text, compact or indented. serialize sets a Serializator on
 * the caller's string and starts addValue at the root, which switches on the type tag and recurses
 * into elements and members. While writing, the string is an oversized buffer: pos marks the end
 * of the text, grow enlarges it, and the destructor cuts it to pos. Numbers go through
 * formatNumber, which tries the integer arithmetic of shortestDigits first and otherwise uses
 * std::to_chars. In indented text lineStart must follow each newline, since wrapped rows are
 * aligned by it.
 */
#include "ng/serialize.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "jsonprivate.h"
#include "ng/require.h"

namespace ng {

namespace {

const char* const kFile = "ngbase/libs/core/src/json/serialize";

// Bytes that a string needs escaped: 0x00-0x1F, quote, backslash.
struct EscapeTable {
    // Indexed by unsigned byte value. Bytes from 0x80 up stay false, so UTF-8 sequences are copied
    // unchanged. The entry for zero matters too: it stops the scan in addString, which then ends
    // the string there.
    bool escape[256];
    constexpr EscapeTable() : escape()
    {
        for (int i = 0; i < 0x20; ++i)
            escape[i] = true;
        escape[static_cast<unsigned char>('"')] = true;
        escape[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable kEscape;

// The text needs no terminating zero. A parse error, including a value out of range, counts as not
// reading back.
bool roundTrips(const char* text, std::size_t length, double v)
{
    double back = 0;
    auto r = std::from_chars(text, text + length, back);
    return r.ec == std::errc() && back == v;
}

// "%.*g" of v at the smallest precision from `from` on that reads back as v.
std::size_t printPrecise(double v, int from, char* buf)
{
    // The bound makes the loop end: precision 18 is accepted without regard to the test. The 0
    // below is reached only when from is above 18.
    for (int precision = from; precision <= 18; ++precision) {
        auto r = std::to_chars(buf, buf + 40, v, std::chars_format::general, precision);
        const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
        if (roundTrips(buf, n, v) || precision == 18)
            return n;
    }
    return 0;
}

// Shortest round-trip digits of a double v = m * 2^e with 2^-9 <= v < 2^53 whose neighbours
// are equally far (m not a power of two), by exact integer arithmetic: returns false when v is
// outside that range. digits receives the decimal digits without leading or trailing zeros,
// exponent the decimal exponent of the first digit. The digits are the correctly rounded
// ones at their count, which is what "%.*g" prints at that precision.
bool shortestDigits(double v, std::uint64_t& digits, int& exponent)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    const int e2 = biased - 1023; // v in [2^e2, 2^(e2+1))
    // The range protects the code below. At e2 = -10 the scale would be 10^20, one past the end of
    // pow10; at e2 = 53 the shift s - 1 would be negative. A zero fraction means a power of two,
    // whose lower neighbour is nearer than its upper one.
    if (biased == 0 || fraction == 0 || e2 < -9 || e2 > 52)
        return false;
    const std::uint64_t m = fraction | (std::uint64_t(1) << 52);
    const int s = 53 - e2; // v = 2m / 2^s
    static const std::uint64_t pow10[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};
    const int xLow = (e2 * 78913) >> 18; // floor(e2 * log10(2)): v has xLow or xLow + 1
    // Example: 0.1 has e2 = -4, so xLow = -2 and k0 = -18, and v scaled by 10^18 is about 10^17,
    // which has 18 digits. Over the accepted range -k0 runs from 1 to 19.
    const int k0 = xLow - 16;              // at this scale v has 17 or 18 digits
    const unsigned __int128 scale = pow10[-k0];
    // Doubling m makes the midpoints to both neighbours the whole numbers 2m - 1 and 2m + 1, so
    // the interval that reads back as v is exact. Each factor 2m + 1 is below 2^54 and the scale
    // below 2^64, so the products fit in 128 bits.
    const unsigned __int128 qv = static_cast<unsigned __int128>(2 * m) * scale;
    const unsigned __int128 ql = static_cast<unsigned __int128>(2 * m - 1) * scale;
    const unsigned __int128 qh = static_cast<unsigned __int128>(2 * m + 1) * scale;
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << s) - 1;
    const bool inclusive = (m & 1) == 0; // a tie reads back as the even neighbour

    // lo and hi become the smallest and largest integers at this scale that read back as v. lo is
    // rounded up and hi down, and a bound that falls exactly on a midpoint is dropped when m is
    // odd.
    std::uint64_t lo = static_cast<std::uint64_t>(ql >> s);
    if ((ql & mask) != 0 || !inclusive)
        ++lo;
    std::uint64_t hi = static_cast<std::uint64_t>(qh >> s);
    if ((qh & mask) == 0 && !inclusive)
        --hi;
    std::uint64_t vr = static_cast<std::uint64_t>(qv >> s);
    const unsigned __int128 rest = qv & mask;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);

    // Drops one decimal digit per round while a multiple of ten still lies between lo and hi. last
    // is the digit dropped most recently, and zerosBelow tells whether everything beneath it was
    // zero; both are needed to round vr correctly afterwards. For 0.1 this runs 17 times and
    // leaves vr = 1.
    int removed = 0;
    int last = -1;
    bool zerosBelow = rest == 0;
    while ((lo + 9) / 10 <= hi / 10) {
        if (last >= 0)
            zerosBelow = zerosBelow && last == 0;
        last = static_cast<int>(vr % 10);
        vr /= 10;
        lo = (lo + 9) / 10;
        hi /= 10;
        ++removed;
    }
    // Rounds half to even. With no digit dropped the binary remainder decides; otherwise the last
    // dropped digit does, and a 5 is a true tie only if nothing but zeros lay below it.
    bool up;
    if (last < 0)
        up = rest > half || (rest == half && (vr & 1));
    else
        up = last > 5 || (last == 5 && (!zerosBelow || (vr & 1)));
    const std::uint64_t d = vr + (up ? 1 : 0);
    // Rounding may step out of the interval, and then the digits would not read back as v, so the
    // caller takes the general path.
    if (d < lo || d > hi || d == 0)
        return false;
    int count = 1;
    while (count < 20 && d >= pow10[count])
        ++count;
    if (d % 10 == 0)
        return false; // cannot happen for the shortest digits; leave it to the general path
    digits = d;
    // v is about d * 10^(k0 + removed), and the first digit stands count - 1 places higher. For
    // 0.1: -18 + 17 + 1 - 1 = -1.
    exponent = k0 + removed + count - 1;
    return true;
}

} // namespace

namespace JsonDetail {

// Writes the text of v into buf (at least 40 bytes) and returns its length. Whole numbers below
// one million are written as "%.0f" does; every other number as "%.*g" at the smallest precision
// that reads back exactly. That text is built from the shortest round-trip digits, which are
// the "%.*g" digits at that precision except next to a power of two, where the interval of
// the double is lopsided and the precisions are tried from there on.
std::size_t formatNumber(double v, char* buf)
{
    // JSON has no notation for NaN or infinity. NaN becomes null, and infinity a number too large
    // for a double.
    if (std::isnan(v)) {
        std::memcpy(buf, "null", 4);
        return 4;
    }
    if (std::isinf(v)) {
        if (v > 0) {
            std::memcpy(buf, "1e999", 5);
            return 5;
        }
        std::memcpy(buf, "-1e999", 6);
        return 6;
    }
    if (std::fabs(v) < 1000000.0 && v == std::trunc(v)) {
        if (v == 0) {
            // Negative zero compares equal to zero, so only the sign bit can keep its minus.
            if (std::signbit(v)) {
                std::memcpy(buf, "-0", 2);
                return 2;
            }
            buf[0] = '0';
            return 1;
        }
        // The limit of one million keeps the cast within 32 bits.
        auto r = std::to_chars(buf, buf + 40, static_cast<std::int32_t>(v));
        return static_cast<std::size_t>(r.ptr - buf);
    }

    char digits[24];
    int count = 0;
    int exponent = 0;
    const bool negative = std::signbit(v);
    std::uint64_t fast = 0;
    if (shortestDigits(std::fabs(v), fast, exponent)) {
        auto r = std::to_chars(digits, digits + sizeof digits, fast);
        count = static_cast<int>(r.ptr - digits);
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // The smallest normal exponent is left out because the subnormals below it have the same
        // spacing, so its interval is even.
        const bool lopsided =
            (bits & ((std::uint64_t(1) << 52) - 1)) == 0 && ((bits >> 52) & 0x7ff) > 1;
        char sci[40];
        auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
        const char* s = sci;
        const char* end = r.ptr;
        if (*s == '-')
            ++s;
        // Splits text such as 1.5e-10 into the digits 15 and the exponent -10, the same form that
        // shortestDigits delivers.
        while (s < end && *s != 'e') {
            if (*s != '.')
                digits[count++] = *s;
            ++s;
        }
        ++s; // 'e'
        const bool expNegative = *s == '-';
        ++s;
        while (s < end)
            exponent = exponent * 10 + (*s++ - '0');
        if (expNegative)
            exponent = -exponent;
        // No text with fewer than count digits reads back, so the search can start there. 0.5
        // takes this way and succeeds at precision 1.
        if (lopsided)
            return printPrecise(v, count, buf);
    }

    char* o = buf;
    if (negative)
        *o++ = '-';
    // The rule of "%g" with count as the precision: 1000000 has one digit and exponent 6 and
    // becomes 1e+06, while 1234567 has seven digits and stays plain.
    if (exponent < -4 || exponent >= count) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<std::size_t>(count - 1));
            o += count - 1;
        }
        *o++ = 'e';
        int e = exponent;
        if (e < 0) {
            *o++ = '-';
            e = -e;
        } else {
            *o++ = '+';
        }
        // "%g" writes at least two exponent digits.
        if (e < 10)
            *o++ = '0';
        auto er = std::to_chars(o, o + 4, e);
        o = er.ptr;
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        std::memcpy(o, digits, static_cast<std::size_t>(whole));
        o += whole;
        if (count > whole) {
            *o++ = '.';
            std::memcpy(o, digits + whole, static_cast<std::size_t>(count - whole));
            o += count - whole;
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        // One zero for each place between the point and the first digit: digits 123 with exponent
        // -3 give 0.00123.
        for (int i = -1; i > exponent; --i)
            *o++ = '0';
        std::memcpy(o, digits, static_cast<std::size_t>(count));
        o += count;
    }
    return static_cast<std::size_t>(o - buf);
}

std::string numberText(double v)
{
    // formatNumber adds no terminating zero, so the length has to be passed on.
    char buf[40];
    return std::string(buf, formatNumber(v, buf));
}

Serializator::Serializator(std::string& out, int compact) : compact(compact), out(out)
{
    // Earlier content of the caller's string is dropped. The writer works in that string, which
    // must outlive it.
    out.clear();
}

Serializator::~Serializator()
{
    // Removes the unused tail left by grow. This also happens when an exception ends the writing,
    // and the string then holds the text so far.
    out.resize(pos);
}

char* Serializator::grow(std::size_t bytes)
{
    // Doubling keeps the total copying proportional to the text. The second bound covers an empty
    // string and large requests: 40 bytes at pos 0 give a size of 296. Resizing may move the text,
    // so pointers obtained earlier become invalid.
    std::size_t size = out.size() * 2;
    if (size < pos + bytes + 256)
        size = pos + bytes + 256;
    out.resize(size);
    return &out[pos];
}

void Serializator::addNumber(double v)
{
    pos += formatNumber(v, reserve(40));
}

// The text up to its first zero byte, as a C string reads.
void Serializator::addString(const char* text, std::size_t length)
{
    static const char hex[] = "0123456789abcdef";
    // Worst case six bytes per input byte, plus the quotes.
    char* o = reserve(length * 6 + 2);
    char* const start = o;
    *o++ = '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const auto* end = s + length;
    while (s < end) {
        const auto* run = s;
        while (s < end && !kEscape.escape[*s])
            ++s;
        if (s != run) {
            std::memcpy(o, run, static_cast<std::size_t>(s - run));
            o += s - run;
            // Without this exit the read below would go one byte past the text.
            if (s == end)
                break;
        }
        const unsigned char c = *s++;
        if (c == 0)
            break; // the end of the C string
        *o++ = '\\';
        if (c == '"' || c == '\\') {
            *o++ = static_cast<char>(c);
        } else {
            *o++ = 'u';
            *o++ = '0';
            *o++ = '0';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        }
    }
    *o++ = '"';
    pos += static_cast<std::size_t>(o - start);
}

// Tells whether an array can be written in rows, that is, holds no array or object. The value must
// be an array, since vu.a is read without a check. An empty array counts as flat.
bool Serializator::isFlat(const JsonValue& value) const
{
    if (compact)
        return false;
    for (const JsonValue* e : *value.p->vu.a) {
        const int t = e->p->vt;
        if (t == JsonValue::eArray || t == JsonValue::eObject)
            return false;
    }
    return true;
}

// n is the depth, one blank per level, and is written before the value. Callers pass 0 when the
// value continues a line.
void Serializator::addValue(const JsonValue& value, int n)
{
    if (!compact && n > 0)
        addBlanks(static_cast<std::size_t>(n));
    const Private& v = *value.p;
    switch (v.vt) {
    case JsonValue::eNull:
        addRaw("null", 4);
        break;
    case JsonValue::eBoolean:
        if (v.vu.b)
            addRaw("true", 4);
        else
            addRaw("false", 5);
        break;
    case JsonValue::eNumber:
        addNumber(v.vu.d);
        break;
    case JsonValue::eString:
        addString(v.vu.s->data(), v.vu.s->size());
        break;
    case JsonValue::eArray: {
        const Array& a = *v.vu.a;
        if (compact) {
            addByte('[');
            JsonValue* const* e = a.data();
            const std::size_t count = a.size();
            // Fetching is in two stages: the element two ahead is requested first, so that reading
            // its p in the next round is less likely to stall.
            for (std::size_t i = 0; i < count; ++i) {
                // The elements are scattered on the heap: fetch the next ones early.
                if (i + 2 < count)
                    __builtin_prefetch(e[i + 2]);
                if (i + 1 < count)
                    __builtin_prefetch(e[i + 1]->p);
                if (i)
                    addByte(',');
                addValue(*e[i], 0);
            }
            addByte(']');
        } else if (isFlat(value)) {
            addRaw("[ ", 2);
            std::size_t rowStart = pos;
            // Later rows start under the first element. For a top-level object with the member
            // "a", the blank, the name, the colon, the space and the bracket with its blank make
            // column 8.
            const std::size_t column = rowStart - lineStart;
            bool first = true;
            for (const JsonValue* e : a) {
                if (!first) {
                    // Checked before an element is added and counted in bytes without the
                    // indentation, so a row may run past 80.
                    if (pos - rowStart > 80) {
                        addRaw(",\n", 2);
                        lineStart = pos;
                        addBlanks(column);
                        rowStart = pos;
                    } else {
                        addRaw(", ", 2);
                    }
                }
                first = false;
                addValue(*e, 0);
            }
            addRaw(" ]", 2);
        } else {
            addRaw("[\n", 2);
            lineStart = pos;
            bool first = true;
            for (const JsonValue* e : a) {
                if (!first) {
                    addRaw(",\n", 2);
                    lineStart = pos;
                }
                first = false;
                // The callee writes the indentation of each element itself.
                addValue(*e, n + 1);
            }
            addByte('\n');
            lineStart = pos;
            addBlanks(static_cast<std::size_t>(n));
            addByte(']');
        }
        break;
    }
    case JsonValue::eObject: {
        const Object& o = *v.vu.o;
        if (compact) {
            addByte('{');
            bool first = true;
            for (const auto& member : o) {
                if (!first)
                    addByte(',');
                first = false;
                addString(member.first.data(), member.first.size());
                addByte(':');
                addValue(member.second, 0);
            }
            addByte('}');
            break;
        }
        addRaw("{\n", 2);
        lineStart = pos;
        bool first = true;
        for (const auto& member : o) {
            if (!first) {
                addRaw(",\n", 2);
                lineStart = pos;
            }
            first = false;
            addBlanks(static_cast<std::size_t>(n + 1));
            addString(member.first.data(), member.first.size());
            addByte(':');
            const JsonValue& m = member.second;
            const int t = m.p->vt;
            // A value that spans several lines starts below its name at the same depth. Scalars
            // and flat arrays stay on the line of the name, and a flat array takes its alignment
            // from lineStart, not from n.
            if (t == JsonValue::eObject || (t == JsonValue::eArray && !isFlat(m))) {
                addByte('\n');
                lineStart = pos;
                addValue(m, n + 1);
            } else {
                addByte(' ');
                addValue(m, 0);
            }
        }
        addByte('\n');
        lineStart = pos;
        addBlanks(static_cast<std::size_t>(n));
        addByte('}');
        break;
    }
    // Reached when the tag is none of the six types above.
    default:
        throwRequireFailed("false", kFile, __LINE__, "ng::JsonDetail::Serializator::addValue",
                           nullptr);
    }
}

} // namespace JsonDetail

void serialize(const JsonValue& value, std::string& out, int compact)
{
    JsonDetail::Serializator writer(out, compact);
    writer.addValue(value, 0);
    // Only indented text ends with a newline. The writer's destructor then trims the string on
    // return.
    if (!compact)
        writer.addByte('\n');
}

} // namespace ng
