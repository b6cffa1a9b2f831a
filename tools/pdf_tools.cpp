// Runs one PDF tools operation from the command line through the same task the tools'
// dialogs use (for tests and trials; not installed).
//
//   orvel-pdf-tools extract IN.pdf RANGES OUT.pdf
//   orvel-pdf-tools delete IN.pdf RANGES OUT.pdf
//   orvel-pdf-tools insert INTO.pdf FROM.pdf POSITION OUT.pdf   (POSITION: pages before)
//   orvel-pdf-tools split IN.pdf FOLDER ranges RANGES | every N | odd | even
//   orvel-pdf-tools merge OUT.pdf IN.pdf RANGES [IN.pdf RANGES ...]
//   orvel-pdf-tools passwords IN.pdf OUT.pdf LEVEL USERPW OWNERPW [no-print] [no-modify]
//                   [no-copy] [no-comment] [no-fill] [no-assemble]
//
// Prints the written files, or the reason of a failure (exit code 1).
#include <cstdio>
#include <string>
#include <vector>

#include "core/pdf_tools_task.h"

namespace {

int Usage() {
    std::fputs(
        "usage: orvel-pdf-tools extract|delete IN.pdf RANGES OUT.pdf\n"
        "       orvel-pdf-tools insert INTO.pdf FROM.pdf POSITION OUT.pdf\n"
        "       orvel-pdf-tools split IN.pdf FOLDER ranges RANGES|every N|odd|even\n"
        "       orvel-pdf-tools merge OUT.pdf IN.pdf RANGES [IN.pdf RANGES ...]\n"
        "       orvel-pdf-tools passwords IN.pdf OUT.pdf LEVEL USERPW OWNERPW [no-print]\n"
        "                       [no-modify] [no-copy] [no-comment] [no-fill] [no-assemble]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty())
        return Usage();
    orvel::PdfToolsRequest r;
    const std::string& op = a[0];
    try {
        if ((op == "extract" || op == "delete") && a.size() == 4) {
            r.tool = op == "extract" ? orvel::PdfTool::Extract : orvel::PdfTool::Delete;
            r.inputPath = a[1];
            r.rangeText = a[2];
            r.outputPath = a[3];
        } else if (op == "insert" && a.size() == 5) {
            r.tool = orvel::PdfTool::Insert;
            r.inputPath = a[1];
            r.insertFromPath = a[2];
            r.position = orvel::kInsertAfterPage;
            r.afterPage = std::stoi(a[3]);
            r.outputPath = a[4];
        } else if (op == "split" && a.size() >= 4) {
            r.tool = orvel::PdfTool::Split;
            r.inputPath = a[1];
            r.sameFolder = false;
            r.folder = a[2];
            if (a[3] == "ranges" && a.size() == 5) {
                r.splitMode = orvel::kSplitRanges;
                r.rangeText = a[4];
            } else if (a[3] == "every" && a.size() == 5) {
                r.splitMode = orvel::kSplitEveryN;
                r.pagesPerFile = std::stoi(a[4]);
            } else if (a[3] == "odd" && a.size() == 4) {
                r.splitMode = orvel::kSplitOdd;
            } else if (a[3] == "even" && a.size() == 4) {
                r.splitMode = orvel::kSplitEven;
            } else {
                return Usage();
            }
        } else if (op == "merge" && a.size() >= 4 && a.size() % 2 == 0) {
            r.tool = orvel::PdfTool::Merge;
            r.outputPath = a[1];
            for (size_t i = 2; i + 1 < a.size(); i += 2)
                r.mergeInputs.emplace_back(a[i], a[i + 1]);
        } else if (op == "passwords" && a.size() >= 6) {
            r.tool = orvel::PdfTool::Passwords;
            r.inputPath = a[1];
            r.outputPath = a[2];
            r.encryptionLevel = std::stoi(a[3]);
            r.useOpenPassword = !a[4].empty();
            r.openPassword = a[4];
            r.usePermissionsPassword = !a[5].empty();
            r.permissionsPassword = a[5];
            for (size_t i = 6; i < a.size(); ++i) {
                const std::string& f = a[i];
                bool* flag = f == "no-print"      ? &r.allowed.print
                             : f == "no-modify"   ? &r.allowed.modify
                             : f == "no-copy"     ? &r.allowed.copy
                             : f == "no-comment"  ? &r.allowed.comment
                             : f == "no-fill"     ? &r.allowed.fillAndSign
                             : f == "no-assemble" ? &r.allowed.assemble
                                                  : nullptr;
                if (flag == nullptr)
                    return Usage();
                *flag = false;
            }
        } else {
            return Usage();
        }
    } catch (const std::exception&) {
        return Usage();  // a number that is none
    }
    orvel::PdfToolsTask task(nullptr, r);
    task.Run();
    if (!task.result()) {
        std::fprintf(stderr, "Failed: %s\n", task.errorText().c_str());
        return 1;
    }
    if (r.tool == orvel::PdfTool::Split) {
        std::string list = task.outputList();
        for (size_t start = 0, bar; (bar = list.find('|', start)) != std::string::npos;
             start = bar + 1)
            std::printf("%s\n", list.substr(start, bar - start).c_str());
    } else {
        std::printf("%s\n", r.outputPath.c_str());
    }
    return 0;
}
