// Context help: a window with a help context (the resource number of its template) opens
// that context's help page (HelpPageForContext, core/application.h) in the desktop's
// browser on F1, pressed on the window or on a control inside it that does not take the
// key itself. A sheet passes the context of its current page.
//
//   SetHelpContext(page, kHelpContextWordOptions);
//   SetHelpContext(sheet, [tabs] { return HelpContextOf(tabs->currentWidget()); });
//   connect(buttons, &QDialogButtonBox::helpRequested, [=] { ShowHelp(HelpContextOf(page)); });
#pragma once

#include <functional>

class QWidget;

namespace orvel::ui {

// The templates' numbers of the main window, the output option pages and the printer
// profile pages.
inline constexpr int kHelpContextMainWindow = 5;
inline constexpr int kHelpContextExcelOptions = 35;
inline constexpr int kHelpContextHtmlOptions = 37;
inline constexpr int kHelpContextJpegOptions = 39;
inline constexpr int kHelpContextWordOptions = 41;
inline constexpr int kHelpContextTiffOptions = 60;
inline constexpr int kHelpContextPptOptions = 323;
inline constexpr int kHelpContextDescription = 87;
inline constexpr int kHelpContextSecurity = 90;
inline constexpr int kHelpContextAdvanced = 89;

// F1 on window opens the page of context (a fixed one, or the one the function gives when
// the key is pressed).
void SetHelpContext(QWidget* window, int context);
void SetHelpContext(QWidget* window, std::function<int()> context);
// The fixed help context of a window; 0 (the main page) for none.
int HelpContextOf(const QWidget* window);

}  // namespace orvel::ui
