// The main program with the scripted stand-in of the document engine, for the tests that
// run the command-line conversion as a real process. Input files whose name contains
// "protected" need the password "pw"; any other existing file converts.
#include <string>

#include "tests/core/fake_engine.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    orvel::test::FakeEngine engine;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.find("protected") != std::string::npos)
            engine.files[arg].password = "pw";
    }
    return orvel::ui::RunMainProgram(argc, argv, "test");
}
