#include "PlistDepthScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using u64 = std::uint64_t;

u64 saturatingAdd(u64 a, u64 b)
{
    return a > std::numeric_limits<u64>::max() - b ? std::numeric_limits<u64>::max() : a + b;
}

u64 saturatingMul(u64 a, u64 b)
{
    return b != 0 && a > std::numeric_limits<u64>::max() / b ? std::numeric_limits<u64>::max() : a * b;
}

// ---- Binary property lists ------------------------------------------------------------------

constexpr u64 kHeaderSize = 8; // "bplist00"
constexpr u64 kTrailerSize = 32;

// libplist copies a shared object at every reference when it parses, so the tree it builds is
// the graph fully expanded. A few references per object are normal; more than this is a
// deliberate blow-up that would exhaust memory.
constexpr u64 kExpansionPerObject = 8;
constexpr u64 kExpansionAllowance = 1000000;

u64 readBigEndian(const unsigned char* p, unsigned n)
{
    u64 v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist 2.2 keeps strings NUL-terminated beside their length and asserts (or, after a copy,
// reads past the end) when the two disagree, so a string holding a NUL character is refused.
bool hasNulUnit(const unsigned char* utf16, u64 units)
{
    for (u64 i = 0; i < units; ++i) {
        if (utf16[2 * i] == 0 && utf16[2 * i + 1] == 0)
            return true;
    }
    return false;
}

enum class Kind { Scalar, String, Container };

// What the walk needs of one object: its kind and, for containers, where its references lie.
struct Shape {
    Kind kind = Kind::Scalar;
    u64 refsAt = 0;
    u64 refCount = 0;
    u64 keyCount = 0; // leading references that name dictionary keys
};

class BinaryPlist {
public:
    explicit BinaryPlist(const QByteArray& bytes)
        : data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , size(static_cast<u64>(bytes.size()))
    {
    }

    bool readTrailer()
    {
        if (size < kHeaderSize + kTrailerSize)
            return false;
        const unsigned char* t = data + size - kTrailerSize;
        offsetSize = t[6];
        refSize = t[7];
        objectCount = readBigEndian(t + 8, 8);
        topObject = readBigEndian(t + 16, 8);
        offsetTable = readBigEndian(t + 24, 8);
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
            return false;
        if (objectCount == 0 || topObject >= objectCount)
            return false;
        const u64 tableLimit = size - kTrailerSize;
        if (offsetTable < kHeaderSize || offsetTable > tableLimit)
            return false;
        if (objectCount > (tableLimit - offsetTable) / offsetSize)
            return false;
        return true;
    }

    // The objects lie between the header and the offset table; every extent must stay there.
    bool readShape(u64 index, Shape* shape) const
    {
        const u64 at = readBigEndian(data + offsetTable + index * offsetSize, offsetSize);
        if (at < kHeaderSize || at >= offsetTable)
            return false;
        const unsigned marker = data[at];
        const unsigned info = marker & 0x0F;
        u64 count = 0;
        u64 contentAt = 0;
        *shape = Shape();
        switch (marker >> 4) {
        case 0x0: // null, false, true, fill
            return info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF;
        case 0x1: // integer of 2^info bytes
            return info <= 4 && fits(at + 1, u64(1) << info, 1);
        case 0x2: // real of 2^info bytes
            return info <= 3 && fits(at + 1, u64(1) << info, 1);
        case 0x3: // date, a double
            return info == 3 && fits(at + 1, 8, 1);
        case 0x4: // data
            return readLength(at, info, &count, &contentAt) && fits(contentAt, count, 1);
        case 0x5: // ASCII string
            shape->kind = Kind::String;
            return readLength(at, info, &count, &contentAt) && fits(contentAt, count, 1)
                && !std::memchr(data + contentAt, 0, count);
        case 0x6: // UTF-16 string, counted in units
            shape->kind = Kind::String;
            return readLength(at, info, &count, &contentAt) && fits(contentAt, count, 2)
                && !hasNulUnit(data + contentAt, count);
        case 0x8: // UID of info+1 bytes
            return fits(at + 1, info + 1, 1);
        case 0xA: // array
        case 0xC: // set
            if (!readLength(at, info, &count, &contentAt) || !fits(contentAt, count, refSize))
                return false;
            *shape = Shape{Kind::Container, contentAt, count, 0};
            return true;
        case 0xD: // dictionary: all key references, then all value references
            if (!readLength(at, info, &count, &contentAt) || !fits(contentAt, count, 2 * u64(refSize)))
                return false;
            *shape = Shape{Kind::Container, contentAt, 2 * count, count};
            return true;
        default:
            return false;
        }
    }

    // Reference number i of a container, or objectCount when it points at no object.
    u64 reference(const Shape& shape, u64 i) const
    {
        const u64 ref = readBigEndian(data + shape.refsAt + i * refSize, refSize);
        return ref < objectCount ? ref : objectCount;
    }

    u64 objectCount = 0;
    u64 topObject = 0;

private:
    bool fits(u64 at, u64 count, u64 unit) const
    {
        return at <= offsetTable && count <= (offsetTable - at) / unit;
    }

    // A count that does not fit the marker's low nibble follows it as an integer object.
    bool readLength(u64 at, unsigned info, u64* count, u64* contentAt) const
    {
        if (info != 0xF) {
            *count = info;
            *contentAt = at + 1;
            return true;
        }
        const u64 intAt = at + 1;
        if (intAt >= offsetTable)
            return false;
        const unsigned intMarker = data[intAt];
        if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
            return false;
        const unsigned n = 1u << (intMarker & 0x0F);
        if (!fits(intAt + 1, n, 1))
            return false;
        *count = readBigEndian(data + intAt + 1, n);
        *contentAt = intAt + 1 + n;
        return true;
    }

    const unsigned char* data;
    u64 size;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    u64 offsetTable = 0;
};

// ---- XML property lists ---------------------------------------------------------------------

constexpr size_t npos = std::string_view::npos;

// Where `what` starts at or after `from`, skipping double-quoted runs as libplist does inside
// tags, processing instructions and the DOCTYPE; npos when absent or a quote is unterminated.
size_t findOutsideQuotes(std::string_view text, size_t from, std::string_view what)
{
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            if (i == npos)
                return npos;
        } else if (text.compare(i, what.size(), what) == 0) {
            return i;
        }
    }
    return npos;
}

