/*
 * Swaps six entries of the os::sys call table for wrappers that call the real functions and add
 * what a test wants to see. Creating a folder or file with a descriptor stores its text under the
 * folded path, and a security query finds it again through the path of the handle. The other three
 * wrappers add the reparse-point flag for planted links to attributes and search results. All of
 * them share the maps in this file, which have no lock, so only one store may exist at a time.
 */
#include "support/DescriptorStore.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <set>

#include "os/Sys.h"
#include "support/Mbcs.h"

namespace hstest {

namespace {

std::map<std::string, std::string> g_descriptors;  // folded path -> SDDL
std::set<std::string> g_links;                     // folded paths
// The table as the constructor found it. The wrappers must call through this copy, since os::sys
// leads back to them.
os::Syscalls g_real;

constexpr SECURITY_INFORMATION kOwnerAndAccess = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Makes the map key: full path, no trailing backslash, lower case, so "C:\Dir\" and "c:\dir" both
// give "c:\dir". GetFullPathNameA returns the needed size when the buffer is too small, and then
// the path is used as given.
std::string Folded(const std::string& path) {
  char full[MAX_PATH + 1] = {};
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string text = n > 0 && n < sizeof full ? full : path;
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return mbcs::ToLower(text);
}

// The final path comes with a "\\?\" prefix, which is cut so that the key equals the one made from
// an ordinary path.
std::string PathOf(HANDLE handle) {
  char path[MAX_PATH + 8] = {};
  const DWORD n = GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
  std::string text = n > 0 && n < sizeof path ? path : "";
  if (text.compare(0, 4, "\\\\?\\") == 0) text.erase(0, 4);
  return Folded(text);
}

std::string TextOf(PSECURITY_DESCRIPTOR descriptor) {
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, kOwnerAndAccess, &text,
                                                            nullptr)) {
    return "?";
  }
  std::string result = text;
  LocalFree(text);
  return result;
}

// An object made without a descriptor stores nothing, so its security queries go to the platform
// unless the path already has an entry.
void Keep(const char* path, LPSECURITY_ATTRIBUTES security) {
  if (security != nullptr && security->lpSecurityDescriptor != nullptr) {
    g_descriptors[Folded(path)] = TextOf(security->lpSecurityDescriptor);
  }
}

BOOL WINAPI KeptCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  const BOOL made = g_real.CreateDirectoryA(path, security);
  if (made) Keep(path, security);
  return made;
}

HANDLE WINAPI KeptCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE model) {
  const HANDLE file = g_real.CreateFileA(path, access, share, security, disposition, flags, model);
  // OPEN_EXISTING makes no file and Windows ignores the descriptor passed with it, so nothing is
  // kept.
  if (file != INVALID_HANDLE_VALUE && disposition != OPEN_EXISTING) Keep(path, security);
  return file;
}

// The owner and access list handed out point into the converted descriptor, so they last only
// until the caller frees it with LocalFree, as with the real function. For a kept path the caller
// must pass a descriptor pointer, and group and audit list come back null.
DWORD WINAPI KeptSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID* owner,
                              PSID* group, PACL* access, PACL* audit, PSECURITY_DESCRIPTOR* descriptor) {
  const auto kept = g_descriptors.find(PathOf(handle));
  if (kept == g_descriptors.end()) {
    return g_real.GetSecurityInfo(handle, type, which, owner, group, access, audit, descriptor);
  }
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kept->second.c_str(), SDDL_REVISION_1, &made, nullptr)) {
    return GetLastError();
  }
  BOOL present = FALSE, defaulted = FALSE;
  if (owner != nullptr) GetSecurityDescriptorOwner(made, owner, &defaulted);
  if (access != nullptr) {
    GetSecurityDescriptorDacl(made, &present, access, &defaulted);
    // A null access list lets everyone do everything ("D:NO_ACCESS_CONTROL").
    if (!present || kept->second.find("NO_ACCESS_CONTROL") != std::string::npos) *access = nullptr;
  }
  if (group != nullptr) *group = nullptr;
  if (audit != nullptr) *audit = nullptr;
  *descriptor = made;
  return ERROR_SUCCESS;
}

// A planted link shows as a reparse point, as Windows shows a junction.
DWORD WINAPI LinkAttributes(LPCSTR path) {
  const DWORD attributes = g_real.GetFileAttributesA(path);
  // The failure value has all bits set, so it must be ruled out first. A planted link therefore
  // shows only where something really exists.
  if (attributes != INVALID_FILE_ATTRIBUTES && g_links.count(Folded(path)) != 0) {
    return attributes | FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return attributes;
}

// The found name is joined to the folder with nothing between, so the folder has to end in its
// separator.
void MarkLink(const std::string& folder, WIN32_FIND_DATAA* found) {
  if (g_links.count(Folded(folder + found->cFileName)) != 0) found->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

// FindNextFileA gets only the handle, so the folder is remembered from the first call. A handle
// value used again is overwritten by the next search.
std::map<HANDLE, std::string> g_searches;  // search handle -> its folder

HANDLE WINAPI LinkFindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  const HANDLE search = g_real.FindFirstFileA(pattern, found);
  if (search != INVALID_HANDLE_VALUE) {
    g_searches[search] = mbcs::FolderOf(pattern);
    MarkLink(g_searches[search], found);
  }
  return search;
}

BOOL WINAPI LinkFindNext(HANDLE search, LPWIN32_FIND_DATAA found) {
  const BOOL more = g_real.FindNextFileA(search, found);
  if (more) MarkLink(g_searches[search], found);
  return more;
}

}  // namespace

DescriptorStore::DescriptorStore() {
  // The copy must come before the replacements. A second store made now would save these wrappers
  // as the real functions, and they would call themselves without end.
  g_real = os::sys;
  os::sys.CreateDirectoryA = KeptCreateDirectory;
  os::sys.CreateFileA = KeptCreateFile;
  os::sys.GetSecurityInfo = KeptSecurityInfo;
  os::sys.GetFileAttributesA = LinkAttributes;
  os::sys.FindFirstFileA = LinkFindFirst;
  os::sys.FindNextFileA = LinkFindNext;
}

DescriptorStore::~DescriptorStore() {
  os::sys.CreateDirectoryA = g_real.CreateDirectoryA;
  os::sys.CreateFileA = g_real.CreateFileA;
  os::sys.GetSecurityInfo = g_real.GetSecurityInfo;
  os::sys.GetFileAttributesA = g_real.GetFileAttributesA;
  os::sys.FindFirstFileA = g_real.FindFirstFileA;
  os::sys.FindNextFileA = g_real.FindNextFileA;
  g_descriptors.clear();
  g_links.clear();
  g_searches.clear();
}

// The text is stored unparsed; one that does not convert shows up later as an error from the
// security query.
void DescriptorStore::Plant(const std::string& path, const std::string& sddl) { g_descriptors[Folded(path)] = sddl; }

std::string DescriptorStore::Kept(const std::string& path) const {
  // find() adds no entry; an empty one would make the security query treat the path as kept.
  const auto kept = g_descriptors.find(Folded(path));
  return kept == g_descriptors.end() ? std::string() : kept->second;
}

void DescriptorStore::PlantLink(const std::string& path) { g_links.insert(Folded(path)); }

}  // namespace hstest
