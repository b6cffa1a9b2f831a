/*
 * Drives ConvertPdfTaskList and ConvertPdfTask against a FakeEngine, a scripted prompt and
 * receivers that record events. A FakeEngine created inside a test is the one the tasks call, as
 * its recorded calls show. A list builds one task per input, with the output path in the output
 * folder. Run asks the overwrite questions, converts through the engine, turns failures into
 * messages and reports each task's done flag once at the end. The stop flag is process-wide and
 * tests set it from engine or receiver callbacks, so the fixture clears it before and after each
 * test.
 */
#include "core/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>

#include "core/converters.h"
#include "core/password.h"
#include "tests/core/core_test_env.h"
#include "tests/core/fake_engine.h"
#include "tests/core/test_receivers.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::FakeEngine;
using test::FakeFile;

class TasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A stop left set by an earlier test would end this test's lists at once.
        GetStopFlag() = false;
        // Keeps any password remembered by an earlier test from being reused here.
        ClearPasswordCache();
        fs::create_directories(out());
        fs::create_directories(in());
    }
    void TearDown() override { GetStopFlag() = false; }

    fs::path out() const { return home_.path() / "out"; }
    fs::path in() const { return home_.path() / "in"; }
    // A small input file; the fake engine opens any file that exists.
    std::string Input(const std::string& relative) {
        fs::path p = in() / relative;
        fs::create_directories(p.parent_path());
        // Only a PDF header is written; the fake engine needs nothing more than an existing file.
        test::WriteFileBytes(p, "%PDF-1.4\n");
        return p.string();
    }
    std::string Out(const std::string& name) const { return (out() / name).string(); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& r : prompt_.asked)
            t.push_back(r.text);
        return t;
    }
    // The engine's conversion calls ("doc <path>", ...), without the option lines.
    std::vector<std::string> Conversions() const {
        std::vector<std::string> c;
        // rfind(prefix, 0) == 0 is a starts-with test. It drops lines such as "open", "options"
        // and "cancelled at" and keeps only the conversions.
        for (const auto& call : engine_.calls()) {
            if (call.rfind("doc ", 0) == 0 || call.rfind("rtf ", 0) == 0 ||
                call.rfind("xls ", 0) == 0 || call.rfind("text ", 0) == 0 ||
                call.rfind("html ", 0) == 0)
                c.push_back(call);
        }
        return c;
    }

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    FakeEngine engine_;
    ConvertPdfSettings settings_;
};

TEST_F(TasksTest, OutputsTakeTheFolderTheNameAndTheFormatsExtension) {
    // Two inputs share the name a.pdf in different folders, and b has an upper-case .PDF
    // extension, which still maps to b.doc.
    std::string a1 = Input("x/a.pdf"), a2 = Input("y/a.pdf"), b = Input("b.PDF");
    // With a.doc already present, unique naming starts both a.pdf outputs at (1) and (2), while
    // b.doc is free. Without unique naming, both a.pdf outputs map to a.doc.
    test::WriteFileBytes(out() / "a.doc", "old");
    {
        ConvertPdfTaskList list({a1, a2, b}, out().string(), false, settings_, nullptr);
        ASSERT_EQ(list.tasks().size(), 3u);
        EXPECT_EQ(list.tasks()[0].GetOutputPath(), Out("a.doc"));
        EXPECT_EQ(list.tasks()[1].GetOutputPath(), Out("a.doc"));
        EXPECT_EQ(list.tasks()[2].GetOutputPath(), Out("b.doc"));
    }
    // Unique names keep clear of existing files and of each other.
    ConvertPdfTaskList unique({a1, a2, b}, out().string(), true, settings_, nullptr);
    EXPECT_EQ(unique.tasks()[0].GetOutputPath(), Out("a(1).doc"));
    EXPECT_EQ(unique.tasks()[1].GetOutputPath(), Out("a(2).doc"));
    EXPECT_EQ(unique.tasks()[2].GetOutputPath(), Out("b.doc"));

    settings_[Setting::OutputFormat] = kFormatXls;
    ConvertPdfTaskList xls({a1}, out().string(), true, settings_, nullptr);
    EXPECT_EQ(xls.tasks()[0].GetOutputPath(), Out("a.xls"));
    // The fixture's default settings give DOC (see a.doc above). Switching only the format to XLS
    // keeps the default Excel method, which reports no page counts.
    EXPECT_TRUE(xls.tasks()[0].IsProgressIndeterminate());  // the flowing Excel method
}

