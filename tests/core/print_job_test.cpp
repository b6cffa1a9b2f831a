/*
 * Tests the job side of printing to PDF: output names made from document titles, the PDF profile
 * with its passwords kept in a private store apart from the settings store, the settings sheet's
 * pages, output options by encryption level, and the two steps of a PrintJob. The preprocess step
 * asks for a target and writes it into the job file. The printer-client step later moves the
 * rendered PDF there and reports the result. Each step is run by a fresh PrintJob on the job file
 * written by MakeJob, so it sees only what the previous step stored there and in the isolated
 * home.
 */
#include "core/print_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/print_pdf_output.h"
#include "core/print_pdf_settings.h"
#include "core/registry_helper.h"
#include "platform/system/registry.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Used only as the other owner and group of the password store in the chown case below.
constexpr uid_t kNobody = 65534;

TEST(OutputNameFromTitle, FollowsTheTitleRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"Microsoft Word - Report_1_.doc", "Report(1).pdf"},
        {"Microsoft Word - a_b_c.docx", "a(b)c.pdf"},
        {"Microsoft Word - a_b_c_d_.doc", "a(b)c(d).pdf"},
        {"C:\\Data\\budget.xls", "budget.pdf"},
        {"/home/u/notes.txt", "notes.pdf"},
        {"Budget 2024?", "Budget 2024_.pdf"},
        {"Notes: today", " today.pdf"},
        {"", ".pdf"},
        {"a \"quoted\" <name>|*", "a 'quoted' _name___.pdf"},
        // web titles: scheme and closing slash go, inner slashes become "_", dots stay
        {"http://www.example.com/docs/", "www.example.com_docs.pdf"},
        {"HTTP://Example.org", "Example.org.pdf"},
        {"WWW.example.com", "WWW.example.com.pdf"},
        // a web prefix with a blank is no web title
        {"www.example.com page", "www.example.pdf"},
        // the Word prefix only in its own capitals, and only without a folder part
        {"microsoft word - x.doc", "microsoft word - x.pdf"},
        {"Microsoft Word - C:\\a_b_.doc", "a_b_.pdf"},
    };
    for (auto [title, name] : cases)
        EXPECT_EQ(MakeOutputNameFromTitle(title), name) << "title: " << title;
}

class PrintProfileTest : public ::testing::Test {
protected:
    test::IsolatedHome home_;
};

using test::ChangedProfile;

// LoadSave(false, false) returns false when nothing is stored yet, and the object keeps its
// defaults: all permissions allowed, no encryption.
TEST_F(PrintProfileTest, DefaultsForAFreshUser) {
    PrintPdfSettings s;
    EXPECT_FALSE(s.LoadSave(false, false));
    EXPECT_TRUE(s == PrintPdfSettings());
    EXPECT_TRUE(s.security.printing && s.security.modify && s.security.formFill);
    EXPECT_EQ(s.security.encryptLevel, kEncryptNone);
    EXPECT_EQ(s.advanced.documentCompression, 1);
    EXPECT_EQ(s.advanced.jpegQuality, 80);
    EXPECT_EQ(s.advanced.pageLayout, 1);
    EXPECT_EQ(s.advanced.pdfVersion, 0);
}

