// orvel-pdf-helper <spool file> <document name>: plays one print job into a PDF.
#include "helper/helper_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    orvel::helper::HelperApp().Run(args);
    return 0;
}