// The first of the characters in `set` at or after `from`, skipping double-quoted runs.
size_t findFirstOutsideQuotes(std::string_view text, size_t from, std::string_view set)
{
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            if (i == npos)
                return npos;
        } else if (set.find(text[i]) != npos) {
            return i;
        }
    }
    return npos;
}

// Where reading goes on after a terminator of `length` characters found at `at`.
size_t past(size_t at, size_t length)
{
    return at == npos ? npos : at + length;
}

bool startsWithAt(std::string_view text, size_t at, std::string_view prefix)
{
    return text.compare(at, prefix.size(), prefix) == 0;
}

}

int PlistDepthScan::binaryDepth(const QByteArray& bytes)
{
    BinaryPlist plist(bytes);
    if (!plist.readTrailer())
        return -1;

    const u64 count = plist.objectCount;
    const u64 expansionLimit = saturatingAdd(saturatingMul(kExpansionPerObject, count), kExpansionAllowance);
    enum : unsigned char { Unseen, Open, Done };
    std::vector<unsigned char> state(count, Unseen);
    std::vector<unsigned short> height(count, 0);
    std::vector<u64> expanded(count, 0);

    // One frame per container on the path from the top object; the path length is the nesting
    // depth, so the stack never grows past kMaxDepth frames.
    struct Frame {
        u64 index;
        Shape shape;
        u64 next;
        int height;
        u64 expanded;
    };
    std::vector<Frame> path;

    // Visits an object first reached: scalars are finished at once, containers get a frame.
    auto enter = [&](u64 index) {
        Shape shape;
        if (!plist.readShape(index, &shape))
            return false;
        if (shape.kind != Kind::Container) {
            state[index] = Done;
            expanded[index] = 1;
            return true;
        }
        if (path.size() >= size_t(kMaxDepth))
            return false;
        state[index] = Open;
        path.push_back(Frame{index, shape, 0, 0, 0});
        return true;
    };
    auto addChild = [&](Frame& parent, u64 child) {
        parent.height = std::max(parent.height, int(height[child]));
        parent.expanded = saturatingAdd(parent.expanded, expanded[child]);
    };

    if (!enter(plist.topObject))
        return -1;
    int depth = 0;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.shape.refCount) {
            const bool isKey = frame.next < frame.shape.keyCount;
            const u64 child = plist.reference(frame.shape, frame.next++);
            if (child == count || state[child] == Open) // dangling, or a reference cycle
                return -1;
            if (state[child] == Unseen) {
                const size_t before = path.size();
                if (!enter(child))
                    return -1;
                if (path.size() != before)
                    continue; // `frame` may have moved; the child's frame is walked first
            }
            if (isKey) {
                Shape keyShape;
                plist.readShape(child, &keyShape);
                if (keyShape.kind != Kind::String)
                    return -1;
            }
            addChild(path.back(), child);
            continue;
        }

        const u64 index = frame.index;
        const int h = frame.height + 1;
        const u64 size = saturatingAdd(frame.expanded, 1);
        if (h > kMaxDepth || size > expansionLimit)
            return -1;
        height[index] = static_cast<unsigned short>(h);
        expanded[index] = size;
        state[index] = Done;
        path.pop_back();
        if (path.empty()) {
            depth = h;
        } else {
            Frame& parent = path.back();
            // A container is never a key, so a dictionary whose key slot led here is refused.
            if (parent.next <= parent.shape.keyCount)
                return -1;
            addChild(parent, index);
        }
    }
    return depth;
}

