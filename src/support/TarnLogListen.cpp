// Who hears the operation log's entries, and whether they are held back
// (support/TarnLog.h).
#include "support/TarnLog.h"

namespace tarnlog {
namespace {
EntryListener g_listener = nullptr;
void* g_listenerContext = nullptr;
// While true, Heard tells its caller not to write the entry.
bool g_heldBack = false;
}  // namespace

bool Heard(int kind, const char* message) {
  // The listener is called whether or not entries are held back.
  if (g_listener != nullptr) g_listener(g_listenerContext, kind, message);
  return g_heldBack;
}

// The outer values are saved before the body overwrites them, so scopes can nest if they end in
// reverse order.
HoldBack::HoldBack(EntryListener listener, void* context)
    : m_previousListener(g_listener), m_previousContext(g_listenerContext), m_previousHeld(g_heldBack) {
  g_listener = listener;
  g_listenerContext = context;
  g_heldBack = true;
}

HoldBack::~HoldBack() {
  g_listener = m_previousListener;
  g_listenerContext = m_previousContext;
  g_heldBack = m_previousHeld;
}

// g_heldBack stays as it is, so a Listen inside a HoldBack still keeps entries out of the log.
Listen::Listen(EntryListener listener, void* context)
    : m_previousListener(g_listener), m_previousContext(g_listenerContext) {
  g_listener = listener;
  g_listenerContext = context;
}

Listen::~Listen() {
  g_listener = m_previousListener;
  g_listenerContext = m_previousContext;
}

}  // namespace tarnlog
