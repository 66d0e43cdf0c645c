#include "support/Framework.h"

namespace {
CWinApp* g_app = nullptr;
}

void (*g_beforeStartHook)() = nullptr;

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(HINSTANCE instance, const char* commandLine) {
  if (g_beforeStartHook != nullptr) g_beforeStartHook();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->m_hInstance = instance;
  app->m_lpCmdLine = commandLine != nullptr ? commandLine : "";
  if (app->InitInstance()) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    app->SetLastLoopParam(msg.wParam);
  }
  return app->ExitInstance();
}

const char* AfxLoadString(UINT id, char* buffer, int size) {
  HINSTANCE instance = AfxGetApp() != nullptr ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
  if (LoadStringA(instance, id, buffer, size) <= 0 && size > 0) buffer[0] = '\0';
  return buffer;
}
