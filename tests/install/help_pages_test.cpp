// The help pages as installed (the fixture "installed_layout" stages the project with
// DESTDIR=<stage> cmake --install --prefix /usr) against what they describe. The pages write
// what the user types in <kbd> (or a <pre> block), paths in <code>, and the names of the
// windows' tabs, buttons, pages and options in <b>:
// - every command they give runs a program of the installed layout (by its installed path,
//   or by name from its bin folder), a manual page it installs, or a program of the system;
// - every path they name exists in the installed layout or is one of the user's folders the
//   program keeps its settings and log in;
// - every name in <b> is written on the windows: drawn in the main window's pictures (their
//   SVG sources) or shown by the option and profile pages; and a tab or a button is always
//   named that way ("the <b>Convert</b> button", never "the print button");
// - the manual page names the main window's tabs as the window does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "platform/system/known_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "ui/convert_settings_sheet.h"
#include "ui/print_pdf_pages.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kStage = INSTALL_STAGE;
const fs::path kPrefix = kStage / "usr";
const fs::path kHelp = kPrefix / INSTALL_DATADIR / "help";

struct Page {
    std::string name;
    std::string html;
};

std::vector<Page> InstalledPages() {
    std::vector<Page> pages;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kHelp, ec))
        if (e.path().extension() == ".htm")
            pages.push_back({e.path().filename().string(), test::ReadFileBytes(e.path())});
    return pages;
}

// Markup out, the few entities the pages use decoded, blanks collapsed.
std::string PlainText(const std::string& html) {
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
    for (auto [entity, c] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"},
                             std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(entity), c);
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The texts of every <tag> element (raw: the HTML between the tags).
std::vector<std::string> Elements(const std::string& html, const std::string& tag) {
    std::vector<std::string> out;
    const std::regex element("<" + tag + "(\\s[^>]*)?>([\\s\\S]*?)</" + tag + ">");
    for (std::sregex_iterator it(html.begin(), html.end(), element), end; it != end; ++it)
        out.push_back((*it)[2].str());
    return out;
}

// The command lines of a page: each <kbd>, and each line of a <pre> block.
std::vector<std::string> Commands(const std::string& html) {
    std::set<std::string> lines;
    for (const std::string& kbd : Elements(html, "kbd"))
        lines.insert(PlainText(kbd));
    for (const std::string& pre : Elements(html, "pre")) {
        std::istringstream in(pre);
        for (std::string line; std::getline(in, line);)
            if (!PlainText(line).empty())
                lines.insert(PlainText(line));
    }
    return {lines.begin(), lines.end()};
}

bool IsExecutable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// Where a command's program is, or why it is not there.
std::string CheckCommand(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (!words.empty() && words[0] == "sudo")
        words.erase(words.begin());
    if (words.empty())
        return "no program";
    const std::string& program = words[0];
    if (program[0] == '/')
        return IsExecutable(kStage / program.substr(1)) ? "" : "not an installed program";
    if (program == "man")
        return words.size() > 1 && fs::exists(kPrefix / "share/man/man1" / (words[1] + ".1.gz"))
                   ? ""
                   : "no such installed manual page";
    if (IsExecutable(kPrefix / "bin" / program) || test::HaveProgram(program))
        return "";
    return "neither installed nor a program of the system";
}

// The user's folders the program keeps its files in, as the pages write them.
std::set<std::string> UserFolders() {
    test::TempDir home;
    test::ScopedEnv env;
    env.Set("HOME", home.path().string());
    env.Unset("XDG_CONFIG_HOME");
    env.Unset("XDG_DATA_HOME");
    std::set<std::string> folders;
    for (const fs::path& p : {system::ConfigFolder() / "orvel", system::ProgramDataFolder()})
        folders.insert("~/" + p.lexically_relative(home.path()).string());
    return folders;
}

TEST(InstalledHelp, CommandsAndPathsExistInTheInstalledLayout) {
    const std::vector<Page> pages = InstalledPages();
    ASSERT_EQ(pages.size(), 5u) << kHelp;
    const std::set<std::string> userFolders = UserFolders();
    size_t commands = 0;
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        for (const std::string& command : Commands(page.html)) {
            ++commands;
            EXPECT_EQ(CheckCommand(command), "") << command;
        }
        for (const std::string& code : Elements(page.html, "code")) {
            const std::string path = PlainText(code);
            if (path.rfind("~/", 0) == 0) {
                EXPECT_TRUE(userFolders.count(path)) << path;
            } else if (path.rfind("/usr/", 0) == 0) {
                EXPECT_TRUE(fs::exists(kStage / path.substr(1))) << path;
            } else if (path.find('/') != std::string::npos) {
                ADD_FAILURE() << "a path neither installed nor the user's: " << path;
            }
        }
    }
    EXPECT_GE(commands, 5u);  // the pages do give commands
}

