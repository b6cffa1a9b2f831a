// The resource dictionary a content writer builds: each object gets one
// name per category, the same object the same name. Not part of the
// layer's interface.
#pragma once

#include <map>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

namespace orvel::pdf::internal {

class ResourceTable {
public:
    explicit ResourceTable(QPDF& dest) : dest_(dest) {}

    // The name (without slash) under which `object` appears in `category`
    // ("Font", "XObject", ...). The object is imported into the destination
    // first; objects are told apart by identity (indirect) or by their
    // written form (direct). `prefix` starts new names ("F" -> F1, F2, ...).
    std::string nameFor(const std::string& category, const std::string& prefix,
                        QPDFObjectHandle object);

    // The dictionary of everything named so far (direct; shares the values).
    QPDFObjectHandle dictionary() const;
    bool empty() const { return names_.empty(); }

private:
    QPDF& dest_;
    // category -> identity key -> name
    std::map<std::string, std::map<std::string, std::string>> names_;
    std::map<std::string, std::map<std::string, QPDFObjectHandle>> values_;
    std::map<std::string, int> counters_;
};

}  // namespace orvel::pdf::internal
