/*
 * Checks the registry emulation, whose keys are folders under the registry folder inside
 * XDG_CONFIG_HOME and whose values sit in one file per key. Creating makes parent keys, and key
 * and value names compare without letter case. Values keep their type and exact bytes, and key
 * names cannot point outside the store. Further checks cover deletion rules and several processes
 * writing to one key at once.
 */
#include "platform/system/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    // Every test's registry folder lives in its own temporary folder.
    void SetUp() override { env_.Set("XDG_CONFIG_HOME", dir_.path().string()); }
    test::TempDir dir_;
    test::ScopedEnv env_;
};

// Key paths are separated by backslashes.
constexpr char kKey[] = "Software\\Orvel Soft\\Test";

TEST_F(RegistryTest, MissingKeyDoesNotOpenAndCreateMakesParents) {
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, kKey));
    ASSERT_TRUE(RegistryKey::Create(RegistryRoot::CurrentUser, kKey));
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, kKey));
    // Create made the parent key too.
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Orvel Soft"));
    // Key names compare without letter case; the other root is separate.
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE\\orvel soft\\TEST"));
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, kKey));
    // An empty key name is refused.
    EXPECT_FALSE(RegistryKey::Create(RegistryRoot::CurrentUser, ""));
    struct stat st {};
    ASSERT_EQ(::stat(RegistryFolder().c_str(), &st), 0);
    // The registry folder is for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
    struct Case {
        const char* name;
        RegistryType type;
        std::vector<uint8_t> data;
    };
    // Quotes, backslashes, line breaks, non-ASCII bytes, embedded zeros, empty data and a name
    // with brackets and quotes all have to survive the file format.
    const std::vector<Case> cases = {
        {"dword", RegistryType::Dword, {0x78, 0x56, 0x34, 0x12}},
        {"dword max", RegistryType::Dword, {0xff, 0xff, 0xff, 0xff}},
        {"text", RegistryType::String, {'a', ' ', 'b', 0}},
        {"text odd bytes", RegistryType::String, {'"', '\\', '\n', '\r', 0xc3, 0xa9, 0, 'x', 0}},
        {"empty text", RegistryType::String, {}},
        {"binary", RegistryType::Binary, {0, 1, 2, 0xfe, 0xff}},
        {"empty binary", RegistryType::Binary, {}},
        {"[0] Name \"quoted\"", RegistryType::Binary, std::vector<uint8_t>(64, 0xAB)},
    };
    {
        auto key = RegistryKey::Create(RegistryRoot::CurrentUser, kKey);
        ASSERT_TRUE(key);
        for (const Case& c : cases)
            EXPECT_TRUE(key->Set(c.name, c.type, c.data)) << c.name;
    }
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(key);
    for (const Case& c : cases) {
        auto v = key->Query(c.name);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->data, c.data) << c.name;
    }
    // Each case has a distinct name, so the value count equals the case count.
    EXPECT_EQ(key->ValueNames().size(), cases.size());
    EXPECT_FALSE(key->Query("missing"));
}

TEST_F(RegistryTest, OverwriteReplacesTypeAndNameIsCaseBlind) {
    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->SetDword("Jpeg Level", 6));
    // A name differing only in letter case overwrites the value and replaces its type.
    EXPECT_TRUE(key->SetString("JPEG LEVEL", "9"));
    auto v = key->Query("jpeg level");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, RegistryType::String);
    EXPECT_EQ(v->data, (std::vector<uint8_t>{'9', 0}));
    // The name keeps its first spelling, "Jpeg Level".
    EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"Jpeg Level"});
    // A DWORD must be four bytes.
    const uint8_t three[3] = {1, 2, 3};
    // Three bytes are refused for a dword.
    EXPECT_FALSE(key->Set("bad", RegistryType::Dword, three));
    EXPECT_TRUE(key->DeleteValue("Jpeg level"));
    EXPECT_FALSE(key->Query("Jpeg Level"));
    EXPECT_FALSE(key->DeleteValue("Jpeg Level"));
}

TEST_F(RegistryTest, KeyNamesCannotLeaveTheStore) {
    // The ".." parts and the slash must not move the key's folder above the registry folder.
    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, "..\\..\\..\\escape/../x");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->SetDword("v", 1));
    fs::path root = fs::weakly_canonical(RegistryFolder());
    fs::path folder = fs::weakly_canonical(key->folder());
    // The trailing "/" keeps a sibling folder whose name merely starts with the root's from
    // passing the check.
    EXPECT_EQ(folder.string().rfind(root.string() + "/", 0), 0u) << folder;
    EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubkeys) {
    ASSERT_TRUE(RegistryKey::Create(RegistryRoot::CurrentUser, "A\\Restore"));
    ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "A\\Restore")->SetDword("x", 1));
    // A key that still has a subkey is not deleted.
    EXPECT_FALSE(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, "A"));
    EXPECT_TRUE(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, "A\\Restore"));
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "A\\Restore"));
    EXPECT_FALSE(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, "A\\Restore"));
    // Deleting the subkey leaves its parent in place.
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "A"));
}

TEST_F(RegistryTest, WritesToADeletedKeyFail) {
    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kKey));
    // A handle outlives its key, but writing through it fails instead of bringing the key back.
    EXPECT_FALSE(key->SetDword("x", 1));
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, kKey));
}

// Several processes write to one key at once: the lock keeps every write, and readers
// never see a torn file.
TEST_F(RegistryTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
    ASSERT_TRUE(RegistryKey::Create(RegistryRoot::CurrentUser, kKey));
    // 4 processes × 25 writes = 100 values expected.
    constexpr int kProcesses = 4, kWrites = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kKey);
            bool ok = key.has_value();
            for (int i = 0; ok && i < kWrites; ++i) {
                // Each name is unique to its process and write, e.g. p2_7.
                ok = key->SetDword("p" + std::to_string(p) + "_" + std::to_string(i), uint32_t(i));
                ok =
                    ok && key->Query("p" + std::to_string(p) + "_" + std::to_string(i)).has_value();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(key);
    // No write was lost: all 100 names are present.
    EXPECT_EQ(key->ValueNames().size(), size_t(kProcesses * kWrites));
    // Only the values file is left: no temporary files of the atomic writes.
    int files = 0;
    for (const auto& e : fs::directory_iterator(key->folder())) {
        (void)e;
        ++files;
    }
    // Only the key's values file is present in its folder.
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace orvel::system
