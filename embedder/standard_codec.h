// The standard method codec: a binary encoding of EncodableValue, of method calls (name and
// argument) and of their replies (success, error, not implemented). Both ends of every channel go
// through it, so a wrongly typed argument arrives exactly as it would from another process.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "embedder/encodable_value.h"

namespace embedder {

using Bytes = std::vector<std::uint8_t>;

// Thrown when bytes are not a well-formed encoding.
class CodecError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Bytes EncodeValue(const EncodableValue& value);
EncodableValue DecodeValue(const Bytes& bytes);

struct MethodCallMessage {
    std::string method;
    EncodableValue arguments;
};

struct MethodSuccess {
    EncodableValue result;
};

struct MethodError {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
};

struct MethodNotImplemented {};

// The one answer every method call gets.
using MethodResponse = std::variant<MethodSuccess, MethodError, MethodNotImplemented>;

class StandardMethodCodec {
  public:
    Bytes EncodeMethodCall(const MethodCallMessage& call) const;
    MethodCallMessage DecodeMethodCall(const Bytes& bytes) const;

    Bytes EncodeSuccess(const EncodableValue& result) const;
    Bytes EncodeError(const std::string& code, const std::optional<std::string>& message,
                      const EncodableValue& details) const;
    // Not implemented travels as an empty reply, which is also what a channel without a handler
    // answers.
    Bytes EncodeNotImplemented() const { return {}; }

    MethodResponse DecodeResponse(const Bytes& bytes) const;
};

}  // namespace embedder
