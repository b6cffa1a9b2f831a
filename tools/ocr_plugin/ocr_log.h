// The plug-in's log, "OrvelOCRLog.txt" in the data folder the program gives (the program
// sends it with its error reports). Lines are appended; a log that has grown past its
// limit is started anew when the plug-in opens it. Nothing is written when the folder
// cannot be written to: the log never stops a recognition.
#pragma once

#include <string>

namespace orvel::ocr_plugin {

inline constexpr char kOcrLogFileName[] = "OrvelOCRLog.txt";

class OcrLog {
public:
    // `data_folder` is the plug-in's data folder (with or without its trailing slash);
    // empty: no log.
    explicit OcrLog(const std::string& data_folder);
    ~OcrLog();
    OcrLog(const OcrLog&) = delete;
    OcrLog& operator=(const OcrLog&) = delete;

    // One line, with the time in front.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    int fd_ = -1;
};

}  // namespace orvel::ocr_plugin
