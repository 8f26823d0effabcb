// Fuzzes the standard method codec with arbitrary bytes as a method call and as a reply: decoding
// either gives a message or throws CodecError, and whatever decodes encodes to bytes that decode
// and encode to the same bytes again (compared as bytes, so NaN payloads compare too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "embedder/standard_codec.h"

namespace {

const embedder::StandardMethodCodec kCodec;

embedder::Bytes reencodedCall(const embedder::Bytes& bytes) {
    return kCodec.EncodeMethodCall(kCodec.DecodeMethodCall(bytes));
}

embedder::Bytes reencodedResponse(const embedder::Bytes& bytes) {
    const auto response = kCodec.DecodeResponse(bytes);
    if (const auto* success = std::get_if<embedder::MethodSuccess>(&response)) {
        return kCodec.EncodeSuccess(success->result);
    }
    if (const auto* error = std::get_if<embedder::MethodError>(&response)) {
        return kCodec.EncodeError(error->code, error->message, error->details);
    }
    return kCodec.EncodeNotImplemented();
}

template <class Reencode>
void checkRoundTrip(const embedder::Bytes& input, Reencode reencode) {
    embedder::Bytes once;
    try {
        once = reencode(input);
    } catch (const embedder::CodecError&) {
        return;
    }
    if (reencode(once) != once) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const embedder::Bytes input(data, data + size);
    checkRoundTrip(input, reencodedCall);
    checkRoundTrip(input, reencodedResponse);
    return 0;
}