int PlistDepthScan::xmlDepth(const QByteArray& bytes)
{
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    // XML has no NUL character, and libplist 2.2 cannot hold one in a string (see hasNulUnit).
    if (text.find('\0') != npos)
        return -1;
    // The open containers. libplist fails at a close tag that does not match, so only matching
    // ones may lower the depth.
    struct Open {
        bool isArray;
        bool unclosable;
    };
    std::vector<Open> open;
    int deepest = 0;
    size_t i = 0;
    for (;;) {
        const size_t lt = text.find('<', i);
        if (lt == npos || lt + 1 >= text.size())
            return deepest;
        i = lt + 1;
        if (text[i] == '?') {
            // Searched from the '?' itself, as libplist does, so "<?>" is a whole instruction.
            i = past(findOutsideQuotes(text, i, "?>"), 2);
            if (i == npos)
                return -1;
            continue;
        }
        if (text[i] == '!') {
            if (startsWithAt(text, i, "!--")) {
                i = past(text.find("-->", i + 3), 3);
            } else if (startsWithAt(text, i, "![CDATA[")) {
                i = past(text.find("]]>", i + 8), 3);
            } else if (startsWithAt(text, i, "!DOCTYPE")) {
                const size_t end = findFirstOutsideQuotes(text, i + 8, "[>");
                i = end != npos && text[end] == '[' ? past(findOutsideQuotes(text, end + 1, "]>"), 2) : past(end, 1);
            } else {
                return -1; // libplist fails on any other declaration
            }
            if (i == npos)
                return -1;
            continue;
        }

        const size_t nameEnd = std::min(text.find_first_of(" \r\n\t<>", i), text.size());
        const size_t gt = findFirstOutsideQuotes(text, nameEnd, "<>");
        if (gt == npos || text[gt] == '<')
            return -1;
        std::string_view name = text.substr(i, nameEnd - i);
        const bool selfClosing = text[gt - 1] == '/';
        if (selfClosing && !name.empty() && name.back() == '/')
            name.remove_suffix(1); // "<array/>"
        i = gt + 1;
        if (name == "array" || name == "dict") {
            // An empty container is a node one level down all the same.
            const size_t level = open.size() + 1;
            if (level > size_t(kMaxDepth))
                return -1;
            deepest = std::max(deepest, int(level));
            // libplist 2.2 leaves an empty root container open: whatever follows it, even past
            // "</plist>", becomes its content, and no close tag ends it.
            if (!selfClosing || open.empty())
                open.push_back(Open{name == "array", selfClosing});
        } else if ((name == "/array" || name == "/dict") && !open.empty()) {
            if (open.back().unclosable || open.back().isArray != (name == "/array"))
                return -1;
            open.pop_back();
        }
    }
}
