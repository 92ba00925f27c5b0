#include "value_format.h"

#include "text.h"

namespace tavixcfg {

std::string Readable(const Setting& s, long long number) {
    switch (s.display) {
    case Display::Plain: return {};
    case Display::Dotted: {
        const unsigned long bits = static_cast<unsigned long>(number);
        // Network byte order: the first number of the text is the lowest byte.
        return std::to_string(bits & 0xff) + "." + std::to_string((bits >> 8) & 0xff) + "." +
               std::to_string((bits >> 16) & 0xff) + "." + std::to_string((bits >> 24) & 0xff);
    }
    case Display::Time: return number > 0 ? LocalDateTime(number) : std::string();
    case Display::Offset:
        // Unsigned getters hand a signed difference over as its 32 bits.
        return SignedSeconds(static_cast<long>(static_cast<unsigned long>(number)));
    }
    return {};
}

std::string Shown(const Setting& s, const Reading& r) {
    switch (s.kind) {
    case Kind::Signed:
    case Kind::Unsigned: {
        const std::string readable = Readable(s, r.number);
        if (readable.empty())
            return std::to_string(r.number);
        if (s.display == Display::Offset)
            return readable;
        return std::to_string(r.number) + " (" + readable + ")";
    }
    case Kind::Text: return Printable(r.text);
    case Kind::Address: {
        if (r.number == -1)
            return "none (-1)";
        Setting dotted = s;
        dotted.display = Display::Dotted;
        return Readable(dotted, r.number);
    }
    }
    return {};
}

Json ValueJson(const Setting& s, const Reading& r) {
    switch (s.kind) {
    case Kind::Signed: return static_cast<long>(r.number);
    case Kind::Unsigned: return static_cast<unsigned long>(r.number);
    case Kind::Text: return AnsiToUtf8(r.text);
    case Kind::Address: {
        if (r.number == -1)
            return nullptr;
        Setting dotted = s;
        dotted.display = Display::Dotted;
        return Readable(dotted, r.number);
    }
    }
    return nullptr;
}

}  // namespace tavixcfg
