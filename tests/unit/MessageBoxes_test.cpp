#include "MessageBoxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using Boxes = std::vector<std::string>;

// A visible dialog window of this process with a text, a default OK button
// and, for a program's own dialog, an edit box.
class DialogWindow {
 public:
  DialogWindow(const wchar_t* caption, bool withEdit) {
    m_window = CreateWindowExW(0, L"#32770", caption, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300,
                               120, nullptr, nullptr, nullptr, nullptr);
    Child(L"Static", L"Line one\nline two", 0xFFFF);
    Child(L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON);
    if (withEdit) Child(L"Edit", L"", 100);
  }
  ~DialogWindow() { DestroyWindow(m_window); }
  HWND Get() const { return m_window; }

 private:
  void Child(const wchar_t* kind, const wchar_t* text, int id, DWORD style = 0) {
    CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 80, 20, m_window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  HWND m_window = nullptr;
};

TEST(MessageBoxes, OnlyDialogsOfTextsAndButtonsAreAnswered) {
  struct Case {
    bool withEdit;
    Boxes expected;
  } cases[] = {
      {false, {u8"箱: Line one / line two"}},
      {true, {}},  // the program's own window: its default button is never pressed
  };
  for (const Case& c : cases) {
    DialogWindow dialog(L"箱", c.withEdit);
    ASSERT_NE(nullptr, dialog.Get());
    EXPECT_EQ(c.expected, testbed::AnswerMessageBoxes(GetCurrentProcessId())) << c.withEdit;
  }
}

// The shipped program refuses a bad command line with a box and exit code 11;
// unanswered, the box would hold the run until the time limit.
TEST(MessageBoxes, ARunGoesOnPastTheProgramsBox) {
  const std::string program = hstest::BinDir() + "\\bin\\HostSwitch.exe";
  const testbed::AnsweredRun run = testbed::RunAnsweringBoxes(
      "\"" + program + "\" A B C", testbed::kDefaultRunTimeoutMs, hstest::MakeScratchDir("boxes"));
  ASSERT_TRUE(run.exitCode.has_value());
  EXPECT_EQ(11u, *run.exitCode);
  EXPECT_EQ(
      Boxes{u8"KORVANI Pro Ver.12 サーバ名称変更ツール: コマンドが不正です。処理を中止します。"},
      run.boxes);
}

}  // namespace