// ChangedProfile sets "owner-secret" as its permissions password, which is why that text is
// searched for below.
TEST_F(PrintProfileTest, RoundTripBackupAndRestore) {
    PrintPdfSettings saved = ChangedProfile();
    saved.security.openPassword = std::string(40, 'p');  // kept as its first 31 characters
    ASSERT_TRUE(saved.LoadSave(true, false));
    // Saving trims the in-memory object too, not only what is stored.
    EXPECT_EQ(saved.security.openPassword, std::string(31, 'p'));

    PrintPdfSettings loaded;
    ASSERT_TRUE(loaded.LoadSave(false, false));
    EXPECT_TRUE(loaded == saved);
    EXPECT_TRUE(loaded.passwordError().empty());

    // The passwords are in the private store only, never in the settings store.
    for (const auto& entry : fs::recursive_directory_iterator(system::RegistryFolder())) {
        if (entry.is_regular_file()) {
            std::string bytes = ReadFileBytes(entry.path());
            EXPECT_EQ(bytes.find("owner-secret"), std::string::npos) << entry.path();
            // Seven characters are enough to catch any stored piece of the 31-character password.
            EXPECT_EQ(bytes.find("ppppppp"), std::string::npos) << entry.path();
        }
    }
    struct stat st {};
    // The private store has to be readable and writable by its owner only.
    ASSERT_EQ(::stat(ProfilePasswordStore::DefaultPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A value stored as text reads as its number.
    auto key = system::RegistryKey::Open(system::RegistryRoot::CurrentUser, kPdfProfilesKey);
    ASSERT_TRUE(key);
    key->SetString("[0] JPEG Quality", "90");
    // LoadSave accepts the text "90" where a number is expected.
    ASSERT_TRUE(loaded.LoadSave(false, false));
    EXPECT_EQ(loaded.advanced.jpegQuality, 90);

    // Backup, change the profile, restore: the backup comes back and is gone afterwards.
    PrintPdfSettings backup;
    backup.BackupOrRestore(true);
    PrintPdfSettings other;
    other.security.permissionsPassword = "changed";
    ASSERT_TRUE(other.LoadSave(true, false));
    PrintPdfSettings restored;
    restored.BackupOrRestore(false);
    EXPECT_TRUE(restored == backup);
    EXPECT_FALSE(system::RegistryKey::Open(system::RegistryRoot::CurrentUser, kRestoreKey));
    PrintPdfSettings reread;
    ASSERT_TRUE(reread.LoadSave(false, false));
    EXPECT_TRUE(reread == backup);
    EXPECT_EQ(reread.security.permissionsPassword, "owner-secret");
    ProfilePasswordStore store;
    ASSERT_TRUE(store.Load());
    EXPECT_FALSE(store.Get(kRestoreKey, "Passwd2"));

    // Restore without a backup changes nothing.
    PrintPdfSettings none;
    // Without a backup, the object stays at its defaults and the stored profile is left alone.
    none.BackupOrRestore(false);
    EXPECT_TRUE(none == PrintPdfSettings());
    PrintPdfSettings still;
    still.LoadSave(false, false);
    EXPECT_TRUE(still == backup);
}

TEST_F(PrintProfileTest, SheetMovesEachBlockToItsPage) {
    // One object stands in for all three pages. Exchange with from set to true copies the page's
    // block into the profile; with false it copies the profile's block onto the page.
    struct Pages : PdfDescriptionPage, PdfSecurityPage, PdfAdvancedPage {
        PdfDescriptionBlock d;
        PdfSecurityBlock s;
        PdfAdvancedBlock a;
        void Exchange(PdfDescriptionBlock& b, bool from) override { from ? b = d : d = b; }
        void Exchange(PdfSecurityBlock& b, bool from) override { from ? b = s : s = b; }
        void Exchange(PdfAdvancedBlock& b, bool from) override { from ? b = a : a = b; }
    } pages;
    CPrintPdfSettingsSheet sheet(pages, pages, pages);
    PrintPdfSettings profile = ChangedProfile();
    sheet.ExchangeSettings(profile, false);
    EXPECT_EQ(pages.d, profile.description);
    EXPECT_EQ(pages.s, profile.security);
    EXPECT_EQ(pages.a, profile.advanced);
    pages.d.title = "edited";
    sheet.ExchangeSettings(profile, true);
    EXPECT_EQ(profile.description.title, "edited");
}

TEST_F(PrintProfileTest, OutputOptionsFollowTheEncryptionLevel) {
    PrintPdfSettings s = ChangedProfile();
    // The level alone decides: with kEncryptNone, passwords in the profile do not turn on
    // encryption.
    s.security.encryptLevel = kEncryptNone;  // passwords asked for, level "none": no encryption
    EXPECT_EQ(MakePrintPdfOutputOptions(s).encryption, PdfEncryption::None);
    s.security.encryptLevel = kEncryptAesHigh;
    PrintPdfOutputOptions o = MakePrintPdfOutputOptions(s);
    EXPECT_EQ(o.encryption, PdfEncryption::Aes128);
    EXPECT_EQ(o.userPassword, "open-secret");
    EXPECT_EQ(o.ownerPassword, "owner-secret");
    EXPECT_FALSE(o.allowPrinting);
    EXPECT_EQ(o.pageLayout, "TwoColumnLeft");
    EXPECT_EQ(o.pageMode, "UseThumbs");

    // Without a PDF writer a protected profile fails; the file stays as it was.
    test::TempDir dir;
    WriteFileBytes(dir / "a.pdf", "%PDF-1.4\n");
    // When no PDF writer is available, a protected profile throws before the file is touched.
    EXPECT_THROW(ApplyPrintPdfSettings(s, (dir / "a.pdf").string()), std::runtime_error);
    EXPECT_EQ(ReadFileBytes(dir / "a.pdf"), "%PDF-1.4\n");

    // The profile asks for a password it does not have.
    s.security.openPassword.clear();
    // The level still asks for encryption, but the open password is now empty, so building the
    // options throws instead of writing an unprotected file.
    EXPECT_THROW(MakePrintPdfOutputOptions(s), ProfilePasswordError);
}

// Writes a job file as the printer side would.
std::string MakeJob(const fs::path& dir, const std::string& title) {
    // Only the document name is written; the tests add the PDF and output paths themselves as each
    // step needs them.
    std::string job = (dir / "job.ini").string();
    PrintJobIni ini(job);
    ini.SetDocumentName(title);
    return job;
}

// The password store made unsafe in three ways: each is refused before it is read, and a
// job whose profile needs the password then fails clearly without writing the PDF.
TEST_F(PrintProfileTest, UnsafePasswordStoreIsRefusedAndTheJobFails) {
    // The chown case needs root, so the whole test is skipped without it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"readable by others", [](const fs::path& p) { fs::permissions(p, fs::perms(0644)); },
         "other users"},
        {"owned by another user",
         [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0); },
         "does not belong"},
        {"a link",
         [](const fs::path& p) {
             // The real store is moved aside and a symlink put in its place, so its content stays
             // intact and only the link is what gets it refused.
             fs::rename(p, p.string() + ".real");
             fs::create_symlink(p.string() + ".real", p);
         },
         "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case, so the previous case's spoiled store does not carry over.
        test::IsolatedHome home;
        ASSERT_TRUE(ChangedProfile().LoadSave(true, false));
        const fs::path storePath = ProfilePasswordStore::DefaultPath();
        c.spoil(storePath);

        PrintPdfSettings s;
        ASSERT_TRUE(s.LoadSave(false, false));
        // A refused store is not read, so the loaded profile has no password and passwordError
        // gives the reason.
        EXPECT_TRUE(s.security.openPassword.empty());
        EXPECT_NE(s.passwordError().find(c.reason), std::string::npos) << s.passwordError();
        try {
            s.CheckPasswordsAvailable();
            ADD_FAILURE() << "no error";
        } catch (const ProfilePasswordError& e) {
            EXPECT_NE(std::string(e.what()).find(storePath.string()), std::string::npos);
            EXPECT_NE(std::string(e.what()).find("No PDF was written"), std::string::npos);
        }
        // Saving does not replace the unsafe store behind the user's back.
        std::string before = ReadFileBytes(storePath);
        s.LoadSave(true, false);
        EXPECT_EQ(ReadFileBytes(storePath), before);

        // The printer-client step refuses to put the PDF in place and says why.
        test::TempDir dir;
        std::string job = MakeJob(dir.path(), "Report");
        PrintJobIni ini(job);
        WriteFileBytes(dir / "rendered.pdf", "%PDF-1.4\n");
        ini.SetPdfFile((dir / "rendered.pdf").string());
        ini.SetOutputFile((dir / "out file.pdf").string());
        test::ScriptedPrompt prompt;
        // The printer-client step returns 1, writes no output, reports no completion and shows a
        // single error naming the password.
        EXPECT_EQ(PrintJob(job).RunPrinterClient(), 1);
        EXPECT_FALSE(fs::exists(dir / "out file.pdf"));
        EXPECT_TRUE(prompt.completions.empty());
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].icon, PromptIcon::Error);
        EXPECT_NE(prompt.asked[0].text.find("password"), std::string::npos);

        // The preprocess step of a job printed from another program cancels it.
        prompt.asked.clear();
        // The dialog would return a target, yet preprocess still fails and leaves the job not
        // ready.
        prompt.saveToPdf = [&](const std::string&, PrintPdfSettings&) {
            return (dir / "chosen.pdf").string();
        };
        EXPECT_EQ(PrintJob(job).RunPreprocess(), 1);
        EXPECT_FALSE(ini.IsPreprocessOk());
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_NE(prompt.asked[0].text.find("password"), std::string::npos);
    }
}

