// orvel-pdf-helper <spool file> <document name>: plays one print job into a PDF.
#include "helper/helper_app.h"

#ifdef ORVEL_HELPER_WITH_UI
#include "ui/startup.h"
#endif

int main(int argc, char** argv) {
#ifdef ORVEL_HELPER_WITH_UI
    orvel::ui::OnDemandPrompts prompts(argc, argv);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    orvel::helper::HelperApp().Run(args);
    return 0;
}