// The four passes: existing outputs are asked about first; an output made by an earlier
// task of the same list is asked about after the first run pass.
TEST_F(TasksTest, FourPassOverwriteQuestions) {
    struct Case {
        const char* name;
        // x/a and y/a both map to a.doc, which does not exist yet. b.doc and c.doc do exist, so
        // they are asked about first. a.doc is asked about only after x/a has written it. In the
        // first case y/a is converted in the last pass, giving a.doc twice, while b is kept; done
        // is then x true, y true, b false, c true.
        std::vector<PromptAnswer> answers;  // b.doc, c.doc (pass 1), a.doc (pass 3)
        std::vector<bool> done;
        std::vector<std::string> converted;  // file names in the order converted
    };
    const Case cases[] = {
        {"keep b, replace c, replace a",
         {PromptAnswer::No, PromptAnswer::Yes, PromptAnswer::Yes},
         {true, true, false, true},
         {"a.doc", "c.doc", "a.doc"}},
        {"replace b, keep c, keep a",
         {PromptAnswer::Yes, PromptAnswer::No, PromptAnswer::No},
         {true, false, true, false},
         {"a.doc", "b.doc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::create_directories(out());
        test::WriteFileBytes(out() / "b.doc", "old b");
        test::WriteFileBytes(out() / "c.doc", "old c");
        std::string x = Input("x/a.pdf"), y = Input("y/a.pdf"), b = Input("b.pdf"),
                    cc = Input("c.pdf");
        FakeEngine engine;
        prompt_.asked.clear();
        // The answers are consumed in the order the questions are asked.
        prompt_.answers.assign(c.answers.begin(), c.answers.end());
        test::InPlaceReceiver receiver;

        ConvertPdfTaskList list({x, y, b, cc}, out().string(), false, settings_, &receiver);
        list.Run();

        ASSERT_EQ(prompt_.asked.size(), 3u);
        const char* order[] = {"b.doc", "c.doc", "a.doc"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(prompt_.asked[i].text,
                      Out(order[i]) + " already exists.\nDo you want to replace it?");
            EXPECT_EQ(prompt_.asked[i].buttons, PromptButtons::YesNo);
            EXPECT_EQ(prompt_.asked[i].defaultAnswer, PromptAnswer::No);
            EXPECT_EQ(prompt_.asked[i].icon, PromptIcon::Warning);
        }
        std::vector<std::string> converted;
        // substr(4) strips the "doc " prefix so only the output file names are compared.
        for (const auto& call : engine.calls()) {
            if (call.rfind("doc ", 0) == 0)
                converted.push_back(fs::path(call.substr(4)).filename().string());
        }
        EXPECT_EQ(converted, c.converted);
        ASSERT_EQ(receiver.record.listsDone.size(), 1u);
        EXPECT_EQ(receiver.record.listsDone[0].done, c.done);
        // A kept output is left as it was.
        if (!c.done[2]) {
            EXPECT_EQ(test::ReadFileBytes(out() / "b.doc"), "old b");
        }
        if (!c.done[3]) {
            EXPECT_EQ(test::ReadFileBytes(out() / "c.doc"), "old c");
        }
    }
}

// An output that cannot be opened for writing: Retry until it can, Cancel skips that file.
TEST_F(TasksTest, OverwriteOfAnOutputThatCannotBeWritten) {
    // A folder in the output's place cannot be opened for writing, whoever runs the test.
    fs::path blocked = out() / "a.xls";
    // A folder where the output should be makes the write check fail, so the Retry/Cancel question
    // appears.
    fs::create_directories(blocked);

    // Yes answers the replace question. Retry meets the same blocked folder again, and Cancel then
    // gives up, so three questions are asked and the result is false.
    prompt_.answers = {PromptAnswer::Yes, PromptAnswer::Retry, PromptAnswer::Cancel};
    EXPECT_FALSE(ConfirmOverwrite(blocked.string(), "Microsoft Excel"));
    ASSERT_EQ(prompt_.asked.size(), 3u);
    std::string cannot = blocked.string() +
                         " cannot be overwriten because it is open in another application (is "
                         "it Microsoft Excel?). Close this application and click Retry.";
    EXPECT_EQ(prompt_.asked[1].text, cannot);
    EXPECT_EQ(prompt_.asked[1].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(prompt_.asked[1].icon, PromptIcon::Error);
    EXPECT_EQ(prompt_.asked[2].text, cannot);

    // The other program lets go of the file while the question is up: Retry goes on.
    prompt_.asked.clear();
    prompt_.answers = {PromptAnswer::Yes, PromptAnswer::Retry};
    // onAsk runs while the Retry/Cancel question is up. Turning the folder into a file means the
    // retry succeeds, so only two questions are asked.
    prompt_.onAsk = [&](const PromptRequest& r) {
        if (r.buttons == PromptButtons::RetryCancel) {
            fs::remove_all(blocked);
            test::WriteFileBytes(blocked, "now free");
        }
    };
    EXPECT_TRUE(ConfirmOverwrite(blocked.string(), "Microsoft Excel"));
    EXPECT_EQ(prompt_.asked.size(), 2u);
    prompt_.onAsk = nullptr;

    // An output that does not exist needs no replacing, so confirmation succeeds.
    EXPECT_TRUE(ConfirmOverwrite(Out("missing.doc"), "Microsoft Word"));
    EXPECT_EQ(OverwriteApplicationName(kFormatXls), "Microsoft Excel");
    EXPECT_EQ(OverwriteApplicationName(kFormatPpt), "Microsoft PowerPoint");
    // RTF is named after Word, the same application as DOC.
    EXPECT_EQ(OverwriteApplicationName(kFormatRtf), "Microsoft Word");
}

// What a failing task shows; every failure but a stop lets the list go on.
TEST_F(TasksTest, ErrorToMessageTable) {
    // Its what() returns an empty string, so the empty-text case can be tested with a
    // std::exception.
    struct EmptyError : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    struct Case {
        const char* name;
        int32_t format;
        std::function<void()> fail;
        std::vector<std::string> messages;
        bool listGoesOn;
    };
    // A std::exception's text is shown as it stands, with no formatting of % or %1. Any other
    // thrown value gives the generic message with the format's upper-case extension. A
    // user_cancel_error shows nothing and ends the list, so the second file is not converted.
    const Case cases[] = {
        {"run-time error",
         kFormatDoc,
         [] { throw std::runtime_error("Could not do it"); },
         {"Could not do it"},
         true},
        {"text shown as it stands",
         kFormatRtf,
         [] { throw std::runtime_error("100% done %1 %s"); },
         {"100% done %1 %s"},
         true},
        {"empty text shows nothing", kFormatDoc, [] { throw EmptyError(); }, {}, true},
        {"anything else",
         kFormatTiff,
         [] { throw 42; },
         {"Error while converting to .TIFF. Please contact us."},
         true},
        {"anything else, Excel",
         kFormatXls,
         [] { throw 42; },
         {"Error while converting to .XLS. Please contact us."},
         true},
        {"a stop ends the list quietly", kFormatDoc, [] { throw user_cancel_error(); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::create_directories(out());
        std::string bad = Input("first.pdf"), good = Input("second.pdf");
        FakeEngine engine;
        // Only the first file fails, on open; the second shows whether the list went on.
        engine.files[bad].onOpen = c.fail;
        prompt_.asked.clear();
        settings_[Setting::OutputFormat] = c.format;
        // 0 keeps the Excel cases on the direct export path; the default Excel method would go
        // through its fallback instead.
        settings_[Setting::ExcelExportOption2] = 0;
        test::InPlaceReceiver receiver;
        ConvertPdfTaskList list({bad, good}, out().string(), false, settings_, &receiver);
        list.Run();
        EXPECT_EQ(Texts(), c.messages);
        for (const auto& r : prompt_.asked)
            EXPECT_EQ(r.buttons, PromptButtons::Ok);  // no error reporter here
        ASSERT_EQ(receiver.record.listsDone.size(), 1u);
        EXPECT_FALSE(receiver.record.listsDone[0].done[0]);
        EXPECT_EQ(receiver.record.listsDone[0].done[1], c.listGoesOn);
    }
}

TEST_F(TasksTest, EngineFailuresBecomeMessages) {
    std::string damaged = Input("damaged.pdf"), failing = Input("failing.pdf");
    // openFails gives "Could not open file" and convertFails gives "Could not convert file". A
    // missing input fails at open too, with the same open message.
    engine_.files[damaged].openFails = true;
    engine_.files[failing].convertFails = true;
    std::string missing = (in() / "missing.pdf").string();
    test::InPlaceReceiver receiver;
    ConvertPdfTaskList list({damaged, failing, missing}, out().string(), false, settings_,
                            &receiver);
    list.Run();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Could not open file " + damaged,
                                                 "Could not convert file " + failing,
                                                 "Could not open file " + missing}));
    EXPECT_EQ(receiver.record.listsDone[0].done, (std::vector<bool>{false, false, false}));
}

// A failed or stopped conversion leaves an output it was to replace as it was, and no
// half-written file.
TEST_F(TasksTest, FailedConversionsKeepTheOldOutput) {
    struct Case {
        const char* name;
        int32_t format;
        bool stop;
    };
    const Case cases[] = {
        {"DOC fails", kFormatDoc, false},  {"DOC stopped", kFormatDoc, true},
        {"RTF fails", kFormatRtf, false},  {"TXT fails", kFormatTxt, false},
        {"XLS stopped", kFormatXls, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetStopFlag() = false;
        fs::remove_all(out());
        fs::create_directories(out());
        settings_[Setting::OutputFormat] = c.format;
        std::string input = Input("old.pdf");
        // The target is named with the format's own extension, so the replace question applies to
        // it.
        std::string target = Out("old" + settings_.GetExtension());
        test::WriteFileBytes(target, "the old file");
        FakeEngine engine;
        if (c.stop) {
            // Setting the stop from inside a page stops the conversion midway, after output may
            // have started.
            engine.files[input].onPage = [](int page) { GetStopFlag() = true; };
        } else {
            engine.files[input].convertFails = true;
        }
        // Yes lets the task go ahead and replace the old file, so the test really checks that a
        // failure does not destroy it.
        prompt_.answers = {PromptAnswer::Yes};  // replace it
        ConvertPdfTaskList list({input}, out().string(), false, settings_, nullptr);
        list.Run();
        EXPECT_FALSE(list.tasks()[0].IsDone());
        EXPECT_EQ(test::ReadFileBytes(target), "the old file");
        // Exactly one entry, the old file, shows that no temporary or partial output is left
        // beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 1);
    }
    // A conversion that succeeds replaces it and leaves nothing else behind.
    GetStopFlag() = false;
    settings_[Setting::OutputFormat] = kFormatDoc;
    std::string input = Input("old.pdf");
    FakeEngine engine;
    prompt_.answers = {PromptAnswer::Yes};
    ConvertPdfTaskList list({input}, out().string(), false, settings_, nullptr);
    list.Run();
    EXPECT_EQ(test::ReadFileBytes(out() / "old.doc"), "FAKE doc of " + input + "\n");
    // Two entries: the old.xls that the last loop case left, and the new old.doc, with nothing
    // else beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 2);
}

TEST_F(TasksTest, WithoutAnEngineEveryConversionSaysSo) {
    // With no engine every task fails with this message. The fixture's engine is put back at the
    // end for the following tests.
    SetConversionEngine(nullptr);
    std::string a = Input("a.pdf");
    test::InPlaceReceiver receiver;
    ConvertPdfTaskList list({a}, out().string(), false, settings_, &receiver);
    list.Run();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Could not convert file " + a +
                                                 ": conversion engine not available"}));
    EXPECT_FALSE(fs::exists(out() / "a.doc"));
    SetConversionEngine(&engine_);
}