class PrintJobTest : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR points at an empty folder, so the job runs on its own through the save
    // dialog.
    PrintJobTest() { env_.Set("XDG_RUNTIME_DIR", run_.path().string()); }
    test::IsolatedHome home_;
    test::TempDir run_;  // no print task listens here
    test::ScopedEnv env_;
    test::TempDir dir_;
    test::ScriptedPrompt prompt_;
};

TEST_F(PrintJobTest, StandAloneJobGoesThroughTheSaveDialog) {
    std::string job = MakeJob(dir_.path(), "Microsoft Word - Report_1_.doc");
    {
        // The stored output folder becomes the folder the save dialog starts in, with the name
        // made from the title (Report(1).pdf).
        CRegistryHelper key(kProgramKey, true);
        std::string folder = dir_.path().string();
        key.ExchangeString(kCreatorOutputFolderValue, folder);
    }
    const std::string chosen = (dir_ / "sub dir" / "Mine.pdf").string();
    fs::create_directories(dir_ / "sub dir");
    // The dialog edits the profile and chooses a folder with a space in its name, which the job
    // file has to keep quoted (checked at 701).
    prompt_.saveToPdf = [&](const std::string&, PrintPdfSettings& s) {
        s.description.author = "from the dialog";
        return chosen;
    };
    ASSERT_EQ(PrintJob(job).RunPreprocess(), 0);
    ASSERT_EQ(prompt_.saveDialogPaths.size(), 1u);
    EXPECT_EQ(prompt_.saveDialogPaths[0], (dir_ / "Report(1).pdf").string());
    PrintJobIni ini(job);
    EXPECT_TRUE(ini.IsPreprocessOk());
    EXPECT_FALSE(ini.IsByMainApp());
    EXPECT_EQ(ini.GetOutputFile(), chosen);
    EXPECT_NE(ReadFileBytes(job).find("File0=\"" + chosen + "\""), std::string::npos);
    // The dialog's profile is saved, and its backup waits for the printer-client step.
    PrintPdfSettings profile;
    profile.LoadSave(false, false);
    EXPECT_EQ(profile.description.author, "from the dialog");
    EXPECT_TRUE(system::RegistryKey::Open(system::RegistryRoot::CurrentUser, kRestoreKey));
    // The chosen folder becomes the next default only once the PDF is in place.
    auto storedFolder = [&] {
        PrintJob reread(job);
        reread.LoadSaveCreatorOutputFolder(false);
        return reread.folder;
    };
    EXPECT_EQ(storedFolder(), dir_.path().string());

    WriteFileBytes(dir_ / "rendered.pdf", "%PDF-1.4\nrendered\n");
    ini.SetPdfFile((dir_ / "rendered.pdf").string());
    WriteFileBytes(chosen, "old file");
    // The printer client replaces the existing "old file", removes rendered.pdf, reports one
    // converted file and deletes the profile backup.
    ASSERT_EQ(PrintJob(job).RunPrinterClient(), 0);
    EXPECT_EQ(storedFolder(), (dir_ / "sub dir").string());
    EXPECT_EQ(ReadFileBytes(chosen), "%PDF-1.4\nrendered\n");
    EXPECT_FALSE(fs::exists(dir_ / "rendered.pdf"));
    ASSERT_EQ(prompt_.completions.size(), 1u);
    EXPECT_EQ(prompt_.completions[0].first, "1 file was converted");
    EXPECT_EQ(prompt_.completions[0].second, std::vector<std::string>{chosen});
    EXPECT_FALSE(system::RegistryKey::Open(system::RegistryRoot::CurrentUser, kRestoreKey));
}

