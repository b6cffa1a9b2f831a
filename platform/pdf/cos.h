// Cos objects: a cheap, copyable handle on one object of an open document
// (or a direct object). Copies share the object; == means "the same object".
// Lookups never throw for a wrong type or a missing key: they give the null
// object, and the typed accessors give a default or std::nullopt. Only the
// stream calls throw Error (kStreamDecode, kUnsupportedFilter, kBadObject).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/fixed.h"

namespace orvel::pdf {

enum class CosType {
    kNull,
    kBoolean,
    kInteger,
    kReal,
    kName,
    kString,
    kArray,
    kDictionary,
    kStream,
};

const char* CosTypeName(CosType type);

class CosObject {
public:
    CosObject() = default;  // the null object
    explicit CosObject(QPDFObjectHandle handle);

    static CosObject Null() { return CosObject(); }
    // Direct objects made by the caller.
    static CosObject NewInteger(long long value);
    static CosObject NewReal(double value);
    static CosObject NewName(std::string_view name);  // without the slash
    static CosObject NewString(std::string_view bytes);
    static CosObject NewBoolean(bool value);
    static CosObject NewArray();
    static CosObject NewDictionary();
    // Parses an object written in PDF syntax, e.g. "<< /A 1 >>" (direct only).
    static CosObject Parse(std::string_view text);

    CosType type() const;
    bool isNull() const { return type() == CosType::kNull; }
    bool isBoolean() const { return type() == CosType::kBoolean; }
    bool isInteger() const { return type() == CosType::kInteger; }
    bool isReal() const { return type() == CosType::kReal; }
    bool isNumber() const;
    bool isName() const { return type() == CosType::kName; }
    bool isName(std::string_view name) const;  // exact compare, no slash
    bool isString() const { return type() == CosType::kString; }
    bool isArray() const { return type() == CosType::kArray; }
    bool isDictionary() const { return type() == CosType::kDictionary; }
    bool isStream() const { return type() == CosType::kStream; }

    // Indirect objects have an object number above 0; direct objects 0.
    bool isIndirect() const;
    int objectNumber() const;
    int generation() const;

    // Dictionary (or a stream's dictionary): the value, null when missing.
    CosObject get(std::string_view key) const;
    bool has(std::string_view key) const;
    std::vector<std::string> keys() const;  // sorted
    // Calls fn for each entry in key order until it returns false; a stream
    // enumerates its dictionary, an array its elements (with an empty key).
    // Returns false when fn stopped the walk.
    bool enumerate(
        const std::function<bool(const std::string& key, const CosObject& value)>& fn) const;

    // Array: number of elements (0 for a non-array), element i (null when
    // out of range).
    int size() const;
    CosObject at(int index) const;
    std::vector<CosObject> elements() const;

    // Scalars. The optional forms give nullopt for a wrong type.
    std::optional<bool> asBool() const;
    std::optional<long long> asInteger() const;   // integers only
    std::optional<double> asNumber() const;       // integers and reals
    std::optional<Fixed> asFixed() const;         // numbers, rounded, saturated
    std::optional<std::string> asName() const;    // without the slash
    std::optional<std::string> asString() const;  // raw bytes (decrypted)

    bool boolValue(bool fallback = false) const { return asBool().value_or(fallback); }
    long long intValue(long long fallback = 0) const { return asInteger().value_or(fallback); }
    // An integer clamped to the int range; a real truncated toward zero.
    int intValueClamped(int fallback = 0) const;
    double numberValue(double fallback = 0) const { return asNumber().value_or(fallback); }
    Fixed fixedValue(Fixed fallback = 0) const { return asFixed().value_or(fallback); }
    std::string nameValue() const { return asName().value_or(std::string()); }
    std::string stringBytes() const { return asString().value_or(std::string()); }

    // Streams. The dictionary of a stream (null for other objects).
    CosObject streamDict() const;
    // The stream's data with every filter applied (see stream.h for the
    // filters). Throws Error.
    std::vector<std::uint8_t> decodedData() const;
    // The encoded data: decrypted, no filter applied. Throws Error.
    std::vector<std::uint8_t> rawData() const;
    // Length of the encoded data. Throws Error.
    std::size_t rawLength() const;

    // Identity: the same underlying object (or both null).
    friend bool operator==(const CosObject& x, const CosObject& y);

    // PDF syntax of the object, for tests and logs (streams as their dict).
    std::string unparse() const;

    // The qpdf handle, for the layer's own code.
    QPDFObjectHandle& qpdf() const { return handle_.isInitialized() ? handle_ : NullHandle(); }

private:
    // The null object of the calling thread: a null CosObject keeps no handle of its own,
    // so that making one (every page object has some) allocates nothing.
    static QPDFObjectHandle& NullHandle();

    mutable QPDFObjectHandle handle_;
};

}  // namespace orvel::pdf