// Stop during the second of three files: no message, the third is not run, and the list
// still reports its end with the first one done.
TEST_F(TasksTest, StopInTheMiddleOfTheListStillReportsItsEnd) {
    std::string a = Input("a.pdf"), b = Input("b.pdf"), c = Input("c.pdf");
    engine_.files[b].pages = 3;
    // b has three pages and the stop is set at its second, so a is done, b is cut short and c
    // never starts.
    engine_.files[b].onPage = [](int page) {
        if (page == 2)
            GetStopFlag() = true;  // the Stop button
    };
    test::InPlaceReceiver receiver;
    ConvertPdfTaskList list({a, b, c}, out().string(), false, settings_, &receiver);
    list.Run();
    EXPECT_TRUE(prompt_.asked.empty());
    ASSERT_EQ(receiver.record.listsDone.size(), 1u);
    EXPECT_EQ(receiver.record.listsDone[0].done, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Conversions(),
              (std::vector<std::string>{"doc " + Out("a.doc"), "doc " + Out("b.doc")}));
    auto calls = engine_.calls();
    // The engine records where it was cancelled. b.doc is then removed, so no partial file stays.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "cancelled at 2"), calls.end());
    EXPECT_FALSE(fs::exists(out() / "b.doc"));
    // The list's end is reported even after a stop, as the last recorded event.
    EXPECT_EQ(receiver.record.events.back(), "done");
}

