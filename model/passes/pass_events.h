// Counting the events of the page passes into the statistics of a domain (its page's own,
// or else its document's). The counters never change a result.
#pragma once

#include <string_view>

#include "model/document_state.h"
#include "model/objects/object_domain.h"

namespace orvel::model {

inline void CountEvent(const PDFObjectDomain& domain, std::string_view event, int by = 1) {
    if (PDFStatistics* statistics = domain.GetStatistics()) {
        statistics->Count(event, by);
    }
}

}  // namespace orvel::model
