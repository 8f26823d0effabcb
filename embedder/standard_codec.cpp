/*
 * Converts values, method calls and replies to and from a tagged binary form. Writer appends to a
 * byte buffer, and Reader walks over one with a position, throwing CodecError on malformed input.
 * The functions at the end combine them into complete messages, and each decoder must read the
 * fields in the order its encoder wrote them. Numbers go low byte first, and lengths and counts
 * take four bytes.
 */
#include "embedder/standard_codec.h"

#include <bit>
#include <limits>

namespace embedder {
namespace {

// The first byte of each encoded value. These numbers are the wire format, so renumbering one
// breaks any peer that still uses the old value. True and false have separate tags and need no
// payload.
enum class Tag : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt64 = 3,
    kDouble = 4,
    kText = 5,
    kList = 6,
    kMap = 7,
};

// The first byte of a non-empty reply. Not implemented has no entry because it is sent as no bytes
// at all.
enum class Envelope : std::uint8_t { kSuccess = 0, kError = 1 };

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 128;

class Writer {
  public:
    void WriteByte(std::uint8_t byte) { bytes_.push_back(byte); }

    // Writes eight bytes, lowest first: 258 (0x0102) becomes 02 01 00 00 00 00 00 00.
    void WriteUint64(std::uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8) {
            WriteByte(static_cast<std::uint8_t>(value >> shift));
        }
    }

    void WriteSize(std::size_t size) {
        // The prefix holds 32 bits. Without this check a size of 4294967296 would be written as 0
        // and the reader would lose its place.
        if (size > std::numeric_limits<std::uint32_t>::max()) {
            throw CodecError("value too large to encode");
        }
        for (int shift = 0; shift < 32; shift += 8) {
            WriteByte(static_cast<std::uint8_t>(size >> shift));
        }
    }

    void WriteText(const std::string& text) {
        WriteSize(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }

    void WriteValue(const EncodableValue& value) {
        // The held type selects the Write overload, and lists and maps come back here for their
        // items. A new kind of value needs an overload, a Tag and a case in Reader::ReadValue.
        std::visit([this](const auto& held) { Write(held); }, value);
    }

    // Moves the buffer out, so this must be the last use of the writer.
    Bytes Take() { return std::move(bytes_); }

  private:
    void Write(std::monostate) { WriteByte(static_cast<std::uint8_t>(Tag::kNull)); }
    void Write(bool flag) { WriteByte(static_cast<std::uint8_t>(flag ? Tag::kTrue : Tag::kFalse)); }
    void Write(std::int64_t number) {
        WriteByte(static_cast<std::uint8_t>(Tag::kInt64));
        WriteUint64(static_cast<std::uint64_t>(number));
    }
    void Write(double number) {
        WriteByte(static_cast<std::uint8_t>(Tag::kDouble));
        // Copies the bit pattern instead of converting the number, so fractions, -0.0 and NaN
        // survive the round trip.
        WriteUint64(std::bit_cast<std::uint64_t>(number));
    }
    void Write(const std::string& text) {
        WriteByte(static_cast<std::uint8_t>(Tag::kText));
        WriteText(text);
    }
    void Write(const EncodableList& list) {
        WriteByte(static_cast<std::uint8_t>(Tag::kList));
        WriteSize(list.size());
        for (const auto& item : list) {
            WriteValue(item);
        }
    }
    void Write(const EncodableMap& map) {
        WriteByte(static_cast<std::uint8_t>(Tag::kMap));
        WriteSize(map.size());
        for (const auto& [key, item] : map) {
            // Keys are always text, so they are written without a tag; ReadValue relies on this
            // when it calls ReadText for them.
            WriteText(key);
            WriteValue(item);
        }
    }

    Bytes bytes_;
};

class Reader {
  public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

    bool AtEnd() const { return position_ == bytes_.size(); }

    std::uint8_t ReadByte() {
        Require(1);
        return bytes_[position_++];
    }

    std::uint64_t ReadUint64() {
        // One check covers all eight bytes, so the loop needs none of its own.
        Require(8);
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 8) {
            value |= static_cast<std::uint64_t>(bytes_[position_++]) << shift;
        }
        return value;
    }

