/*
 * Recognizes scratch file names by their form and passes announcements on to one listener. The
 * listener and its context are shared by the whole process: constructing a ScratchFilesHeardBy
 * sets both, its destructor clears both, and an announcement made outside that lifetime is
 * dropped.
 */
#include "support/ScratchFiles.h"

#include <cctype>

#include "support/Mbcs.h"

namespace {

ScratchListener g_listener = nullptr;
void* g_context = nullptr;

constexpr std::size_t kMostHexDigits = 4;  // the unique part of a temporary file name
constexpr char kTempExtension[] = ".tmp";
constexpr char kBackupExtension[] = ".bak";

bool StartsWithNoCase(const std::string& text, std::size_t at, const std::string& part) {
  // The size test comes first because substr throws when `at` lies past the end.
  return text.size() >= at + part.size() && mbcs::EqualNoCase(text.substr(at, part.size()), part);
}

}  // namespace

bool IsScratchPrefix(const std::string& prefix) {
  return prefix == kIniScratchPrefix || prefix == kConfScratchPrefix || prefix == kUndoScratchPrefix;
}

bool IsScratchFileName(const std::string& name, const std::string& prefix) {
  if (!IsScratchPrefix(prefix) || !StartsWithNoCase(name, 0, prefix)) return false;
  std::size_t at = prefix.size(), digits = 0;
  // Stops after four digits, so a fifth one fails the extension match below. The cast is needed
  // because isxdigit must not get a negative char.
  while (at < name.size() && digits < kMostHexDigits && std::isxdigit(static_cast<unsigned char>(name[at]))) {
    ++at;
    ++digits;
  }
  if (digits == 0 || !StartsWithNoCase(name, at, kTempExtension)) return false;
  at += sizeof kTempExtension - 1;
  // Nothing may follow the extensions: "hsc1A.tmp" and "hsc1A.tmp.bak" pass, "hsc1A.tmp.old" does
  // not.
  return at == name.size() || (StartsWithNoCase(name, at, kBackupExtension) && at + sizeof kBackupExtension - 1 == name.size());
}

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
