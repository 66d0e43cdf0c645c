/*
 * Answers the dialogs of another process from outside it. RunAnsweringBoxes gives RunAndPoll a
 * callback, and each call of it walks the top-level windows: AnswerIfBox filters by process,
 * visibility and class, and CollectChild then judges the contents. The findings travel as pointers
 * to locals in the LPARAM of the enumerations, which works because EnumWindows and
 * EnumChildWindows return only when the walk is over.
 */
#include "MessageBoxes.h"

#include <utility>

namespace testbed {

namespace {

constexpr UINT kAnswerTimeoutMs = 5000;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  // The extra character is room for the terminator. The length is only an upper bound, so the text
  // is cut to the count really copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
  return text;
}

// What a dialog holds: a message box has nothing but static texts and
// buttons; any other control makes it a program's own dialog.
struct BoxContent {
  bool onlyTextsAndButtons = true;
  std::wstring text;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* box = reinterpret_cast<BoxContent*>(param);
  const std::wstring kind = ClassOf(child);
  if (kind == L"Static") {
    const std::wstring text = TextOf(child);
    if (!text.empty()) box->text += (box->text.empty() ? L"" : L"\n") + text;
  } else if (kind != L"Button") {
    box->onlyTextsAndButtons = false;
  }
  return TRUE;
}

// Keeps a report on one line: "A\r\nB" becomes "A / B".
std::string OneLine(const std::wstring& text) {
  std::string out;
  for (char c : WideToUtf8(text)) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string(" / ") : std::string(1, c);
  }
  return out;
}

void PressDefaultButton(HWND box) {
  DWORD_PTR reply = 0;
  SendMessageTimeoutW(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &reply);
  // A dialog that names no default button is answered with IDOK. The time limits keep a hung
  // program from blocking the bench.
  const int button = HIWORD(reply) == DC_HASDEFID ? LOWORD(reply) : IDOK;
  SendMessageTimeoutW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(box, button)), SMTO_ABORTIFHUNG,
                      kAnswerTimeoutMs, &reply);
}

struct Search {
  DWORD processId;
  std::vector<std::string> answered;
};

BOOL CALLBACK AnswerIfBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // #32770 is the system's window class for dialogs. Returning TRUE goes on to the next window, so
  // one pass can answer several boxes.
  if (owner != search->processId || !IsWindowVisible(window) || ClassOf(window) != L"#32770") {
    return TRUE;
  }
  BoxContent box;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&box));
  if (!box.onlyTextsAndButtons) return TRUE;
  // The texts are read before the button is pressed, since the window may be gone afterwards.
  search->answered.push_back(OneLine(TextOf(window)) + ": " + OneLine(box.text));
  PressDefaultButton(window);
  return TRUE;
}

}  // namespace

std::vector<std::string> AnswerMessageBoxes(DWORD processId) {
  Search search{processId, {}};
  EnumWindows(AnswerIfBox, reinterpret_cast<LPARAM>(&search));
  return search.answered;
}

AnsweredRun RunAnsweringBoxes(const std::string& commandLine, DWORD timeoutMs,
                              const std::string& currentDirectory) {
  AnsweredRun run;
  run.exitCode = RunAndPoll(commandLine, timeoutMs, currentDirectory, [&run](DWORD processId) {
    for (std::string& box : AnswerMessageBoxes(processId)) run.boxes.push_back(std::move(box));
  });
  return run;
}

}  // namespace testbed
