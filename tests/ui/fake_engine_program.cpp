// The main program with the scripted stand-in of the document engine, for the tests that
// run the program as a real process. By the input file's name: "protected" needs the
// password "pw"; "fails" is opened but its conversion fails; "stubborn" converts for a
// minute without looking at the stop flag (a job that does not end when stopped). Any
// other existing file converts.
#include <chrono>
#include <string>
#include <thread>

#include "tests/core/fake_engine.h"
#include "ui/startup.h"

namespace {
// Longer than any test waits for the program to close.
constexpr auto kStubbornConversion = std::chrono::seconds(60);
}  // namespace

int main(int argc, char** argv) {
    orvel::test::FakeEngine engine;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.find("protected") != std::string::npos)
            engine.files[arg].password = "pw";
        if (arg.find("fails") != std::string::npos)
            engine.files[arg].convertFails = true;
        if (arg.find("stubborn") != std::string::npos)
            engine.files[arg].onConvert = [] { std::this_thread::sleep_for(kStubbornConversion); };
    }
    return orvel::ui::RunMainProgram(argc, argv, "test");
}
