/*
 * Chooses the language of the program's texts and writes them to the standard streams.
 * ConsoleOutput reads the console's code page once, when it is made, and Write passes each text
 * through ForConsole with it, so a later change of code page goes unnoticed.
 */
#include "cmd/Console.h"

#include "os/Sys.h"
#include "support/CodePage.h"

namespace cmd {

namespace {
constexpr UINT kJapaneseCodePage = 932;
}  // namespace

Language UserLanguage() {
  const bool japanese = PRIMARYLANGID(os::sys.GetUserDefaultUILanguage()) == LANG_JAPANESE;
  return japanese && GetACP() == kJapaneseCodePage ? Language::kJapanese : Language::kEnglish;
}

std::string ForConsole(const std::string& ansi, UINT consoleCodePage) {
  if (consoleCodePage == 0 || consoleCodePage == GetACP()) return ansi;
  std::wstring wide;
  std::string converted;
  // Goes by way of UTF-16, as Windows has no direct conversion between two code pages.
  if (!codepage::ToWide(CP_ACP, 0, ansi, wide) || !codepage::FromWide(consoleCodePage, 0, wide, converted)) {
    return ansi;
  }
  return converted;
}

ConsoleOutput::ConsoleOutput() : m_codePage(os::sys.GetConsoleOutputCP()) {}

void ConsoleOutput::Write(DWORD stream, const std::string& text) {
  HANDLE handle = os::sys.GetStdHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;  // nowhere to show it
  const std::string bytes = ForConsole(text, m_codePage);
  DWORD written = 0;
  os::sys.WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace cmd
