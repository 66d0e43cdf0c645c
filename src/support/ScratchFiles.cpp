#include "support/ScratchFiles.h"

namespace {
ScratchListener g_listener = nullptr;
void* g_context = nullptr;
}  // namespace

ScratchFilesHeardBy::ScratchFilesHeardBy(ScratchListener listener, void* context) {
  g_listener = listener;
  g_context = context;
}

ScratchFilesHeardBy::~ScratchFilesHeardBy() {
  g_listener = nullptr;
  g_context = nullptr;
}

void AnnounceScratchFiles(const std::string& folder, const std::string& prefix, const std::string& original) {
  if (g_listener != nullptr) g_listener(g_context, folder, prefix, original);
}
