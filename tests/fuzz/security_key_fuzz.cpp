// Fuzzes the stored-value scrambling with arbitrary bytes as a stored value and as a plain text.
// The tolerant reader must never throw, the strict one only with ScrambledValueError, and every
// UTF-8 text must come back from its scrambled form unchanged.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/utils/security_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vorn::SecurityKey key;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    static_cast<void>(key.decodeNullable(bytes));
    try {
        static_cast<void>(key.decodeWithKey(bytes));
    } catch (const vorn::ScrambledValueError&) {
    }

    // decodeWithKey gives back only UTF-8, so only UTF-8 can round-trip; NULs are text too.
    std::string segment;
    bool utf8 = true;
    for (std::size_t start = 0; start <= size && utf8;) {
        const std::size_t nul = bytes.find('\0', start);
        const std::size_t end = nul == std::string::npos ? size : nul;
        utf8 = g_utf8_validate_len(bytes.data() + start, end - start, nullptr);
        start = end + 1;
    }
    if (utf8 && key.decodeWithKey(key.encodeWithKey(bytes)) != bytes) {
        std::abort();
    }
    return 0;
}
