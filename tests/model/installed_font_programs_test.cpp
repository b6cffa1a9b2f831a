#include "model/fonts/installed_font_programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/fonts/font_collection.h"
#include "model/fonts/font_file.h"
#include "tests/model/font_test_fonts.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

namespace fs = std::filesystem;

// A loader that counts its calls and hands out empty programs (null for the files listed
// as broken), so the cache is seen without FreeType.
class CountingLoader {
public:
    InstalledFontProgramCache::Loader Function() {
        return [this](const fs::path& path, int face_index) {
            ++calls;
            if (throw_next) {
                throw_next = false;
                throw std::runtime_error("read error");
            }
            for (const auto& broken_path : broken) {
                if (broken_path == path) {
                    return std::shared_ptr<const PDFFontFile>();
                }
            }
            return real ? LoadInstalledFontProgram(path, face_index)
                        : std::make_shared<const PDFFontFile>();
        };
    }
    std::atomic<int> calls = 0;
    std::vector<fs::path> broken;
    bool throw_next = false;
    bool real = false;
};

class InstalledFontProgramsTest : public ::testing::Test {
protected:
    fs::path File(const std::string& name, const std::string& bytes = "font bytes") {
        const fs::path path = dir_ / name;
        test::WriteFileBytes(path, bytes);
        return path;
    }

    test::TempDir dir_;
    CountingLoader loader_;
};

TEST_F(InstalledFontProgramsTest, AFileFaceIsParsedOnceAndShared) {
    InstalledFontProgramCache cache(InstalledFontProgramCache::kDefaultByteBudget,
                                    loader_.Function());
    const fs::path file = File("a.ttf");
    const auto first = cache.Find(file, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Find(file, 0), first);
    EXPECT_EQ(loader_.calls, 1);
    // Another face of the same file is another program.
    const auto second_face = cache.Find(file, 1);
    EXPECT_NE(second_face, first);
    EXPECT_EQ(loader_.calls, 2);
    EXPECT_EQ(cache.Find(file, 1), second_face);
    EXPECT_EQ(cache.Find(file, 0), first);
    EXPECT_EQ(loader_.calls, 2);
    EXPECT_EQ(cache.size(), 2u);
}