TEST_F(PrintJobTest, CancelledSaveDialogCancelsTheJob) {
    std::string job = MakeJob(dir_.path(), "x");
    // No saveToPdf answer acts as a cancelled dialog. Preprocess still returns 0 but marks the job
    // not ready and leaves the output empty.
    ASSERT_EQ(PrintJob(job).RunPreprocess(), 0);
    PrintJobIni ini(job);
    EXPECT_FALSE(ini.IsPreprocessOk());
    EXPECT_EQ(ini.GetOutputFile(), "");
}

TEST_F(PrintJobTest, UnsafeMovesAreRefusedAndReported) {
    const fs::path victim = dir_ / "victim.txt";
    struct Case {
        const char* name;
        std::string target;
        std::function<void()> prepare;
    };
    // Each target has to be refused before anything is moved. The cases are a relative path, a
    // name without .pdf, a missing folder, a symlink to another file, a folder, and no path at
    // all.
    const Case cases[] = {
        {"relative path", "out.pdf", {}},
        {"not a PDF name", (dir_ / "victim.txt").string(), {}},
        {"missing folder", (dir_ / "none" / "out.pdf").string(), {}},
        {"a link at the target", (dir_ / "link.pdf").string(),
         [&] { fs::create_symlink(victim, dir_ / "link.pdf"); }},
        {"a folder at the target", (dir_ / "folder.pdf").string(),
         [&] { fs::create_directory(dir_ / "folder.pdf"); }},
        {"no output path", "", {}},
    };
    {
        CRegistryHelper key(kProgramKey, true);
        std::string folder = "/the/last/good/folder";
        key.ExchangeString(kCreatorOutputFolderValue, folder);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(victim, "keep me");
        if (c.prepare)
            c.prepare();
        std::string job = MakeJob(dir_.path(), "x");
        PrintJobIni ini(job);
        WriteFileBytes(dir_ / "rendered.pdf", "%PDF-1.4\n");
        ini.SetPdfFile((dir_ / "rendered.pdf").string());
        ini.SetOutputFile(c.target);
        prompt_.asked.clear();
        prompt_.completions.clear();
        // Each refusal returns 1 with one error prompt and no completion. The victim keeps its
        // text, rendered.pdf stays where it was, and the stored folder does not change.
        EXPECT_EQ(PrintJob(job).RunPrinterClient(), 1);
        // Reported as a failure, never as "1 file was converted".
        EXPECT_TRUE(prompt_.completions.empty());
        ASSERT_EQ(prompt_.asked.size(), 1u);
        EXPECT_EQ(prompt_.asked[0].icon, PromptIcon::Error);
        EXPECT_EQ(ReadFileBytes(victim), "keep me");
        EXPECT_TRUE(fs::exists(dir_ / "rendered.pdf"));
        EXPECT_FALSE(fs::is_symlink(dir_ / "link.pdf") && fs::is_regular_file(victim) &&
                     ReadFileBytes(victim) != "keep me");
        // A folder where no PDF arrived does not become the next default.
        PrintJob reread(job);
        reread.LoadSaveCreatorOutputFolder(false);
        EXPECT_EQ(reread.folder, "/the/last/good/folder");
    }
    // A job file others could change is not used at all.
    std::string job = MakeJob(dir_.path(), "x");
    // A job file writable by others is refused by preprocess before any dialog opens.
    fs::permissions(job, fs::perms(0666));
    prompt_.asked.clear();
    EXPECT_EQ(PrintJob(job).RunPreprocess(), 1);
    EXPECT_TRUE(prompt_.saveDialogPaths.empty());
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_NE(prompt_.asked[0].text.find("not a private file"), std::string::npos);
}

}  // namespace
}  // namespace orvel
