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
    return "unknown";
}

CosObject::CosObject() : handle_(QPDFObjectHandle::newNull()) {}

CosObject::CosObject(QPDFObjectHandle handle) : handle_(std::move(handle)) {
    if (!handle_.isInitialized())
        handle_ = QPDFObjectHandle::newNull();
}

CosObject CosObject::NewInteger(long long value) {
    return CosObject(QPDFObjectHandle::newInteger(value));
}
CosObject CosObject::NewReal(double value) {
    return CosObject(QPDFObjectHandle::newReal(value, 6, true));
}
CosObject CosObject::NewName(std::string_view name) {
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
        throw Error(ErrorCode::kBadObject, std::string("cannot parse object: ") + e.what());
    }
}

CosType CosObject::type() const {
    switch (handle_.getTypeCode()) {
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
    std::string n = handle_.getName();
    return n.size() == name.size() + 1 && std::string_view(n).substr(1) == name;
}

bool CosObject::isIndirect() const {
    return handle_.isIndirect();
}
int CosObject::objectNumber() const {
    return handle_.isIndirect() ? handle_.getObjectID() : 0;
}
int CosObject::generation() const {
    return handle_.isIndirect() ? handle_.getGeneration() : 0;
}

namespace {
QPDFObjectHandle DictOf(QPDFObjectHandle& h) {
    if (h.isDictionary())
        return h;
    if (h.isStream())
        return h.getDict();
    return QPDFObjectHandle::newNull();
}
}  // namespace

CosObject CosObject::get(std::string_view key) const {
    QPDFObjectHandle dict = DictOf(handle_);
    if (!dict.isDictionary())
        return CosObject();
    std::string k = "/" + std::string(key);
    if (!dict.hasKey(k))
        return CosObject();
    return CosObject(dict.getKey(k));
}

bool CosObject::has(std::string_view key) const {
    QPDFObjectHandle dict = DictOf(handle_);
    // A key whose value is null counts as absent, as PDF says.
    return dict.isDictionary() && dict.hasKey("/" + std::string(key)) &&
           !dict.getKey("/" + std::string(key)).isNull();
}

std::vector<std::string> CosObject::keys() const {
    std::vector<std::string> out;
    QPDFObjectHandle dict = DictOf(handle_);
    if (!dict.isDictionary())
        return out;
    for (const std::string& k : dict.getKeys()) {
        if (dict.getKey(k).isNull())
            continue;
        out.push_back(k.substr(1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool CosObject::enumerate(
    const std::function<bool(const std::string& key, const CosObject& value)>& fn) const {
    if (handle_.isArray()) {
        int n = handle_.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            if (!fn(std::string(), CosObject(handle_.getArrayItem(i))))
                return false;
        }
        return true;
    }
    for (const std::string& k : keys()) {
        if (!fn(k, get(k)))
            return false;
    }
    return true;
}

int CosObject::size() const {
    return handle_.isArray() ? handle_.getArrayNItems() : 0;
}

CosObject CosObject::at(int index) const {
    if (!handle_.isArray() || index < 0 || index >= handle_.getArrayNItems())
        return CosObject();
    return CosObject(handle_.getArrayItem(index));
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
    if (handle_.getValueAsBool(v))
        return v;
    return std::nullopt;
}

std::optional<long long> CosObject::asInteger() const {
    if (!handle_.isInteger())
        return std::nullopt;
    return handle_.getIntValue();
}

std::optional<double> CosObject::asNumber() const {
    if (handle_.isInteger())
        return static_cast<double>(handle_.getIntValue());
    if (handle_.isReal()) {
        double v = handle_.getNumericValue();
        if (!std::isfinite(v))
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::optional<Fixed> CosObject::asFixed() const {
    if (handle_.isInteger())
        return FixedFromInt(handle_.getIntValue());
    if (auto v = asNumber())
        return FixedFromDouble(*v);
    return std::nullopt;
}

int CosObject::intValueClamped(int fallback) const {
    if (handle_.isInteger()) {
        long long v = handle_.getIntValue();
        return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    }
    if (auto v = asNumber()) {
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
    if (!handle_.isName())
        return std::nullopt;
    return handle_.getName().substr(1);
}

std::optional<std::string> CosObject::asString() const {
    if (!handle_.isString())
        return std::nullopt;
    return handle_.getStringValue();
}

CosObject CosObject::streamDict() const {
    if (!handle_.isStream())
        return CosObject();
    return CosObject(handle_.getDict());
}

bool operator==(const CosObject& x, const CosObject& y) {
    if (x.handle_.isNull() && y.handle_.isNull())
        return true;
    return x.handle_.isSameObjectAs(y.handle_);
}

std::string CosObject::unparse() const {
    if (handle_.isStream())
        return handle_.getDict().unparse() + " stream";
    return handle_.unparse();
}

}  // namespace orvel::pdf
