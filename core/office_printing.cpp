#include "core/office_printing.h"

#include <stdexcept>

#include "core/doc_hyperlinks.h"

// Stand-ins until the office suite is driven for real: every route says it is not there.
namespace orvel {
namespace {
[[noreturn]] void NotAvailable() {
    throw std::runtime_error("The office suite is not available to print this document.");
}
}  // namespace

struct WordPrinter::Impl {};

WordPrinter::WordPrinter(const std::string&) { NotAvailable(); }
WordPrinter::~WordPrinter() = default;
bool WordPrinter::TrySaveAsPdf(const std::string&) { return false; }
void WordPrinter::PrintOut() { NotAvailable(); }

void PrintWithExcel(const std::string&) { NotAvailable(); }
void PrintThroughOfficeSuite(const std::string&) {
    throw std::runtime_error("Unexpected error: could not print file");
}

std::string CDocHyperlinksManager::GetHyperlinksFromDoc(const std::string&) { return {}; }
const std::vector<HyperlinkRecord>& CDocHyperlinksManager::GetHyperlinksInfo() const {
    return records_;
}
int CDocHyperlinksManager::GetCount() const { return count_; }
std::string WriteLinkSideFile(const std::string&, const std::vector<HyperlinkRecord>&) {
    return {};
}

}  // namespace orvel
