/*
 * Gives each imported object one name per category and keeps the name-to-object map that
 * dictionary() turns into a resource dictionary. Names are remembered by an identity key, so
 * asking again for the same object returns its first name.
 */
#include "platform/pdf/resource_table.h"

#include <qpdf/QPDF.hh>

#include "platform/pdf/page_links_internal.h"

namespace orvel::pdf::internal {

std::string ResourceTable::nameFor(const std::string& category, const std::string& prefix,
                                   QPDFObjectHandle object) {
    QPDFObjectHandle imported = ImportHandle(dest_, object);
    // The key is "R" plus object and generation for an indirect object, or "D" plus the written
    // form for a direct one, so equal direct values share a name.
    const std::string key = imported.isIndirect() ? "R" + imported.getObjGen().unparse(' ')
                                                  : "D" + imported.unparse();
    auto& names = names_[category];
    auto it = names.find(key);
    if (it != names.end())
        return it->second;
    std::string name;
    // Counters are kept per prefix across all categories. The loop skips a name already taken in
    // this category, for example prefix "F1" producing "F11" after prefix "F" did.
    do {
        name = prefix + std::to_string(++counters_[prefix]);
    } while (values_[category].count(name) != 0);
    names.emplace(key, name);
    values_[category].emplace(name, imported);
    return name;
}

QPDFObjectHandle ResourceTable::dictionary() const {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const auto& [category, entries] : values_) {
        QPDFObjectHandle sub = QPDFObjectHandle::newDictionary();
        for (const auto& [name, value] : entries)
            sub.replaceKey("/" + name, value);
        dict.replaceKey("/" + category, sub);
    }
    return dict;
}

}  // namespace orvel::pdf::internal