// Every text drawn in the main window's pictures: the SVG sources and the pictures made
// from the templates at build time.
std::set<std::string> PictureTexts() {
    std::set<std::string> texts;
    const std::regex text("<(text|tspan)[^>]*>([^<]+)<");
    for (const fs::path& dir : {fs::path(ORVEL_ART_SOURCE_DIR), fs::path(ORVEL_ART_BUILD_DIR)}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (e.path().extension() != ".svg")
                continue;
            const std::string svg = test::ReadFileBytes(e.path());
            for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
                texts.insert(PlainText((*it)[2].str()));
        }
    }
    return texts;
}

// Every text the option pages' sheet and the profile pages show.
void AddWidgetTexts(QWidget* root, std::set<std::string>& texts) {
    auto add = [&texts](QString s) {
        s.remove(QLatin1Char('&'));
        if (!s.isEmpty())
            texts.insert(PlainText(s.toStdString()));
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        add(w->windowTitle());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b->text());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g->title());
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i));
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
    }
}

TEST(InstalledHelp, TabAndButtonNamesAreTheWindows) {
    static int argc = 1;
    static char name[] = "test_help_pages";
    static char* argv[] = {name, nullptr};
    test::ScopedEnv env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::set<std::string> texts = PictureTexts();
    ASSERT_TRUE(texts.count("Convert From PDF"));  // the pictures were read
    ui::CConvertPdfSettingsSheet sheet;
    ui::CPrintPdfSettingsPages profile;
    AddWidgetTexts(&sheet, texts);
    AddWidgetTexts(&profile, texts);

    // A tab or a button is named in <b> right before the word; only these plain words may
    // stand there instead.
    const std::set<std::string> plainWords = {"the", "a", "their", "its", "this", "each"};
    const std::regex namedThing("(\\S+)\\s+(tab|button)\\b");
    for (const Page& page : InstalledPages()) {
        SCOPED_TRACE(page.name);
        for (const std::string& b : Elements(page.html, "b"))
            EXPECT_TRUE(texts.count(PlainText(b))) << "not on the windows: " << PlainText(b);
        const std::string body = page.html.substr(page.html.find("<body>"));
        for (std::sregex_iterator it(body.begin(), body.end(), namedThing), end; it != end; ++it) {
            std::string before = (*it)[1].str();
            std::transform(before.begin(), before.end(), before.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            const bool named =
                before.size() >= 4 && before.compare(before.size() - 4, 4, "</b>") == 0;
            EXPECT_TRUE(named || plainWords.count(before))
                << "a " << (*it)[2].str()
                << " not named as the window names it: " << (*it)[0].str();
        }
    }
}

// The manual page as installed, its text without the roff requests and escapes.
std::string ManualPageText() {
    const fs::path page = kPrefix / "share/man/man1/orvel-pdf-creator-pro.1.gz";
    const test::CommandResult r = test::RunCommand({"gzip", "-dc", page.string()}, 30);
    EXPECT_EQ(r.exitCode, 0) << page;
    std::istringstream in(r.output);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0 || line.rfind(".I ", 0) == 0)
            line = line.substr(line.find(' ') + 1);
        else if (!line.empty() && line[0] == '.')
            continue;
        text += line + " ";
    }
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

TEST(InstalledHelp, ManualPageNamesTheTabsAsTheWindowDoes) {
    const std::set<std::string> texts = PictureTexts();
    ASSERT_TRUE(texts.count("Convert To PDF"));  // the pictures were read
    const std::string text = ManualPageText();
    ASSERT_NE(text.find("orvel-pdf-creator-pro"), std::string::npos) << text;
    // Before every "tab": a name the window shows (of one to three words).
    const std::regex tab("((?:\\S+ ){1,3})tab\\b");
    size_t tabs = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), tab), end; it != end; ++it, ++tabs) {
        std::istringstream in((*it)[1].str());
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        bool named = false;
        for (size_t n = 1; n <= words.size() && !named; ++n) {
            std::string name;
            for (size_t i = words.size() - n; i < words.size(); ++i)
                name += (name.empty() ? "" : " ") + words[i];
            named = texts.count(name) > 0;
        }
        EXPECT_TRUE(named) << "a tab not named as the window names it: " << (*it)[0].str();
    }
    EXPECT_GE(tabs, 3u) << text;
}

}  // namespace
}  // namespace orvel