// The same on a worker thread, with the Stop pressed on the "GUI thread" while the worker
// converts; the list's end is sent while the list still exists.
TEST_F(TasksTest, StopFromTheGuiThreadEndsTheWorkersList) {
    std::string a = Input("a.pdf"), b = Input("b.pdf"), c = Input("c.pdf");
    std::latch stopped(1);
    engine_.files[b].pages = 3;
    // The worker's second page of b waits on the latch, so the stop is surely set while b is
    // mid-conversion, from the receiver's thread.
    engine_.files[b].onPage = [&](int page) {
        if (page == 2)
            stopped.wait();  // the worker goes on only once the Stop was pressed
    };
    test::GuiLoopReceiver receiver;
    // Page 1 of 3 can only come from b, because a is not three pages long here. Setting the stop
    // there and then releasing the latch fixes the order.
    receiver.onProgress = [&](int page, int count) {
        if (count == 3 && page == 1) {
            GetStopFlag() = true;
            stopped.count_down();
        }
    };
    auto list = std::make_unique<ConvertPdfTaskList>(std::vector<std::string>{a, b, c},
                                                     out().string(), false, settings_, &receiver);
    {
        // The worker gets its own heap copy of the list, which is copied again into
        // ConvertThreadProc. Quit then ends RunLoop once the worker's list has finished.
        WorkerThread worker([&, l = std::shared_ptr<ConvertPdfTaskList>(list->CopyToHeap())] {
            ConvertThreadProc(std::make_unique<ConvertPdfTaskList>(*l));
            receiver.Quit();
        });
        receiver.RunLoop();
    }  // joined here
    EXPECT_TRUE(prompt_.asked.empty());
    ASSERT_EQ(receiver.record.listsDone.size(), 1u);
    EXPECT_EQ(receiver.record.listsDone[0].done, (std::vector<bool>{true, false, false}));
    // The list opens one engine session and closes it before it ends.
    EXPECT_EQ(engine_.sessionsStarted, 1);
    EXPECT_EQ(engine_.sessionsAlive, 0);
    // The list on the dialog's side is untouched by the worker's copy.
    EXPECT_FALSE(list->tasks()[0].IsDone());
}

