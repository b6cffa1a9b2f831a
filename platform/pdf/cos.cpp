/*
 * Wraps qpdf object handles as CosObject. Factories make direct objects, and type() maps qpdf's
 * type codes onto CosType. Lookups pass through DictOf and KeyOf, so a stream answers with its
 * dictionary, and a missing key or wrong type gives the null object instead of an exception. A
 * default CosObject holds no handle, and qpdf() then lends it the thread's null handle, so every
 * accessor works on it. Names and keys cross this boundary without their leading slash, which is
 * added or stripped here.
 */
#include "platform/pdf/cos.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <qpdf/QPDFExc.hh>

#include "platform/pdf/error.h"

namespace orvel::pdf {

const char* CosTypeName(CosType type) {
    switch (type) {
        case CosType::kNull:
            return "null";
        case CosType::kBoolean:
            return "boolean";
        case CosType::kInteger:
            return "integer";
        case CosType::kReal:
            return "real";
        case CosType::kName:
            return "name";
        case CosType::kString:
            return "string";
        case CosType::kArray:
            return "array";
        case CosType::kDictionary:
            return "dictionary";
        case CosType::kStream:
            return "stream";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to CosType.
    return "unknown";
}

CosObject::CosObject(QPDFObjectHandle handle) : handle_(std::move(handle)) {}

QPDFObjectHandle& CosObject::NullHandle() {
    // One per thread: null objects are made for every page object's graphic state, and a
    // handle shared between threads would be written by each (qpdf's calls are not const).
    thread_local QPDFObjectHandle null = QPDFObjectHandle::newNull();
    return null;
}

CosObject CosObject::NewInteger(long long value) {
    return CosObject(QPDFObjectHandle::newInteger(value));
}
CosObject CosObject::NewReal(double value) {
    // Written with at most six decimal places and trailing zeros trimmed, so 0.5 is written as
    // 0.5, not 0.500000.
    return CosObject(QPDFObjectHandle::newReal(value, 6, true));
}
CosObject CosObject::NewName(std::string_view name) {
    // qpdf stores names with their slash: NewName("Font") holds "/Font".
    return CosObject(QPDFObjectHandle::newName("/" + std::string(name)));
}
CosObject CosObject::NewString(std::string_view bytes) {
    return CosObject(QPDFObjectHandle::newString(std::string(bytes)));
}
CosObject CosObject::NewBoolean(bool value) {
    return CosObject(QPDFObjectHandle::newBool(value));
}
CosObject CosObject::NewArray() {
    return CosObject(QPDFObjectHandle::newArray());
}
CosObject CosObject::NewDictionary() {
    return CosObject(QPDFObjectHandle::newDictionary());
}

CosObject CosObject::Parse(std::string_view text) {
    try {
        return CosObject(QPDFObjectHandle::parse(std::string(text)));
    } catch (const std::exception& e) {
        // Any exception from qpdf's parser becomes Error kBadObject carrying qpdf's message.
        throw Error(ErrorCode::kBadObject, std::string("cannot parse object: ") + e.what());
    }
}

CosType CosObject::type() const {
    switch (qpdf().getTypeCode()) {
        case ::ot_boolean:
            return CosType::kBoolean;
        case ::ot_integer:
            return CosType::kInteger;
        case ::ot_real:
            return CosType::kReal;
        case ::ot_string:
            return CosType::kString;
        case ::ot_name:
            return CosType::kName;
        case ::ot_array:
            return CosType::kArray;
        case ::ot_dictionary:
            return CosType::kDictionary;
        case ::ot_stream:
            return CosType::kStream;
        default:
            return CosType::kNull;  // null, reserved, unresolvable, operators
    }
}

bool CosObject::isNumber() const {
    CosType t = type();
    return t == CosType::kInteger || t == CosType::kReal;
}

bool CosObject::isName(std::string_view name) const {
    if (!isName())
        return false;
    std::string n = qpdf().getName();
    // The stored name keeps its slash: isName("Font") on "/Font" compares sizes 5 and 4+1, then
    // "Font" with "Font".
    return n.size() == name.size() + 1 && std::string_view(n).substr(1) == name;
}

bool CosObject::isIndirect() const {
    return qpdf().isIndirect();
}
int CosObject::objectNumber() const {
    // Direct objects report 0 here, not whatever id qpdf holds for them.
    return qpdf().isIndirect() ? qpdf().getObjectID() : 0;
}
int CosObject::generation() const {
    return qpdf().isIndirect() ? qpdf().getGeneration() : 0;
}

namespace {
QPDFObjectHandle DictOf(QPDFObjectHandle& h) {
    if (h.isDictionary())
        return h;
    if (h.isStream())
        return h.getDict();
    // A fresh null that fails callers' isDictionary test, so they return null, false or nothing.
    return QPDFObjectHandle::newNull();
}

// The key of `dict` that the name `key` is, empty when there is none. A name written with a
// '#' not followed by two hex digits (read as the '#' itself, as before PDF 1.2) is kept by
// qpdf with a zero byte in place of that '#': "/Im# Do" draws the image that qpdf holds as
// "/Im\0".
std::string KeyOf(QPDFObjectHandle& dict, std::string_view key) {
    std::string k = "/" + std::string(key);
    if (dict.hasKey(k))
        return k;
    if (key.find('#') == std::string_view::npos)
        return {};
    // Tried only after the literal key is missing, so a key that really holds '#' is still found
    // first.
    std::replace(k.begin() + 1, k.end(), '#', '\0');
    return dict.hasKey(k) ? k : std::string();
}

}  // namespace

CosObject CosObject::get(std::string_view key) const {
    QPDFObjectHandle dict = DictOf(qpdf());
    if (!dict.isDictionary())
        return CosObject();
    const std::string k = KeyOf(dict, key);
    if (k.empty())
        return CosObject();
    return CosObject(dict.getKey(k));
}

bool CosObject::has(std::string_view key) const {
    QPDFObjectHandle dict = DictOf(qpdf());
    if (!dict.isDictionary())
        return false;
    // A key whose value is null counts as absent, as PDF says.
    const std::string k = KeyOf(dict, key);
    return !k.empty() && !dict.getKey(k).isNull();
}

std::vector<std::string> CosObject::keys() const {
    std::vector<std::string> out;
    QPDFObjectHandle dict = DictOf(qpdf());
    if (!dict.isDictionary())
        return out;
    for (const std::string& k : dict.getKeys()) {
        // Null-valued keys are left out, as has() treats them as absent.
        if (dict.getKey(k).isNull())
            continue;
        out.push_back(k.substr(1));
    }
    // Sorting makes enumerate walk a fixed order, whatever order qpdf stores keys in.
    std::sort(out.begin(), out.end());
    return out;
}

bool CosObject::enumerate(
    const std::function<bool(const std::string& key, const CosObject& value)>& fn) const {
    if (qpdf().isArray()) {
        int n = qpdf().getArrayNItems();
        for (int i = 0; i < n; ++i) {
            // Array elements are passed with an empty key, since they have none.
            if (!fn(std::string(), CosObject(qpdf().getArrayItem(i))))
                return false;
        }
        return true;
    }
    // Dictionaries and streams go through keys(); any other type gives no calls and returns true.
    for (const std::string& k : keys()) {
        if (!fn(k, get(k)))
            return false;
    }
    return true;
}

int CosObject::size() const {
    return qpdf().isArray() ? qpdf().getArrayNItems() : 0;
}

CosObject CosObject::at(int index) const {
    if (!qpdf().isArray() || index < 0 || index >= qpdf().getArrayNItems())
        return CosObject();
    return CosObject(qpdf().getArrayItem(index));
}

std::vector<CosObject> CosObject::elements() const {
    std::vector<CosObject> out;
    int n = size();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.push_back(at(i));
    return out;
}

std::optional<bool> CosObject::asBool() const {
    bool v;
    // getValueAsBool fails for anything but a boolean, giving nullopt.
    if (qpdf().getValueAsBool(v))
        return v;
    return std::nullopt;
}

std::optional<long long> CosObject::asInteger() const {
    if (!qpdf().isInteger())
        return std::nullopt;
    return qpdf().getIntValue();
}

std::optional<double> CosObject::asNumber() const {
    if (qpdf().isInteger())
        return static_cast<double>(qpdf().getIntValue());
    if (qpdf().isReal()) {
        double v = qpdf().getNumericValue();
        // An infinite or NaN real is dropped, so numberValue and fixedValue fall back to their
        // default.
        if (!std::isfinite(v))
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::optional<Fixed> CosObject::asFixed() const {
    // Integers go straight to FixedFromInt instead of through a double.
    if (qpdf().isInteger())
        return FixedFromInt(qpdf().getIntValue());
    if (auto v = asNumber())
        return FixedFromDouble(*v);
    return std::nullopt;
}

int CosObject::intValueClamped(int fallback) const {
    if (qpdf().isInteger()) {
        long long v = qpdf().getIntValue();
        // Saturates, e.g. 5000000000 gives INT_MAX.
        return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    }
    if (auto v = asNumber()) {
        // Truncation toward zero: 2.9 gives 2 and -2.9 gives -2; 1e300 saturates to INT_MAX. NaN
        // cannot reach here because asNumber drops it.
        double t = std::trunc(*v);
        if (t >= INT_MAX)
            return INT_MAX;
        if (t <= INT_MIN)
            return INT_MIN;
        return static_cast<int>(t);
    }
    return fallback;
}

std::optional<std::string> CosObject::asName() const {
    if (!qpdf().isName())
        return std::nullopt;
    // Strips the slash qpdf keeps.
    return qpdf().getName().substr(1);
}

std::optional<std::string> CosObject::asString() const {
    if (!qpdf().isString())
        return std::nullopt;
    return qpdf().getStringValue();
}

CosObject CosObject::streamDict() const {
    if (!qpdf().isStream())
        return CosObject();
    return CosObject(qpdf().getDict());
}

bool operator==(const CosObject& x, const CosObject& y) {
    // Any two nulls are equal, e.g. a default CosObject and a parsed null, though their handles
    // differ.
    if (x.qpdf().isNull() && y.qpdf().isNull())
        return true;
    // Identity, not value: two direct objects made separately with the same value compare unequal.
    return x.qpdf().isSameObjectAs(y.qpdf());
}

std::string CosObject::unparse() const {
    if (qpdf().isStream())
        return qpdf().getDict().unparse() + " stream";
    return qpdf().unparse();
}

}  // namespace orvel::pdf