    // Every element takes at least one byte, so a count beyond the remaining bytes is a lie that
    // would otherwise make us reserve gigabytes.
    std::size_t ReadSize() {
        Require(4);
        std::size_t size = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            size |= static_cast<std::size_t>(bytes_[position_++]) << shift;
        }
        // A count of 5 with 3 bytes left throws here, while 0 passes even at the end of the data.
        // For a text the size is exactly the bytes needed, so ReadText can copy without another
        // check.
        Require(size);
        return size;
    }

    std::string ReadText() {
        std::size_t size = ReadSize();
        auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(position_);
        std::string text(first, first + static_cast<std::ptrdiff_t>(size));
        position_ += size;
        return text;
    }

    EncodableValue ReadValue(int depth = 0) {
        // The outermost value has depth 0 and each list or map adds one. A value inside 128
        // containers is still read; inside 129 it throws.
        if (depth > kMaxDepth) {
            throw CodecError("nesting too deep");
        }
        // A byte that matches no tag falls out of the switch and reaches the throw at the end.
        switch (static_cast<Tag>(ReadByte())) {
            case Tag::kNull:
                return EncodableValue();
            case Tag::kTrue:
                return EncodableValue(true);
            case Tag::kFalse:
                return EncodableValue(false);
            case Tag::kInt64:
                return EncodableValue(static_cast<std::int64_t>(ReadUint64()));
            case Tag::kDouble:
                return EncodableValue(std::bit_cast<double>(ReadUint64()));
            case Tag::kText:
                return EncodableValue(ReadText());
            case Tag::kList: {
                std::size_t count = ReadSize();
                EncodableList list;
                list.reserve(count);
                for (std::size_t i = 0; i < count; ++i) {
                    list.push_back(ReadValue(depth + 1));
                }
                return EncodableValue(std::move(list));
            }
            case Tag::kMap: {
                std::size_t count = ReadSize();
                EncodableMap map;
                for (std::size_t i = 0; i < count; ++i) {
                    std::string key = ReadText();
                    // A repeated key is refused, so no entry silently replaces an earlier one.
                    if (map.contains(key)) {
                        throw CodecError("duplicate map key: " + key);
                    }
                    map.set(std::move(key), ReadValue(depth + 1));
                }
                return EncodableValue(std::move(map));
            }
        }
        throw CodecError("unknown type tag");
    }

    void ExpectEnd() const {
        if (!AtEnd()) {
            throw CodecError("trailing bytes after the encoded value");
        }
    }

  private:
    void Require(std::size_t count) const {
        // Written as a subtraction because position_ never exceeds the size, whereas adding a huge
        // count to position_ could wrap around and pass.
        if (bytes_.size() - position_ < count) {
            throw CodecError("unexpected end of data");
        }
    }

    // Borrowed, not copied: the bytes must outlive the reader.
    const Bytes& bytes_;
    std::size_t position_ = 0;
};

}  // namespace

Bytes EncodeValue(const EncodableValue& value) {
    Writer writer;
    writer.WriteValue(value);
    return writer.Take();
}

EncodableValue DecodeValue(const Bytes& bytes) {
    Reader reader(bytes);
    EncodableValue value = reader.ReadValue();
    reader.ExpectEnd();
    return value;
}

Bytes StandardMethodCodec::EncodeMethodCall(const MethodCallMessage& call) const {
    Writer writer;
    // The method name is bare text without a tag; only the arguments are a tagged value.
    writer.WriteText(call.method);
    writer.WriteValue(call.arguments);
    return writer.Take();
}

MethodCallMessage StandardMethodCodec::DecodeMethodCall(const Bytes& bytes) const {
    Reader reader(bytes);
    MethodCallMessage call;
    call.method = reader.ReadText();
    call.arguments = reader.ReadValue();
    reader.ExpectEnd();
    return call;
}

Bytes StandardMethodCodec::EncodeSuccess(const EncodableValue& result) const {
    Writer writer;
    writer.WriteByte(static_cast<std::uint8_t>(Envelope::kSuccess));
    writer.WriteValue(result);
    return writer.Take();
}

Bytes StandardMethodCodec::EncodeError(const std::string& code,
                                       const std::optional<std::string>& message,
                                       const EncodableValue& details) const {
    Writer writer;
    writer.WriteByte(static_cast<std::uint8_t>(Envelope::kError));
    writer.WriteText(code);
    // A missing message is written as null, not left out, so an error always has its three fields
    // in fixed positions.
    writer.WriteValue(message ? EncodableValue(*message) : EncodableValue());
    writer.WriteValue(details);
    return writer.Take();
}

MethodResponse StandardMethodCodec::DecodeResponse(const Bytes& bytes) const {
    // This must come before the first read, since ReadByte would throw on an empty reply.
    if (bytes.empty()) {
        return MethodNotImplemented{};
    }
    Reader reader(bytes);
    switch (static_cast<Envelope>(reader.ReadByte())) {
        case Envelope::kSuccess: {
            MethodSuccess success{reader.ReadValue()};
            reader.ExpectEnd();
            return success;
        }
        case Envelope::kError: {
            MethodError error;
            error.code = reader.ReadText();
            EncodableValue message = reader.ReadValue();
            // The message is read as a general value because it may be text or null. Null leaves
            // `error.message` unset, and any other type is rejected.
            if (const auto* text = message.get_if<std::string>()) {
                error.message = *text;
            } else if (!message.is_null()) {
                throw CodecError("error message is neither text nor null");
            }
            error.details = reader.ReadValue();
            reader.ExpectEnd();
            return error;
        }
    }
    throw CodecError("unknown reply envelope");
}

}  // namespace embedder