TEST_F(TasksTest, WorkerRunsTheListWithItsOwnSessionAndIsJoined) {
    std::vector<std::string> inputs = {Input("a.pdf"), Input("b.pdf")};
    test::GuiLoopReceiver receiver;
    ConvertPdfTaskList list(inputs, out().string(), true, settings_, &receiver);
    // RunLoop returns as soon as the list reports its end; Join then waits for the worker to exit.
    receiver.quitOnListDone = true;
    WorkerThread worker = StartConvertWorker(list.CopyToHeap());
    receiver.RunLoop();
    worker.Join();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(engine_.sessionsStarted, 1);
    EXPECT_EQ(engine_.sessionsAlive, 0);
    EXPECT_EQ(receiver.record.listsDone[0].done, (std::vector<bool>{true, true}));
    EXPECT_TRUE(fs::exists(out() / "a.doc"));
    EXPECT_TRUE(fs::exists(out() / "b.doc"));
    // Task starts, page progress and status lines arrived in order.
    const auto& ev = receiver.record.events;
    ASSERT_GE(ev.size(), 4u);
    // send 0 announces the first task, before any of that task's progress or status lines.
    EXPECT_EQ(ev[0], "send 0");
    EXPECT_EQ(ev[1], "progress 0/2");
    EXPECT_EQ(ev[2], "status Converting page 0/2 of file a.pdf...");
}