// A file whose size or modification time changed is parsed again, once; a document that
// still holds the old program keeps it.
TEST_F(InstalledFontProgramsTest, AChangedFileIsParsedAgain) {
    const struct {
        const char* change;
        std::function<void(const fs::path&)> apply;
    } rows[] = {
        {"longer", [](const fs::path& p) {
             const auto time = fs::last_write_time(p);
             test::WriteFileBytes(p, "font bytes, a newer version");
             fs::last_write_time(p, time);
         }},
        {"newer", [](const fs::path& p) {
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
         }},
        {"older", [](const fs::path& p) {
             fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        CountingLoader loader;
        InstalledFontProgramCache cache(InstalledFontProgramCache::kDefaultByteBudget,
                                        loader.Function());
        const fs::path file = File(std::string(row.change) + ".ttf");
        const auto before = cache.Find(file, 0);
        row.apply(file);
        const auto after = cache.Find(file, 0);
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(cache.Find(file, 0), after);
        EXPECT_EQ(loader.calls, 2);
        EXPECT_EQ(cache.size(), 1u);  // the old parse left the cache
    }
}

TEST_F(InstalledFontProgramsTest, FailuresAreRememberedOnlyForFilesThatExist) {
    InstalledFontProgramCache cache(InstalledFontProgramCache::kDefaultByteBudget,
                                    loader_.Function());
    const fs::path broken = File("broken.ttf");
    loader_.broken.push_back(broken);
    EXPECT_EQ(cache.Find(broken, 0), nullptr);
    EXPECT_EQ(cache.Find(broken, 0), nullptr);
    EXPECT_EQ(loader_.calls, 1);

    // A missing file is asked for again: it may be installed meanwhile.
    const fs::path missing = dir_ / "missing.ttf";
    loader_.broken.push_back(missing);
    EXPECT_EQ(cache.Find(missing, 0), nullptr);
    EXPECT_EQ(cache.Find(missing, 0), nullptr);
    EXPECT_EQ(loader_.calls, 3);
    EXPECT_EQ(cache.size(), 1u);

    // A loader that throws leaves nothing behind: the next request parses again.
    const fs::path unlucky = File("unlucky.ttf");
    loader_.throw_next = true;
    EXPECT_THROW(cache.Find(unlucky, 0), std::runtime_error);
    EXPECT_NE(cache.Find(unlucky, 0), nullptr);
    EXPECT_EQ(loader_.calls, 5);
}

// The cache keeps at most its budget, dropping the least recently used programs; one larger
// than the whole budget is handed out but not kept.
TEST_F(InstalledFontProgramsTest, TheBudgetBoundsWhatIsKept) {
    // The size of one entry, from a cache that keeps everything.
    std::size_t one = 0;
    {
        InstalledFontProgramCache probe(InstalledFontProgramCache::kDefaultByteBudget,
                                        loader_.Function());
        probe.Find(File("f0.ttf"), 0);
        one = probe.bytes();
        ASSERT_GT(one, 0u);
    }
    loader_.calls = 0;
    InstalledFontProgramCache cache(3 * one, loader_.Function());
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(File("f" + std::to_string(i) + ".ttf"));
    }
    std::vector<std::shared_ptr<const PDFFontFile>> held;
    for (int round = 0; round < 2; ++round) {
        for (const auto& file : files) {
            held.push_back(cache.Find(file, 0));
            EXPECT_LE(cache.bytes(), cache.byte_budget());
            EXPECT_LE(cache.size(), 3u);
        }
    }
    EXPECT_EQ(loader_.calls, 12);  // a cycle longer than the cache misses every time
    // Files 3 to 5 are kept; each use makes a file the most recent.
    const auto find = [&](int i) {
        cache.Find(files[std::size_t(i)], 0);
        return int(loader_.calls);
    };
    EXPECT_EQ(find(3), 12);
    EXPECT_EQ(find(0), 13);  // drops file 4, the least recently used
    EXPECT_EQ(find(5), 13);
    EXPECT_EQ(find(4), 14);  // drops file 3, used before files 0 and 5
    EXPECT_EQ(find(0), 14);
    EXPECT_EQ(find(3), 15);

    InstalledFontProgramCache tiny(one / 2, loader_.Function());
    EXPECT_NE(tiny.Find(files[0], 0), nullptr);
    EXPECT_EQ(tiny.size(), 0u);
    EXPECT_EQ(tiny.bytes(), 0u);
}

TEST_F(InstalledFontProgramsTest, ThreadsAskingAtOnceShareOneParse) {
    InstalledFontProgramCache cache(InstalledFontProgramCache::kDefaultByteBudget,
                                    loader_.Function());
    const fs::path file = File("shared.ttf");
    std::vector<std::shared_ptr<const PDFFontFile>> got(8);
    std::vector<std::thread> threads;
    for (auto& slot : got) {
        threads.emplace_back([&cache, &file, &slot] { slot = cache.Find(file, 0); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(loader_.calls, 1);
    for (const auto& program : got) {
        EXPECT_EQ(program, got.front());
    }
}

// Two documents' collections get the one parse of an installed font, which stays valid for a
// document after the cache let it go.
TEST_F(InstalledFontProgramsTest, DocumentsShareTheParsedProgram) {
    loader_.real = true;
    InstalledFontProgramCache cache(InstalledFontProgramCache::kDefaultByteBudget,
                                    loader_.Function());
    const fs::path font = test::kLiberation2 / "LiberationSans-Regular.ttf";
    PDFFontFileCollection first;
    PDFFontFileCollection second;
    first.SetInstalledPrograms(&cache);
    second.SetInstalledPrograms(&cache);
    const PDFFontFile* a = first.FindOrLoadFile(font, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->glyph_count(), 100);
    EXPECT_EQ(first.FindOrLoadFile(font, 0), a);
    EXPECT_EQ(second.FindOrLoadFile(font, 0), a);
    EXPECT_EQ(loader_.calls, 1);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_GT(cache.bytes(), std::size_t(a->glyph_count()) * sizeof(GlyphBox));

    cache.Clear();
    EXPECT_EQ(first.FindOrLoadFile(font, 0), a);  // the document still holds it
    EXPECT_EQ(a->GetGlyphAdvance(a->GlyphOfUnicode('M')), 833);
    EXPECT_EQ(loader_.calls, 1);
    PDFFontFileCollection third;
    third.SetInstalledPrograms(&cache);
    EXPECT_NE(third.FindOrLoadFile(font, 0), nullptr);
    EXPECT_EQ(loader_.calls, 2);
}

// A font's installed faces are parsed beside each other before the collection takes them in
// order: each file once, on threads of their own (one of them the caller), the files the
// collection holds and repeated ones skipped; the collection itself takes nothing until it
// is asked. A parse that throws is left to the collection's own request, which asks again.
TEST_F(InstalledFontProgramsTest, PreloadParsesAFontsFacesBesideEachOther) {
    std::mutex lock;
    std::map<fs::path, std::vector<std::thread::id>> parsed;  // by file, the parsing threads
    bool throw_once = true;
    const fs::path flaky = File("flaky.ttf");
    InstalledFontProgramCache cache(
        InstalledFontProgramCache::kDefaultByteBudget,
        [&](const fs::path& path, int) -> std::shared_ptr<const PDFFontFile> {
            std::lock_guard guard(lock);
            parsed[path].push_back(std::this_thread::get_id());
            if (path == flaky && std::exchange(throw_once, false))
                throw std::runtime_error("read error");
            return std::make_shared<const PDFFontFile>();
        });
    const fs::path held = File("held.ttf");
    const fs::path regular = File("regular.ttf");
    const fs::path bold = File("bold.ttf");
    const fs::path italic = File("italic.ttf");
    PDFFontFileCollection collection;
    collection.SetInstalledPrograms(&cache);
    ASSERT_NE(collection.FindOrLoadFile(held, 0), nullptr);

    collection.PreloadFiles({{regular, 0}, {held, 0}, {bold, 0}, {regular, 0}, {italic, 0},
                             {flaky, 0}});
    std::set<std::thread::id> threads;
    for (const fs::path& file : {regular, bold, italic, flaky}) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_EQ(parsed[file].size(), 1u);
        threads.insert(parsed[file].front());
    }
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
    EXPECT_EQ(parsed[held].size(), 1u);
    EXPECT_EQ(collection.size(), 1u);

    for (const fs::path& file : {regular, bold, italic, flaky})
        EXPECT_NE(collection.FindOrLoadFile(file, 0), nullptr) << file.filename();
    EXPECT_EQ(collection.size(), 5u);
    for (const fs::path& file : {regular, bold, italic})
        EXPECT_EQ(parsed[file].size(), 1u) << file.filename();
    EXPECT_EQ(parsed[flaky].size(), 2u);
}

}  // namespace
}  // namespace orvel::model