// How the settings steer the engine for each format and Word method.
TEST_F(TasksTest, ConverterCallsByFormatAndMethod) {
    struct Case {
        const char* name;
        std::vector<std::pair<Setting, int32_t>> values;
        std::vector<std::string> calls;  // with "OUT" for the output path
    };
    const Case cases[] = {
        {"DOC exact",
         {{Setting::RtfExportOption, 0}},
         {"options 0 plain=0 rotate=1 ocr=0", "doc OUT.doc"}},
        {"DOC flowing, OCR always, no rotation",
         {{Setting::RtfExportOption, 1},
          {Setting::PerformOcrRtf, 1},
          {Setting::AutoRotatePageRtf, 0}},
         {"options 0 plain=0 rotate=0 ocr=1", "doc OUT.doc"}},
        {"DOC without images",
         {{Setting::RtfExportOption, 2}},
         {"options 0 plain=1 rotate=1 ocr=0", "doc OUT.doc"}},
        {"DOC as simple text",
         {{Setting::RtfExportOption, 3}},
         {"options 2 plain=1 rotate=1 ocr=0", "text OUT.doc"}},
        {"RTF",
         {{Setting::OutputFormat, kFormatRtf}, {Setting::PerformOcrRtf, 2}},
         {"options 0 plain=0 rotate=1 ocr=2", "rtf OUT.rtf"}},
        {"TXT",
         {{Setting::OutputFormat, kFormatTxt}},
         {"options 2 plain=1 rotate=1 ocr=0", "text OUT.txt"}},
        {"HTML",
         {{Setting::OutputFormat, kFormatHtml}, {Setting::AutoRotatePageHtml, 0}},
         {"options 0 plain=0 rotate=0 ocr=0", "html OUT.html"}},
        {"XLS exact, one sheet per page",
         {{Setting::OutputFormat, kFormatXls},
          {Setting::ExcelExportOption2, 0},
          {Setting::ExcelExportOption, 1}},
         {"single worksheet=0", "xls OUT.xls"}},
        {"XLS flowing falls back to the own engine",
         {{Setting::OutputFormat, kFormatXls}},
         {"single worksheet=1", "xls OUT.xls"}},
        {"JPEG: quality level and the four option bits, 200 dpi",
         {{Setting::OutputFormat, kFormatJpeg},
          {Setting::JpegResolution, 2},
          {Setting::JpegLevel, 0x37},
          {Setting::DisableColorSubsampling, 1},
          {Setting::Optimized, 0},
          {Setting::Grayscale, 1},
          {Setting::Progressive, 1}},
         {"images FOLDER kind=0 mode=215 multi=0 dpi=200"}},
        {"TIFF: fax, multi-page, resolution beyond the table",
         {{Setting::OutputFormat, kFormatTiff},
          {Setting::TiffResolution, 4},
          {Setting::TiffLevel, 1},
          {Setting::MultiPageTiff, 1}},
         {"images FOLDER kind=1 mode=1 multi=1 dpi=600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        ConvertPdfSettings s;
        // Each case starts from default settings and changes only the listed values.
        for (auto [k, v] : c.values)
            s[k] = v;
        std::string input = Input("doc.pdf");
        test::InPlaceReceiver receiver;
        ConvertPdfTask task(input, Out("doc") + s.GetExtension(), s, &receiver);
        task.Run();
        EXPECT_TRUE(task.IsDone());
        std::vector<std::string> calls;
        for (std::string call : engine.calls()) {
            // Open calls are dropped because they carry only the input path.
            if (call.rfind("open ", 0) == 0)
                continue;
            // The output path is replaced before the folder. The folder is a prefix of the output
            // path, so doing the folder first would stop OUT from ever matching.
            auto at = call.find(Out("doc"));
            if (at != std::string::npos)
                call.replace(at, Out("doc").size(), "OUT");
            at = call.find(out().string());
            if (at != std::string::npos)
                call.replace(at, out().string().size(), "FOLDER");
            calls.push_back(call);
        }
        EXPECT_EQ(calls, c.calls);
        // Page images: the task's output is the first file the export wrote.
        if (s[Setting::OutputFormat] == kFormatJpeg) {
            // Page images get numbered names, and the task reports the first of them.
            EXPECT_EQ(task.GetOutputPath(), (out() / "doc_0001.jpg").string());
        }
        EXPECT_TRUE(prompt_.asked.empty());
    }
}

// The other Excel path creates its GUI-thread objects through the receiver, fails (its
// component does not exist here), destroys the window again and converts with the own
// engine; a stop is not retried and stays a stop.
TEST_F(TasksTest, FlowingExcelFallsBackAndStopsStayStops) {
    settings_[Setting::OutputFormat] = kFormatXls;
    std::string input = Input("t.pdf");
    test::InPlaceReceiver receiver;
    ConvertPdfTask task(input, Out("t.xls"), settings_, &receiver);
    task.Run();
    EXPECT_TRUE(task.IsDone());
    EXPECT_TRUE(fs::exists(out() / "t.xls"));
    // Task start, window and document created, window destroyed, then the own engine.
    std::vector<std::string> sends;
    for (const auto& e : receiver.record.events) {
        if (e.rfind("send", 0) == 0)
            sends.push_back(e);
    }
    // The first three sends happen on the receiver's side for the fallback's window and document.
    // send 1 marks the conversion on the own engine.
    EXPECT_EQ(sends, (std::vector<std::string>{"send 0", "send 0", "send 0", "send 1"}));

    // With the stop already set, the Excel fallback does not try again. The stop comes back as
    // user_cancel_error, and no file is written.
    GetStopFlag() = true;
    ConvertPdfTask stopped(input, Out("u.xls"), settings_, &receiver);
    EXPECT_THROW(stopped.Run(), user_cancel_error);
    EXPECT_FALSE(stopped.IsDone());
    EXPECT_FALSE(fs::exists(out() / "u.xls"));
}

TEST_F(TasksTest, WordVertexLimitWarnsAndKeepsTheFile) {
    std::string input = Input("many.pdf");
    // Too many vertices only warns: the task still counts as done and the .doc stays.
    engine_.files[input].withinVertexLimit = false;
    ConvertPdfTask task(input, Out("many.doc"), settings_, nullptr);
    task.Run();
    EXPECT_TRUE(task.IsDone());
    EXPECT_TRUE(fs::exists(out() / "many.doc"));
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_EQ(prompt_.asked[0].text,
              "This PDF contains more than 9216 vertices which could make Word 97-2003 "
              "freeze.\nPlease consider converting to RTF instead of DOC.\n\nRTF is a file "
              "format similar to DOC, supported by all versions of Word.");
}

TEST_F(TasksTest, PageProgressTellsTheReceiverAndHonoursTheStopFlag) {
    test::InPlaceReceiver receiver;
    PageProgressCallbackClass progress(&receiver, "/some/folder/a.pdf");
    // With the OCR flag false the status names the page. With it true the status gives a
    // percentage, so 500 of 1000 shows 50%, and a count of 0 shows 0% without dividing by it.
    EXPECT_TRUE(PageProgressCallback(&progress, 1, 1, false));
    EXPECT_TRUE(PageProgressCallback(&progress, 500, 1000, true));
    EXPECT_TRUE(PageProgressCallback(&progress, 3, 0, true));
    GetStopFlag() = true;
    // With the stop flag set the callback still reports progress but returns false, telling the
    // engine to stop. A null object returns false and records nothing.
    EXPECT_FALSE(PageProgressCallback(&progress, 2, 3, false));
    EXPECT_FALSE(PageProgressCallback(nullptr, 2, 3, false));
    EXPECT_EQ(receiver.record.events,
              (std::vector<std::string>{
                  "progress 1/1", "status Converting page 1/1 of file a.pdf...",
                  "progress 500/1000", "status Performing OCR. Recognized 50% of a.pdf...",
                  "progress 3/0", "status Performing OCR. Recognized 0% of a.pdf...",
                  "progress 2/3", "status Converting page 2/3 of file a.pdf..."}));
}

// PowerPoint output needs the engine's page images: an engine without them fails the
// conversion with the file's name and writes nothing.
TEST_F(TasksTest, PowerPointWithoutPageImagesSaysSoClearly) {
    settings_[Setting::OutputFormat] = kFormatPpt;
    std::string input = Input("p.pdf");
    ConvertPdfTask task(input, Out("p.ppt"), settings_, nullptr);
    try {
        task.Run();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind(..., 0) == 0 checks that the message starts with the file's name; any reason may
        // follow.
        EXPECT_EQ(std::string(e.what()).rfind("Could not convert file " + input, 0), 0u)
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(Out("p.ppt")));
    // A stop's text is "Stop", which the tests above rely on never showing as a message.
    EXPECT_STREQ(user_cancel_error().what(), "Stop");
}

}  // namespace
}  // namespace orvel
